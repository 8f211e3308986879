/*
 * Turns RFC 3339 text into an OffsetDateTime and back, and places one on the Unix time line.
 * Parsing runs left to right over a single position and settles the syntax first; ranges are
 * judged once the whole text has been read, by the same in_range check that guards formatting.
 * That check uses the two calendar conversions, which undo each other, to see where a second 60
 * falls in UTC.
 */
#include "base/rfc3339.h"

#include <fmt/format.h>

namespace vq::base {
namespace {

constexpr const char* kInvalid = "input contains invalid characters";
constexpr const char* kTooShort = "premature end of input";
constexpr const char* kTrailing = "trailing input";
constexpr const char* kOutOfRange = "input is out of range";

bool is_leap_year(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
std::int64_t days_from_civil(std::int64_t y, int m, int d) {
  // Years are counted from March, so a leap day comes last and shifts no other month. January 1970
  // therefore belongs to year 1969.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  // The fraction yields the days before a month counted from March: April is 1, and (153 + 2) / 5
  // = 31.
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1970-01-01 era is 4 and doe 135080, and 4 * 146097 + 135080 - 719468 = 0.
  return era * 146097 + doe - 719468;
}

struct CivilDate {
  std::int64_t year;
  int month;
  int day;
};

CivilDate civil_from_days(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  // Takes out the leap days gathered so far, so that dividing by 365 cannot run ahead of the year.
  // Day 0 has doe 135080: (135080 - 92 + 3 - 0) / 365 = 369.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return {yoe + era * 400 + (m <= 2), m, d};
}

// A leap second can only be inserted as the last second of a UTC month.
bool is_leap_second_position(const OffsetDateTime& v) {
  // The offset can move the date: 2017-01-01T00:59:60+01:00 is 23:59:60 UTC on 31 December 2016
  // and so is accepted.
  std::int64_t minutes =
      days_from_civil(v.year, v.month, v.day) * 1440 + v.hour * 60 + v.minute - v.offset_minutes;
  // Rounds down for times before 1970, where plain division rounds towards zero: minute -1 must be
  // day -1, minute 1439.
  std::int64_t days = minutes >= 0 ? minutes / 1440 : (minutes - 1439) / 1440;
  std::int64_t minute_of_day = minutes - days * 1440;
  if (minute_of_day != 23 * 60 + 59) return false;
  CivilDate utc = civil_from_days(days);
  return utc.day == days_in_month(static_cast<int>(utc.year), utc.month);
}

bool in_range(const OffsetDateTime& v) {
  // The month has to be checked before days_in_month, which uses it as a table index.
  if (v.year < 0 || v.year > 9999 || v.month < 1 || v.month > 12) return false;
  if (v.day < 1 || v.day > days_in_month(v.year, v.month)) return false;
  if (v.hour < 0 || v.hour > 23 || v.minute < 0 || v.minute > 59) return false;
  if (v.second < 0 || v.second > 60 || v.nanosecond > 999'999'999) return false;
  if (v.offset_minutes < -1439 || v.offset_minutes > 1439) return false;
  return v.second < 60 || is_leap_second_position(v);
}

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  Result<OffsetDateTime> run() {
    OffsetDateTime v;
    int offset_hours = 0;
    int offset_mins = 0;
    bool negative = false;
    // The chain stops at the first step that fails, which has already set error_. Only digits and
    // separators are checked here, so month 13 with a stray character at the end reports the
    // trailing input, not the range.
    if (!digits(4, v.year) || !literal("-") || !digits(2, v.month) || !literal("-") ||
        !digits(2, v.day) || !literal("Tt ") || !digits(2, v.hour) || !literal(":") ||
        !digits(2, v.minute) || !literal(":") || !digits(2, v.second) || !fraction(v.nanosecond)) {
      return make_error(error_);
    }
    if (at_end()) return make_error(kTooShort);
    char c = text_[pos_++];
    if (c == '+' || c == '-') {
      negative = c == '-';
      if (!digits(2, offset_hours) || !literal(":") || !digits(2, offset_mins)) {
        return make_error(error_);
      }
    } else if (c != 'Z' && c != 'z') {
      return make_error(kInvalid);
    }
    if (!at_end()) return make_error(kTrailing);
    if (offset_hours > 23 || offset_mins > 59) return make_error(kOutOfRange);
    // The sign is kept apart from the hours because zero hours cannot carry it: -00:30 must give
    // -30.
    v.offset_minutes = (negative ? -1 : 1) * (offset_hours * 60 + offset_mins);
    if (!in_range(v)) return make_error(kOutOfRange);
    return v;
  }

 private:
  bool at_end() const { return pos_ >= text_.size(); }

  bool fail(const char* error) {
    error_ = error;
    return false;
  }

  bool digits(int count, int& out) {
    out = 0;
    for (int i = 0; i < count; ++i) {
      if (at_end()) return fail(kTooShort);
      char c = text_[pos_];
      if (c < '0' || c > '9') return fail(kInvalid);
      out = out * 10 + (c - '0');
      ++pos_;
    }
    return true;
  }

  // One character out of `allowed`.
  bool literal(std::string_view allowed) {
    if (at_end()) return fail(kTooShort);
    if (allowed.find(text_[pos_]) == std::string_view::npos) return fail(kInvalid);
    ++pos_;
    return true;
  }

  bool fraction(std::uint32_t& nanos) {
    nanos = 0;
    if (at_end() || text_[pos_] != '.') return true;
    ++pos_;
    if (at_end()) return fail(kTooShort);
    std::uint32_t scale = 100'000'000;
    std::size_t start = pos_;
    // Each digit adds its own place value, so short fractions need no padding: .25 gives
    // 200'000'000 + 50'000'000.
    while (!at_end() && text_[pos_] >= '0' && text_[pos_] <= '9') {
      nanos += static_cast<std::uint32_t>(text_[pos_] - '0') * scale;
      scale /= 10;  // reaches 0 after nine digits: later digits are dropped
      ++pos_;
    }
    if (pos_ == start) return fail(kInvalid);
    return true;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  const char* error_ = kInvalid;
};

}  // namespace

std::int64_t OffsetDateTime::unix_seconds() const {
  // Local time minus the offset is UTC: 01:00:00+01:00 on 1970-01-01 gives 3600 - 3600 = 0.
  return days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second -
         std::int64_t{offset_minutes} * 60;
}

Result<OffsetDateTime> parse_rfc3339(std::string_view text) {
  return Parser(text).run();
}

Result<std::string> format_rfc3339(const OffsetDateTime& v) {
  if (!in_range(v)) return make_error("date-time out of range for RFC 3339");
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", v.year, v.month, v.day,
                                v.hour, v.minute, v.second);
  if (v.nanosecond != 0) {
    // The shortest exact width wins: 120'000'000 prints as .120 and 500'000 as .000500.
    if (v.nanosecond % 1'000'000 == 0) {
      out += fmt::format(".{:03}", v.nanosecond / 1'000'000);
    } else if (v.nanosecond % 1'000 == 0) {
      out += fmt::format(".{:06}", v.nanosecond / 1'000);
    } else {
      out += fmt::format(".{:09}", v.nanosecond);
    }
  }
  if (v.offset_minutes == 0) {
    out += 'Z';
  } else {
    // Hours and minutes are split from the magnitude, and the sign is printed once: -90 becomes
    // -01:30.
    int abs = v.offset_minutes < 0 ? -v.offset_minutes : v.offset_minutes;
    out += fmt::format("{}{:02}:{:02}", v.offset_minutes < 0 ? '-' : '+', abs / 60, abs % 60);
  }
  return out;
}

}  // namespace vq::base
