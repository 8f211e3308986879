/*
 * Chooses the text to parse, from either the environment or the service origin, and parses it
 * once. Reading the environment is kept apart from the choice, so the choice depends on its
 * arguments alone.
 */
#include "app/app_url.h"

#include <fmt/format.h>

#include <cstdlib>

namespace vq::app {

base::Result<url::Url> resolve_app_url(std::optional<std::string_view> env_value,
                                       std::string_view service_web_origin) {
  // Unset and malformed values fall back silently, but a well-formed value that does not parse is
  // an error, with no second attempt on the origin.
  const bool use_env = env_value && is_valid_utf8(*env_value);
  const std::string_view text = use_env ? *env_value : service_web_origin;
  auto url = url::Url::parse(text);
  if (!url) {
    if (use_env) {
      return base::make_error(fmt::format("{} is not an absolute URL ({:?}): {}", kAppUrlVariable,
                                          std::string(text), url.message()));
    }
    return base::make_error(fmt::format("the service web origin {:?} is not a URL: {}",
                                        std::string(text), url.message()));
  }
  return url;
}

base::Result<url::Url> app_url_from_environment(std::string_view service_web_origin) {
  const char* value = std::getenv(kAppUrlVariable);
  // A string_view cannot be built from a null pointer, so an unset variable becomes nullopt first.
  return resolve_app_url(value ? std::optional<std::string_view>(value) : std::nullopt,
                         service_web_origin);
}

}  // namespace vq::app
