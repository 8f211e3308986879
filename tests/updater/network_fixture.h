#pragma once
// Shared setting for the check and download tests: one test CA and key pair
// per suite, an HTTPS server, a raw HTTP server with fault routes, tinyproxy,
// and a clean proxy environment for every test.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "base/log.h"
#include "updater/test_peers.h"
#include "updater/updater.h"

namespace vq::updater::testing {

// Captures the updater's log records for a scope.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  std::vector<std::pair<base::LogLevel, std::string>> records() const;
  bool contains(base::LogLevel level, const std::string& text) const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<base::LogLevel, std::string>> records_;
  base::LogLevel previous_level_;
};

class UpdaterNetworkTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;
  void TearDown() override;

  // A raw HTTP response with a Content-Length.
  static std::string response(int status, const std::string& reason, const std::string& body,
                              const std::string& extra_headers = "");

  // Serves `body` as JSON at `path` on the HTTPS server.
  void serve_json(const std::string& path, const std::string& body);
  // Serves bytes at `path` on the HTTPS server.
  void serve_bytes(const std::string& path, const std::string& bytes);
  // Serves raw bytes for a path on the raw HTTP server. Special answers:
  // "stall" (never answers), "echo" (the request head as the body), and
  // "stall-after:" or "reset-after:" followed by bytes to write before
  // stalling or resetting the connection.
  void serve_raw(const std::string& path, std::string raw_response);

  // A static manifest for the darwin keys (both) with the archive's URL.
  std::string manifest(const std::string& version, const std::string& archive_url,
                       const std::string& signature) const;

  // An Updater for the macOS facts, trusting the test CA.
  Updater make_updater(const std::vector<std::string>& endpoints,
                       const std::string& current_version = "1.3.9",
                       const std::function<void(UpdaterBuilder&, Config&)>& tweak = {}) const;

  // An Update ready for download of `url`, signed by `signature`.
  Update make_update(const std::string& url, const std::string& signature) const;

  static inline TempDir* dir_ = nullptr;
  static inline TestCertificates* certs_ = nullptr;
  static inline MinisignKey* key_ = nullptr;
  static inline Tinyproxy* proxy_ = nullptr;

  std::unique_ptr<ScopedEnv> env_;
  std::unique_ptr<WebServer> https_;
  std::unique_ptr<RawServer> raw_;
  std::mutex routes_mutex_;
  std::map<std::string, std::string> raw_routes_;
  std::map<std::string, std::string> json_routes_;
  std::map<std::string, std::string> byte_routes_;
};

}  // namespace vq::updater::testing
