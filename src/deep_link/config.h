#pragma once
// The deep-link service's settings: the `deep-link` entry of the
// configuration's `plugins`, for example {"desktop": {"schemes": ["velquin"]}}.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace vq::deep_link {

struct DeepLinkConfig {
  // URL schemes the program handles on desktop systems.
  std::vector<std::string> desktop_schemes;
  // Associated domains of mobile builds, kept as given; nothing here uses
  // them.
  nlohmann::json mobile;
};

// JSON null (no entry) gives no settings. Errors carry the JSON reader's
// text, prefixed with the key path ("desktop.schemes: invalid type: ...").
base::Result<std::optional<DeepLinkConfig>> parse_deep_link_config(const nlohmann::json& settings);

}  // namespace vq::deep_link
