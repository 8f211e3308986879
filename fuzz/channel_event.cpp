// Fuzzes channel ids, channel fetch headers, event names and event targets.
//
// Input layout: byte 0 picks the part, the rest is its input.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bridge/channel.h"
#include "bridge/channel_id.h"
#include "bridge/event_bus.h"
#include "bridge/event_name.h"
#include "bridge/event_scripts.h"
#include "bridge/event_target.h"
#include "json/text.h"

using namespace vq::bridge;

namespace {

void channel_id(std::string_view text) {
  auto id = parse_channel_id(text);
  // Only one direction holds: an accepted id must carry the prefix, while a prefixed text may
  // still be refused.
  if (id.ok() && !text.starts_with(kChannelPrefix)) abort();
  // A refusal must quote the input whole. Empty input passes trivially, because searching for an
  // empty string succeeds at position 0.
  if (!id.ok() && id.message().find(text) == std::string::npos) abort();
  auto arg = vq::json::parse(text);
  if (arg.ok()) (void)parse_channel_arg(*arg);
}

// The queue is static and outlives the single input, so the entry pushed here has to be gone on
// return, or entries would pile up over a run.
void fetch(std::string_view text) {
  static ChannelDataQueue queue;
  auto id = queue.push(JsonResult{std::string(text)});
  auto answer = fetch_channel_data(Headers{{"Quarn-Channel-Id", std::string(text)}}, queue);
  // A JSON answer means the fetch handed the payload out, so a second take under the same id must
  // find nothing.
  if (std::holds_alternative<JsonResult>(answer) && queue.take(id).has_value()) abort();
  (void)queue.take(id);
}

void event_name(std::string_view name) {
  if (!is_valid_event_name(name)) return;
  // Valid names go between single quotes in the dispatch script unescaped.
  if (name.find_first_of("'\\\n\r") != std::string_view::npos) abort();
  // These byte sequences are U+2028 and U+2029 in UTF-8, which JavaScript counts as line
  // terminators, like the \n and \r tested above.
  if (name.find("\xE2\x80\xA8") != std::string_view::npos) abort();
  if (name.find("\xE2\x80\xA9") != std::string_view::npos) abort();
  std::string posted;
  // The callback writes to `posted` by reference, so `posted` is declared first and outlives the
  // bus.
  EventBus bus([&](std::string_view, std::string script) -> vq::base::Status {
    posted = std::move(script);
    return {};
  });
  auto id = bus.listen("main", name, EventTarget::any(), 1);
  if (!id.ok()) abort();
  if (!bus.emit(name, nullptr).ok()) abort();
  bus.unlisten(name, *id);
}

void event_target(std::string_view text) {
  auto json = vq::json::parse(text);
  if (!json.ok()) return;
  auto target = parse_event_target(*json);
  if (!target.ok()) return;
  // Writing an accepted target as JSON and reading it back must give an equal target.
  auto again = parse_event_target(event_target_json(*target));
  if (!again.ok() || !(*again == *target)) abort();
  for (const auto& listener : {EventTarget::any(), EventTarget::window("main"),
                               EventTarget::any_label(target->label), EventTarget::app()}) {
    (void)EmitFilter::to(*target).accepts(listener);
    (void)EmitFilter::window_event(target->label).accepts(listener);
  }
  (void)listener_registration_script("e", 1, *target, 2);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  // The remainder is always 0 to 3, so every first byte selects a part; byte 7, for example,
  // selects event_target.
  switch (data[0] % 4) {
    case 0:
      channel_id(rest);
      break;
    case 1:
      fetch(rest);
      break;
    case 2:
      event_name(rest);
      break;
    case 3:
      event_target(rest);
      break;
  }
  return 0;
}
