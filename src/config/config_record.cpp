#include "config/build_settings.h"
#include "config/context.h"
#include "config/identity.h"

namespace vq::config {

runtime::Config make_config_record() {
  runtime::Config c;
  c.product_name = "Velquin";
  c.version = kVersion;
  c.identifier = kIdentifier;
  // No local front-end, no configured windows (the setup step creates `main`),
  // no content-security policy: the window shows the remote web application.
  c.app.security.pattern = "brownfield";
  c.bundle.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                    "icons/icon.icns", "icons/icon.ico"};
  c.plugins = nlohmann::json::object();
  c.plugins["deep-link"] = {{"desktop", {{"schemes", nlohmann::json::array({"velquin"})}}}};
  c.plugins["updater"] = {
      {"endpoints", nlohmann::json::array({kUpdaterEndpoint})},
      {"pubkey", kUpdaterPubkey},
      {"windows", {{"installMode", "quiet"}}},
  };
  return c;
}

}  // namespace vq::config
