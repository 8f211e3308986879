/*
 * Answers the page's webview commands by acting on the window that holds the view. Most handlers
 * go through on_webview, which finds the window and answers as soon as the body returns. print
 * finds its window itself because its answer comes later, and get_all_webviews needs no target.
 */
#include "bridge/services/webview_service.h"

#include "bridge/services/command_target.h"
#include "bridge/services/window_json.h"
#include "runtime/args.h"

namespace vq::bridge::services {

namespace {

using base::Result;
using nlohmann::json;
using runtime::CommandRequest;
using runtime::CommandResponder;
using runtime::Window;

// Only the error text differs from on_target: a failed lookup is reported as a missing webview,
// not a missing window.
template <class F>
runtime::CommandHandler on_webview(F body) {
  return on_target(std::move(body), kWebviewNotFound);
}

Result<json> set_zoom(const Window& w, const CommandRequest& request) {
  auto value = VQ_TRY(runtime::arg<double>(request, "value"));
  return as_json(w.set_zoom(value));
}

// Answers once the print dialog has closed, so window.print() settles when
// the user is done with it, as it returns in a browser.
void print(CommandRequest request, CommandResponder responder) {
  // on_target would answer when its body returns, before the dialog has closed, so the lookup and
  // its error are handled here.
  auto window = target_window(request, kWebviewNotFound);
  if (!window) {
    responder.error(window.message());
    return;
  }
  // The callback holds its own copy of `responder`, since this function returns while the dialog
  // may still be open.
  auto posted =
      window->print([responder](const base::Status& outcome) { responder.answer(outcome); });
  // If the request could not be posted, the error is answered here; otherwise the answer is left
  // to the callback.
  if (!posted) responder.error(posted.message());
}

}  // namespace

WebviewService::WebviewService() : Service("webview") {
  add_command("get_all_webviews", [](CommandRequest request, CommandResponder responder) {
    json webviews = json::array();
    for (const Window& w : request.app.windows()) {
      // Both fields carry the same label because a view has no label apart from its window's.
      webviews.push_back({{"label", w.label()}, {"windowLabel", w.label()}});
    }
    responder.ok(webviews);
  });
  add_command("webview_position", on_webview([](const Window& w, const CommandRequest&) {
                return as_json(w.webview_position(), position_json);
              }));
  add_command("webview_size", on_webview([](const Window& w, const CommandRequest&) {
                return as_json(w.webview_size(), size_json);
              }));
  add_command("internal_toggle_devtools", on_webview([](const Window& w, const CommandRequest&) {
                return as_json(w.toggle_devtools());
              }));
  add_command("set_webview_zoom", on_webview(set_zoom));
  add_command("print", print);
}

}  // namespace vq::bridge::services
