#pragma once
// The updater's per-process state, the builder assembled for each check, and
// the Updater it builds.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/platform.h"
#include "base/result.h"
#include "base/semver.h"
#include "updater/config.h"
#include "updater/duration.h"
#include "updater/header_map.h"
#include "updater/hooks.h"
#include "updater/http_client.h"
#include "updater/release_manifest.h"
#include "updater/update.h"
#include "url/url.h"

namespace vq::updater {

// Options given when the service is registered (none in this program).
struct RegistrationOptions {
  std::optional<std::string> target;
  std::optional<std::string> pubkey;  // replaces the configured one
  std::vector<std::string> installer_args;
  HeaderMap headers;
  VersionComparator version_comparator;
};

// Written once by the service's setup step, read-only afterwards.
struct UpdaterState {
  std::optional<std::string> target;
  Config config;
  VersionComparator version_comparator;
  HeaderMap headers;
};

// The setup step: the registration public key replaces `pubkey`; the
// registration installer arguments are appended to those of `windows` when
// that object is present.
UpdaterState make_updater_state(const Config& config, const RegistrationOptions& options);

// What the builder takes from the running program and the window shell.
struct AppFacts {
  std::string app_name;
  base::Version current_version;
  base::PlatformFacts platform = base::current_platform();
  MainThreadDispatcher dispatcher;
  std::vector<std::string> args;  // the process's command-line arguments
  BeforeExitHook before_exit;     // the window shell's clean-up-before-exit
  // The running executable's path as taken when the program started (the
  // one a relaunch starts). After an installation has replaced the
  // application, the operating system reports the removed file instead, so
  // asking it again would aim the next update at a deleted directory. When
  // unset, `build` asks the operating system.
  std::optional<base::Result<std::filesystem::path>> starting_executable;
};

class Updater;

class UpdaterBuilder {
 public:
  UpdaterBuilder(AppFacts facts, Config config);

  // Replaces every earlier value of the name. The name is checked first:
  // "invalid HTTP header name", then "failed to parse header value".
  base::Status header(std::string_view name, std::string_view value);
  void set_headers(HeaderMap headers) { headers_ = std::move(headers); }
  void set_timeout(Duration timeout) { timeout_ = timeout; }
  void set_timeout_millis(std::uint64_t ms) { timeout_ = Duration::from_millis(ms); }
  void set_proxy(url::Url proxy) { proxy_ = std::move(proxy); }
  void set_proxy_disabled(bool disabled) { proxy_disabled_ = disabled; }
  void set_target(std::string target) { target_ = std::move(target); }
  void set_version_comparator(VersionComparator c) { comparator_ = std::move(c); }
  void set_on_before_exit(BeforeExitHook hook) { before_exit_ = std::move(hook); }
  void set_executable_args(std::vector<std::string> args) { exe_args_ = std::move(args); }
  void set_endpoints(std::vector<url::Url> endpoints) { endpoints_ = std::move(endpoints); }
  void set_executable_path(std::filesystem::path path) { exe_path_ = std::move(path); }
  void set_http_client_hook(HttpClientHook hook) { http_client_hook_ = std::move(hook); }

  const HeaderMap& headers() const { return headers_; }
  const std::optional<Duration>& timeout() const { return timeout_; }
  const std::optional<std::string>& target() const { return target_; }

  // The executable path is the override, else the facts' starting
  // executable, else the operating system's current report. Errors:
  // "Updater does not have any endpoints set.", the error of the executable
  // path when it is unknown, "Failed to determine updater package extract
  // path.".
  base::Result<Updater> build() const;

 private:
  AppFacts facts_;
  Config config_;
  std::vector<std::string> installer_args_;
  std::vector<std::string> exe_args_;
  HeaderMap headers_;
  std::optional<std::string> target_;
  VersionComparator comparator_;
  BeforeExitHook before_exit_;
  std::optional<Duration> timeout_;
  std::optional<url::Url> proxy_;
  bool proxy_disabled_ = false;
  std::optional<std::vector<url::Url>> endpoints_;
  std::optional<std::filesystem::path> exe_path_;
  HttpClientHook http_client_hook_;
};

// A builder from the service state (the page commands' starting point).
UpdaterBuilder updater_builder(const UpdaterState& state, AppFacts facts);

// The install path for an executable: its directory, or, when that
// directory's path contains "Contents/MacOS", the directory two levels up
// (the .app bundle). "Failed to determine updater package extract path."
// when a parent is missing.
base::Result<std::filesystem::path> extract_path_from_executable(
    const std::filesystem::path& executable);

// The running executable's path, from the operating system.
base::Result<std::filesystem::path> current_executable_path();

class Updater {
 public:
  MainThreadDispatcher dispatcher;
  Config config;
  std::string app_name;
  base::Version current_version;
  VersionComparator version_comparator;
  std::optional<Duration> timeout;
  std::optional<url::Url> proxy;
  bool proxy_disabled = false;
  std::vector<url::Url> endpoints;  // never empty
  std::vector<std::string> installer_args;
  std::vector<std::string> current_exe_args;
  base::PlatformFacts platform;  // its arch is the processor name
  std::optional<std::string> target;
  HeaderMap headers;
  std::filesystem::path extract_path;
  BeforeExitHook on_before_exit;
  HttpClientHook http_client_hook;

  // Asks the endpoints in order for the release manifest and returns the
  // offered update, or nothing. Blocks; call from a worker thread.
  base::Result<std::optional<Update>> check() const;

  // The download URL and signature for this platform.
  base::Result<std::pair<url::Url, std::string>> get_urls(
      const RemoteRelease& release, std::optional<base::BundleType> bundle_type) const;
};

}  // namespace vq::updater
