#pragma once
// Z85, the ZeroMQ base-85 encoding (ZeroMQ RFC 32): every 4 bytes, read as a
// big-endian number, become 5 characters of an 85-character alphabet that
// needs no quoting in source code or JSON strings.

#include <string>
#include <string_view>

#include "base/result.h"

namespace vq::base {

// The input length must be a multiple of 4.
Result<std::string> z85_encode(std::string_view bytes);

// The input length must be a multiple of 5, every character from the
// alphabet, and every 5-character group at most 2^32 - 1.
Result<std::string> z85_decode(std::string_view text);

}  // namespace vq::base
