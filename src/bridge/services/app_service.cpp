/*
 * Registers the commands of the "app" service: facts about the program, and listeners that pages
 * add and remove per event. Fixed facts are captured when the service is built, while the version,
 * name and identifier are read from the app on each call. Listener channels are kept in a map by
 * event name, and mutex_ guards each use of it.
 */
#include "bridge/services/app_service.h"

#include <algorithm>

#include "base/platform.h"
#include "bridge/host/bridge_runtime.h"
#include "runtime/args.h"

namespace vq::bridge::services {

namespace {

using nlohmann::json;
using runtime::CommandRequest;
using runtime::CommandResponder;

// A value that does not depend on the call.
runtime::CommandHandler constant(json value) {
  // The handler owns the value and answers from it without using it up, so it can be called many
  // times.
  return [value = std::move(value)](CommandRequest, CommandResponder responder) {
    responder.ok(value);
  };
}

// The packaging of the running program, or null where the platform names
// none (an unpacked build on Linux).
json bundle_type() {
  const auto platform = base::current_platform();
  if (!platform.bundle_type) return nullptr;
  return std::string(base::bundle_type_name(*platform.bundle_type));
}

}  // namespace

AppService::AppService() : Service("app") {
  add_command("version", [](CommandRequest request, CommandResponder responder) {
    responder.ok(request.app.context().package.version.to_string());
  });
  add_command("name", [](CommandRequest request, CommandResponder responder) {
    responder.ok(request.app.context().package.name);
  });
  add_command("identifier", [](CommandRequest request, CommandResponder responder) {
    responder.ok(request.app.context().config.identifier);
  });
  add_command("quarn_version", constant(std::string(kShellVersion)));
  add_command("bundle_type", constant(bundle_type()));
  add_command("supports_multiple_windows", constant(true));
  // This handler and the next capture this, so the service must outlive every call to them.
  add_command("register_listener", [this](CommandRequest request, CommandResponder responder) {
    register_listener(std::move(request), std::move(responder));
  });
  add_command("remove_listener", [this](CommandRequest request, CommandResponder responder) {
    remove_listener(std::move(request), std::move(responder));
  });
}

void AppService::register_listener(CommandRequest request, CommandResponder responder) {
  auto event = runtime::arg<std::string>(request, "event");
  if (!event) {
    responder.error(event.message());
    return;
  }
  auto handler = bridge::host::channel_arg(request, "handler");
  if (!handler) {
    responder.error(handler.message());
    return;
  }
  {
    // The arguments are checked before the lock is taken, so a bad call changes nothing.
    // Registering the same handler twice stores two entries.
    std::lock_guard lock(mutex_);
    listeners_[*event].push_back(std::move(*handler));
  }
  responder.ok(nullptr);
}

void AppService::remove_listener(CommandRequest request, CommandResponder responder) {
  auto event = runtime::arg<std::string>(request, "event");
  if (!event) {
    responder.error(event.message());
    return;
  }
  auto id = runtime::arg<std::uint32_t>(request, "id");
  if (!id) {
    responder.error(id.message());
    return;
  }
  std::vector<std::shared_ptr<Channel>> removed;  // ended outside the lock
  {
    std::lock_guard lock(mutex_);
    auto it = listeners_.find(*event);
    if (it != listeners_.end()) {
      // Only the calling page's own listener: callback ids are per page.
      auto& channels = it->second;
      auto match = [&](const std::shared_ptr<Channel>& c) {
        return c->callback_id() == *id && c->webview_label() == request.webview_label;
      };
      // The matches are copied before they are erased, so erasing does not drop the last reference
      // while mutex_ is held. Duplicate registrations all go at once.
      std::copy_if(channels.begin(), channels.end(), std::back_inserter(removed), match);
      std::erase_if(channels, match);
      // An event whose last listener left loses its entry, so unused names do not pile up.
      // channels refers into that entry and must not be used after this.
      if (channels.empty()) listeners_.erase(it);
    }
  }
  // Like removeEventListener: removing a listener that is not there is no error.
  responder.ok(nullptr);
}

// Gives the ids of all webviews in order of registration, so the same number can appear more than
// once; an unknown event gives an empty list.
std::vector<std::uint32_t> AppService::listeners(std::string_view event) const {
  std::lock_guard lock(mutex_);
  std::vector<std::uint32_t> ids;
  auto it = listeners_.find(event);
  if (it != listeners_.end()) {
    for (const auto& c : it->second) ids.push_back(c->callback_id());
  }
  return ids;
}

}  // namespace vq::bridge::services
