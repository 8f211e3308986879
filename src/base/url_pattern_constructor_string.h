#pragma once
// URL Pattern constructor strings ("https://*.example.com:8080/foo/*?q=*#top"):
// splitting one into the component patterns it names.

#include <string_view>

#include "base/result.h"
#include "base/url_pattern.h"

namespace vq::base::url_pattern_detail {

// Components the string does not reach stay missing; base_url is not set.
Result<UrlPatternInit> parse_constructor_string(std::string_view input);

}  // namespace vq::base::url_pattern_detail
