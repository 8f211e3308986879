#pragma once
// The channel messages both soak programs send, from the page's list of
// sizes: JSON text of exactly the size asked for ({"s":<size>,"pad":"x..."}),
// or that many bytes.

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vq::bench {

using SoakMessage = std::variant<std::string, std::vector<std::uint8_t>>;

inline std::optional<SoakMessage> soak_message(const nlohmann::json& want) {
  if (!want.is_object() || !want.contains("size") || !want["size"].is_number_unsigned()) {
    return std::nullopt;
  }
  const auto size = want["size"].get<std::size_t>();
  const std::string kind = want.value("kind", "");
  if (kind == "bytes") {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
    return bytes;
  }
  std::string head = R"({"s":)" + std::to_string(size) + R"(,"pad":")";
  if (kind != "json" || size < head.size() + 2) return std::nullopt;
  head.append(size - head.size() - 2, 'x');
  return head + "\"}";
}

}  // namespace vq::bench
