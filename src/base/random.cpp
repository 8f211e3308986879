/*
 * Fills buffers by asking getrandom again until the request is met; the fixed-size helpers build
 * on that loop and pass its error on. A failure can leave a buffer partly written.
 */
#include "base/random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

namespace vq::base {

namespace detail {

Status fill_random_from(std::span<std::uint8_t> buffer, const RandomSource& source) {
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    ssize_t n = source(buffer.data() + filled, buffer.size() - filled);
    // errno means something only after a negative result, so the sign is tested first.
    if (n < 0 && errno == EINTR) continue;
    // A source that makes no progress would loop forever; count it as failed.
    if (n <= 0 || static_cast<std::size_t>(n) > buffer.size() - filled) {
      return make_error("failed to get random bytes");
    }
    // After 10 of 16 bytes the next request starts at byte 10 and asks for 6.
    filled += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace detail

Status fill_random(std::span<std::uint8_t> buffer) {
  return detail::fill_random_from(
      buffer, [](void* data, std::size_t length) { return getrandom(data, length, 0); });
}

Result<std::uint32_t> random_u32() {
  std::array<std::uint8_t, 4> bytes{};
  VQ_TRY(fill_random(bytes));
  std::uint32_t value;
  std::memcpy(&value, bytes.data(), sizeof value);
  return value;
}

Result<std::array<std::uint8_t, 16>> random_bytes16() {
  std::array<std::uint8_t, 16> bytes{};
  VQ_TRY(fill_random(bytes));
  return bytes;
}

}  // namespace vq::base
