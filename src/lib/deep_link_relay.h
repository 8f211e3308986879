#pragma once
// The program's use of deep links: each OAuth callback among them is relayed
// into the main window (a navigation to the service's callback page, then
// the window takes the focus). Used by the setup step for the links current
// at launch and for every later delivery.

#include <string>
#include <vector>

#include "base/result.h"
#include "url/url.h"
#include "lib/oauth_relay.h"
#include "shell/deep_link_state.h"
#include "window_shell/app_handle.h"

namespace vq::app {

// Where callbacks go and which record keeps them from repeating.
struct OAuthRelay {
  std::string callback_page;
  RelayedTargetRecord* record;
};

// The program's relay: the service's callback page (it does not follow
// VQ_APP_URL) and the process-wide record.
OAuthRelay program_oauth_relay();

// Relays `url` when it is an OAuth callback. Never fails towards the caller:
// problems end in a log record (target app_lib) or in silence.
void relay_auth_deep_link(const ws::AppHandle& app, const url::Url& url, const OAuthRelay& relay);
void relay_auth_deep_link(const ws::AppHandle& app, const url::Url& url);

// Relays each URL, in order.
void relay_deep_links(const ws::AppHandle& app, const std::vector<url::Url>& urls,
                      const OAuthRelay& relay);

// Relays the URLs of every later `deep-link://new-url` event, for the life of
// the application. Fails when the event cannot be listened to.
base::Status follow_deep_links(const ws::AppHandle& app, const shell::DeepLink& deep_link,
                               OAuthRelay relay);

}  // namespace vq::app
