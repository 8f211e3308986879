#pragma once
// UTF-8 stepping for the URL pattern code: patterns and inputs are handled as
// sequences of code points, and a malformed byte reads as U+FFFD.

#include <cstddef>
#include <string>
#include <string_view>

namespace vq::regex::detail {

constexpr char32_t kReplacementChar = 0xFFFD;

// Decodes the code point starting at byte `pos` (< s.size()); returns its
// length in bytes (1 for a malformed byte, which reads as U+FFFD).
inline size_t decode_utf8(std::string_view s, size_t pos, char32_t& cp) {
  const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c0 = b(pos);
  if (c0 < 0x80) {
    cp = c0;
    return 1;
  }
  size_t len = 0;
  char32_t v = 0;
  char32_t min = 0;
  if (c0 >= 0xC2 && c0 <= 0xDF) {
    len = 2, v = c0 & 0x1F, min = 0x80;
  } else if (c0 >= 0xE0 && c0 <= 0xEF) {
    len = 3, v = c0 & 0x0F, min = 0x800;
  } else if (c0 >= 0xF0 && c0 <= 0xF4) {
    len = 4, v = c0 & 0x07, min = 0x10000;
  } else {
    cp = kReplacementChar;
    return 1;
  }
  if (pos + len > s.size()) {
    cp = kReplacementChar;
    return 1;
  }
  for (size_t i = 1; i < len; ++i) {
    unsigned char ci = b(pos + i);
    if ((ci & 0xC0) != 0x80) {
      cp = kReplacementChar;
      return 1;
    }
    v = (v << 6) | (ci & 0x3F);
  }
  if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) {
    cp = kReplacementChar;
    return 1;
  }
  cp = v;
  return len;
}

// Length of the code point that ends just before byte `pos` (> 0).
inline size_t previous_utf8_length(std::string_view s, size_t pos) {
  size_t start = pos - 1;
  size_t steps = 0;
  while (start > 0 && steps < 3 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) {
    --start;
    ++steps;
  }
  char32_t cp = 0;
  if (decode_utf8(s, start, cp) == pos - start) return pos - start;
  return 1;
}

inline void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// `s` with every malformed sequence replaced by U+FFFD, as a browser turns a
// string into scalar values before URL pattern code sees it.
inline std::string to_scalar_values(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    char32_t cp = 0;
    size_t n = decode_utf8(s, i, cp);
    if (n == 1 && cp == kReplacementChar && static_cast<unsigned char>(s[i]) >= 0x80) {
      append_utf8(out, kReplacementChar);
    } else {
      out.append(s.substr(i, n));
    }
    i += n;
  }
  return out;
}

}  // namespace vq::regex::detail
