/*
 * Converts between bytes and Z85 text one group at a time, 4 bytes to 5 characters, with a 32-bit
 * number as the middle step. Each direction checks the total length first, so the inner loops can
 * index a full group without bounds checks, and empty input gives empty output.
 */
#include "base/z85.h"

#include <fmt/format.h>

#include <array>
#include <cstdint>

#include "base/alphabet.h"

namespace vq::base {
namespace {

constexpr char kAlphabet[] =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
constexpr auto kDecode = alphabet_decode_table(kAlphabet);

}  // namespace

Result<std::string> z85_encode(std::string_view bytes) {
  if (bytes.size() % 4 != 0) {
    return make_error(
        fmt::format("Z85 input length {} is not a multiple of 4 bytes", bytes.size()));
  }
  std::string out;
  out.reserve(bytes.size() / 4 * 5);
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    std::uint32_t value = 0;
    for (std::size_t k = 0; k < 4; ++k)
      value = (value << 8) | static_cast<unsigned char>(bytes[i + k]);
    char group[5];
    // Remainders come out lowest digit first, so the group is filled from the back.
    for (int k = 4; k >= 0; --k) {
      group[k] = kAlphabet[value % 85];
      value /= 85;
    }
    out.append(group, 5);
  }
  return out;
}

Result<std::string> z85_decode(std::string_view text) {
  if (text.size() % 5 != 0) {
    return make_error(
        fmt::format("Z85 text length {} is not a multiple of 5 characters", text.size()));
  }
  std::string out;
  out.reserve(text.size() / 5 * 4);
  for (std::size_t i = 0; i < text.size(); i += 5) {
    // Five digits can reach 85^5 - 1 = 4437053124, above the 32-bit maximum of 4294967295, so 64
    // bits are needed for the range check below to see the excess.
    std::uint64_t value = 0;
    for (std::size_t k = 0; k < 5; ++k) {
      auto c = static_cast<unsigned char>(text[i + k]);
      std::uint8_t digit = kDecode[c];
      if (digit == kNotInAlphabet) {
        return make_error(fmt::format("invalid Z85 character {} at offset {}", c, i + k));
      }
      value = value * 85 + digit;
    }
    if (value > 0xFFFFFFFFu) {
      return make_error(fmt::format("Z85 group at offset {} exceeds 32 bits", i));
    }
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(value >> shift);
  }
  return out;
}

}  // namespace vq::base
