/*
 * Sets up what the updater's network tests run against: a log capture, and a fixture with servers,
 * keys and certificates. Tests register answers with the serve_ methods, and the server handlers
 * look them up by path in the same maps; both sides hold routes_mutex_, so routes may change while
 * the servers run. Directory, certificates, key and proxy are shared by the suite through static
 * pointers, while servers, routes and environment belong to one test. make_updater and make_update
 * build objects that trust the test CA and use the suite's public key.
 */
#include "updater/network_fixture.h"

#include <fmt/format.h>

namespace vq::updater::testing {

LogCapture::LogCapture() : previous_level_(base::max_log_level()) {
  base::set_log_sink([this](const base::LogRecord& r) {
    if (r.target != "updater") return;
    std::lock_guard lock(mutex_);
    records_.emplace_back(r.level, std::string(r.text));
  });
  base::set_max_log_level(base::LogLevel::kDebug);
}

LogCapture::~LogCapture() {
  // The sink holds `this`, so it has to go before the members are destroyed. It is cleared rather
  // than set back to a former sink; only the level is restored.
  base::set_log_sink({});
  base::set_max_log_level(previous_level_);
}

std::vector<std::pair<base::LogLevel, std::string>> LogCapture::records() const {
  std::lock_guard lock(mutex_);
  return records_;
}

bool LogCapture::contains(base::LogLevel level, const std::string& text) const {
  // records() returns a copy, so the lock is not held while comparing. A match needs the whole
  // text to be equal, not a part of it.
  for (const auto& [l, t] : records()) {
    if (l == level && t == text) return true;
  }
  return false;
}

void UpdaterNetworkTest::SetUpTestSuite() {
  dir_ = new TempDir();
  certs_ = new TestCertificates(dir_->path() / "tls");
  key_ = new MinisignKey(dir_->path() / "minisign");
  proxy_ = new Tinyproxy(dir_->path() / "proxy");
}

void UpdaterNetworkTest::TearDownTestSuite() {
  delete proxy_;
  delete key_;
  delete certs_;
  delete dir_;
  proxy_ = nullptr;
  key_ = nullptr;
  certs_ = nullptr;
  dir_ = nullptr;
}

void UpdaterNetworkTest::SetUp() {
  env_ = std::make_unique<ScopedEnv>(without_proxy_environment());
  https_ = std::make_unique<WebServer>(certs_->server_cert(), certs_->server_key());
  // One catch-all route reads the maps at request time; a path present in both is answered as
  // JSON.
  https_->routes().Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(routes_mutex_);
    if (auto it = json_routes_.find(req.path); it != json_routes_.end()) {
      res.set_content(it->second, "application/json");
    } else if (auto b = byte_routes_.find(req.path); b != byte_routes_.end()) {
      res.set_content(b->second, "application/octet-stream");
    } else {
      res.status = 404;
    }
  });
  https_->start();
  raw_ = std::make_unique<RawServer>([this](const RawServer::Connection& c) {
    auto space = c.request_head.find(' ');
    auto end = c.request_head.find(' ', space + 1);
    std::string target = c.request_head.substr(space + 1, end - space - 1);
    // Absolute form when a proxy forwards it.
    if (target.starts_with("http://")) target = target.substr(target.find('/', 7));
    std::string path = target.substr(0, target.find('?'));
    std::string answer;
    {
      // The answer is copied inside this scope, so a stalled connection does not keep the routes
      // locked.
      std::lock_guard lock(routes_mutex_);
      auto it = raw_routes_.find(path);
      answer = it == raw_routes_.end() ? response(404, "Not Found", "") : it->second;
    }
    if (answer == "stall") {
      c.stall();
    } else if (answer.starts_with("stall-after:")) {
      // Both prefixes, "stall-after:" and "reset-after:", are 12 characters long.
      c.write(answer.substr(12));
      c.stall();
    } else if (answer.starts_with("reset-after:")) {
      c.write(answer.substr(12));
      c.reset();
    } else if (answer == "echo") {
      c.write(response(200, "OK", c.request_head, "Content-Type: text/plain\r\n"));
    } else {
      c.write(answer);
    }
  });
}

void UpdaterNetworkTest::TearDown() {
  // The servers must stop before the members are destroyed: the maps and the mutex are declared
  // after them and would go first, while handlers could still use them.
  raw_.reset();
  https_.reset();
  env_.reset();
}

std::string UpdaterNetworkTest::response(int status, const std::string& reason,
                                         const std::string& body, const std::string& extra) {
  // `extra` stands directly before the blank line, so a non-empty value must consist of whole
  // header lines ending in CRLF.
  return fmt::format("HTTP/1.1 {} {}\r\nContent-Length: {}\r\nConnection: close\r\n{}\r\n{}",
                     status, reason, body.size(), extra, body);
}

void UpdaterNetworkTest::serve_json(const std::string& path, const std::string& body) {
  std::lock_guard lock(routes_mutex_);
  json_routes_[path] = body;
}

void UpdaterNetworkTest::serve_bytes(const std::string& path, const std::string& bytes) {
  std::lock_guard lock(routes_mutex_);
  byte_routes_[path] = bytes;
}

void UpdaterNetworkTest::serve_raw(const std::string& path, std::string raw_response) {
  std::lock_guard lock(routes_mutex_);
  raw_routes_[path] = std::move(raw_response);
}

std::string UpdaterNetworkTest::manifest(const std::string& version, const std::string& archive_url,
                                         const std::string& signature) const {
  nlohmann::json entry = {{"url", archive_url}, {"signature", signature}};
  nlohmann::json m = {{"version", version},
                      {"notes", "Release notes"},
                      {"pub_date", "2024-05-01T10:00:00+02:00"},
                      {"platforms", {{"darwin-x86_64-app", entry}, {"darwin-x86_64", entry}}}};
  return m.dump();
}

Updater UpdaterNetworkTest::make_updater(
    const std::vector<std::string>& endpoints, const std::string& current_version,
    const std::function<void(UpdaterBuilder&, Config&)>& tweak) const {
  Config config;
  config.pubkey = key_->pubkey_base64();
  for (const auto& e : endpoints) config.endpoints.push_back(url::Url::parse(e).value());
  AppFacts facts;
  facts.app_name = "Velquin";
  facts.current_version = base::Version::parse(current_version).value();
  facts.platform = base::macos_x86_64_platform();
  UpdaterBuilder builder(facts, config);
  builder.set_executable_path("/Applications/Velquin.app/Contents/MacOS/velquin");
  builder.set_http_client_hook(trust(certs_->ca_file()));
  // Runs after the defaults are set, so a tweak can replace them.
  if (tweak) tweak(builder, config);
  auto built = builder.build();
  // EXPECT is used because a failed ASSERT returns without a value, which this function cannot do.
  EXPECT_TRUE(built) << built.message();
  Updater u = std::move(built).value();
  u.config = config;  // a tweak may have changed the configuration's switches
  return u;
}

Update UpdaterNetworkTest::make_update(const std::string& url, const std::string& signature) const {
  Update u;
  u.download_url = url::Url::parse(url).value();
  u.signature = signature;
  u.config.pubkey = key_->pubkey_base64();
  u.http_client_hook = trust(certs_->ca_file());
  u.platform = base::macos_x86_64_platform();
  return u;
}

}  // namespace vq::updater::testing
