/*
 * Builds JavaScript source as strings and runs none of it; the caller hands the text to a page.
 * Each script is an immediately called function, so its constants stay out of the page's global
 * scope.
 */
#include "bridge/event_scripts.h"

#include <fmt/format.h>

#include "json/text.h"

namespace vq::bridge {

std::string listener_registration_script(std::string_view event, std::uint32_t event_id,
                                         const EventTarget& target, std::uint32_t handler_id) {
  // Dumped as JSON, the name brings its own quotes and escapes, so the template can use it
  // directly as a property key.
  const std::string name = json::dump(nlohmann::json(std::string(event)));
  return fmt::format(
      "(function () {{ "
      "const key = '__internal_unstable_listeners_object_id__'; "
      "if (window[key] === undefined) window[key] = Object.create(null); "
      "const listeners = window[key]; "
      "if (listeners[{0}] === undefined) listeners[{0}] = Object.create(null); "
      "Object.defineProperty(listeners[{0}], '{1}', "
      "{{ value: {{ target: {2}, handlerId: {3} }}, configurable: true }}) "
      "}})()",
      name, event_id, json::dump(event_target_json(target)), handler_id);
}

std::string event_dispatch_script(std::string_view event, std::string_view payload_json,
                                  std::span<const std::uint32_t> ids) {
  std::string out;
  // A 32-bit id has at most 10 digits, so 11 covers it and its comma; 160 covers the fixed text.
  out.reserve(payload_json.size() + event.size() + ids.size() * 11 + 160);
  out += "(function () { const fn = window['__internal_unstable_listeners_function_id__']; ";
  out += "fn && fn({event: '";
  out += event;
  out += "', payload: ";
  out += payload_json;
  out += "}, [";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i != 0) out += ',';
    out += std::to_string(ids[i]);
  }
  out += "]) })()";
  return out;
}

}  // namespace vq::bridge
