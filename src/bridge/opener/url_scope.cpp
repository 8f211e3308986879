/*
 * Decides on a URL by its text alone. In check_url_allowed a deny match wins over any allow match,
 * and a URL that neither list matches is refused with the same message as a denied one.
 */
#include "bridge/opener/url_scope.h"

namespace vq::bridge::opener {
namespace {

bool matches(const ScopeEntry& entry, std::string_view url,
             const std::optional<std::string>& with) {
  const auto* u = std::get_if<UrlScopeEntry>(&entry);
  return u != nullptr && u->app.admits(with) && u->url.matches(url);
}

}  // namespace

std::string forbidden_url_text(std::string_view url, const std::optional<std::string>& with) {
  std::string text = "Not allowed to open url " + std::string(url);
  if (with) text += " with " + *with;
  return text;
}

base::Status check_url_allowed(const OpenerScope& scope, std::string_view url,
                               const std::optional<std::string>& with) {
  for (const auto& entry : scope.deny) {
    // The app rule counts for deny entries too: one with the default rule refuses only calls
    // without `with`.
    if (matches(entry, url, with)) return base::make_error(forbidden_url_text(url, with));
  }
  for (const auto& entry : scope.allow) {
    if (matches(entry, url, with)) return {};
  }
  return base::make_error(forbidden_url_text(url, with));
}

}  // namespace vq::bridge::opener
