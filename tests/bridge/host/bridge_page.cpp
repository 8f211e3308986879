#include "bridge/host/bridge_page.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "bridge/host/bridge_runtime.h"
#include "bridge/host/install_bridge.h"
#include "config/context.h"
#include "e2e/test_http_server.h"
#include "window_shell/engine_support.h"
#include "window_shell/window.h"
#include "window_shell/window_settings.h"

namespace vq::test {

namespace {

constexpr int kGrantedPort = 3000;

// Sends the process's standard error to a file while alive.
class StderrCapture {
 public:
  StderrCapture() {
    std::fflush(stderr);
    char path[] = "/tmp/vq-stderr-XXXXXX";
    fd_ = mkstemp(path);
    path_ = path;
    saved_ = dup(2);
    dup2(fd_, 2);
  }
  ~StderrCapture() { restore(); }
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

std::string html_page(const std::string& body_script, const PageOptions& options) {
  return "<!doctype html><html><head><meta charset=utf-8>" + options.head + "<script>" +
         kPagePrelude + "</script></head><body><script>(async () => {\n" + body_script +
         "\n})().catch((e) => report('exception', String(e)).then(() => "
         "report('done')))</script></body></html>";
}

}  // namespace

const nlohmann::json& PageRun::at(const std::string& name) const {
  static const nlohmann::json missing = "<no report>";
  auto it = reports.find(name);
  return it == reports.end() ? missing : it->second;
}

PageRun run_bridge_page(const std::string& body_script, const PageOptions& options) {
  PageRun run;
  run.log = std::make_shared<TestServiceLog>();
  TestHttpServer server(kGrantedPort);
  if (server.port() < 0) {
    ADD_FAILURE() << "port " << kGrantedPort << " is taken";
    return run;
  }
  const std::string page = html_page(body_script, options);
  const std::string csp = options.content_security_policy;
  server.raw().Get("/", [page, csp](const httplib::Request&, httplib::Response& res) {
    res.set_header("Cache-Control", "no-store");
    if (!csp.empty()) res.set_header("Content-Security-Policy", csp);
    res.set_content(page, "text/html; charset=utf-8");
  });
  for (const auto& [path, html] : options.extra_pages) server.page(path, html);
  server.start();

  auto context = config::make_context();
  if (!context) {
    ADD_FAILURE() << context.message();
    return run;
  }
  grant_test_service(*context);

  StderrCapture capture;
  ws::AppBuilder builder;
  bridge::install_bridge(builder);
  builder.service(std::make_shared<TestService>(run.log));
  builder.setup([](ws::App& app) {
    auto url = base::Url::parse("http://localhost:" + std::to_string(kGrantedPort) + "/");
    auto window = ws::WebviewWindowBuilder("main", ws::WebviewUrl::external(*url)).build(app);
    return window ? base::Status() : base::Status(window.error());
  });
  auto app = builder.build(std::move(*context));
  if (!app) {
    ADD_FAILURE() << app.message();
    return run;
  }
  ws::AppHandle handle = app->handle();
  run.invoke_key = bridge::bridge_runtime(handle)->invoke_key();
  Watchdog dog(handle, options.limit);
  std::thread waiter([&] {
    if (options.on_ready && server.wait_for("/report/ready", options.limit)) {
      options.on_ready(handle);
    }
    server.wait_for("/report/done", options.limit);
    (void)handle.request_exit(0);
  });
  run.exit_status = app->run();
  waiter.join();
  dog.stop();
  run.timed_out = dog.fired();
  run.standard_error = capture.restore();
  for (const auto& r : server.requests()) {
    if (r.path.rfind("/report/", 0) != 0) continue;
    run.reports[r.path.substr(8)] = nlohmann::json::parse(r.body, nullptr, false);
  }
  if (run.timed_out) {
    // What the page got to say is the best clue to where it stopped.
    std::string seen;
    for (const auto& [name, value] : run.reports) seen += name + "=" + value.dump() + " ";
    ADD_FAILURE() << "the page did not finish; reports: " << seen << "\nstandard error:\n"
                  << run.standard_error.substr(0, 4000);
  }
  return run;
}

}  // namespace vq::test
