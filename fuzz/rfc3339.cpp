// Parses arbitrary input; a parsed value must format, re-parse to the same
// value, and format to the same text again.
#include "base/rfc3339.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto parsed = vq::base::parse_rfc3339(input);
  if (!parsed.ok()) return 0;
  auto text = vq::base::format_rfc3339(*parsed);
  if (!text.ok()) std::abort();
  auto again = vq::base::parse_rfc3339(*text);
  if (!again.ok() || *again != *parsed) std::abort();
  auto text_again = vq::base::format_rfc3339(*again);
  if (!text_again.ok() || *text_again != *text) std::abort();
  if (again->unix_seconds() != parsed->unix_seconds()) std::abort();
  return 0;
}
