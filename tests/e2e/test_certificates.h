#pragma once
// A certificate authority of the test's own, made by openssl, and one
// server certificate it signed for the names given; everything lives in a
// temporary directory removed at the end.

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/child_process.h"

namespace vq::test {

class TestCertificates {
 public:
  // `names`: DNS names and IP addresses, as in "DNS:localhost,IP:127.0.0.1".
  explicit TestCertificates(const std::string& names) {
    static int counter = 0;
    dir_ = std::filesystem::temp_directory_path() /
           ("vq-certs-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(dir_);
    const std::string ca_key = (dir_ / "ca.key").string();
    const std::string csr = (dir_ / "server.csr").string();
    const std::string ext = (dir_ / "server.ext").string();
    std::ofstream(ext) << "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\n"
                          "extendedKeyUsage=serverAuth\nsubjectAltName="
                       << names << "\n";
    ok_ = run({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
               "-nodes", "-keyout", ca_key, "-out", ca_file(), "-days", "2", "-subj",
               "/CN=Velquin Test CA", "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
               "keyUsage=critical,keyCertSign,cRLSign"}) &&
          run({"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
               "-keyout", key_file(), "-out", csr, "-subj", "/CN=velquin test server"}) &&
          run({"x509", "-req", "-in", csr, "-CA", ca_file(), "-CAkey", ca_key, "-CAcreateserial",
               "-out", cert_file(), "-days", "2", "-extfile", ext});
  }
  ~TestCertificates() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  TestCertificates(const TestCertificates&) = delete;
  TestCertificates& operator=(const TestCertificates&) = delete;

  bool ok() const { return ok_; }
  std::string ca_file() const { return (dir_ / "ca.pem").string(); }
  std::string cert_file() const { return (dir_ / "server.pem").string(); }
  std::string key_file() const { return (dir_ / "server.key").string(); }

 private:
  static bool run(std::vector<std::string> args) {
    args.insert(args.begin(), "/usr/bin/openssl");
    ChildProcess openssl(args, {});
    auto status = openssl.wait(std::chrono::seconds(30));
    return status && *status == 0;
  }

  std::filesystem::path dir_;
  bool ok_ = false;
};

// `argv` run in a private mount namespace in which the system's bundle of
// trusted certificate authorities is `ca_file` alone, as the web engine
// reads it. Needs the right to make mount namespaces (root here).
inline std::vector<std::string> trusting_only(const std::string& ca_file,
                                              const std::vector<std::string>& argv) {
  std::vector<std::string> wrapped = {
      "/usr/bin/unshare",
      "--mount",
      "--propagation",
      "private",
      "--",
      "/bin/sh",
      "-c",
      "mount --bind \"$1\" /etc/ssl/certs/ca-certificates.crt && shift && exec \"$@\"",
      "sh",
      ca_file};
  wrapped.insert(wrapped.end(), argv.begin(), argv.end());
  return wrapped;
}

}  // namespace vq::test
