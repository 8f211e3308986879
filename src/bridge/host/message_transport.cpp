/*
 * Registers the ipc handler that turns a page's script messages into calls. A parsed message is a
 * script to run back in the page, an error to log, or a request for the dispatcher. The handler
 * and its answer callback share ownership of the runtime, so a late answer still has it.
 */
#include "bridge/host/message_transport.h"

#include "base/log.h"
#include "bridge/callback_script.h"
#include "bridge/script_message.h"
#include "runtime/window.h"

namespace vq::bridge::host {

base::Status install_message_transport(const runtime::AppHandle& app,
                                       std::shared_ptr<const Dispatcher> dispatcher,
                                       std::shared_ptr<BridgeRuntime> runtime) {
  return app.register_script_message_handler(
      "ipc", [app, dispatcher, runtime](window_shell::ScriptMessage message) {
        const std::string label = message.webview_label;
        // Without a label or a matching window there is no page to answer, so the message is
        // ignored.
        if (label.empty() || !app.get_window(label)) return;
        // This view refers to text held by message, which must stay unchanged until parsing is
        // done.
        std::optional<std::string_view> sender;
        if (message.sender_url) sender = *message.sender_url;
        auto parsed = parse_script_message(message.body, sender);
        if (auto* script = std::get_if<PageScript>(&parsed)) {
          (void)runtime->run_script(label, std::move(script->script));
          return;
        }
        if (auto* error = std::get_if<base::Error>(&parsed)) {
          // The web view always reports a URL that parses; should it not,
          // the call is dropped rather than the program stopped.
          VQ_LOG_ERROR("bridge", "{}", error->message);
          return;
        }
        auto request = std::get<InvokeRequest>(std::move(parsed));
        // Copied out first, because the request is moved into dispatch and the answer needs both
        // later.
        const auto callback = request.callback;
        const auto error = request.error;
        dispatcher->dispatch(std::move(request), CallSite{label, label},
                             [runtime, label, callback, error](InvokeResponse result) {
                               (void)runtime->run_script(label,
                                                         response_script(callback, error, result));
                             });
      });
}

}  // namespace vq::bridge::host
