/*
 * Converts between bytes and padded base64, three bytes to four symbols through a 24-bit integer.
 * Decoding is strict: padding is required and leftover bits must be zero, so each byte string has
 * one accepted text. Full groups go through a fast loop, and the last group is handled apart
 * because only it may be padded or short.
 */
#include "base/base64.h"

#include <fmt/format.h>

#include <array>

#include "base/alphabet.h"

namespace vq::base {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr auto kDecode = alphabet_decode_table(kAlphabet);

// The byte is printed as a number, so '=' appears as 61.
Error invalid_symbol(unsigned char byte, std::size_t offset) {
  return make_error(fmt::format("Invalid symbol {}, offset {}.", byte, offset));
}

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  // The group count is rounded up: 4 bytes reserve 8 symbols.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t n =
        (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    // Leftover bytes sit at the top of the 24 bits with zeros below. The single byte 0x4D becomes
    // "TQ==".
    std::uint32_t n = std::uint32_t{bytes[i]} << 16;
    if (rest == 2) n |= std::uint32_t{bytes[i + 1]} << 8;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string base64_encode(std::string_view bytes) {
  return base64_encode(std::span<const std::uint8_t>(
      reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

Result<std::string> base64_decode(std::string_view text) {
  const std::size_t n = text.size();
  std::string out;
  if (n == 0) return out;
  out.reserve(n / 4 * 3);

  // Every group but the last has four symbols and no padding.
  const std::size_t last_start = n % 4 == 0 ? n - 4 : n - n % 4;
  // Lengths 6 and 8 both put the last group at 4, while lengths up to 4 skip this loop. A '=' here
  // is outside the alphabet and is refused.
  for (std::size_t i = 0; i < last_start; i += 4) {
    std::uint32_t acc = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      auto byte = static_cast<unsigned char>(text[i + k]);
      std::uint8_t v = kDecode[byte];
      if (v == kNotInAlphabet) return invalid_symbol(byte, i + k);
      acc = (acc << 6) | v;
    }
    out += static_cast<char>(acc >> 16);
    out += static_cast<char>(acc >> 8);
    out += static_cast<char>(acc);
  }

  // The last group: symbols, then padding up to four places.
  std::array<std::uint8_t, 4> values{};
  std::size_t symbols = 0;
  std::size_t pads = 0;
  std::size_t first_pad = 0;
  for (std::size_t k = 0; last_start + k < n; ++k) {
    auto byte = static_cast<unsigned char>(text[last_start + k]);
    if (byte == '=') {
      // One byte needs two symbols, so padding cannot start earlier.
      if (k < 2) return invalid_symbol(byte, last_start + k);
      if (pads == 0) first_pad = last_start + k;
      ++pads;
      continue;
    }
    // The error points at the first '=', not at the symbol after it: "QQ=A" reports offset 2.
    if (pads > 0) return invalid_symbol('=', first_pad);
    std::uint8_t v = kDecode[byte];
    if (v == kNotInAlphabet) return invalid_symbol(byte, last_start + k);
    values[symbols++] = v;
  }
  // A lone symbol carries six bits, too few for a byte.
  if (symbols < 2) return make_error(fmt::format("Invalid input length: {}", n));
  // "QQ" and "QQ=" both end here.
  if (symbols + pads != 4) return make_error("Invalid padding");

  std::uint32_t acc = (std::uint32_t{values[0]} << 18) | (std::uint32_t{values[1]} << 12) |
                      (std::uint32_t{values[2]} << 6) | values[3];
  const std::size_t out_bytes = symbols - 1;  // 2 symbols: 1 byte, 3: 2, 4: 3
  // The mask covers the bits below the output bytes. "QQ==" gives 0x410000 and decodes to "A";
  // "QR==" gives 0x411000, leaves 0x1000 and is refused at offset 1.
  const std::uint32_t unused_bits = acc & (0xFFFFFFu >> (out_bytes * 8));
  if (unused_bits != 0) {
    const std::size_t last = last_start + symbols - 1;
    return make_error(fmt::format("Invalid last symbol {}, offset {}.",
                                  static_cast<unsigned char>(text[last]), last));
  }
  for (std::size_t k = 0; k < out_bytes; ++k) out += static_cast<char>(acc >> (16 - 8 * k));
  return out;
}

}  // namespace vq::base
