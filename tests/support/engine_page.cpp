/*
 * Serves a page from a local HTTP server, runs the application on the calling thread until its
 * event loop ends, and turns the requests the page made into a result. A second thread waits for
 * the page's `done` report and asks the loop to exit, while a watchdog does the same when the time
 * limit passes. Both threads are finished before the result is filled in. Standard error can be
 * diverted to a temporary file for the length of the run.
 */
#include "support/engine_page.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "bridge/host/bridge_runtime.h"
#include "bridge/services/install_bridge.h"
#include "common/test_http_server.h"
#include "config/context.h"
#include "runtime/window.h"
#include "runtime/window_builder.h"
#include "support/engine_support.h"

namespace vq::test {
namespace {

constexpr int kGrantedPort = 3000;

// Sends the process's standard error to a file while alive.
class StderrCapture {
 public:
  StderrCapture() {
    // Text already buffered belongs to the old destination, so it goes out before descriptor 2 is
    // redirected.
    std::fflush(stderr);
    char path[] = "/tmp/vq-stderr-XXXXXX";
    fd_ = mkstemp(path);
    path_ = path;
    saved_ = dup(2);
    dup2(fd_, 2);
  }
  ~StderrCapture() { restore(); }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  // Puts descriptor 2 back and returns what was written meanwhile. The file is unlinked here, so a
  // second call, such as the destructor's after an explicit one, changes nothing and yields an
  // empty string.
  std::string restore() {
    if (saved_ >= 0) {
      std::fflush(stderr);
      dup2(saved_, 2);
      close(saved_);
      saved_ = -1;
      close(fd_);
    }
    std::ifstream in(path_);
    std::stringstream text;
    text << in.rdbuf();
    unlink(path_.c_str());
    return text.str();
  }

 private:
  int fd_ = -1;
  int saved_ = -1;
  std::string path_;
};

}  // namespace

const nlohmann::json& EnginePageRun::at(const std::string& name) const {
  // Static, so the returned reference stays valid after the call.
  static const nlohmann::json missing = "<no report>";
  auto it = reports.find(name);
  return it == reports.end() ? missing : it->second;
}

EnginePageRun run_engine_page(const EnginePage& page) {
  EnginePageRun run;
  TestHttpServer server(kGrantedPort);
  if (server.port() < 0) {
    ADD_FAILURE() << "port " << kGrantedPort << " is taken";
    return run;
  }
  const std::string html = page.html;
  const std::string csp = page.content_security_policy;
  server.raw().Get("/", [html, csp](const httplib::Request&, httplib::Response& res) {
    res.set_header("Cache-Control", "no-store");
    if (!csp.empty()) res.set_header("Content-Security-Policy", csp);
    res.set_content(html, "text/html; charset=utf-8");
  });
  for (const auto& [path, extra] : page.extra_pages) {
    auto delay = page.page_delays.find(path);
    server.page(path, extra,
                delay == page.page_delays.end() ? std::chrono::milliseconds(0) : delay->second);
  }
  server.start();

  auto context = config::make_context();
  if (!context) {
    ADD_FAILURE() << context.message();
    return run;
  }
  if (page.configure) page.configure(*context);

  // Starts before the builder exists, so messages from building the application are captured too.
  std::optional<StderrCapture> capture;
  if (page.capture_standard_error) capture.emplace();
  runtime::AppBuilder builder;
  bridge::services::install_bridge(builder);
  if (page.add_services) page.add_services(builder);
  builder.setup([recover = page.page_recovery](runtime::App& app) {
    auto url = url::Url::parse("http://localhost:" + std::to_string(kGrantedPort) + "/");
    auto window = runtime::WebviewWindowBuilder("main", window_shell::WebviewUrl::external(*url))
                      .page_recovery(recover)
                      .build(app);
    return window ? base::Status() : base::Status(window.error());
  });
  auto app = builder.build(std::move(*context));
  if (!app) {
    run.build_error = app.message();
    if (capture) run.standard_error = capture->restore();
    return run;
  }
  runtime::AppHandle handle = app->handle();
  run.invoke_key = bridge::host::bridge_runtime(handle)->invoke_key();
  Watchdog dog(handle, page.limit);
  // A page may also end the run itself, by closing its window.
  std::atomic<bool> loop_ended{false};
  std::thread waiter([&] {
    if (page.on_ready && server.wait_for("/report/ready", page.limit)) page.on_ready(handle);
    // Counted from after `on_ready`, so time spent waiting for `ready` does not shorten it; the
    // watchdog's limit has been running since before this thread started.
    const auto give_up = std::chrono::steady_clock::now() + page.limit;
    while (!loop_ended && std::chrono::steady_clock::now() < give_up) {
      // Waits in short slices so that a loop ended by the page closing its window is noticed
      // within about 100 ms.
      if (server.wait_for("/report/done", std::chrono::milliseconds(100))) break;
    }
    (void)handle.request_exit(0);
  });
  run.exit_status = app->run();
  loop_ended = true;
  // The thread uses the server, the handle and the flag by reference, so it must end before they
  // go.
  waiter.join();
  // Joins the watchdog's thread, after which `fired` can no longer change.
  dog.stop();
  run.timed_out = dog.fired();
  if (capture) run.standard_error = capture->restore();
  for (const auto& r : server.requests()) {
    if (r.path.rfind("/report/", 0) != 0) continue;
    // "/report/" is 8 characters, so "/report/ready" is stored as "ready". A repeated name keeps
    // its last body, and a body that is not JSON becomes a discarded value instead of throwing.
    run.reports[r.path.substr(8)] = nlohmann::json::parse(r.body, nullptr, false);
  }
  if (run.timed_out) {
    // What the page got to say is the best clue to where it stopped.
    std::string seen;
    for (const auto& [name, value] : run.reports) seen += name + "=" + value.dump() + " ";
    ADD_FAILURE() << "the page did not finish; reports: " << seen
                  << (capture ? "\nstandard error:\n" + run.standard_error.substr(0, 4000) : "");
  }
  return run;
}

}  // namespace vq::test
