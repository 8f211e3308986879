#pragma once
// Text in the debugging notation that error messages use for strings.

#include <string>
#include <string_view>

namespace vq::base {

// The text between double quotes with \" \\ \n \r \t \0 escaped and other
// control characters as \u{hex}; every other byte as it is.
std::string quote_debug(std::string_view text);

}  // namespace vq::base
