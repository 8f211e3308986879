/*
 * Both functions walk the bytes through one step, sequence_length, so they agree on what is
 * malformed. The check gives up at the first failure, while the repairing append writes one
 * replacement there and resumes after the consumed bytes.
 */
#include "base/utf8.h"

#include <cstddef>

namespace vq::base {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence starting at `i`, or 0 if the byte at `i`
// starts a malformed one; `*consumed` receives the length of the maximal
// invalid subpart in that case.
size_t sequence_length(std::string_view s, size_t i, size_t* consumed) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  *consumed = 1;
  if (b0 < 0x80) return 1;
  size_t needed;
  unsigned char lower = 0x80, upper = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    needed = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    needed = 2;
    // Only the second byte has a narrowed range: E0 80 would start an overlong form, ED A0 a
    // surrogate, and F4 90 a value above U+10FFFF. The loop restores 80..BF after checking it.
    if (b0 == 0xE0) lower = 0xA0;
    if (b0 == 0xED) upper = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    needed = 3;
    if (b0 == 0xF0) lower = 0x90;
    if (b0 == 0xF4) upper = 0x8F;
  } else {
    return 0;
  }
  for (size_t k = 1; k <= needed; ++k) {
    if (i + k >= s.size()) {
      *consumed = k;
      return 0;
    }
    const auto b = static_cast<unsigned char>(s[i + k]);
    if (b < lower || b > upper) {
      *consumed = k;
      return 0;
    }
    lower = 0x80;
    upper = 0xBF;
  }
  return needed + 1;
}

}  // namespace

bool is_valid_utf8(std::string_view input) {
  size_t i = 0;
  while (i < input.size()) {
    if (static_cast<unsigned char>(input[i]) < 0x80) {
      ++i;
      continue;
    }
    size_t consumed;
    const size_t len = sequence_length(input, i, &consumed);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

void append_utf8_replacing_errors(std::string& out, std::string_view input) {
  out.reserve(out.size() + input.size() + 8);
  size_t i = 0;
  while (i < input.size()) {
    size_t consumed;
    const size_t len = sequence_length(input, i, &consumed);
    if (len == 0) {
      out += kReplacement;
      i += consumed;
    } else {
      out.append(input, i, len);
      i += len;
    }
  }
}

}  // namespace vq::base
