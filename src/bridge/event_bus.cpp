/*
 * Joins page listeners and the program's own listeners behind one emit path. Listening posts a
 * registration script and then records the id and target in pages_. An emit asks pages_ which
 * webviews hold the name, runs one dispatch script for each, then calls native_. The public emits
 * differ only in the filter they pass to emit_filtered.
 */
#include "bridge/event_bus.h"

#include "bridge/event_name.h"
#include "bridge/event_scripts.h"
#include "json/text.h"

namespace vq::bridge {

EventBus::EventBus(ScriptRunner run) : run_(std::move(run)) {}

base::Result<std::uint32_t> EventBus::listen(std::string_view webview, std::string_view event,
                                             const EventTarget& target, std::uint32_t handler_id) {
  VQ_TRY(check_event_name(event));
  // Taken first because the script carries it into the page; if the script cannot be posted, the
  // id stays unused.
  const std::uint32_t id = next_event_id();
  if (auto status = run_(webview, listener_registration_script(event, id, target, handler_id));
      !status) {
    return status.error();
  }
  pages_.add(webview, event, id, target);
  return id;
}

void EventBus::unlisten(std::string_view event, std::uint32_t event_id) {
  pages_.remove(event, event_id);
}

base::Status EventBus::emit(std::string_view event, const nlohmann::json& payload) {
  return emit_filtered(event, payload, EmitFilter::all());
}

base::Status EventBus::emit_to(const EventTarget& target, std::string_view event,
                               const nlohmann::json& payload) {
  return emit_filtered(event, payload, EmitFilter::to(target));
}

base::Status EventBus::emit_window_event(std::string_view window, std::string_view event,
                                         const nlohmann::json& payload) {
  return emit_filtered(event, payload, EmitFilter::window_event(std::string(window)));
}

base::Status EventBus::emit_filtered(std::string_view event, const nlohmann::json& payload,
                                     const EmitFilter& filter) {
  // The name goes into the script between quotes as it is.
  VQ_TRY(check_event_name(event));
  const std::string payload_json = json::dump(payload);
  // collect returns copies and has released its lock by now, so running a script does not hold up
  // other users of pages_. An error leaves the loop at once: webviews already served keep the
  // event, later ones and native_ do not get it.
  for (const auto& delivery : pages_.collect(event, filter)) {
    VQ_TRY(run_(delivery.webview, event_dispatch_script(event, payload_json, delivery.ids)));
  }
  native_.run(event, payload);
  return {};
}

bool EventBus::close_requested_held(std::string_view window) const {
  return pages_.has_window_listener(kCloseRequestedEvent, window);
}

std::uint32_t EventBus::listen_native(std::string event, NativeHandler handler) {
  return native_.listen(std::move(event), std::move(handler));
}

void EventBus::unlisten_native(std::uint32_t id) {
  native_.unlisten(id);
}

void EventBus::forget_webview(std::string_view webview) {
  pages_.forget_webview(webview);
}

}  // namespace vq::bridge
