#pragma once
// A time span as whole seconds plus nanoseconds, the form in which the
// updater keeps request timeouts.

#include <chrono>
#include <cstdint>

namespace vq::updater {

struct Duration {
  std::uint64_t seconds = 0;
  std::uint32_t nanoseconds = 0;  // below 1'000'000'000

  static constexpr Duration from_millis(std::uint64_t ms) {
    return Duration{ms / 1000, static_cast<std::uint32_t>(ms % 1000) * 1'000'000u};
  }

  // Saturates at the largest representable span.
  constexpr std::chrono::nanoseconds to_chrono() const {
    constexpr std::uint64_t kMaxSeconds =
        static_cast<std::uint64_t>(std::chrono::nanoseconds::max().count() / 1'000'000'000) - 1;
    if (seconds > kMaxSeconds) return std::chrono::nanoseconds::max();
    return std::chrono::seconds(seconds) + std::chrono::nanoseconds(nanoseconds);
  }

  friend constexpr bool operator==(const Duration&, const Duration&) = default;
};

}  // namespace vq::updater
