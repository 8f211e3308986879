/*
 * Writes a URL list as the event's JSON and reads such JSON back.
 */
#include "deep_link/payload.h"

namespace vq::deep_link {

nlohmann::json url_list_payload(const std::vector<url::Url>& urls) {
  // An empty delivery must stay an array, since the reader below rejects null.
  nlohmann::json list = nlohmann::json::array();
  for (const auto& url : urls) list.push_back(url.href());
  return list;
}

std::optional<std::vector<url::Url>> parse_url_list_payload(const nlohmann::json& payload) {
  if (!payload.is_array()) return std::nullopt;
  std::vector<url::Url> urls;
  urls.reserve(payload.size());
  for (const auto& item : payload) {
    // One unusable item rejects the whole payload, so callers do not get a partial list.
    if (!item.is_string()) return std::nullopt;
    auto url = url::Url::parse(item.get_ref<const std::string&>());
    if (!url) return std::nullopt;
    urls.push_back(std::move(url).value());
  }
  return urls;
}

}  // namespace vq::deep_link
