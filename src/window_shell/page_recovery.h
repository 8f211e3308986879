#pragma once
// The rules by which a window brings its page back: when the process behind
// the page ends, when the page cannot be reached, when its certificate is
// refused and when it stops responding. Pure: it is fed the window's events
// and the time they happened, and answers with the steps to take; the
// shell carries them out (page_recovery_driver.h).
//
// - The page's process ends: the page that was shown is reloaded at once.
//   Should it end again within a minute of such a reload, the built-in
//   "page stopped" page is shown instead, and the page is reloaded by itself
//   after a pause that grows with every further end (up to a bound). A page
//   that lives longer than the minute starts the count afresh.
// - A top-frame load fails for a network reason: the built-in "cannot
//   reach" page is shown, and the failed address is loaded again after a
//   pause that grows (up to a bound), or at once when the network comes
//   back. The count starts afresh once a page arrives.
// - A top-frame load fails on the certificate: the built-in certificate page
//   is shown, with no way to go on to the page; it is tried again only on
//   request. Other load failures are left to the engine.
// - The page's process stops responding: after a grace period the window
//   offers to reload it; the offer goes away if the page comes back by
//   itself, and nothing is ended unless the user asks for the reload.

#include <chrono>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "window_shell/builtin_page.h"
#include "window_shell/page_failure.h"

namespace vq::window_shell {

// A pause that doubles from `first` with every attempt, up to `bound`.
struct Backoff {
  std::chrono::milliseconds first;
  std::chrono::milliseconds bound;
  // The pause before attempt `attempt` (0 for the first).
  std::chrono::milliseconds delay(unsigned attempt) const;
};

struct RecoverySchedule {
  Backoff unreachable{std::chrono::seconds(1), std::chrono::seconds(30)};
  Backoff stopped{std::chrono::seconds(5), std::chrono::minutes(5)};
  // A page whose process ends again this soon after a reload is not reloaded
  // at once.
  std::chrono::milliseconds crash_window = std::chrono::minutes(1);
  // How long the engine's report of an unresponsive page must stand before
  // the reload is offered.
  std::chrono::milliseconds unresponsive_grace = std::chrono::seconds(5);
};

enum class RecoveryTimer { kRetry, kUnresponsive };

// The notice offered over a page that does not respond.
struct ReloadOffer {
  std::string text;
  std::string action;
};

namespace recovery {
struct Load {
  std::string url;
  friend bool operator==(const Load&, const Load&) = default;
};
struct ShowPage {
  BuiltinPage page;
  friend bool operator==(const ShowPage&, const ShowPage&) = default;
};
struct StartTimer {  // replaces a pending timer of the same kind
  RecoveryTimer timer;
  std::chrono::milliseconds delay;
  friend bool operator==(const StartTimer&, const StartTimer&) = default;
};
struct StopTimer {
  RecoveryTimer timer;
  friend bool operator==(const StopTimer&, const StopTimer&) = default;
};
struct OfferReload {
  ReloadOffer offer;
  friend bool operator==(const OfferReload& a, const OfferReload& b) {
    return a.offer.text == b.offer.text && a.offer.action == b.offer.action;
  }
};
struct WithdrawOffer {
  friend bool operator==(const WithdrawOffer&, const WithdrawOffer&) = default;
};
struct EndWebProcess {
  friend bool operator==(const EndWebProcess&, const EndWebProcess&) = default;
};
}  // namespace recovery

using RecoveryStep =
    std::variant<recovery::Load, recovery::ShowPage, recovery::StartTimer, recovery::StopTimer,
                 recovery::OfferReload, recovery::WithdrawOffer, recovery::EndWebProcess>;
using RecoverySteps = std::vector<RecoveryStep>;

// The text of the offer over a page that does not respond.
ReloadOffer unresponsive_offer();

class PageRecovery {
 public:
  using Clock = std::chrono::steady_clock;

  // `initial_url`: the page the window loads first.
  explicit PageRecovery(std::string initial_url, RecoverySchedule schedule = {});

  // A top-frame document was committed. Documents at kBuiltinPageUrl (the
  // built-in pages, and an empty page) are never gone back to.
  RecoverySteps page_committed(const std::string& url, Clock::time_point now);
  // A top-frame load of `url` failed. None: not the program's to handle.
  std::optional<RecoverySteps> load_failed(const std::string& url, const LoadFailure& failure);
  // `shown_url`: the address the window showed when the process ended
  // (empty when unknown); a reload goes there.
  RecoverySteps web_process_ended(WebProcessEnd end, Clock::time_point now,
                                  const std::string& shown_url = {});
  RecoverySteps timer_fired(RecoveryTimer timer, Clock::time_point now);
  RecoverySteps network_changed(bool available);
  RecoverySteps responsiveness_changed(bool responsive);
  // The user took the offer to reload a page that does not respond.
  RecoverySteps reload_requested();

  // What the window shows now: none while it shows a page of its own.
  const std::optional<BuiltinPage>& builtin_page() const { return shown_; }
  // The page a reload goes to.
  const std::string& target() const { return target_; }

 private:
  RecoverySteps show(BuiltinPage page);

  RecoverySchedule schedule_;
  std::string target_;
  std::optional<BuiltinPage> shown_;
  unsigned unreachable_attempts_ = 0;  // failed loads in a row
  unsigned stopped_pauses_ = 0;        // "page stopped" pages in a row
  std::optional<Clock::time_point> reloaded_after_end_;
  bool retrying_ = false;  // a retry from a built-in page is under way
  bool unresponsive_ = false;
  bool offering_ = false;
};

}  // namespace vq::window_shell
