/*
 * Builds the main window at startup: the address is resolved first, then the navigation handler is
 * made from the service's hosts and the external opener, and both go into the builder. A failure
 * at either the address or the build is returned to the caller.
 */
#include "lib/main_window.h"

#include "config/service_hosts.h"
#include "lib/app_url.h"
#include "lib/external_open.h"
#include "window_shell/window.h"

namespace vq::app {

ws::WebviewWindowBuilder main_window_builder(const base::Url& url,
                                             ws::NavigationHandler navigation_handler) {
  ws::WebviewWindowBuilder builder(kMainWindowLabel, ws::WebviewUrl::external(url));
  builder.title(kMainWindowTitle)
      .inner_size(1440, 900)
      .min_inner_size(1180, 720)
      .resizable(true)
      .decorations(true)
      .shadow(true)
      .disable_drag_drop_handler()
      .user_agent(kUserAgent)
      .on_navigation(std::move(navigation_handler));
  return builder;
}

ServiceHosts service_hosts() {
  return ServiceHosts{config::apex_host(), config::www_host()};
}

base::Status setup_main_window(ws::App& app) {
  auto url = app_url_from_environment(config::service_web_origin());
  // Returns before any window is built, so a bad address leaves no window behind.
  if (!url) return url.error();
  auto handler = make_navigation_handler(service_hosts(), open_url_externally);
  auto window = main_window_builder(*url, std::move(handler)).build(app);
  if (!window) return window.error();
  return {};
}

}  // namespace vq::app
