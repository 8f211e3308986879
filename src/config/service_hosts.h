#pragma once
// The service's two hosts and its web origin. The navigation policy, the OAuth
// relay, the main window's default address and the permission table all use
// these, so they can never disagree.

#include <string>

#include "config/build_settings.h"

namespace vq::config {

inline std::string apex_host() { return kApexHost; }
inline std::string www_host() { return std::string("www.") + kApexHost; }
// The service web origin with the path "/".
inline std::string service_web_origin() { return std::string("https://") + kApexHost + "/"; }
// The service's own OAuth callback page, without query.
inline std::string oauth_callback_page() {
  return std::string("https://") + kApexHost + "/auth/callback";
}

}  // namespace vq::config
