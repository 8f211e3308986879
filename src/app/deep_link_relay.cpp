/*
 * Turns opened links into navigations of the main window. Each link is first filtered and
 * recorded, then the window is looked up, the target parsed and the navigation started. A problem
 * with one link ends in a log record, so the rest of a batch still runs. Callers that pass the
 * same record share its memory of the last target.
 */
#include "app/deep_link_relay.h"

#include "app/main_window.h"
#include "base/log.h"
#include "config/service_hosts.h"
#include "runtime/window.h"

namespace vq::app {

OAuthRelay program_oauth_relay() {
  return OAuthRelay{config::oauth_callback_page(), &relay::last_relayed_target()};
}

void relay_auth_deep_link(const runtime::AppHandle& app, const url::Url& url,
                          const OAuthRelay& relay) {
  auto target = relay::accept_oauth_deep_link(url, relay.callback_page, *relay.record);
  if (!target) return;
  // The target stays recorded whatever happens from here on.
  auto main = app.get_window(kMainWindowLabel);
  if (!main) {
    VQ_LOG_WARN(relay::kAppLogTarget, "deep link reçu mais la fenêtre 'main' n'existe pas encore");
    return;
  }
  // The target is joined text, so it becomes a URL again before it can be navigated to.
  auto parsed = url::Url::parse(*target);
  if (!parsed) {
    VQ_LOG_ERROR(relay::kAppLogTarget,
                 "URL de callback OAuth invalide construite depuis le deep link: {}",
                 parsed.message());
    return;
  }
  // A failed navigation is only logged, and the window is still asked to take the focus.
  if (auto status = main->navigate(*parsed); !status) {
    VQ_LOG_ERROR(relay::kAppLogTarget,
                 "échec du rechargement de la WebView sur le callback OAuth: {}", status.message());
  }
  (void)main->set_focus();
}

void relay_auth_deep_link(const runtime::AppHandle& app, const url::Url& url) {
  relay_auth_deep_link(app, url, program_oauth_relay());
}

void relay_deep_links(const runtime::AppHandle& app, const std::vector<url::Url>& urls,
                      const OAuthRelay& relay) {
  for (const auto& url : urls) relay_auth_deep_link(app, url, relay);
}

base::Status follow_deep_links(const runtime::AppHandle& app, const deep_link::DeepLink& deep_link,
                               OAuthRelay relay) {
  // The listener outlives this call, so it owns its copies of the handle and the relay. The
  // relay's record is a raw pointer and must live as long as the listener does.
  VQ_TRY(
      deep_link.on_open_url([app, relay = std::move(relay)](const deep_link::OpenUrlEvent& event) {
        relay_deep_links(app, event.urls, relay);
      }));
  return {};
}

}  // namespace vq::app
