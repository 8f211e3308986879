/*
 * Connects the deep-link state to pages and to the URLs the program is opened with. configure
 * parses the settings, setup hands them to a DeepLink in the application's state store, and the
 * handlers find it there. configure has to run before setup, or the state is created without
 * settings.
 */
#include "deep_link/deep_link_service.h"

#include "deep_link/payload.h"
#include "deep_link/state.h"
#include "runtime/args.h"

namespace vq::deep_link {
namespace {

void get_current(runtime::CommandRequest request, runtime::CommandResponder responder) {
  auto state = request.app.state<DeepLink>();
  auto current = state ? state->current() : std::nullopt;
  // Null means no state or no delivery yet; a delivery without URLs would give [].
  responder.ok(current ? url_list_payload(*current) : nlohmann::json());
}

// register, unregister, is_registered: the `protocol` argument is still bound
// (and its errors reported) before the platform refuses.
void unsupported_with_protocol(runtime::CommandRequest request,
                               runtime::CommandResponder responder) {
  auto protocol = runtime::arg<std::string>(request, "protocol");
  if (!protocol) {
    responder.error(protocol.message());
    return;
  }
  responder.error(kUnsupportedPlatform);
}

}  // namespace

DeepLinkService::DeepLinkService() : runtime::Service("deep-link") {
  add_command("get_current", get_current);
  add_command("register", unsupported_with_protocol);
  add_command("unregister", unsupported_with_protocol);
  add_command("is_registered", unsupported_with_protocol);
}

base::Status DeepLinkService::configure(const nlohmann::json& settings) {
  config_ = VQ_TRY(parse_deep_link_config(settings));
  return {};
}

base::Status DeepLinkService::setup(const runtime::AppHandle& app) {
  // A second setup for the same application fails here and leaves the first state, with its
  // current list, in place.
  if (!app.manage<DeepLink>(app, config_)) {
    return base::make_error("the deep-link state is already managed");
  }
  return {};
}

void DeepLinkService::on_opened_urls(const runtime::AppHandle& app,
                                     const std::vector<url::Url>& urls) {
  // Until setup has run there is no state, and the URLs are dropped.
  if (auto state = app.state<DeepLink>()) state->deliver(urls);
}

}  // namespace vq::deep_link
