#include "updater/service/updater_page.h"

#include <gtest/gtest.h>

#include <thread>

#include "bridge/host/install_bridge.h"
#include "config/context.h"
#include "e2e/test_http_server.h"
#include "window_shell/engine_support.h"
#include "window_shell/window.h"
#include "window_shell/window_settings.h"

namespace vq::test {
namespace {

constexpr int kGrantedPort = 3000;

std::string html_page(const std::string& body_script) {
  return std::string("<!doctype html><html><head><meta charset=utf-8><script>") +
         kUpdaterPagePrelude + "</script></head><body><script>(async () => {\n" + body_script +
         "\n})().catch((e) => report('exception', String(e)).then(() => "
         "report('done')))</script></body></html>";
}

}  // namespace

const nlohmann::json& UpdaterPageRun::at(const std::string& name) const {
  static const nlohmann::json missing = "<no report>";
  auto it = reports.find(name);
  return it == reports.end() ? missing : it->second;
}

UpdaterPageRun run_updater_page(const std::string& body_script, const UpdaterPageSetup& setup) {
  UpdaterPageRun run;
  TestHttpServer server(kGrantedPort);
  if (server.port() < 0) {
    ADD_FAILURE() << "port " << kGrantedPort << " is taken";
    return run;
  }
  server.page("/", html_page(body_script));
  server.start();

  auto context = config::make_context();
  if (!context) {
    ADD_FAILURE() << context.message();
    return run;
  }
  context->config.plugins["updater"] = setup.settings;

  ws::AppBuilder builder;
  bridge::install_bridge(builder);
  builder.service(std::make_shared<updater::UpdaterService>(setup.options));
  builder.setup([](ws::App& app) {
    auto url = base::Url::parse("http://localhost:" + std::to_string(kGrantedPort) + "/");
    auto window = ws::WebviewWindowBuilder("main", ws::WebviewUrl::external(*url)).build(app);
    return window ? base::Status() : base::Status(window.error());
  });
  auto app = builder.build(std::move(*context));
  if (!app) {
    run.build_error = app.message();
    return run;
  }
  ws::AppHandle handle = app->handle();
  Watchdog dog(handle, setup.limit);
  std::thread waiter([&] {
    server.wait_for("/report/done", setup.limit);
    (void)handle.request_exit(0);
  });
  (void)app->run();
  waiter.join();
  dog.stop();
  run.timed_out = dog.fired();
  for (const auto& r : server.requests()) {
    if (r.path.rfind("/report/", 0) != 0) continue;
    run.reports[r.path.substr(8)] = nlohmann::json::parse(r.body, nullptr, false);
  }
  if (run.timed_out) {
    std::string seen;
    for (const auto& [name, value] : run.reports) seen += name + "=" + value.dump() + " ";
    ADD_FAILURE() << "the page did not finish; reports: " << seen;
  }
  return run;
}

}  // namespace vq::test
