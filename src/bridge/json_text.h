#pragma once
// JSON reading and writing at the bridge's edges, where the input is a
// page's. Never throws.
//
// Reading limits nesting to 128 levels: nlohmann's parser copes with any
// depth, but copying and dumping a value recurse, so a deeply nested payload
// from a page would otherwise overflow the stack later, far from the parse.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vq::bridge {

inline constexpr std::size_t kJsonMaxDepth = 128;

// Parses one JSON text (UTF-8, nothing but whitespace after it). Errors carry
// the reader's message, e.g. "parse error at line 1, column 7: syntax error
// while parsing value - invalid literal; last read: 'x'".
base::Result<nlohmann::json> parse_json(std::string_view text);

// Compact JSON text; invalid UTF-8 inside strings becomes U+FFFD rather than
// failing, so any value a command produces can be written.
std::string dump_json(const nlohmann::json& value);

// How the reader names a value in its messages: "null", "boolean `true`",
// "integer `5`", "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string describe_json_value(const nlohmann::json& value);

}  // namespace vq::bridge
