#pragma once
// Runs the page benchmark in Velquin: the bridge as the program installs it,
// one bench-only service whose commands the table grants like the page's own
// event commands, and a window `main` on the page server's page. Prints the
// page's report; the exit status says whether there was one.

#include <chrono>
#include <initializer_list>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "bench/bridge_roundtrip/page_server.h"
#include "bridge/services/install_bridge.h"
#include "config/context.h"
#include "runtime/app.h"
#include "runtime/service.h"
#include "runtime/window.h"
#include "runtime/window_builder.h"

namespace vq::bench {

// The program as the benchmarks run it, its window `main` on `page_url`;
// `commands` are the bench-only service's, granted like the page's own event
// commands. With `page_recovery` the window brings a page whose process ended
// back by itself, as the program's own `main` does.
inline base::Result<runtime::App> build_velquin_page_app(
    std::shared_ptr<runtime::Service> service, std::initializer_list<std::string> commands,
    std::string page_url, bool page_recovery = false) {
  auto context = config::make_context();
  if (!context) return context.error();
  auto table = std::make_shared<acl::PermissionTable>(*context->permissions);
  for (const auto& command : commands) {
    table->allowed[command] = table->allowed.at("plugin:event|emit");
  }
  context->permissions = table;

  runtime::AppBuilder builder;
  bridge::services::install_bridge(builder);
  builder.service(std::move(service));
  builder.setup([page_url, page_recovery](runtime::App& app) {
    auto url = url::Url::parse(page_url);
    if (!url) return base::Status(url.error());
    auto window = runtime::WebviewWindowBuilder("main", window_shell::WebviewUrl::external(*url))
                      .page_recovery(page_recovery)
                      .build(app);
    return window ? base::Status() : base::Status(window.error());
  });
  return builder.build(std::move(*context));
}

inline int run_velquin_page(PageServer& server, std::shared_ptr<runtime::Service> service,
                            std::initializer_list<std::string> commands) {
  if (!server.ok()) {
    std::cerr << "port 3000 is taken\n";
    return 2;
  }
  auto app = build_velquin_page_app(std::move(service), commands, "http://localhost:3000/");
  if (!app) {
    std::cerr << app.message() << "\n";
    return 2;
  }
  runtime::AppHandle handle = app->handle();
  return run_until_report(
      server, [&] { app->run(); }, [&] { (void)handle.request_exit(0); });
}

}  // namespace vq::bench
