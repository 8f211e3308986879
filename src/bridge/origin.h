#pragma once
// Whether a call comes from the program's own content (local) or from a web
// page (remote). The service's site is always remote.

#include <string>
#include <string_view>
#include <vector>

#include "url/url.h"

namespace vq::bridge {

class OriginPolicy {
 public:
  // `base_url`: the front-end location when it is a URL, else
  // quarn://localhost. `custom_schemes`: schemes the application registered
  // besides the built-in `quarn` and `ipc` (none in this program).
  explicit OriginPolicy(url::Url base_url, std::vector<std::string> custom_schemes = {});

  // The base URL for a configured front-end location: that location when it
  // parses as a URL, else quarn://localhost.
  static url::Url base_url_for(std::string_view frontend_location);

  // Local: scheme `quarn` with host `localhost`; or the base URL's scheme,
  // host and port; or a registered custom scheme.
  bool is_local(const url::Url& origin) const;

 private:
  url::Url base_url_;
  std::vector<std::string> custom_schemes_;
};

}  // namespace vq::bridge
