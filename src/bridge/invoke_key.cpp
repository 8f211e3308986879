/*
 * Creates the invoke key, compares a received key with it, and words the log line for a mismatch.
 */
#include "bridge/invoke_key.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "base/random.h"
#include "base/z85.h"

namespace vq::bridge {

base::Result<std::string> generate_invoke_key() {
  auto bytes = VQ_TRY(base::random_bytes16());
  return base::z85_encode(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

bool invoke_key_matches(std::string_view expected, std::string_view received) {
  // A length difference is recorded up front instead of returned early. With "abc" expected and
  // "abcd" received, the loop finds no differing byte, and only this bit makes the result false.
  unsigned difference = expected.size() == received.size() ? 0 : 1;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // Missing bytes count as 0, so a short key neither reads out of bounds nor shortens the loop.
    unsigned char r = i < received.size() ? static_cast<unsigned char>(received[i]) : 0;
    difference |= static_cast<unsigned char>(expected[i]) ^ r;
  }
  return difference == 0;
}

std::string invoke_key_mismatch_line(std::string_view received) {
  constexpr std::size_t kShown = 128;
  std::string shown(received.substr(0, kShown));
  // ASCII-only JSON: control characters, escapes and non-ASCII all become
  // \u sequences; a cut UTF-8 sequence becomes U+FFFD.
  std::string quoted = nlohmann::json(std::move(shown))
                           .dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
  // Tests the full length, not the cut one: 300 received bytes are reported as "first 128 of 300
  // bytes".
  if (received.size() > kShown) {
    return fmt::format("__QUARN_INVOKE_KEY__ mismatch: received {} (first {} of {} bytes)", quoted,
                       kShown, received.size());
  }
  return fmt::format("__QUARN_INVOKE_KEY__ mismatch: received {}", quoted);
}

}  // namespace vq::bridge
