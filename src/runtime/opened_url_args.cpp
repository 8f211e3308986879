/*
 * Finds the URLs among the program's arguments that it is configured to handle:
 * configured_url_schemes() reads the accepted schemes, and opened_urls_in_arguments() filters the
 * arguments by them.
 */
#include "runtime/opened_url_args.h"

#include <algorithm>

#include "base/ascii.h"

namespace vq::runtime {

std::vector<std::string> configured_url_schemes(const Config& config) {
  std::vector<std::string> schemes;
  const nlohmann::json& plugins = config.plugins;
  if (!plugins.is_object()) return schemes;
  auto entry = plugins.find("deep-link");
  if (entry == plugins.end() || !entry->is_object()) return schemes;
  auto desktop = entry->find("desktop");
  if (desktop == entry->end() || !desktop->is_object()) return schemes;
  auto list = desktop->find("schemes");
  if (list == desktop->end() || !list->is_array()) return schemes;
  // Entries that are empty or not strings are skipped one by one, so valid ones beside them still
  // count.
  for (const auto& item : *list) {
    if (!item.is_string()) continue;
    // The URL parser lower-cases schemes; compare like with like.
    std::string scheme = base::to_ascii_lower(item.get_ref<const std::string&>());
    if (!scheme.empty()) schemes.push_back(std::move(scheme));
  }
  return schemes;
}

std::vector<url::Url> opened_urls_in_arguments(const std::vector<std::string>& argv,
                                               const std::vector<std::string>& schemes) {
  std::vector<url::Url> urls;
  if (schemes.empty()) return urls;
  for (size_t i = 1; i < argv.size(); ++i) {
    auto url = url::Url::parse(argv[i]);
    if (!url) continue;
    // The match is exact, so `schemes` must already be lower case, as configured_url_schemes()
    // returns them.
    if (std::find(schemes.begin(), schemes.end(), url->scheme) == schemes.end()) continue;
    urls.push_back(std::move(url).value());
  }
  return urls;
}

}  // namespace vq::runtime
