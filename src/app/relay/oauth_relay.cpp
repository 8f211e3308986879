/*
 * Maps a deep link to a page address and drops immediate repeats. The mapping keeps no state and
 * runs first, so links that are not callbacks leave the record unchanged.
 */
#include "app/relay/oauth_relay.h"

#include "base/log.h"

namespace vq::app::relay {

std::optional<std::string> oauth_relay_target(const url::Url& url, std::string_view callback_page) {
  if (!url.href().starts_with(kOAuthDeepLinkPrefix)) return std::nullopt;
  // Page P with query a=1 gives P?a=1.
  std::string target(callback_page);
  // An empty query and no query give the same target.
  if (url.query && !url.query->empty()) target += "?" + *url.query;
  return target;
}

bool RelayedTargetRecord::accept(const std::string& target) {
  // Comparing and storing under one lock lets just one of two threads with the same new target
  // through.
  std::lock_guard lock(mutex_);
  // Only the latest target counts: A, A, B, A gives true, false, true, true.
  if (last_ == target) return false;
  last_ = target;
  return true;
}

RelayedTargetRecord& last_relayed_target() {
  static RelayedTargetRecord record;
  return record;
}

std::optional<std::string> accept_oauth_deep_link(const url::Url& url,
                                                  std::string_view callback_page,
                                                  RelayedTargetRecord& record) {
  auto target = oauth_relay_target(url, callback_page);
  if (!target) return std::nullopt;
  if (!record.accept(*target)) {
    VQ_LOG_INFO(kAppLogTarget, "deep link OAuth déjà relayé (même code), navigation ignorée: {}",
                *target);
    return std::nullopt;
  }
  return target;
}

}  // namespace vq::app::relay
