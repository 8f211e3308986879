// `check`: assembles an updater from the service state and the call's
// options, asks the endpoints and, when an update is offered, keeps it in
// the calling webview's table and answers its Metadata.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "runtime/args.h"
#include "updater/service/app_glue.h"
#include "updater/service/command_support.h"
#include "updater/service/header_args.h"
#include "updater/service/metadata.h"
#include "updater/service/update_commands.h"
#include "updater/service/update_resources.h"
#include "url/url.h"

namespace vq::updater::service {
namespace {

struct CheckArgs {
  std::optional<std::vector<HeaderPair>> headers;
  std::optional<std::uint64_t> timeout;
  std::optional<std::string> proxy;
  std::optional<std::string> target;
  std::optional<bool> allow_downgrades;
};

base::Result<CheckArgs> bind_check_args(const runtime::CommandRequest& request) {
  CheckArgs args;
  auto headers = runtime::optional_arg<std::vector<HeaderPair>>(request, "headers");
  if (!headers) return std::move(headers).error();
  args.headers = std::move(headers).value();
  auto timeout = runtime::optional_arg<std::uint64_t>(request, "timeout");
  if (!timeout) return std::move(timeout).error();
  args.timeout = *timeout;
  auto proxy = runtime::optional_arg<std::string>(request, "proxy");
  if (!proxy) return std::move(proxy).error();
  args.proxy = std::move(proxy).value();
  auto target = runtime::optional_arg<std::string>(request, "target");
  if (!target) return std::move(target).error();
  args.target = std::move(target).value();
  auto allow = runtime::optional_arg<bool>(request, "allowDowngrades");
  if (!allow) return std::move(allow).error();
  args.allow_downgrades = *allow;
  return args;
}

base::Result<UpdaterBuilder> builder_for(const UpdaterServiceOptions& options,
                                         const runtime::CommandRequest& request,
                                         const CheckArgs& args) {
  auto state = request.app.state<UpdaterState>();
  if (!state) return base::make_error("the updater is not set up");
  UpdaterBuilder builder = updater_builder(
      *state, app_facts(request.app, options.platform.value_or(base::current_platform())));
  if (options.executable_path) builder.set_executable_path(*options.executable_path);
  if (options.http_client_hook) builder.set_http_client_hook(options.http_client_hook);

  if (args.headers) {
    // A later pair replaces earlier values of its name, configured ones too.
    for (const HeaderPair& pair : *args.headers) {
      if (auto status = builder.header(pair.name, pair.value); !status) return status.error();
    }
  }
  if (args.timeout) builder.set_timeout_millis(*args.timeout);
  if (args.proxy) {
    auto proxy = url::Url::parse(*args.proxy);
    if (!proxy) return std::move(proxy).error();
    builder.set_proxy(std::move(proxy).value());
  }
  if (args.target) builder.set_target(*args.target);
  if (args.allow_downgrades.value_or(false)) {
    builder.set_version_comparator(allow_downgrades_comparator());
  }
  return builder;
}

// The Metadata text, or "null" when no update is offered.
base::Result<std::string> check(const UpdaterServiceOptions& options,
                                const runtime::CommandRequest& request) {
  auto args = bind_check_args(request);
  if (!args) return std::move(args).error();
  auto builder = builder_for(options, request, *args);
  if (!builder) return std::move(builder).error();
  auto updater = builder->build();
  if (!updater) return std::move(updater).error();
  auto found = updater->check();
  if (!found) return std::move(found).error();
  if (!*found) return std::string("null");

  auto date = metadata_date(**found);
  if (!date) return std::move(date).error();
  auto table = calling_webview_table(request);
  if (!table) return std::move(table).error();
  auto resource = std::make_shared<UpdateResource>(std::move(**found));
  auto rid = (*table)->add(resource);
  if (!rid) return std::move(rid).error();
  auto text = metadata_json(*rid, resource->update(), *date);
  // The page never learns the id of an update it cannot be told about.
  if (!text) (*table)->close(*rid);
  return text;
}

}  // namespace

void check_command(const UpdaterServiceOptions& options, const runtime::CommandRequest& request,
                   const runtime::CommandResponder& responder) {
  auto text = check(options, request);
  if (!text) return (void)responder.error(text.message());
  responder.respond(window_shell::JsonResult{std::move(text).value()});
}

}  // namespace vq::updater::service
