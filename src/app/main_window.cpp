#include "app/main_window.h"

#include "app/app_url.h"
#include "app/deep_link_relay.h"
#include "bridge/opener/opener_service.h"
#include "config/service_hosts.h"
#include "runtime/window.h"

namespace vq::app {

runtime::WebviewWindowBuilder main_window_builder(
    const url::Url& url, window_shell::NavigationHandler navigation_handler) {
  runtime::WebviewWindowBuilder builder(kMainWindowLabel, window_shell::WebviewUrl::external(url));
  builder.title(kMainWindowTitle)
      .inner_size(1440, 900)
      .min_inner_size(1180, 720)
      .resizable(true)
      .decorations(true)
      .shadow(true)
      .disable_drag_drop_handler()
      .user_agent(kUserAgent)
      .page_recovery(true)
      .on_navigation(std::move(navigation_handler));
  return builder;
}

ServiceHosts service_hosts() {
  return ServiceHosts{config::apex_host(), config::www_host()};
}

base::Status setup_main_window(runtime::App& app) {
  // Deep links that launched the program, read before anything else runs.
  auto deep_link = app.handle().state<deep_link::DeepLink>();
  if (!deep_link) return base::make_error("the deep-link service is not registered");
  const auto launch_links = deep_link->current();

  auto url = VQ_TRY(app_url_from_environment(config::service_web_origin()));
  // The external opener is always registered; links that leave the service
  // go to the default browser through it, whatever it answers.
  std::shared_ptr<bridge::opener::OpenerService> opener =
      app.handle().service<bridge::opener::OpenerService>();
  auto handler = make_navigation_handler(service_hosts(), [opener](const std::string& url) {
    if (opener) (void)opener->open(url, std::nullopt);
  });
  auto window = VQ_TRY(main_window_builder(url, std::move(handler)).build(app));

  // Relay the launch links into the new window, then follow later ones.
  const OAuthRelay relay = program_oauth_relay();
  if (launch_links) relay_deep_links(app.handle(), *launch_links, relay);
  return follow_deep_links(app.handle(), *deep_link, relay);
}

}  // namespace vq::app
