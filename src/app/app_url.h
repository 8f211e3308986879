#pragma once
// The web application's address: VQ_APP_URL when set to valid UTF-8 (even
// empty), otherwise the service web origin; parsed as an absolute URL.

#include <optional>
#include <string_view>

#include "base/result.h"
#include "base/utf8.h"
#include "url/url.h"

namespace vq::app {

inline constexpr const char kAppUrlVariable[] = "VQ_APP_URL";

using base::is_valid_utf8;

// `env_value`: the variable's bytes, or nullopt when unset. Errors name the
// variable and carry the URL parser's message.
base::Result<url::Url> resolve_app_url(std::optional<std::string_view> env_value,
                                       std::string_view service_web_origin);

// The same, reading the process environment.
base::Result<url::Url> app_url_from_environment(std::string_view service_web_origin);

}  // namespace vq::app
