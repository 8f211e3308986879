#pragma once
// URL Pattern's per-component canonicalizers: fixed text of a pattern, and
// the components of a URLPatternInit given as input, are put in the form the
// URL parser would give them. Each fails where the URL parser fails.

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vq::url::pattern::detail {

base::Result<std::string> canonicalize_protocol(std::string_view value);
base::Result<std::string> canonicalize_username(std::string_view value);
base::Result<std::string> canonicalize_password(std::string_view value);
base::Result<std::string> canonicalize_hostname(std::string_view value);
base::Result<std::string> canonicalize_ipv6_hostname(std::string_view value);
base::Result<std::string> canonicalize_port(
    std::string_view value, std::optional<std::string_view> protocol = std::nullopt);
base::Result<std::string> canonicalize_pathname(std::string_view value);
base::Result<std::string> canonicalize_opaque_pathname(std::string_view value);
base::Result<std::string> canonicalize_search(std::string_view value);
base::Result<std::string> canonicalize_hash(std::string_view value);

}  // namespace vq::url::pattern::detail
