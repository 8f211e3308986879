#pragma once
// A local HTTP server for engine tests: serves the test's pages and records
// every request, so a test can wait for what a page reports back.

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vq::test {

struct RecordedRequest {
  std::string method;
  std::string path;
  std::multimap<std::string, std::string> params;
  httplib::Headers headers;
  std::string body;

  std::string param(const std::string& name) const {
    auto it = params.find(name);
    return it == params.end() ? std::string() : it->second;
  }
  std::string header(const std::string& name) const {
    auto it = headers.find(name);  // httplib compares names case-insensitively
    return it == headers.end() ? std::string() : it->second;
  }
};

class TestHttpServer {
 public:
  // Listens on 127.0.0.1 at a free port; pages and routes are added before
  // start(). Every path under /report/ answers 204 (pages report with fetch).
  TestHttpServer() : TestHttpServer(0) {}
  // A fixed port (for origins the permission table names, such as
  // http://localhost:3000); 0 picks a free one. port() is -1 when the fixed
  // port is taken.
  explicit TestHttpServer(int port) : TestHttpServer(port, std::make_unique<httplib::Server>()) {}
  // HTTPS with the certificate and key files given, at a free port.
  TestHttpServer(const std::string& cert_file, const std::string& key_file)
      : TestHttpServer(0,
                       std::make_unique<httplib::SSLServer>(cert_file.c_str(), key_file.c_str())) {
    tls_ = true;
  }

 private:
  TestHttpServer(int port, std::unique_ptr<httplib::Server> server) : server_(std::move(server)) {
    // SO_REUSEADDR, not httplib's default SO_REUSEPORT: a listener left on
    // the fixed port (another run, a stray program) must make the bind fail
    // rather than quietly take a share of the page's connections.
    server_->set_socket_options([](socket_t sock) {
      int yes = 1;
      ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    if (port == 0) {
      port_ = server_->bind_to_any_port("127.0.0.1");
    } else {
      port_ = server_->bind_to_port("127.0.0.1", port) ? port : -1;
    }
    // One request per connection: stopping then never waits for idle
    // keep-alive connections of a web engine that is still running.
    server_->set_keep_alive_max_count(1);
    // Targets as they arrive, before any handler answers (a page that is
    // slow to answer still counts from its request).
    server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
      {
        std::lock_guard lock(mutex_);
        arrivals_.push_back(req.target);
      }
      return httplib::Server::HandlerResponse::Unhandled;
    });
    server_->set_logger([this](const httplib::Request& req, const httplib::Response&) {
      RecordedRequest r{req.method, req.path, {}, req.headers, req.body};
      for (const auto& [k, v] : req.params) r.params.emplace(k, v);
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(std::move(r));
      }
      cv_.notify_all();
    });
    auto no_content = [](const httplib::Request&, httplib::Response& res) { res.status = 204; };
    server_->Get(R"(/report/.*)", no_content);
    server_->Post(R"(/report/.*)", no_content);
  }

 public:
  ~TestHttpServer() {
    if (thread_.joinable()) {
      // stop() only works once the accept loop runs.
      while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      server_->stop();
      thread_.join();
    }
  }

  // `delay`: how long the page takes to answer (a slow network or server).
  void page(const std::string& path, std::string html,
            std::chrono::milliseconds delay = std::chrono::milliseconds(0)) {
    server_->Get(path,
                 [html = std::move(html), delay](const httplib::Request&, httplib::Response& res) {
                   std::this_thread::sleep_for(delay);
                   res.set_header("Cache-Control", "no-store");
                   res.set_content(html, "text/html; charset=utf-8");
                 });
  }

  httplib::Server& raw() { return *server_; }

  void start() {
    thread_ = std::thread([this] { server_->listen_after_bind(); });
  }

  int port() const { return port_; }
  std::string origin(const std::string& host = "127.0.0.1") const {
    return (tls_ ? "https://" : "http://") + host + ":" + std::to_string(port_);
  }

  // Answered requests, in the order their answers were sent.
  std::vector<RecordedRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

  // Request targets (path and query), in the order the requests arrived.
  std::vector<std::string> arrivals() const {
    std::lock_guard lock(mutex_);
    return arrivals_;
  }

  // The first request for `path`, waiting up to `timeout` for it.
  std::optional<RecordedRequest> wait_for(const std::string& path,
                                          std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    std::optional<RecordedRequest> found;
    cv_.wait_for(lock, timeout, [&] {
      for (const auto& r : requests_) {
        if (r.path == path) {
          found = r;
          return true;
        }
      }
      return false;
    });
    return found;
  }

 private:
  std::unique_ptr<httplib::Server> server_;
  bool tls_ = false;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  std::vector<RecordedRequest> requests_;
  std::vector<std::string> arrivals_;
};

}  // namespace vq::test
