// The page bridge's round trips, measured in the page: velquin_bench scheme
// (transport A) or velquin_bench message (transport B). Prints the page's
// results as one JSON line.
//
// With `dispatch-thread` after the transport, the trivial calls go to a
// command that answers on the dispatching (main) thread instead of the
// worker pool, and the page stops after them: a reference that shows what
// the hand-over to a worker and back costs.

#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include "bench/common/velquin_page_run.h"
#include "runtime/args.h"
#include "runtime/service.h"

namespace {

using namespace vq;

// plugin:app|version's twin that answers on the dispatching thread, and
// byte sinks and sources.
class BenchService : public runtime::Service {
 public:
  BenchService() : runtime::Service("vqbench") {
    add_command(
        "version",
        [](runtime::CommandRequest, runtime::CommandResponder responder) {
          responder.ok("0.2.15");
        },
        runtime::CommandExecution::kDispatchThread);
    add_command("sink", [](runtime::CommandRequest, runtime::CommandResponder responder) {
      responder.ok(nullptr);
    });
    add_command("source", [](runtime::CommandRequest request, runtime::CommandResponder responder) {
      auto size = runtime::arg<std::size_t>(request, "size");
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

constexpr const char kDispatchThreadHarness[] = R"js(
  var trivialOnly = true
  function call(name, payload) {
    return window.__QUARN_INTERNALS__.invoke('plugin:vqbench|' + name, payload)
  }
)js";

}  // namespace

int main(int argc, char** argv) {
  const std::string transport = argc > 1 ? argv[1] : "scheme";
  const bool dispatch_thread = argc > 2 && std::string(argv[2]) == "dispatch-thread";
  bench::PageServer server(dispatch_thread ? kDispatchThreadHarness : kHarness,
                           transport == "message" ? bench::kBlockSchemeCsp : "");
  return bench::run_velquin_page(
      server, std::make_shared<BenchService>(),
      {"plugin:vqbench|version", "plugin:vqbench|sink", "plugin:vqbench|source"});
}
