// The page bridge's round trips, measured in the page: velquin_bench scheme
// (transport A) or velquin_bench message (transport B). Prints the page's
// results as one JSON line.

#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include "bench/bridge_roundtrip/page_server.h"
#include "bridge/host/install_bridge.h"
#include "config/context.h"
#include "window_shell/app.h"
#include "window_shell/args.h"
#include "window_shell/service.h"
#include "window_shell/window.h"
#include "window_shell/window_settings.h"

namespace {

using namespace vq;

// A trivial command like plugin:app|version, and byte sinks and sources.
class BenchService : public ws::Service {
 public:
  BenchService() : ws::Service("vqbench") {
    add_command(
        "version",
        [](ws::CommandRequest, ws::CommandResponder responder) { responder.ok("0.2.15"); },
        std::getenv("VQ_BENCH_INLINE") ? ws::CommandExecution::kDispatchThread
                                       : ws::CommandExecution::kWorkerPool);
    add_command("sink",
                [](ws::CommandRequest, ws::CommandResponder responder) { responder.ok(nullptr); });
    add_command("source", [](ws::CommandRequest request, ws::CommandResponder responder) {
      auto size = ws::arg<std::size_t>(request, "size");
      if (!size) return (void)responder.error(size.message());
      std::vector<uint8_t> bytes(*size);
      for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
      responder.ok_bytes(std::move(bytes));
    });
  }
};

constexpr const char kHarness[] = R"js(
  function call(name, payload) {
    // The trivial call is the app's own version command.
    const cmd = name === 'version' ? 'plugin:app|version' : 'plugin:vqbench|' + name
    return window.__QUARN_INTERNALS__.invoke(cmd, payload)
  }
)js";

}  // namespace

int main(int argc, char** argv) {
  const std::string transport = argc > 1 ? argv[1] : "scheme";
  bench::PageServer server(kHarness, transport == "message" ? bench::kBlockSchemeCsp : "");
  if (!server.ok()) {
    std::cerr << "port 3000 is taken\n";
    return 2;
  }
  auto context = config::make_context();
  if (!context) {
    std::cerr << context.message() << "\n";
    return 2;
  }
  auto table = std::make_shared<ws::PermissionTable>(*context->permissions);
  for (const char* command : {"version", "sink", "source"}) {
    table->allowed[std::string("plugin:vqbench|") + command] =
        table->allowed.at("plugin:event|emit");
  }
  context->permissions = table;

  ws::AppBuilder builder;
  bridge::install_bridge(builder);
  builder.service(std::make_shared<BenchService>());
  builder.setup([](ws::App& app) {
    auto url = base::Url::parse("http://localhost:3000/");
    auto window = ws::WebviewWindowBuilder("main", ws::WebviewUrl::external(*url)).build(app);
    return window ? base::Status() : base::Status(window.error());
  });
  auto app = builder.build(std::move(*context));
  if (!app) {
    std::cerr << app.message() << "\n";
    return 2;
  }
  ws::AppHandle handle = app->handle();
  std::optional<std::string> result;
  std::thread waiter([&] {
    result = server.wait(std::chrono::seconds(600));
    (void)handle.request_exit(0);
  });
  app->run();
  waiter.join();
  if (!result) {
    std::cerr << "the page reported nothing\n";
    return 1;
  }
  std::cout << *result << std::endl;
  return 0;
}
