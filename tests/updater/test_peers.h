#pragma once
// Real peers for the updater tests: temporary directories, child processes,
// minisign keys and signatures from the minisign CLI, a test certificate
// authority made by openssl, an HTTPS server (cpp-httplib), a raw HTTP server
// for answers no well-behaved server gives, and tinyproxy.

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/files.h"
#include "common/ports.h"
#include "common/temp_dir.h"
#include "updater/http_client.h"

namespace vq::updater::testing {

using test::read_file;
using test::TempDir;
using test::write_file;

// Runs a program and waits; returns its exit status (or -1). Output is
// discarded unless `output` is given.
int run_program(const std::vector<std::string>& argv, std::string* output = nullptr);

using test::free_port;

// A minisign key pair without password, made by the minisign CLI.
class MinisignKey {
 public:
  explicit MinisignKey(const std::filesystem::path& dir);
  // base64 of the public-key file: the form of the `pubkey` setting.
  const std::string& pubkey_base64() const { return pubkey_b64_; }
  // base64 of the signature file minisign writes for `file`.
  std::string sign(const std::filesystem::path& file, bool legacy = false,
                   const std::string& trusted_comment = "") const;
  // Signs `bytes` written to a scratch file.
  std::string sign_bytes(std::string_view bytes, bool legacy = false) const;

 private:
  std::filesystem::path dir_;
  std::filesystem::path pub_;
  std::filesystem::path sec_;
  std::string pubkey_b64_;
};

// A certificate authority and server certificates made by openssl.
class TestCertificates {
 public:
  explicit TestCertificates(const std::filesystem::path& dir);
  const std::filesystem::path& ca_file() const { return ca_; }
  // For localhost and 127.0.0.1.
  const std::filesystem::path& server_cert() const { return cert_; }
  const std::filesystem::path& server_key() const { return key_; }
  // Signed by the same CA for another host name only.
  const std::filesystem::path& other_host_cert() const { return other_cert_; }
  // Signed by the same CA for localhost and 127.0.0.1, valid only in 2020.
  const std::filesystem::path& expired_cert() const { return expired_cert_; }

 private:
  std::filesystem::path ca_, cert_, key_, other_cert_, expired_cert_;
};

// Trusts the test CA: the HTTP client hook of the updater.
HttpClientHook trust(const std::filesystem::path& ca_file);

// cpp-httplib server on 127.0.0.1 in its own thread, HTTPS when given a
// certificate. Records request headers.
class WebServer {
 public:
  WebServer();  // plain HTTP
  WebServer(const std::filesystem::path& cert, const std::filesystem::path& key);
  ~WebServer();

  httplib::Server& routes() { return *server_; }
  void start();
  int port() const { return port_; }
  std::string url(const std::string& path) const;  // "https://localhost:{port}{path}"
  std::string url_with_host(const std::string& host, const std::string& path) const;

  struct Seen {
    std::string path;
    httplib::Headers headers;
  };
  std::vector<Seen> requests() const;
  void record(const httplib::Request& req);

 private:
  bool tls_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::vector<Seen> seen_;
};

// A bare TCP server on 127.0.0.1 that reads each request head and answers
// with whatever the handler writes, so tests can send malformed or cut
// answers, or none at all.
class RawServer {
 public:
  struct Connection {
    int fd;
    std::string request_head;  // up to and including the blank line
    void write(std::string_view bytes) const;
    // Keeps the connection open, unanswered, until the server stops.
    void stall() const;
    // Ends the connection with a TCP reset instead of an orderly close.
    void reset() const;
    const RawServer* server;
  };
  using Handler = std::function<void(const Connection&)>;

  explicit RawServer(Handler handler);
  ~RawServer();
  int port() const { return port_; }
  std::string url(const std::string& path) const;  // "http://127.0.0.1:{port}{path}"
  std::vector<std::string> request_heads() const;

 private:
  void serve(int fd);
  Handler handler_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::thread accept_thread_;
  mutable std::mutex mutex_;
  mutable std::condition_variable stopping_cv_;
  std::atomic<bool> stopping_{false};
  std::vector<std::thread> workers_;
  std::vector<std::string> heads_;
};

// A tinyproxy process on a free port, logging connections to a file.
class Tinyproxy {
 public:
  explicit Tinyproxy(const std::filesystem::path& dir);
  ~Tinyproxy();
  int port() const { return port_; }
  std::string url() const;  // "http://127.0.0.1:{port}"
  std::string log() const;

 private:
  std::filesystem::path log_;
  int port_ = 0;
  int pid_ = -1;
};

// Sets or unsets environment variables for a scope; restores them after.
class ScopedEnv {
 public:
  ScopedEnv(std::vector<std::pair<std::string, std::optional<std::string>>> values);
  ~ScopedEnv();

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Unsets every proxy variable for the scope, so tests see no proxy unless
// they set one.
ScopedEnv without_proxy_environment();

}  // namespace vq::updater::testing
