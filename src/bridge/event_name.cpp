/*
 * Checks event names by decoding them as UTF-8, one code point at a time, and stops at the first
 * one that is not allowed.
 */
#include "bridge/event_name.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <string>

namespace vq::bridge {

namespace {

// Letters: the Alphabetic property; digits: the numeric categories Nd, Nl
// and No.
bool is_alphanumeric(UChar32 c) {
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  // Catches numbers that are not Alphabetic, such as U+00B2, superscript two.
  switch (u_charType(c)) {
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool is_valid_event_name(std::string_view name) {
  const auto* s = reinterpret_cast<const uint8_t*>(name.data());
  const auto length = static_cast<int32_t>(name.size());
  // U8_NEXT works with int32_t offsets. A name of 2^31 bytes would give a negative length, and the
  // loop would accept it unread.
  if (name.size() != static_cast<std::size_t>(length)) return false;
  int32_t i = 0;
  while (i < length) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0) return false;  // not UTF-8
    if (c == '-' || c == '/' || c == ':' || c == '_') continue;
    if (!is_alphanumeric(c)) return false;
  }
  return true;
}

base::Status check_event_name(std::string_view name) {
  if (is_valid_event_name(name)) return {};
  return base::make_error(std::string(kEventNameMessage));
}

}  // namespace vq::bridge
