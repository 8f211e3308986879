/*
 * Reads Content-Length values strictly and looks through a response's headers for values that
 * leave the body's end in doubt. The framing check uses the same parser as callers that only want
 * the number, with a tighter upper limit.
 */
#include "updater/content_length.h"

#include <fmt/format.h>

#include <charconv>
#include <cstdint>
#include <limits>

#include "base/ascii.h"
#include "base/debug_text.h"

namespace vq::updater {
namespace {

bool icontains(std::string_view text, std::string_view word) {
  // Adding on the left avoids an unsigned wrap when the text is shorter than the word.
  for (std::size_t i = 0; i + word.size() <= text.size(); ++i) {
    if (base::ascii_iequals(text.substr(i, word.size()), word)) return true;
  }
  return false;
}

}  // namespace

std::optional<std::uint64_t> parse_content_length(std::string_view value) {
  for (char ch : value) {
    auto c = static_cast<unsigned char>(ch);
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return std::nullopt;
  }
  // from_chars takes no '+', so one is dropped here; in "++1" the second still makes the value
  // invalid.
  if (!value.empty() && value.front() == '+') value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  // The whole value must be used up: "1e3" stops at the 'e' and is refused, as is a number beyond
  // 64 bits.
  if (ec != std::errc() || end != value.data() + value.size()) return std::nullopt;
  return n;
}

std::optional<std::string> content_length_framing_problem(
    const std::vector<std::pair<std::string, std::string>>& headers) {
  // A pass of its own, since the chunked coding may be listed after a Content-Length.
  for (const auto& [name, value] : headers) {
    if (base::ascii_iequals(name, "transfer-encoding") && icontains(value, "chunked"))
      return std::nullopt;
  }
  constexpr auto kLargest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  const std::string* first = nullptr;
  std::uint64_t first_length = 0;
  for (const auto& [name, value] : headers) {
    if (!base::ascii_iequals(name, "content-length")) continue;
    auto length = parse_content_length(value);
    if (!length || *length > kLargest) {
      return fmt::format("invalid Content-Length {}", base::quote_debug(value));
    }
    // Later values are compared with the first as numbers, so repeats that agree pass.
    if (first == nullptr) {
      first = &value;
      first_length = *length;
    } else if (*length != first_length) {
      return fmt::format("conflicting Content-Length values {} and {}", base::quote_debug(*first),
                         base::quote_debug(value));
    }
  }
  return std::nullopt;
}

}  // namespace vq::updater
