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
// NOTE: the standard's sets hold code points, and every set holds all code
// points above U+007E; so every byte of a non-ASCII code point's UTF-8 is in
// the set, and "UTF-8 percent-encode" of a code point
// (https://url.spec.whatwg.org/#utf-8-percent-encode) is the same as encoding
// its bytes one by one.
using EncodeSet = std::array<bool, 256>;

extern const EncodeSet kC0ControlSet;     // #c0-control-percent-encode-set
extern const EncodeSet kFragmentSet;      // #fragment-percent-encode-set
extern const EncodeSet kQuerySet;         // #query-percent-encode-set
extern const EncodeSet kSpecialQuerySet;  // #special-query-percent-encode-set
extern const EncodeSet kPathSet;          // #path-percent-encode-set
extern const EncodeSet kUserinfoSet;      // #userinfo-percent-encode-set
extern const EncodeSet kComponentSet;     // #component-percent-encode-set

// https://url.spec.whatwg.org/#percent-encode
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

// https://url.spec.whatwg.org/#string-utf-8-percent-encode
// Appends every byte of `input` to `out`, percent-encoding those in `set`.
void append_encoded(std::string& out, std::string_view input, const EncodeSet& set);

}  // namespace vq::url::detail
