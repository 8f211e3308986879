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

inline int run_velquin_page(PageServer& server, std::shared_ptr<runtime::Service> service,
                            std::initializer_list<std::string> commands) {
  if (!server.ok()) {
    std::cerr << "port 3000 is taken\n";
    return 2;
  }
  auto context = config::make_context();
  if (!context) {
    std::cerr << context.message() << "\n";
    return 2;
  }
  auto table = std::make_shared<acl::PermissionTable>(*context->permissions);
  for (const auto& command : commands) {
    table->allowed[command] = table->allowed.at("plugin:event|emit");
  }
  context->permissions = table;

  runtime::AppBuilder builder;
  bridge::services::install_bridge(builder);
  builder.service(std::move(service));
  builder.setup([](runtime::App& app) {
    auto url = url::Url::parse("http://localhost:3000/");
    auto window =
        runtime::WebviewWindowBuilder("main", window_shell::WebviewUrl::external(*url)).build(app);
    return window ? base::Status() : base::Status(window.error());
  });
  auto app = builder.build(std::move(*context));
  if (!app) {
    std::cerr << app.message() << "\n";
    return 2;
  }
  runtime::AppHandle handle = app->handle();
  return run_until_report(
      server, [&] { app->run(); }, [&] { (void)handle.request_exit(0); });
}

}  // namespace vq::bench
