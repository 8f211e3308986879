// Channel delivery through the page bridge, measured in the page: a bench
// service's command sends N messages over the channel it is given. Prints
// the page's results as one JSON line.

#include <iostream>
#include <string>
#include <thread>

#include "bench/channel/channel_messages.h"
#include "bench/common/velquin_page_run.h"
#include "bridge/host/bridge_runtime.h"
#include "runtime/args.h"
#include "runtime/service.h"

namespace {

using namespace vq;

// stream { onEvent, kind: small | bytes | json, count }: sends `count`
// messages, then drops the channel, which sends the end marker.
class ChannelBenchService : public runtime::Service {
 public:
  ChannelBenchService() : runtime::Service("vqchan") {
    add_command("stream", [](runtime::CommandRequest request, runtime::CommandResponder responder) {
      auto channel = bridge::host::channel_arg(request, "onEvent");
      if (!channel) return (void)responder.error(channel.message());
      auto kind = runtime::arg<std::string>(request, "kind");
      if (!kind) return (void)responder.error(kind.message());
      auto count = runtime::arg<std::size_t>(request, "count");
      if (!count) return (void)responder.error(count.message());
      for (std::size_t n = 0; n < *count; ++n) {
        base::Status sent;
        if (*kind == "small") {
          sent = (*channel)->send_json(bench::small_json_message(n));
        } else if (*kind == "json") {
          sent = (*channel)->send_json(bench::large_json_message(n));
        } else if (*kind == "bytes") {
          sent = (*channel)->send_bytes(bench::large_bytes_message(n));
        } else {
          return (void)responder.error("unknown kind " + *kind);
        }
        if (!sent) return (void)responder.error(sent.message());
      }
      responder.ok(nullptr);
    });
  }
};

constexpr const char kHarness[] = R"js(
  function stream(kind, count, callbackId) {
    return window.__QUARN_INTERNALS__.invoke('plugin:vqchan|stream',
      { onEvent: '__CHANNEL__:' + callbackId, kind, count })
  }
)js";

}  // namespace

int main() {
  bench::PageServer server(kHarness, "");
  return bench::run_velquin_page(server, std::make_shared<ChannelBenchService>(),
                                 {"plugin:vqchan|stream"});
}
