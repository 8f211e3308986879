#pragma once
// Serves the benchmark page on http://localhost:3000 (the origin the
// permission table grants) and waits for the page's results.

#include <httplib.h>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "bench/common/bench_port.h"

namespace vq::bench {

inline std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// For profiling the trivial calls alone: VQ_BENCH_TRIVIAL_ONLY=<calls> in the
// environment makes the page stop after them, with <calls> sequential calls
// (a tenth of that to warm up, a third of it at once).
inline std::string trivial_only_settings() {
  const char* calls = std::getenv("VQ_BENCH_TRIVIAL_ONLY");
  if (calls == nullptr) return "";
  const std::string count(calls);
  if (count.empty() || count.find_first_not_of("0123456789") != std::string::npos) return "";
  return "var trivialOnly = true\nvar trivialCalls = " + count + "\n";
}

class PageServer {
 public:
  // `harness` defines call() for the program under test; `csp` (when not
  // empty) is sent as the page's content-security policy.
  PageServer(const std::string& harness, const std::string& csp) {
    const std::string page =
        "<!doctype html><html><head><meta charset=utf-8></head><body><script>" +
        trivial_only_settings() + harness + R"js(
      function finish(results) {
        fetch('/result', { method: 'POST', body: JSON.stringify(results) })
      })js" +
        "\n" + read_file(std::string(VQ_BENCH_DIR) + "/bench_page.js") + "</script></body></html>";
    server_.Get("/", [page, csp](const httplib::Request&, httplib::Response& res) {
      if (!csp.empty()) res.set_header("Content-Security-Policy", csp);
      res.set_content(page, "text/html; charset=utf-8");
    });
    server_.Post("/result", [this](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard lock(mutex_);
        result_ = req.body;
      }
      cv_.notify_all();
      res.status = 204;
    });
    ok_ = listen_on_bench_port(server_, thread_);
  }
  ~PageServer() { stop_bench_server(server_, thread_); }
  bool ok() const { return ok_; }

  std::optional<std::string> wait(std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, limit, [this] { return result_.has_value(); });
    return result_;
  }

 private:
  httplib::Server server_;
  bool ok_ = false;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::optional<std::string> result_;
};

// Runs the program's event loop (`run`) until the page reports or ten
// minutes pass, then ends it from another thread (`quit`); prints the report.
// The exit status says whether there was one.
template <class Run, class Quit>
int run_until_report(PageServer& server, Run run, Quit quit) {
  std::optional<std::string> result;
  std::thread waiter([&] {
    result = server.wait(std::chrono::seconds(600));
    quit();
  });
  run();
  waiter.join();
  if (!result) {
    std::cerr << "the page reported nothing\n";
    return 1;
  }
  std::cout << *result << std::endl;
  return 0;
}

// The policy that blocks the ipc:// scheme, so calls take the script-message
// transport.
inline constexpr const char kBlockSchemeCsp[] =
    "default-src 'self' 'unsafe-inline'; connect-src 'self'";

}  // namespace vq::bench
