// The soak in Velquin: the bridge as the program installs it, one bench-only
// service for channels, and a window `main` on the soak's page server. The
// page drives itself through the plan; the server samples this process.
// Prints the report as one JSON line; the exit status says whether the soak
// ran to its end without an error.
//
// Usage: velquin_soak [ROUNDS [DIVISOR]] (the totals divided by DIVISOR)

#include <iostream>
#include <string>

#include "bench/common/velquin_page_run.h"
#include "bench/soak/soak_messages.h"
#include "bench/soak/soak_server.h"
#include "bridge/host/bridge_runtime.h"
#include "runtime/args.h"
#include "runtime/service.h"
#include "runtime/window.h"

namespace {

using namespace vq;

// stream { onEvent, sizes: [{ kind, size }] }: one message of each size over
// the channel, then the end marker as the channel goes.
class SoakService : public runtime::Service {
 public:
  SoakService() : runtime::Service("vqsoak") {
    add_command("stream", [](runtime::CommandRequest request, runtime::CommandResponder responder) {
      auto channel = bridge::host::channel_arg(request, "onEvent");
      if (!channel) return (void)responder.error(channel.message());
      auto sizes = runtime::find_arg(request, "sizes");
      if (!sizes || *sizes == nullptr || !(*sizes)->is_array()) {
        return (void)responder.error("sizes: a list");
      }
      for (const auto& want : **sizes) {
        auto message = bench::soak_message(want);
        if (!message) return (void)responder.error("sizes: " + want.dump());
        base::Status sent;
        if (auto* text = std::get_if<std::string>(&*message)) {
          sent = (*channel)->send_json(std::move(*text));
        } else {
          sent = (*channel)->send_bytes(std::get<std::vector<std::uint8_t>>(std::move(*message)));
        }
        if (!sent) return (void)responder.error(sent.message());
      }
      responder.ok(nullptr);
    });
  }
};

constexpr const char kHarness[] = R"js(
  const I = window.__QUARN_INTERNALS__
  function call() {
    return I.invoke('plugin:app|version')
  }
  function listen(event, callback) {
    const handler = I.transformCallback((e) => callback(e.payload))
    return I.invoke('plugin:event|listen', { event, target: { kind: 'Any' }, handler })
  }
  function emit(event, payload) {
    return I.invoke('plugin:event|emit', { event, payload })
  }
  function stream(sizes, onMessage) {
    // The callback goes once the end marker and every message are in.
    let got = 0
    let end = -1
    const id = I.transformCallback((m) => {
      if (m.end) end = m.index
      else got++
      if (got === end) I.unregisterCallback(id)
      onMessage(m)
    })
    return I.invoke('plugin:vqsoak|stream', { onEvent: '__CHANNEL__:' + id, sizes })
  }
)js";

}  // namespace

int main(int argc, char** argv) {
  bench::process_start();
  auto app = bench::build_velquin_page_app(std::make_shared<SoakService>(),
                                           {"plugin:vqsoak|stream"}, bench::SoakServer::first_url(),
                                           /*page_recovery=*/true);
  if (!app) {
    std::cerr << app.message() << "\n";
    return 2;
  }
  runtime::AppHandle handle = app->handle();
  bench::SoakServer server(kHarness, bench::kBlockSchemeCsp, bench::soak_plan_from_args(argc, argv),
                           [handle](const std::string& url) {
                             auto window = handle.get_window("main");
                             auto parsed = url::Url::parse(url);
                             if (window && parsed) (void)window->navigate(*parsed);
                           });
  if (!server.ok()) {
    std::cerr << "port 3000 is taken\n";
    return 2;
  }
  nlohmann::json report;
  std::thread waiter([&] {
    report = server.wait(std::chrono::minutes(40), std::chrono::seconds(75));
    (void)handle.request_exit(0);
  });
  app->run();
  waiter.join();
  std::cout << report.dump() << std::endl;
  return report["errors"].empty() ? 0 : 1;
}
