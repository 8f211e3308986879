#pragma once
// RFC 3339 date-times with their UTC offset: YYYY-MM-DDTHH:MM:SS[.frac](Z|+hh:mm|-hh:mm).
//
// Parsing accepts 'T', 't' or a space between date and time and 'Z' or 'z'
// for UTC. Calendar dates are checked (leap years included); hour 24 is out
// of range. The fraction needs at least one digit; digits beyond the ninth
// are dropped, since nanoseconds are all we keep. Second 60 is accepted only
// where a leap second can be: 23:59:60 in UTC on the last day of a month; it
// is kept as 60, so it prints back unchanged. "-00:00" (offset unknown) reads
// as UTC.
//
// Errors: "input contains invalid characters", "premature end of input",
// "trailing input", "input is out of range".
//
// Formatting prints the date, 'T', the time, a fraction only when there is
// one, written with the fewest of 3, 6 or 9 digits that hold it exactly, and
// 'Z' for a zero offset or the signed hours and minutes otherwise.
// 2024-05-01T10:00:00+02:00 therefore round-trips unchanged and
// 2024-05-01T10:00:00+00:00 prints as 2024-05-01T10:00:00Z.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vq::base {

// A date and time of day as written at some UTC offset. Equality is by
// fields: the same instant at two offsets is two different values.
struct OffsetDateTime {
  int year = 1970;               // 0 to 9999
  int month = 1;                 // 1 to 12
  int day = 1;                   // 1 to the month's length
  int hour = 0;                  // 0 to 23
  int minute = 0;                // 0 to 59
  int second = 0;                // 0 to 59, or 60 for a leap second
  std::uint32_t nanosecond = 0;  // 0 to 999'999'999
  int offset_minutes = 0;        // local time minus UTC, -1439 to 1439

  friend bool operator==(const OffsetDateTime&, const OffsetDateTime&) = default;

  // Seconds since 1970-01-01T00:00:00Z (a leap second counts as the next
  // minute's first second). Meaningful for valid values only.
  std::int64_t unix_seconds() const;
};

Result<OffsetDateTime> parse_rfc3339(std::string_view text);

// Fails only for values outside the ranges above.
Result<std::string> format_rfc3339(const OffsetDateTime& value);

}  // namespace vq::base
