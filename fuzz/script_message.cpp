// Fuzzes the script-message handling: any message text with any page URL
// ends in an invoke request, a console-error script or the fatal URL error,
// and the request's payload can be written back to the page.
//
// Input layout: the page URL up to the first newline, then the message text.

#include "bridge/script_message.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "bridge/callback_script.h"
#include "json/text.h"

using namespace vq::bridge;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto newline = input.find('\n');
  std::string_view url = input.substr(0, newline);
  std::string_view text = newline == std::string_view::npos ? "" : input.substr(newline + 1);

  auto parsed = parse_script_message(text, url);
  if (auto* script = std::get_if<PageScript>(&parsed)) {
    if (!script->script.starts_with("console.error(\"")) abort();
    return 0;
  }
  if (std::holds_alternative<vq::base::Error>(parsed)) return 0;
  auto& request = std::get<InvokeRequest>(parsed);
  const auto& payload = std::get<nlohmann::json>(request.body);
  nlohmann::json copy = payload;  // copies recurse: the depth limit must hold
  std::string payload_text = vq::json::dump(copy);
  (void)response_script(request.callback, request.error, JsonResult{payload_text});
  (void)response_script(request.callback, request.error, ErrorResult{std::move(copy)});
  return 0;
}
