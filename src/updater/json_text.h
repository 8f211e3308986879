#pragma once
// JSON helpers for the updater's readers: parsing text with a nesting limit
// and a record of keys given twice, and the reader's message texts
// ("invalid type: string \"x\", expected a boolean").

#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vq::updater {

// Deeper documents are refused rather than risking the stack in later
// recursive walks (copying, printing, destruction).
inline constexpr std::size_t kMaxJsonDepth = 128;

struct JsonDocument {
  nlohmann::json value;  // for a key given twice, the last value
  // JSON pointers ("/windows/installMode") of keys given more than once in
  // their object.
  std::set<std::string> duplicate_keys;
};

// Strict JSON (no comments, no trailing input). Errors carry the parser's
// text, or "recursion limit exceeded".
base::Result<JsonDocument> parse_json_document(std::string_view text);

// How messages name a JSON value: "null", "boolean `true`", "integer `5`",
// "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string describe_json_value(const nlohmann::json& value);

// "invalid type: {describe(value)}, expected {expected}".
base::Error json_invalid_type(const nlohmann::json& value, std::string_view expected);

// "duplicate field `{name}`", "missing field `{name}`".
base::Error json_duplicate_field(std::string_view name);
base::Error json_missing_field(std::string_view name);

// Appends one reference token to a JSON pointer ("/a" + "b/c" -> "/a/b~1c").
std::string json_pointer_append(std::string_view pointer, std::string_view token);

}  // namespace vq::updater
