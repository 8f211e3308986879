#pragma once
// The reverse of a text encoding's alphabet (base64, Z85): for each byte, the
// digit it stands for, or kNotInAlphabet.

#include <array>
#include <cstddef>
#include <cstdint>

namespace vq::base {

inline constexpr std::uint8_t kNotInAlphabet = 0xFF;

// `alphabet` is a string literal of at most 255 digits, each byte once.
template <std::size_t N>
constexpr std::array<std::uint8_t, 256> alphabet_decode_table(const char (&alphabet)[N]) {
  static_assert(N - 1 < kNotInAlphabet, "digit values must fit below the marker");
  std::array<std::uint8_t, 256> table{};
  for (auto& entry : table) entry = kNotInAlphabet;
  for (std::size_t i = 0; i + 1 < N; ++i) {
    table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
  }
  return table;
}

}  // namespace vq::base
