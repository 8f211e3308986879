#pragma once
// URL Pattern constructor strings ("https://*.example.com:8080/foo/*?q=*#top"):
// splitting one into the component patterns it names.

#include <string_view>

#include "base/result.h"
#include "url/pattern/pattern.h"

namespace vq::url::pattern::detail {

// https://urlpattern.spec.whatwg.org/#parse-a-constructor-string
// Components the string does not reach stay missing; base_url is not set.
base::Result<UrlPatternInit> parse_constructor_string(std::string_view input);

}  // namespace vq::url::pattern::detail
