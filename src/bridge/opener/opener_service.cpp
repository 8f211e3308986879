/*
 * Registers the opener's commands and carries them out. The two open commands read their
 * arguments, build the scope for that one request, check the target against it and only then start
 * a launcher. Revealing items skips the scope step. Settings are read into a member that setup
 * copies into the handlers, so configure has to run before setup to have an effect on them.
 */
#include "bridge/opener/opener_service.h"

#include <algorithm>
#include <vector>

#include "bridge/opener/path_scope.h"
#include "bridge/opener/path_variables.h"
#include "bridge/opener/reveal.h"
#include "bridge/opener/url_scope.h"
#include "json/describe.h"
#include "json/read.h"
#include "runtime/args.h"

namespace vq::bridge::opener {
namespace {

constexpr const char kServiceName[] = "opener";
constexpr const char kInAppBrowser[] = "inAppBrowser";

base::Result<OpenerScope> request_scope(const runtime::CommandRequest& request) {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
  // Without a permission table both lists stay empty and are still passed on, so read_opener_scope
  // decides what an empty scope is.
  if (const auto& table = request.app.context().permissions) {
    for (const acl::Scope& scope :
         {table->command_scope(request.grants), table->service_scope(kServiceName)}) {
      allow.insert(allow.end(), scope.allow.begin(), scope.allow.end());
      deny.insert(deny.end(), scope.deny.begin(), scope.deny.end());
    }
  }
  // Directories are looked up only for path entries, and afresh each time.
  PathVariables variables;
  auto is_path_entry = [](const nlohmann::json& e) { return e.is_object() && e.contains("path"); };
  if (std::any_of(allow.begin(), allow.end(), is_path_entry) ||
      std::any_of(deny.begin(), deny.end(), is_path_entry)) {
    variables = platform_path_variables(request.app.context().config.identifier);
  }
  return read_opener_scope(allow, deny, variables);
}

// Apply this only after the scope check, which must see "inAppBrowser" as the page gave it.
// Afterwards no application is named, and open_target takes the default handler.
std::optional<std::string> without_in_app_browser(std::optional<std::string> with) {
  if (with && *with == kInAppBrowser) return std::nullopt;
  return with;
}

base::Status open_url(const runtime::CommandRequest& request, const Launchers& launchers) {
  auto url = VQ_TRY(runtime::arg<std::string>(request, "url"));
  auto with = VQ_TRY(runtime::optional_arg<std::string>(request, "with"));
  auto scope = VQ_TRY(request_scope(request));
  // An error here returns before a launcher is started; the same holds for the failed argument and
  // scope reads above.
  VQ_TRY(check_url_allowed(scope, url, with));
  return open_target(launchers, url, without_in_app_browser(with));
}

base::Status open_path(const runtime::CommandRequest& request, const Launchers& launchers,
                       bool literal_dot) {
  auto path = VQ_TRY(runtime::arg<std::string>(request, "path"));
  auto with = VQ_TRY(runtime::optional_arg<std::string>(request, "with"));
  auto scope = VQ_TRY(request_scope(request));
  // The check returns the path to open. That result goes to the launcher, not the text from the
  // page, so what is opened is what was checked.
  auto allowed = VQ_TRY(check_path_allowed(scope, path, with, literal_dot));
  return open_target(launchers, allowed.string(), without_in_app_browser(with));
}

base::Status reveal_item_in_dir(const runtime::CommandRequest& request,
                                const Launchers& launchers) {
  auto paths = VQ_TRY(runtime::arg<std::vector<std::string>>(request, "paths"));
  return reveal_items_in_dir(paths, launchers);
}

}  // namespace

OpenerService::OpenerService(OpenerOptions options)
    : runtime::Service(kServiceName), launchers_(std::move(options.launchers)) {}

base::Status OpenerService::configure(const nlohmann::json& settings) {
  // Null settings, a missing key and a null value all keep the default of true. Settings of
  // another type than a map are an error, and so is a value that cannot be read as a bool.
  if (settings.is_null()) return {};
  if (!settings.is_object()) return json::invalid_type(settings, "a map");
  auto it = settings.find("requireLiteralLeadingDot");
  if (it == settings.end() || it->is_null()) return {};
  require_literal_leading_dot_ = VQ_TRY(json::read<bool>(*it));
  return {};
}

// Goes straight to the launcher: no scope check, and "inAppBrowser" is not translated here but
// would be taken as an application name.
base::Status OpenerService::open(const std::string& target,
                                 const std::optional<std::string>& with) const {
  return open_target(launchers_, target, with);
}

base::Status OpenerService::setup(const runtime::AppHandle&) {
  // Handlers hold copies: a command still running on the worker pool must
  // not depend on the service object outliving the application.
  const Launchers launchers = launchers_;
  // Copied by value like the launchers, so a later configure call does not reach handlers already
  // registered.
  const bool literal_dot = require_literal_leading_dot_;

  add_command("open_url", runtime::answering([launchers](const runtime::CommandRequest& request) {
                return open_url(request, launchers);
              }));
  add_command("open_path",
              runtime::answering([launchers, literal_dot](const runtime::CommandRequest& request) {
                return open_path(request, launchers, literal_dot);
              }));
  add_command("reveal_item_in_dir",
              runtime::answering([launchers](const runtime::CommandRequest& request) {
                return reveal_item_in_dir(request, launchers);
              }));
  return {};
}

}  // namespace vq::bridge::opener
