#pragma once
// Which navigations stay in the main window: web addresses on the service's
// hosts or on localhost stay; every other web address is handed to the
// user's default browser and the navigation is cancelled; non-web schemes
// (about:, data:, mailto:, velquin:, ...) are not this policy's business.

#include <functional>
#include <string>

#include "url/url.h"
#include "window_shell/window_settings.h"

namespace vq::app {

struct ServiceHosts {
  std::string apex;  // e.g. "velquin.app"
  std::string www;   // "www." + apex
};

// Opens a URL (its full serialized text) outside the program. Its outcome is
// of no interest to the policy.
using OpenExternally = std::function<void(const std::string& url)>;

// True: the web view may navigate to `url`. False: `url` was handed to
// `open_externally` and the navigation is to be cancelled.
bool decide_navigation(const url::Url& url, const ServiceHosts& hosts,
                       const OpenExternally& open_externally);

// The policy as a navigation handler for the window shell.
window_shell::NavigationHandler make_navigation_handler(ServiceHosts hosts,
                                                        OpenExternally open_externally);

}  // namespace vq::app
