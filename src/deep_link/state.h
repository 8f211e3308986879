#pragma once
// The deep-link service's state, kept in the application's state store: the
// URLs of the most recent delivery, and the way the program hears of later
// ones. Every member is safe to use from any thread.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "base/result.h"
#include "deep_link/config.h"
#include "runtime/app_handle.h"
#include "url/url.h"

namespace vq::deep_link {

// One `deep-link://new-url` event as the program's listener sees it.
struct OpenUrlEvent {
  std::uint32_t id;  // the listener's event id
  std::vector<url::Url> urls;
};

using OpenUrlHandler = std::function<void(const OpenUrlEvent& event)>;

class DeepLink {
 public:
  DeepLink(runtime::AppHandle app, std::optional<DeepLinkConfig> config);

  // The URLs of the most recent delivery; nothing before the first one.
  std::optional<std::vector<url::Url>> current() const;

  // Calls `handler` for every `deep-link://new-url` event, whoever emits it
  // (a delivery, or a page through the bridge), with the payload's URLs;
  // events whose payload is not a list of URLs are skipped. The listener
  // lives as long as the application. Fails when the page bridge is not
  // installed (its event bus carries the event).
  base::Result<std::uint32_t> on_open_url(OpenUrlHandler handler) const;

  // A delivery of opened URLs (main thread): emits `deep-link://new-url`
  // with the list, then makes it the current list. A failed emit does not
  // keep the list from becoming current.
  void deliver(const std::vector<url::Url>& urls);

  const std::optional<DeepLinkConfig>& config() const { return config_; }

 private:
  runtime::AppHandle app_;
  const std::optional<DeepLinkConfig> config_;
  mutable std::mutex mutex_;
  std::optional<std::vector<url::Url>> current_;
};

}  // namespace vq::deep_link
