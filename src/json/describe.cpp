/*
 * Composes the error texts for JSON that does not fit what a reader expects. describe_value gives
 * a value's kind, with its content for scalars, and invalid_type and invalid_value set that beside
 * the caller's expectation. The number 5 in place of an object reads "invalid type: integer `5`,
 * expected a map".
 */
#include "json/describe.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdint>

#include "base/debug_text.h"

namespace vq::json {
namespace {

// Shortest round-trip text of a double, always with a decimal point for
// finite integral values ("1.0", not "1").
std::string float_text(double d) {
  // Taken out before the suffix rule below, which would otherwise turn inf into inf.0.
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof(buf), d);
  // to_chars writes no terminating zero, so the text is bounded by the end pointer.
  std::string s(buf, ec == std::errc() ? end : buf);
  // 1 becomes 1.0, while 0.5 and 1e+30 already show that they are floating point and stay as they
  // are.
  if (s.find_first_of(".eE") == std::string::npos) s += ".0";
  return s;
}

}  // namespace

std::string describe_value(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return fmt::format("boolean `{}`", value.get<bool>() ? "true" : "false");
    // Unsigned and signed integers are separate kinds in the library; reading each at its own type
    // keeps values above the signed range correct.
    case nlohmann::json::value_t::number_unsigned:
      return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case nlohmann::json::value_t::number_integer:
      return fmt::format("integer `{}`", value.get<std::int64_t>());
    case nlohmann::json::value_t::number_float:
      return fmt::format("floating point `{}`", float_text(value.get<double>()));
    case nlohmann::json::value_t::string:
      return "string " + base::quote_debug(value.get_ref<const std::string&>());
    // Containers are named without their content, which keeps the message short whatever their
    // size.
    case nlohmann::json::value_t::array:
      return "sequence";
    case nlohmann::json::value_t::object:
      return "map";
    case nlohmann::json::value_t::binary:
      return "byte array";
    case nlohmann::json::value_t::discarded:
      break;
  }
  return "unknown value";
}

base::Error invalid_type(const nlohmann::json& value, std::string_view expected) {
  return base::make_error(
      fmt::format("invalid type: {}, expected {}", describe_value(value), expected));
}

base::Error invalid_value(const nlohmann::json& value, std::string_view expected) {
  return base::make_error(
      fmt::format("invalid value: {}, expected {}", describe_value(value), expected));
}

base::Error invalid_length(std::size_t length, std::string_view expected) {
  return base::make_error(fmt::format("invalid length {}, expected {}", length, expected));
}

// Only the variant is put in backquotes; the expected text is inserted as given, so the caller
// supplies any quoting in it.
base::Error unknown_variant(std::string_view variant, std::string_view expected) {
  return base::make_error(fmt::format("unknown variant `{}`, expected {}", variant, expected));
}

base::Error missing_field(std::string_view name) {
  return base::make_error(fmt::format("missing field `{}`", name));
}

base::Error duplicate_field(std::string_view name) {
  return base::make_error(fmt::format("duplicate field `{}`", name));
}

}  // namespace vq::json
