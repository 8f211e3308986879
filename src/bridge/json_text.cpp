/*
 * Reads and writes JSON text for the bridge and names values for messages. Reading scans the raw
 * text for its nesting depth before the parser builds anything, and parser exceptions become error
 * results. Writing replaces invalid UTF-8, and the value descriptions use the same writer for
 * strings.
 */
#include "bridge/json_text.h"

#include <fmt/format.h>

namespace vq::bridge {

namespace {

// Whether the text opens more than kJsonMaxDepth arrays or objects at once.
// Exact for valid JSON; for invalid JSON the parser reports the error anyway.
bool too_deep(std::string_view text) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\') {
        // Skips the escaped character, so the quote in \" does not end the string. Brackets inside
        // strings are not counted.
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        break;
      case '[':
      case '{':
        // 128 open levels pass; the 129th opening bracket ends the scan.
        if (++depth > kJsonMaxDepth) return true;
        break;
      case ']':
      case '}':
        // A stray closing bracket must not take the unsigned depth below zero, where it would wrap
        // to a huge value and make the next opening bracket look too deep or reset the count.
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return false;
}

// nlohmann prefixes its messages with an id such as
// "[json.exception.parse_error.101] "; the page only needs the text.
std::string reader_message(const nlohmann::json::exception& e) {
  std::string_view text = e.what();
  // A message without this prefix, or without the closing "] ", is passed on unchanged.
  if (text.starts_with("[json.exception.")) {
    auto end = text.find("] ");
    if (end != std::string_view::npos) text.remove_prefix(end + 2);
  }
  return std::string(text);
}

}  // namespace

base::Result<nlohmann::json> parse_json(std::string_view text) {
  if (too_deep(text)) return base::make_error("recursion limit exceeded");
  try {
    return nlohmann::json::parse(text.begin(), text.end());
  } catch (const nlohmann::json::exception& e) {
    return base::make_error(reader_message(e));
  }
}

std::string dump_json(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string describe_json_value(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return fmt::format("boolean `{}`", value.get<bool>() ? "true" : "false");
    case nlohmann::json::value_t::number_integer:
      return fmt::format("integer `{}`", value.get<std::int64_t>());
    // The parser stores non-negative integers as unsigned, so 5 arrives here and -5 in the case
    // above. Reading each in its own type keeps the full 64-bit range.
    case nlohmann::json::value_t::number_unsigned:
      return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case nlohmann::json::value_t::number_float:
      return fmt::format("floating point `{}`", value.get<double>());
    case nlohmann::json::value_t::string:
      return fmt::format("string {}", dump_json(value));
    case nlohmann::json::value_t::array:
      return "sequence";
    case nlohmann::json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

}  // namespace vq::bridge
