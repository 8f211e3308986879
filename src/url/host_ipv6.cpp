#include "url/host_ipv6.h"

#include <optional>
#include <utility>

#include "base/ascii.h"

namespace vq::url::detail {

// https://url.spec.whatwg.org/#concept-ipv6-parser
// The pointer `p` walks bytes; every code point the parser accepts is ASCII,
// and `at` gives '\0' (which nothing accepts) for EOF.
std::optional<Ipv6Address> parse_ipv6(std::string_view input) {
  // 1. Let address be a new IPv6 address whose IPv6 pieces are all 0.
  Ipv6Address address{};
  // 2. Let pieceIndex be 0.
  size_t piece = 0;
  // 3. Let compress be null.
  std::optional<size_t> compress;
  // 4. Let pointer be a pointer for input.
  size_t p = 0;
  const size_t n = input.size();
  auto at = [&](size_t i) -> char { return i < n ? input[i] : '\0'; };

  // 5. If c is ':': if remaining does not start with ':', return failure;
  //    otherwise increase pointer by 2, increase pieceIndex by 1 and set
  //    compress to pieceIndex.
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    compress = ++piece;
  }
  // 6. While c is not the EOF code point:
  while (p < n) {
    // 6.1. If pieceIndex is 8, return failure.
    if (piece == 8) return std::nullopt;
    // 6.2. If c is ':': if compress is non-null, return failure; otherwise
    //      increase pointer and pieceIndex by 1, set compress to pieceIndex,
    //      and continue.
    if (input[p] == ':') {
      if (compress) return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    // 6.3. Let value and length be 0.
    unsigned value = 0;
    size_t length = 0;
    // 6.4. While length is less than 4 and c is an ASCII hex digit, set value
    //      to value * 0x10 + c, and increase pointer and length by 1.
    while (length < 4 && p < n && base::ascii_hex_value(input[p]) >= 0) {
      value = value * 0x10 + base::ascii_hex_value(input[p]);
      ++p;
      ++length;
    }
    // 6.5. If c is '.':
    if (at(p) == '.') {
      // An IPv4 address in the last two pieces.
      // 6.5.1. If length is 0, return failure.
      if (length == 0) return std::nullopt;
      // 6.5.2. Decrease pointer by length.
      p -= length;
      // 6.5.3. If pieceIndex is greater than 6, return failure.
      if (piece > 6) return std::nullopt;
      // 6.5.4. Let numbersSeen be 0.
      int numbers_seen = 0;
      // 6.5.5. While c is not the EOF code point:
      while (p < n) {
        // 6.5.5.1. Let ipv4Piece be null.
        std::optional<unsigned> ipv4_piece;
        // 6.5.5.2. If numbersSeen is greater than 0: if c is '.' and
        //          numbersSeen is less than 4, increase pointer by 1;
        //          otherwise return failure.
        if (numbers_seen > 0) {
          if (input[p] == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        // 6.5.5.3. If c is not an ASCII digit, return failure.
        if (!base::is_ascii_digit(at(p))) return std::nullopt;
        // 6.5.5.4. While c is an ASCII digit:
        while (base::is_ascii_digit(at(p))) {
          // 6.5.5.4.1. Let number be c interpreted as decimal number.
          const unsigned number = input[p] - '0';
          // 6.5.5.4.2. If ipv4Piece is null, set it to number; otherwise, if
          //            ipv4Piece is 0, return failure; otherwise set it to
          //            ipv4Piece * 10 + number.
          if (!ipv4_piece) {
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            return std::nullopt;
          } else {
            ipv4_piece = *ipv4_piece * 10 + number;
          }
          // 6.5.5.4.3. If ipv4Piece is greater than 255, return failure.
          if (*ipv4_piece > 255) return std::nullopt;
          // 6.5.5.4.4. Increase pointer by 1.
          ++p;
        }
        // 6.5.5.5. Set address[pieceIndex] to address[pieceIndex] * 0x100 +
        //          ipv4Piece.
        address[piece] = static_cast<uint16_t>(address[piece] * 0x100 + *ipv4_piece);
        // 6.5.5.6. Increase numbersSeen by 1.
        ++numbers_seen;
        // 6.5.5.7. If numbersSeen is 2 or 4, then increase pieceIndex by 1.
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      // 6.5.6. If numbersSeen is not 4, return failure.
      if (numbers_seen != 4) return std::nullopt;
      // 6.5.7. Break.
      break;
    }
    // 6.6. Otherwise, if c is ':': increase pointer by 1; if c is then EOF,
    //      return failure.
    if (at(p) == ':') {
      ++p;
      if (p >= n) return std::nullopt;
    } else if (p < n) {
      // 6.7. Otherwise, if c is not the EOF code point, return failure.
      return std::nullopt;
    }
    // 6.8. Set address[pieceIndex] to value.
    address[piece] = static_cast<uint16_t>(value);
    // 6.9. Increase pieceIndex by 1.
    ++piece;
  }
  // 7. If compress is non-null:
  if (compress) {
    // 7.1. Let swaps be pieceIndex - compress.
    size_t swaps = piece - *compress;
    // 7.2. Set pieceIndex to 7.
    piece = 7;
    // 7.3. While pieceIndex is not 0 and swaps is greater than 0, swap
    //      address[pieceIndex] with address[compress + swaps - 1], and then
    //      decrease both pieceIndex and swaps by 1.
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    // 8. Otherwise, if compress is null and pieceIndex is not 8, return
    //    failure.
    return std::nullopt;
  }
  // 9. Return address.
  return address;
}

// https://url.spec.whatwg.org/#concept-ipv6-serializer
std::string serialize_ipv6(const Ipv6Address& address) {
  // 2. Let compress be an index to the first IPv6 piece in the first longest
  //    sequence of address's IPv6 pieces that are 0.
  // 3. If there is no sequence of zero pieces longer than 1, set compress to
  //    null.
  // The first longest run of zero pieces, if longer than one piece.
  std::optional<size_t> compress;
  size_t best_len = 1;
  for (size_t i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best_len) {
      best_len = j - i;
      compress = i;
    }
    i = j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  // 1. Let output be the empty string.
  std::string out;
  out.reserve(39);
  // 4. Let ignore0 be false.
  bool ignore0 = false;
  // 5. For each pieceIndex in the range 0 to 7, inclusive:
  for (size_t i = 0; i < 8; ++i) {
    // 5.1. If ignore0 is true and address[pieceIndex] is 0, then continue.
    if (ignore0 && address[i] == 0) continue;
    // 5.2. Otherwise, if ignore0 is true, set ignore0 to false.
    ignore0 = false;
    // 5.3. If compress is pieceIndex: append "::" if pieceIndex is 0 and ':'
    //      otherwise, set ignore0 to true and continue.
    if (compress && *compress == i) {
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    // 5.4. Append address[pieceIndex], represented as the shortest possible
    //      lowercase hexadecimal number, to output.
    const uint16_t v = address[i];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const int d = (v >> shift) & 0xF;
      if (d != 0 || started || shift == 0) {
        out += kHex[d];
        started = true;
      }
    }
    // 5.5. If pieceIndex is not 7, then append ':' to output.
    if (i != 7) out += ':';
  }
  // 6. Return output.
  return out;
}

}  // namespace vq::url::detail
