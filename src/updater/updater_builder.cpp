/*
 * Carries the updater's settings from registration to a ready Updater. Setup merges the
 * configuration and the registration options into a state, updater_builder combines that state
 * with the running program's facts, and build settles the endpoints and the install path before
 * copying the rest. build leaves the builder unchanged, so it can be called again.
 */
#include <cerrno>
#include <system_error>

#include "base/os_error.h"
#include "updater/updater.h"

namespace vq::updater {
namespace {

// The parent as a path-component walk sees it: "/" and "" have none, "x" has
// the empty path.
std::optional<std::filesystem::path> parent_of(const std::filesystem::path& p) {
  std::string s = p.native();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  // Without its trailing slashes "/a/b/" has the parent "/a"; parent_path on the untrimmed text
  // would give "/a/b".
  std::filesystem::path trimmed(s);
  if (s.empty() || trimmed == trimmed.root_path()) return std::nullopt;
  return trimmed.parent_path();
}

}  // namespace

VersionComparator allow_downgrades_comparator() {
  // With 2.0.0 running, a release 1.9.0 is accepted and 2.0.0 is not.
  return [](const base::Version& current, const RemoteRelease& release) {
    return release.version != current;
  };
}

UpdaterState make_updater_state(const Config& config, const RegistrationOptions& options) {
  UpdaterState state;
  state.target = options.target;
  state.config = config;
  // Changes go to the state's own copy, so the caller's Config keeps its key and arguments.
  if (options.pubkey) state.config.pubkey = *options.pubkey;
  if (state.config.windows) {
    auto& args = state.config.windows->installer_args;
    args.insert(args.end(), options.installer_args.begin(), options.installer_args.end());
  }
  state.version_comparator = options.version_comparator;
  state.headers = options.headers;
  return state;
}

UpdaterBuilder::UpdaterBuilder(AppFacts facts, Config config)
    : facts_(std::move(facts)), config_(std::move(config)) {
  // Read from the member, because the parameter has already been moved from.
  if (config_.windows) installer_args_ = config_.windows->installer_args;
}

base::Status UpdaterBuilder::header(std::string_view name, std::string_view value) {
  return headers_.insert(name, value);
}

UpdaterBuilder updater_builder(const UpdaterState& state, AppFacts facts) {
  // Both are copied out before facts is moved into the builder, which would leave them
  // unspecified.
  std::vector<std::string> args = facts.args;
  BeforeExitHook before_exit = facts.before_exit;
  UpdaterBuilder builder(std::move(facts), state.config);
  builder.set_headers(state.headers);
  if (state.target) builder.set_target(*state.target);
  if (!args.empty()) builder.set_executable_args(std::move(args));
  builder.set_version_comparator(state.version_comparator);
  builder.set_on_before_exit(std::move(before_exit));
  return builder;
}

base::Result<std::filesystem::path> current_executable_path() {
  std::error_code ec;
  // Linux appends " (deleted)" to this link's target once the running file is removed.
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return base::make_error(base::os_error_text(ec.value()));
  return path;
}

base::Result<std::filesystem::path> extract_path_from_executable(
    const std::filesystem::path& executable) {
  const auto missing = [] {
    return base::make_error("Failed to determine updater package extract path.");
  };
  auto dir = parent_of(executable);
  if (!dir) return missing();
  // For /a/X.app/Contents/MacOS/x the steps are /a/X.app/Contents/MacOS, /a/X.app/Contents and
  // then /a/X.app; /opt/x/bin/x simply gives /opt/x/bin.
  if (dir->native().find("Contents/MacOS") != std::string::npos) {
    // Inside a bundle: Contents/MacOS/<exe> sits two levels below the .app.
    auto contents = parent_of(*dir);
    if (!contents) return missing();
    auto bundle = parent_of(*contents);
    if (!bundle) return missing();
    return *bundle;
  }
  return *dir;
}

base::Result<Updater> UpdaterBuilder::build() const {
  // Endpoints set on the builder replace the configured ones entirely, so setting an empty list
  // fails below even when the configuration has some.
  std::vector<url::Url> endpoints = endpoints_ ? *endpoints_ : config_.endpoints;
  if (endpoints.empty()) return base::make_error("Updater does not have any endpoints set.");

  std::filesystem::path exe;
  if (exe_path_) {
    exe = *exe_path_;
  } else if (facts_.starting_executable) {
    // A failure recorded at program start is returned as it is, with no second try through the
    // operating system.
    if (!*facts_.starting_executable) return facts_.starting_executable->error();
    exe = facts_.starting_executable->value();
  } else {
    exe = VQ_TRY(current_executable_path());
  }
  auto extract_path = VQ_TRY(extract_path_from_executable(exe));

  Updater u;
  u.dispatcher = facts_.dispatcher;
  u.config = config_;
  u.app_name = facts_.app_name;
  u.current_version = facts_.current_version;
  u.version_comparator = comparator_;
  u.timeout = timeout_;
  u.proxy = proxy_;
  u.proxy_disabled = proxy_disabled_;
  u.endpoints = std::move(endpoints);
  u.installer_args = installer_args_;
  u.current_exe_args = exe_args_;
  u.platform = facts_.platform;
  u.target = target_;
  u.headers = headers_;
  u.extract_path = std::move(extract_path);
  u.on_before_exit = before_exit_;
  u.http_client_hook = http_client_hook_;
  return u;
}

}  // namespace vq::updater
