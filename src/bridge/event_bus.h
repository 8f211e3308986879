#pragma once
// The event service: page listeners (registered in the page by script and
// recorded here), the program's own listeners, and emits that reach both.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/result.h"
#include "bridge/event_listeners.h"
#include "bridge/event_target.h"
#include "bridge/native_listeners.h"
#include "bridge/script_runner.h"

namespace vq::bridge {

inline constexpr std::string_view kCloseRequestedEvent = "quarn://close-requested";

class EventBus {
 public:
  explicit EventBus(ScriptRunner run);

  // Checks the name, takes the next event id, registers the listener in the
  // webview's page and only then records it. A script that cannot be posted
  // fails the call and records nothing.
  base::Result<std::uint32_t> listen(std::string_view webview, std::string_view event,
                                     const EventTarget& target, std::uint32_t handler_id);

  // Forgets the listener in every webview's record; nothing runs in a page.
  void unlisten(std::string_view event, std::uint32_t event_id);

  // `payload` is null when the emit has none. Every webview whose record
  // holds the name gets the dispatch script with the ids that match (even
  // none); then the program's listeners of the name run. A script that
  // cannot be posted stops the emit with that error.
  base::Status emit(std::string_view event, const nlohmann::json& payload);
  base::Status emit_to(const EventTarget& target, std::string_view event,
                       const nlohmann::json& payload);
  // A window's own events (quarn://resize, quarn://focus, ...).
  base::Status emit_window_event(std::string_view window, std::string_view event,
                                 const nlohmann::json& payload);

  // Whether closing `window` is left to its page: some page listens to
  // quarn://close-requested with target Window or WebviewWindow `window`.
  bool close_requested_held(std::string_view window) const;

  std::uint32_t listen_native(std::string event, NativeHandler handler);
  void unlisten_native(std::uint32_t id);

  // A webview went away: its record goes with it.
  void forget_webview(std::string_view webview);

 private:
  base::Status emit_filtered(std::string_view event, const nlohmann::json& payload,
                             const EmitFilter& filter);

  ScriptRunner run_;
  PageListeners pages_;
  NativeListeners native_;
};

}  // namespace vq::bridge
