#pragma once
// The `deep-link` service: receives the URLs the program is opened with,
// keeps the most recent list (DeepLink, in the state store) and broadcasts
// each delivery as `deep-link://new-url`. Pages may read the current list;
// registering schemes at run time is not offered on this platform family
// (the scheme is declared when the program is packaged).

#include <optional>

#include "deep_link/config.h"
#include "runtime/service.h"

namespace vq::deep_link {

inline constexpr const char kUnsupportedPlatform[] = "unsupported platform";

class DeepLinkService : public runtime::Service {
 public:
  DeepLinkService();

  base::Status configure(const nlohmann::json& settings) override;
  base::Status setup(const runtime::AppHandle& app) override;
  void on_opened_urls(const runtime::AppHandle& app, const std::vector<url::Url>& urls) override;

 private:
  std::optional<DeepLinkConfig> config_;
};

}  // namespace vq::deep_link
