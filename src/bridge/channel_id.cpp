/*
 * Turns a channel argument into the callback id it names, giving the same error for a wrong
 * prefix, a bad number or a value that is not a string.
 */
#include "bridge/channel_id.h"

#include <fmt/format.h>

#include "bridge/decimal.h"
#include "json/text.h"

namespace vq::bridge {

namespace {
base::Error invalid_channel(std::string_view value) {
  return base::make_error(fmt::format(
      "invalid channel value `{}`, expected a string in the `__CHANNEL__:ID` format", value));
}
}  // namespace

base::Result<std::uint32_t> parse_channel_id(std::string_view value) {
  if (value.starts_with(kChannelPrefix)) {
    // `__CHANNEL__:7` gives 7; `__CHANNEL__:` alone falls through to the error.
    if (auto id = parse_u32_decimal(value.substr(kChannelPrefix.size()))) return *id;
  }
  return invalid_channel(value);
}

base::Result<std::uint32_t> parse_channel_arg(const nlohmann::json& value) {
  if (value.is_string()) return parse_channel_id(value.get_ref<const std::string&>());
  return invalid_channel(json::dump(value));
}

}  // namespace vq::bridge
