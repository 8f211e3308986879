#pragma once
// The URL parser's percent-encode sets and percent-decoding. Kept beside the
// parser so it does not depend on the general percent-encoding facility.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vq::url::detail {

// A percent-encode set: bytes that are written as "%XX". Bytes 0x80..0xFF are
// always in the set, so UTF-8 sequences are encoded byte by byte.
using EncodeSet = std::array<bool, 256>;

extern const EncodeSet kC0ControlSet;
extern const EncodeSet kFragmentSet;
extern const EncodeSet kQuerySet;
extern const EncodeSet kSpecialQuerySet;
extern const EncodeSet kPathSet;
extern const EncodeSet kUserinfoSet;
extern const EncodeSet kComponentSet;

// Appends `byte` to `out`, percent-encoded when it is in `set`.
inline void append_encoded(std::string& out, unsigned char byte, const EncodeSet& set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  if (set[byte]) {
    out += '%';
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
  } else {
    out += static_cast<char>(byte);
  }
}

// Appends every byte of `input` to `out`, percent-encoding those in `set`.
void append_encoded(std::string& out, std::string_view input, const EncodeSet& set);

// Percent-decodes `input` into bytes; a '%' not followed by two hex digits
// stays as it is.
std::string percent_decode(std::string_view input);

}  // namespace vq::url::detail
