#include "url/host_ipv4.h"

#include <array>

#include "base/ascii.h"

namespace vq::url::detail {
namespace {

// Values above this saturate: every comparison the parser makes is against
// 2^32 or less.
// NOTE: the standard's numbers are unbounded mathematical integers; a value
// saturated at 2^32 fails every comparison the parser makes exactly where the
// true value would, and cannot overflow.
constexpr uint64_t kSaturated = uint64_t{1} << 32;

int digit_value(char c, int radix) {
  int v;
  if (c >= '0' && c <= '9') {
    v = c - '0';
  } else if (c >= 'a' && c <= 'f') {
    v = c - 'a' + 10;
  } else if (c >= 'A' && c <= 'F') {
    v = c - 'A' + 10;
  } else {
    return -1;
  }
  return v < radix ? v : -1;
}

// https://url.spec.whatwg.org/#ipv4-number-parser
// The IPv4 number parser; nullopt on failure. The validation-error flag it
// also returns in the standard is not needed here.
std::optional<uint64_t> parse_ipv4_number(std::string_view input) {
  // 1. If input is the empty string, then return failure.
  if (input.empty()) return std::nullopt;
  // 3. Let R be 10.
  int radix = 10;
  // 4. If input has at least two code points and starts with "0X" or "0x",
  //    remove them and set R to 16.
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    // 5. Otherwise, if input has at least two code points and starts with 0,
    //    remove it and set R to 8.
    input.remove_prefix(1);
    radix = 8;
  }
  // 6. If input is the empty string, then return 0 (the loop below does not
  //    run).
  // 7. If input contains a code point that is not a radix-R digit, then return
  //    failure.
  // 8. Let output be the value of input in radix R.
  uint64_t value = 0;
  for (char c : input) {
    const int d = digit_value(c, radix);
    if (d < 0) return std::nullopt;
    value = value * radix + d;
    if (value > kSaturated) value = kSaturated;
  }
  // 9. Return output.
  return value;
}

}  // namespace

// https://url.spec.whatwg.org/#ends-in-a-number-checker
bool ends_in_a_number(std::string_view host) {
  // 1. Let parts be the result of strictly splitting input on '.'.
  // 2. If the last item in parts is the empty string: if parts's size is 1,
  //    return false; otherwise remove the last item from parts.
  // NOTE: the parts are not materialized: only the last one is looked at.
  if (!host.empty() && host.back() == '.') {
    host.remove_suffix(1);
    if (host.empty()) return false;
  }
  // 3. Let last be the last item in parts.
  const size_t dot = host.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? host : host.substr(dot + 1);
  if (last.empty()) return false;
  // 4. If last is non-empty and contains only ASCII digits, then return true.
  bool all_digits = true;
  for (char c : last) all_digits = all_digits && base::is_ascii_digit(c);
  if (all_digits) return true;
  // 5. If parsing last as an IPv4 number does not return failure, then return
  //    true.
  // 6. Return false.
  return parse_ipv4_number(last).has_value();
}

// https://url.spec.whatwg.org/#concept-ipv4-parser
std::optional<uint32_t> parse_ipv4(std::string_view input) {
  // 4. Let numbers be an empty list.
  std::array<uint64_t, 4> numbers{};
  size_t count = 0;
  // 1. Let parts be the result of strictly splitting input on '.'.
  // 2. If the last item in parts is the empty string and parts's size is
  //    greater than 1, remove the last item from parts.
  if (!input.empty() && input.back() == '.') input.remove_suffix(1);
  // An empty input yields one empty part, which the number parser rejects.
  size_t start = 0;
  // 5. For each part of parts: parse it as an IPv4 number, return failure if
  //    that fails, and append the result to numbers.
  // NOTE: parts are split off one at a time; a fifth part fails as soon as it
  // is reached, which gives the same failure as 3. (more than four parts).
  while (true) {
    const size_t dot = input.find('.', start);
    const std::string_view part =
        input.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (count == numbers.size()) return std::nullopt;
    const auto n = parse_ipv4_number(part);
    if (!n) return std::nullopt;
    numbers[count++] = *n;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  // 7. If any but the last item in numbers is greater than 255, then return
  //    failure.
  for (size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  // 8. If the last item in numbers is greater than or equal to
  //    256^(5 - numbers's size), then return failure.
  const uint64_t last = numbers[count - 1];
  if (last >= (uint64_t{1} << (8 * (5 - count)))) return std::nullopt;
  // 9.-12. ipv4 is the last number plus each other number n at index counter
  //        times 256^(3 - counter).
  uint64_t ipv4 = last;
  for (size_t i = 0; i + 1 < count; ++i) ipv4 += numbers[i] << (8 * (3 - i));
  // 13. Return ipv4.
  return static_cast<uint32_t>(ipv4);
}

// https://url.spec.whatwg.org/#concept-ipv4-serializer
// The four bytes from the most significant one, joined by '.'; the standard
// builds the same string from the other end, prepending n % 256.
std::string serialize_ipv4(uint32_t address) {
  std::string out;
  out.reserve(15);
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift != 0) out += '.';
  }
  return out;
}

}  // namespace vq::url::detail
