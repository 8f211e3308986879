// Parses up to three versions (input lines); each parsed one must print and
// re-parse to itself, and the order must be antisymmetric, agree with
// equality and be transitive.
#include "base/semver.h"

#include <compare>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

using vq::base::Version;

namespace {

// Whatever the strict parser accepts, the lenient one must accept with the same value. The lenient
// result is returned, so a text that only it accepts still joins the order checks.
std::optional<Version> parse_checked(std::string_view text) {
  auto v = Version::parse(text);
  auto lenient = Version::parse_v_prefixed(text);
  if (v.ok() && (!lenient.ok() || *lenient != *v)) std::abort();
  if (!lenient.ok()) return std::nullopt;
  // The printed form goes through the strict parser, even when the input passed only the lenient
  // one.
  auto again = Version::parse(lenient->to_string());
  if (!again.ok() || *again != *lenient) std::abort();
  if ((*again <=> *lenient) != 0) std::abort();
  return *lenient;
}

// Comparing 0 with the ordering swaps less and greater and leaves equal alone.
std::strong_ordering reverse(std::strong_ordering o) {
  return 0 <=> o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<Version> versions;
  // An unparsable line still uses up one of the three turns: "1.0.0\nx\n2.0.0" yields two
  // versions.
  for (int i = 0; i < 3 && !input.empty(); ++i) {
    std::size_t end = input.find('\n');
    std::string_view line = input.substr(0, end);
    if (auto v = parse_checked(line)) versions.push_back(*v);
    input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
  }
  // The loops also pair each version with itself, which must compare equal.
  for (const auto& a : versions) {
    for (const auto& b : versions) {
      auto ab = a <=> b;
      if (ab != reverse(b <=> a)) std::abort();
      if ((ab == 0) != (a == b)) std::abort();
      for (const auto& c : versions) {
        if (ab <= 0 && (b <=> c) <= 0 && (a <=> c) > 0) std::abort();
      }
    }
  }
  return 0;
}
