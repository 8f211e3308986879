/*
 * Keeps the latest URL list and announces deliveries on the bridge's event bus, where on_open_url
 * listens and parses the payload back into URLs.
 */
#include "deep_link/state.h"

#include "bridge/errors.h"
#include "bridge/host/bridge_runtime.h"
#include "deep_link/payload.h"

namespace vq::deep_link {

DeepLink::DeepLink(runtime::AppHandle app, std::optional<DeepLinkConfig> config)
    : app_(std::move(app)), config_(std::move(config)) {}

std::optional<std::vector<url::Url>> DeepLink::current() const {
  std::lock_guard lock(mutex_);
  // The copy is made under the lock, so a later delivery cannot change what the caller holds.
  return current_;
}

base::Result<std::uint32_t> DeepLink::on_open_url(OpenUrlHandler handler) const {
  auto runtime = bridge::host::bridge_runtime(app_);
  if (!runtime) return base::make_error(std::string(bridge::kBridgeNotRunning));
  return runtime->events().listen_native(
      kNewUrlEvent, [handler = std::move(handler)](const bridge::NativeEvent& event) {
        auto urls = parse_url_list_payload(event.payload);
        if (!urls) return;
        handler(OpenUrlEvent{event.id, std::move(*urls)});
      });
}

void DeepLink::deliver(const std::vector<url::Url>& urls) {
  // Listeners hear of the delivery first; the list becomes current after.
  if (auto runtime = bridge::host::bridge_runtime(app_)) {
    (void)runtime->events().emit(kNewUrlEvent, url_list_payload(urls));
  }
  // Locked only after the emit: a listener that calls current() during it gets the previous list
  // and does not block on this mutex.
  std::lock_guard lock(mutex_);
  current_ = urls;
}

}  // namespace vq::deep_link
