#pragma once
// UTF-8 checking and repair: the URL parser, the bridge and the instance
// message take scalar values, so malformed byte sequences are refused or
// become U+FFFD.

#include <string>
#include <string_view>

namespace vq::base {

// True when `input` is well-formed UTF-8 (no overlongs, surrogates or values
// above U+10FFFF).
bool is_valid_utf8(std::string_view input);

// Appends `input` to `out` with every malformed sequence replaced by U+FFFD,
// as the Encoding Standard's UTF-8 decoder does (one U+FFFD per maximal
// invalid subpart).
void append_utf8_replacing_errors(std::string& out, std::string_view input);

}  // namespace vq::base
