#pragma once
// Which deep links are OAuth callbacks and where they are relayed: a link
// beginning `velquin://auth/callback` becomes a navigation of the main window
// to the service's own callback page with the same query. The same target is
// never relayed twice in a row.

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "url/url.h"

namespace vq::app::relay {

inline constexpr std::string_view kOAuthDeepLinkPrefix = "velquin://auth/callback";
// Target of the program's own log records.
inline constexpr const char kAppLogTarget[] = "app_lib";

// The relay target of `url`: `callback_page`, then "?" and the URL's query
// (as serialized, still percent-encoded) when it has a non-empty one.
// Nothing when the serialized URL does not begin with the prefix (compared
// exactly, case included). The fragment and any path after the prefix are
// dropped.
std::optional<std::string> oauth_relay_target(const url::Url& url, std::string_view callback_page);

// The most recently accepted relay target; one value, guarded by a mutex.
class RelayedTargetRecord {
 public:
  // False when `target` equals the recorded one; otherwise records it.
  bool accept(const std::string& target);

 private:
  std::mutex mutex_;
  std::optional<std::string> last_;
};

// The program's record (process-wide; never cleared).
RelayedTargetRecord& last_relayed_target();

// The target to navigate to for `url`, after recording it; nothing when
// `url` is not an OAuth callback, or when it repeats the last target (an info
// record says so).
std::optional<std::string> accept_oauth_deep_link(const url::Url& url,
                                                  std::string_view callback_page,
                                                  RelayedTargetRecord& record);

}  // namespace vq::app::relay
