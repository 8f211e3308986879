// Updater settings reading from arbitrary JSON text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "updater/config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto config = vq::updater::parse_config_text(text);
  if (!config) return 0;
  // Whatever was accepted must satisfy the endpoint rule.
  if (!vq::updater::validate_endpoints(config->endpoints,
                                       config->dangerous_insecure_transport_protocol)) {
    __builtin_trap();
  }
  return 0;
}
