#pragma once
// Base64 with the standard alphabet (RFC 4648, section 4) and '=' padding.
//
// The decoder is strict: the input is a whole number of 4-symbol groups, the
// last one padded to full length, and the unused low bits of the last symbol
// are zero. Faults are reported for the first one in reading order, with
// these texts (bytes and offsets in decimal, offsets counted from 0):
//
//   "Invalid symbol {byte}, offset {offset}."  a byte outside the alphabet,
//       or '=' anywhere but at the end of the last group: in the first two
//       places of a group, before the last group, or followed by a symbol
//       (then the first '=' of the run is named);
//   "Invalid input length: {length}"  the last group holds one symbol, which
//       cannot encode a whole byte (length % 4 == 1);
//   "Invalid padding"  the last group is short (padding missing) or has more
//       '=' than needed;
//   "Invalid last symbol {byte}, offset {offset}."  the last symbol carries
//       non-zero bits that no output byte uses (a non-canonical encoding).
//
// The empty text decodes to nothing. White space is not skipped.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vq::base {

std::string base64_encode(std::string_view bytes);
std::string base64_encode(std::span<const std::uint8_t> bytes);

// Returns the decoded bytes (which need not be text).
Result<std::string> base64_decode(std::string_view text);

}  // namespace vq::base
