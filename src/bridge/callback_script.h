#pragma once
// Scripts that hand a value to a page callback:
// `window.__QUARN_INTERNALS__.runCallback(<id>, <value>)`.
//
// JSON text is a valid JavaScript expression with the same value (JavaScript
// accepts U+2028 and U+2029 inside string literals since ES2019, and
// JavaScriptCore does), so it is embedded as it is. JSON objects and arrays
// over 10,240 bytes go through `JSON.parse('<text>')`, which the page parses
// faster. Inside that single-quoted literal, backslashes and single quotes
// are escaped, and so are CR, LF, U+2028 and U+2029: JSON may carry CR and
// LF as whitespace between tokens, and a line terminator would end the
// literal on an engine without ES2019.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "bridge/invoke_request.h"

namespace vq::bridge {

inline constexpr std::size_t kJsonParseThreshold = 10240;
// The escaped text must stay under this many bytes (2^30 - 2, the longest
// string JavaScriptCore builds) for the JSON.parse form.
inline constexpr std::size_t kJsonParseMaxEscaped = 1073741822;

// The JavaScript expression for a JSON text, by the rule above.
std::string json_expression(std::string_view json_text);
void append_json_expression(std::string& out, std::string_view json_text);

// "[1,2,3]": bytes as a JSON array of numbers.
std::string byte_array_json(std::span<const std::uint8_t> bytes);
void append_byte_array_json(std::string& out, std::span<const std::uint8_t> bytes);

std::string run_callback_script(std::uint32_t id, std::string_view value_expression);

// The script that settles a call: the result to `callback`, a failure to
// `error`.
std::string response_script(std::uint32_t callback, std::uint32_t error,
                            const InvokeResponse& response);

}  // namespace vq::bridge
