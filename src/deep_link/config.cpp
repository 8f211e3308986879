/*
 * Reads the settings from the outer object inwards, stopping at the first value of the wrong type.
 */
#include "deep_link/config.h"

#include "json/describe.h"
#include "json/read.h"

namespace vq::deep_link {

base::Result<std::optional<DeepLinkConfig>> parse_deep_link_config(const nlohmann::json& settings) {
  // Handled before the object test, which would reject null. An empty object differs: it gives
  // settings without schemes.
  if (settings.is_null()) return std::optional<DeepLinkConfig>();
  if (!settings.is_object()) return json::invalid_type(settings, "a map");
  DeepLinkConfig config;
  if (auto desktop = settings.find("desktop"); desktop != settings.end()) {
    if (!desktop->is_object()) {
      return base::make_error("desktop: " + json::invalid_type(*desktop, "a map").message);
    }
    if (auto schemes = desktop->find("schemes"); schemes != desktop->end()) {
      auto list = json::read<std::vector<std::string>>(*schemes);
      if (!list) return base::make_error("desktop.schemes: " + list.message());
      config.desktop_schemes = std::move(list).value();
    }
  }
  // Copied without a type check, so any JSON is accepted; when absent, the field stays null.
  if (auto mobile = settings.find("mobile"); mobile != settings.end()) config.mobile = *mobile;
  return std::optional<DeepLinkConfig>(std::move(config));
}

}  // namespace vq::deep_link
