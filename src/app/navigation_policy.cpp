#include "app/navigation_policy.h"

namespace vq::app {

bool decide_navigation(const url::Url& url, const ServiceHosts& hosts,
                       const OpenExternally& open_externally) {
  if (url.scheme != "http" && url.scheme != "https") return true;
  // Whole-host comparison on the parser's lower-cased host: no suffix
  // matching, no trailing-dot folding, no loopback addresses; any port.
  if (url.host) {
    const std::string& host = *url.host;
    if (host == "localhost" || host == hosts.www || host == hosts.apex) return true;
  }
  if (open_externally) open_externally(url.href());
  return false;
}

window_shell::NavigationHandler make_navigation_handler(ServiceHosts hosts,
                                                        OpenExternally open_externally) {
  return [hosts = std::move(hosts), open = std::move(open_externally)](const url::Url& url) {
    return decide_navigation(url, hosts, open);
  };
}

}  // namespace vq::app
