#pragma once
// The payload of the `deep-link://new-url` event: a JSON array holding the
// serialized form of each URL of one delivery, in order.

#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "url/url.h"

namespace vq::deep_link {

inline constexpr const char kNewUrlEvent[] = "deep-link://new-url";

nlohmann::json url_list_payload(const std::vector<url::Url>& urls);

// The URLs of a payload; nothing when it is not an array of strings that all
// parse as absolute URLs (the event was not a delivery).
std::optional<std::vector<url::Url>> parse_url_list_payload(const nlohmann::json& payload);

}  // namespace vq::deep_link
