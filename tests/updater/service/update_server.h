#pragma once
// A local update server for the page tests: release manifests chosen by the
// endpoint's `target` query ({{target}} in the configured endpoint) and
// archive files under /dist/, every request recorded.

#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/test_http_server.h"

namespace vq::updater::testing {

class UpdateServer {
 public:
  UpdateServer() {
    server_.raw().Get("/latest.json", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      auto it = manifests_.find(req.get_param_value("target"));
      if (it == manifests_.end()) {
        res.status = 404;
        return;
      }
      res.set_content(it->second, "application/json");
    });
    server_.raw().Get(R"(/dist/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      auto it = files_.find(req.matches[1].str());
      if (it == files_.end()) {
        res.status = 404;
        return;
      }
      res.set_content(it->second, "application/octet-stream");
    });
    server_.start();
  }

  std::string origin() const { return server_.origin(); }
  std::string dist_url() const { return origin() + "/dist"; }
  // The configured endpoint: the manifest for the check's target.
  std::string endpoint() const { return origin() + "/latest.json?target={{target}}"; }

  void manifest(const std::string& target, const nlohmann::json& body) {
    std::lock_guard lock(mutex_);
    manifests_[target] = body.dump();
  }
  void file(const std::string& name, std::string bytes) {
    std::lock_guard lock(mutex_);
    files_[name] = std::move(bytes);
  }

  // Every value of header `name` in requests for `path`, in order.
  std::vector<std::string> header_values(const std::string& path, const std::string& name) const {
    std::vector<std::string> values;
    for (const auto& request : server_.requests()) {
      if (request.path != path) continue;
      auto [begin, end] = request.headers.equal_range(name);
      for (auto it = begin; it != end; ++it) values.push_back(it->second);
    }
    return values;
  }
  std::size_t request_count(const std::string& path) const {
    std::size_t count = 0;
    for (const auto& request : server_.requests()) count += request.path == path ? 1 : 0;
    return count;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::string> manifests_;
  std::map<std::string, std::string> files_;
  vq::test::TestHttpServer server_;  // last: stopped before the maps go
};

}  // namespace vq::updater::testing
