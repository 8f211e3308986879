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
  args.headers = VQ_TRY(runtime::optional_arg<std::vector<HeaderPair>>(request, "headers"));
  args.timeout = VQ_TRY(runtime::optional_arg<std::uint64_t>(request, "timeout"));
  args.proxy = VQ_TRY(runtime::optional_arg<std::string>(request, "proxy"));
  args.target = VQ_TRY(runtime::optional_arg<std::string>(request, "target"));
  args.allow_downgrades = VQ_TRY(runtime::optional_arg<bool>(request, "allowDowngrades"));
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
      VQ_TRY(builder.header(pair.name, pair.value));
    }
  }
  if (args.timeout) builder.set_timeout_millis(*args.timeout);
  if (args.proxy) {
    auto proxy = VQ_TRY(url::Url::parse(*args.proxy));
    builder.set_proxy(std::move(proxy));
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
  auto args = VQ_TRY(bind_check_args(request));
  auto builder = VQ_TRY(builder_for(options, request, args));
  auto updater = VQ_TRY(builder.build());
  auto found = VQ_TRY(updater.check());
  if (!found) return std::string("null");

  auto date = VQ_TRY(metadata_date(*found));
  auto table = VQ_TRY(calling_webview_table(request));
  auto resource = std::make_shared<UpdateResource>(std::move(*found));
  auto rid = VQ_TRY(table->add(resource));
  auto text = metadata_json(rid, resource->update(), date);
  // The page never learns the id of an update it cannot be told about.
  if (!text) table->close(rid);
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
