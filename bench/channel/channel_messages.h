#pragma once
// The messages both channel benchmark programs send: the same bytes, so the
// two differ only in how a message reaches the page.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vq::bench {

inline constexpr std::size_t kLargeMessageSize = 64 * 1024;

// A small JSON message shaped like a download's progress report.
inline std::string small_json_message(std::size_t n) {
  return R"({"event":"Progress","data":{"chunkLength":)" + std::to_string(n) + "}}";
}

// A JSON message of exactly kLargeMessageSize bytes of text.
inline std::string large_json_message(std::size_t n) {
  std::string head = R"({"i":)" + std::to_string(n) + R"(,"pad":")";
  const std::string tail = "\"}";
  head.append(kLargeMessageSize - head.size() - tail.size(), 'x');
  return head + tail;
}

inline std::vector<std::uint8_t> large_bytes_message(std::size_t n) {
  std::vector<std::uint8_t> bytes(kLargeMessageSize);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i + n);
  return bytes;
}

}  // namespace vq::bench
