/*
 * Tells the program's own pages from remote ones by scheme, host and port. An origin that passes
 * none of the tests in is_local counts as remote.
 */
#include "bridge/origin.h"

#include <algorithm>

namespace vq::bridge {

namespace {

// Fills in the scheme's usual port, so an https URL without a port equals one that spells out 443.
std::optional<uint16_t> effective_port(const url::Url& url) {
  return url.port ? url.port : url::default_port_for_scheme(url.scheme);
}

}  // namespace

OriginPolicy::OriginPolicy(url::Url base_url, std::vector<std::string> custom_schemes)
    : base_url_(std::move(base_url)), custom_schemes_(std::move(custom_schemes)) {}

url::Url OriginPolicy::base_url_for(std::string_view frontend_location) {
  if (auto url = url::Url::parse(frontend_location)) return std::move(url).value();
  return std::move(url::Url::parse("quarn://localhost")).value();
}

bool OriginPolicy::is_local(const url::Url& origin) const {
  if (origin.scheme == "quarn" && origin.host == "localhost") return true;
  if (origin.scheme == base_url_.scheme && origin.host == base_url_.host &&
      effective_port(origin) == effective_port(base_url_)) {
    return true;
  }
  // For a registered scheme, host and port play no part.
  return std::find(custom_schemes_.begin(), custom_schemes_.end(), origin.scheme) !=
         custom_schemes_.end();
}

}  // namespace vq::bridge
