#pragma once
// The program's use of deep links: each OAuth callback among them is relayed
// into the main window (a navigation to the service's callback page, then
// the window takes the focus). Used by the setup step for the links current
// at launch and for every later delivery.

#include <string>
#include <vector>

#include "app/relay/oauth_relay.h"
#include "base/result.h"
#include "deep_link/state.h"
#include "runtime/app_handle.h"
#include "url/url.h"

namespace vq::app {

// Where callbacks go and which record keeps them from repeating.
struct OAuthRelay {
  std::string callback_page;
  relay::RelayedTargetRecord* record;
};

// The program's relay: the service's callback page (it does not follow
// VQ_APP_URL) and the process-wide record.
OAuthRelay program_oauth_relay();

// Relays `url` when it is an OAuth callback. Never fails towards the caller:
// problems end in a log record (target app_lib) or in silence.
void relay_auth_deep_link(const runtime::AppHandle& app, const url::Url& url,
                          const OAuthRelay& relay);
void relay_auth_deep_link(const runtime::AppHandle& app, const url::Url& url);

// Relays each URL, in order.
void relay_deep_links(const runtime::AppHandle& app, const std::vector<url::Url>& urls,
                      const OAuthRelay& relay);

// Relays the URLs of every later `deep-link://new-url` event, for the life of
// the application. Fails when the event cannot be listened to.
base::Status follow_deep_links(const runtime::AppHandle& app, const deep_link::DeepLink& deep_link,
                               OAuthRelay relay);

}  // namespace vq::app
