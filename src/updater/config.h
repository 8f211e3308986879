#pragma once
// The updater's settings: the `updater` entry of the configuration's
// `plugins` map.

#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "url/url.h"

namespace vq::updater {

enum class WindowsUpdateInstallMode { kBasicUi, kQuiet, kPassive };

// "basicUi", "quiet", "passive".
std::string_view install_mode_name(WindowsUpdateInstallMode mode);

// Read and checked like the rest; nothing acts on it outside Windows.
struct WindowsConfig {
  std::vector<std::string> installer_args;
  WindowsUpdateInstallMode install_mode = WindowsUpdateInstallMode::kPassive;
};

struct Config {
  bool dangerous_insecure_transport_protocol = false;
  bool dangerous_accept_invalid_certs = false;
  bool dangerous_accept_invalid_hostnames = false;
  std::vector<url::Url> endpoints;
  std::string pubkey;  // base64 of a minisign public-key file
  std::optional<WindowsConfig> windows;
};

// Reads the settings from a JSON value. Keys: dangerousInsecureTransportProtocol,
// dangerousAcceptInvalidCerts, dangerousAcceptInvalidHostnames (each also in
// kebab-case), endpoints, pubkey (required), windows {installerArgs,
// installMode}. Unknown keys are ignored; a key with its alias is a
// "duplicate field". Endpoints are then checked with validate_endpoints.
// `duplicate_keys` lists JSON pointers of keys that the raw text gave twice
// (see json::parse_document); they are "duplicate field" errors too.
base::Result<Config> parse_config(const nlohmann::json& value,
                                  const std::set<std::string>& duplicate_keys = {});

// Parses JSON text, detecting keys given twice, then reads it as above.
base::Result<Config> parse_config_text(std::string_view text);

// Unless insecure transport is allowed, every endpoint must be https:
// "The configured updater endpoint must use a secure protocol like `https`."
base::Status validate_endpoints(const std::vector<url::Url>& endpoints,
                                bool dangerous_insecure_transport_protocol);

}  // namespace vq::updater
