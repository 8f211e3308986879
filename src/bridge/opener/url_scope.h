#pragma once
// Whether the page may open a URL: deny entries first, then the first allow
// entry that matches. URL patterns are compared with the URL text exactly as
// the page passed it, without parsing or normalisation.

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "bridge/opener/scope_entry.h"

namespace vq::bridge::opener {

// "Not allowed to open url {url}", plus " with {with}" when `with` is given.
std::string forbidden_url_text(std::string_view url, const std::optional<std::string>& with);

// Refused when a URL entry of the deny list matches and admits `with`;
// allowed when a URL entry of the allow list does. Path entries are ignored.
base::Status check_url_allowed(const OpenerScope& scope, std::string_view url,
                               const std::optional<std::string>& with);

}  // namespace vq::bridge::opener
