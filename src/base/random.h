#pragma once
// Random bytes from the operating system's random source (getrandom(2)),
// for secrets and ids. Every failure reads "failed to get random bytes".

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "base/result.h"

namespace vq::base {

// Fills the whole buffer; retries after signals and short reads.
Status fill_random(std::span<std::uint8_t> buffer);

Result<std::uint32_t> random_u32();

Result<std::array<std::uint8_t, 16>> random_bytes16();

namespace detail {
// Something that reads like getrandom(2): a byte count, or -1 with errno set.
using RandomSource = std::function<ssize_t(void* buffer, std::size_t length)>;
// fill_random on top of another source, so the retry logic can be exercised.
Status fill_random_from(std::span<std::uint8_t> buffer, const RandomSource& source);
}  // namespace detail

}  // namespace vq::base
