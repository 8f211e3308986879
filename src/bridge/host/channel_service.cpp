#include "bridge/host/channel_service.h"

#include "bridge/channel_data_queue.h"
#include "bridge/host/bridge_runtime.h"
#include "bridge/host/message_transport.h"
#include "bridge/host/page_scripts.h"
#include "bridge/host/scheme_transport.h"
#include "bridge/host/window_events.h"
#include "bridge/invoke_key.h"
#include "window_shell/window_settings.h"

namespace vq::bridge::host {

ChannelService::ChannelService() : runtime::Service(std::string(kChannelServiceName)) {
  add_command(
      "fetch",
      [](runtime::CommandRequest request, runtime::CommandResponder responder) {
        responder.respond(fetch_channel_data(request.headers, channel_data_queue()));
      },
      runtime::CommandExecution::kDispatchThread);
}

base::Status ChannelService::setup(const runtime::AppHandle& app) {
  // The pattern names how calls reach the transport; only one is built, and
  // a page must never be told of a pattern that does not run.
  const std::string pattern = app.context().config.app.security.pattern;
  if (pattern != kBrownfieldPattern) {
    return base::make_error("the security pattern `" + pattern +
                            "` is not supported: only \"brownfield\" is built in");
  }
  // Without a key no call could be trusted: failing here stops the build.
  auto key = VQ_TRY(generate_invoke_key());
  auto runtime = make_bridge_runtime(app, key);
  if (!app.manage_shared(runtime)) return base::make_error("the page bridge is already installed");

  auto dispatcher = std::make_shared<const Dispatcher>(app, key);
  auto parked = std::make_shared<ParkedRequests>();
  runtime->keep_alive(dispatcher);
  runtime->keep_alive(parked);
  VQ_TRY(install_scheme_transport(app, dispatcher, parked));
  VQ_TRY(install_message_transport(app, dispatcher, runtime));

  const bool freeze = app.context().config.app.security.freeze_object_prototype;
  app.add_initialization_scripts(
      [key, freeze, pattern](const window_shell::WindowSettings& settings) {
        // Each window holds one web view under the window's own label.
        return page_scripts(PageScriptOptions{key, settings.label, settings.label, freeze,
                                              settings.zoom_hotkeys_enabled, pattern});
      });

  forward_window_events(app, runtime, parked);
  app.add_cleanup_hook([runtime, parked] {
    runtime->resources().clear();
    parked->release_all();
    // Commands may still run on the worker pool; what they send from now on
    // fails instead of reaching the bridge as it goes away.
    runtime->stop();
  });
  return {};
}

}  // namespace vq::bridge::host
