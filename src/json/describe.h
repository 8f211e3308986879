#pragma once
// How error messages name a JSON value, and the reader's messages built on
// it, as pages and settings files see them:
//
//   null                          null
//   true                          boolean `true`
//   5, -1                         integer `5`, integer `-1`
//   1.5, 2.0                      floating point `1.5`, floating point `2.0`
//   "a\"b", "\n", "\u0001"        string "a\"b", string "\n", string "\u{1}"
//   [..], {..}                    sequence, map
//
// A floating-point number keeps its decimal point even when integral, so
// that 2.0 and 2 read differently. A string is quoted with \" \\ \n \r \t \0
// escaped and other control characters as \u{hex}; everything else,
// non-ASCII text included, stands as it is.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vq::json {

std::string describe_value(const nlohmann::json& value);

// "invalid type: {describe_value(value)}, expected {expected}".
base::Error invalid_type(const nlohmann::json& value, std::string_view expected);

// "invalid value: {describe_value(value)}, expected {expected}".
base::Error invalid_value(const nlohmann::json& value, std::string_view expected);

// "invalid length {length}, expected {expected}".
base::Error invalid_length(std::size_t length, std::string_view expected);

// "unknown variant `{variant}`, expected {expected}".
base::Error unknown_variant(std::string_view variant, std::string_view expected);

// "missing field `{name}`", "duplicate field `{name}`".
base::Error missing_field(std::string_view name);
base::Error duplicate_field(std::string_view name);

}  // namespace vq::json
