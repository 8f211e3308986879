#pragma once
// The `deep-link` service: receives the URLs the program is opened with,
// keeps the most recent list (DeepLink, in the state store) and broadcasts
// each delivery as `deep-link://new-url`. Pages may read the current list;
// registering schemes at run time is not offered on this platform family
// (the scheme is declared when the program is packaged).

#include <optional>

#include "shell/deep_link_config.h"
#include "window_shell/service.h"

namespace vq::shell {

inline constexpr const char kUnsupportedPlatform[] = "unsupported platform";

class DeepLinkService : public ws::Service {
 public:
  DeepLinkService();

  base::Status configure(const nlohmann::json& settings) override;
  base::Status setup(const ws::AppHandle& app) override;
  void on_opened_urls(const ws::AppHandle& app, const std::vector<url::Url>& urls) override;

 private:
  std::optional<DeepLinkConfig> config_;
};

}  // namespace vq::shell
