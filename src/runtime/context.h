#pragma once
// The application context: the one read-only value built at start-up from
// compiled-in constants and handed to the application builder, which owns it
// for the rest of the process. The window shell defines its shape; the values
// come from src/config.

#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "acl/permission_table.h"
#include "base/semver.h"
#include "window_shell/window_types.h"

namespace vq::runtime {

struct WindowConfig {
  std::string label;
  std::optional<std::string> url;
  std::optional<std::string> title;
};

struct AssetProtocolConfig {
  bool enabled = false;
  std::vector<std::string> scope;
};

struct SecurityConfig {
  std::optional<std::string> content_security_policy;
  std::optional<std::string> dev_content_security_policy;
  bool freeze_object_prototype = false;
  bool disable_asset_csp_rewrite = false;
  AssetProtocolConfig asset_protocol;
  std::string pattern = "brownfield";
  std::vector<nlohmann::json> capabilities;
  std::optional<std::map<std::string, std::string>> headers;
};

struct AppConfig {
  std::vector<WindowConfig> windows;
  SecurityConfig security;
  std::optional<nlohmann::json> tray_icon;
  bool macos_private_api = false;
  bool global_api_object = false;
};

struct BuildConfig {
  std::optional<std::string> dev_server_url;
  // A URL, a directory or a file list; only a URL changes behaviour (the base
  // of the local-origin test of the page bridge).
  std::optional<std::string> frontend_location;
};

struct BundleConfig {
  std::vector<std::string> icons;
};

// The configuration record. `plugins` maps a service name to the JSON value
// handed to that service at registration; nlohmann::json keeps object keys in
// byte order.
struct Config {
  std::optional<std::string> product_name;
  std::optional<std::string> main_binary_name;
  std::optional<std::string> version;
  std::string identifier;
  AppConfig app;
  BuildConfig build;
  BundleConfig bundle;
  nlohmann::json plugins = nlohmann::json::object();
};

struct PackageInfo {
  std::string name;
  base::Version version;
  std::string authors;
  std::string description;
  std::string crate_name;  // source package name
};

// Embedded front-end assets: none in this program, kept as a type so a
// request on the program's own content scheme has a table to miss in.
struct AssetTable {
  std::map<std::string, std::span<const uint8_t>> files;
  bool empty() const { return files.empty(); }
};

struct Context {
  Config config;
  PackageInfo package;
  window_shell::Icon default_window_icon;
  AssetTable assets;
  // Read-only after construction; shared so the bridge can read it from any
  // thread without copying.
  std::shared_ptr<const acl::PermissionTable> permissions;
};

}  // namespace vq::runtime
