#pragma once
// Percent-encoding of byte strings: bytes in a chosen set become '%' and two
// upper-case hexadecimal digits, every other byte is copied.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vq::url {

// A set of byte values, usable as a predicate.
class ByteSet {
 public:
  constexpr ByteSet() = default;

  constexpr ByteSet& add(std::uint8_t byte) {
    bits_[byte >> 6] |= std::uint64_t{1} << (byte & 63);
    return *this;
  }
  constexpr ByteSet& add_range(std::uint8_t first, std::uint8_t last) {
    for (unsigned b = first; b <= last; ++b) add(static_cast<std::uint8_t>(b));
    return *this;
  }
  constexpr ByteSet& add(std::string_view chars) {
    for (char c : chars) add(static_cast<std::uint8_t>(c));
    return *this;
  }

  constexpr bool contains(std::uint8_t byte) const { return (bits_[byte >> 6] >> (byte & 63)) & 1; }
  constexpr bool operator()(std::uint8_t byte) const { return contains(byte); }

 private:
  std::array<std::uint64_t, 4> bits_{};
};

// URL Standard: the C0 control percent-encode set (C0 controls and every byte
// above 0x7E).
// https://url.spec.whatwg.org/#c0-control-percent-encode-set
inline constexpr ByteSet kC0ControlPercentEncodeSet =
    ByteSet().add_range(0x00, 0x1F).add_range(0x7F, 0xFF);

// URL Standard: the component percent-encode set, which leaves exactly what
// encodeURIComponent leaves: ASCII letters, digits and - _ . ! ~ * ' ( ).
// https://url.spec.whatwg.org/#component-percent-encode-set
inline constexpr ByteSet kComponentPercentEncodeSet =
    ByteSet(kC0ControlPercentEncodeSet).add(" \"#<>?`{}/:;=@[\\]^|$%&+,");

// The version text put into an update-endpoint URL: C0 controls, DEL, '+' and
// every byte above 0x7F ("1.0.0+5" becomes "1.0.0%2B5").
inline constexpr ByteSet kVersionInUrlEncodeSet =
    ByteSet().add_range(0x00, 0x1F).add(0x7F).add('+').add_range(0x80, 0xFF);

// https://url.spec.whatwg.org/#percent-encode, applied to each byte the
// predicate selects.
template <class Predicate>
std::string percent_encode_if(std::string_view bytes, const Predicate& encode) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    auto b = static_cast<std::uint8_t>(c);
    if (encode(b)) {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else {
      out += c;
    }
  }
  return out;
}

inline std::string percent_encode(std::string_view bytes, const ByteSet& set) {
  return percent_encode_if(bytes, set);
}

// https://url.spec.whatwg.org/#percent-decode
// URL Standard percent-decode: "%" and two hexadecimal digits (either case)
// become that byte; a '%' not followed by two hexadecimal digits is kept as
// it is. The result is bytes, not necessarily UTF-8.
std::string percent_decode(std::string_view text);

}  // namespace vq::url
