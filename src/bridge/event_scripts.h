#pragma once
// The page scripts of the event service: registering a listener in the
// page's listener table, and delivering one emit to the listeners the
// program selected.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "bridge/event_target.h"

namespace vq::bridge {

// Creates window['__internal_unstable_listeners_object_id__'] and its entry
// for `event` (objects without prototype) when missing, then defines the
// configurable property `<event_id>` = { target, handlerId } on the entry.
std::string listener_registration_script(std::string_view event, std::uint32_t event_id,
                                         const EventTarget& target, std::uint32_t handler_id);

// (function () { const fn = window['__internal_unstable_listeners_function_id__'];
//   fn && fn({event: '<event>', payload: <payload>}, <ids>) })()
// `event` must pass the event-name rule: it is written between single quotes
// as it is.
std::string event_dispatch_script(std::string_view event, std::string_view payload_json,
                                  std::span<const std::uint32_t> ids);

}  // namespace vq::bridge
