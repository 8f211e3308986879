#include "window_shell/page_recovery.h"

#include <algorithm>

namespace vq::window_shell {

using namespace recovery;

std::chrono::milliseconds Backoff::delay(unsigned attempt) const {
  auto pause = first;
  for (unsigned i = 0; i < attempt && pause < bound; ++i) pause *= 2;
  return std::min(pause, bound);
}

ReloadOffer unresponsive_offer() {
  return {"The page is not responding. You can wait for it, or reload it.", "Reload"};
}

PageRecovery::PageRecovery(std::string initial_url, RecoverySchedule schedule)
    : schedule_(schedule), target_(std::move(initial_url)) {}

RecoverySteps PageRecovery::show(BuiltinPage page) {
  shown_ = page;
  return {ShowPage{std::move(page)}};
}

RecoverySteps PageRecovery::page_committed(const std::string& url, Clock::time_point now) {
  if (url == kBuiltinPageUrl) return {};
  RecoverySteps steps;
  retrying_ = false;
  if (shown_) {
    // The Reload link of the "page stopped" page is a reload after an end
    // like the program's own.
    if (shown_->kind == BuiltinPage::Kind::kPageStopped) reloaded_after_end_ = now;
    shown_.reset();
    steps.push_back(StopTimer{RecoveryTimer::kRetry});
  }
  unreachable_attempts_ = 0;
  target_ = url;
  return steps;
}

std::optional<RecoverySteps> PageRecovery::load_failed(const std::string& url,
                                                       const LoadFailure& failure) {
  if (failure.error == LoadError::kCertificate) {
    // Never past the certificate, and no retry by itself: trying again
    // changes nothing until someone fixes the server or the network.
    target_ = url;
    retrying_ = false;
    unreachable_attempts_ = 0;
    auto steps = show(BuiltinPage{BuiltinPage::Kind::kCertificate, url, failure,
                                  WebProcessEnd::kCrashed, std::nullopt});
    steps.push_back(StopTimer{RecoveryTimer::kRetry});
    return steps;
  }
  if (!is_network_failure(failure.error)) return std::nullopt;
  target_ = url;
  retrying_ = false;
  const auto pause = schedule_.unreachable.delay(unreachable_attempts_++);
  auto steps = show(
      BuiltinPage{BuiltinPage::Kind::kUnreachable, url, failure, WebProcessEnd::kCrashed, pause});
  steps.push_back(StartTimer{RecoveryTimer::kRetry, pause});
  return steps;
}

RecoverySteps PageRecovery::web_process_ended(WebProcessEnd end, Clock::time_point now,
                                              const std::string& shown_url) {
  RecoverySteps steps{StopTimer{RecoveryTimer::kUnresponsive}};
  unresponsive_ = false;
  if (offering_) {
    offering_ = false;
    steps.push_back(WithdrawOffer{});
  }
  retrying_ = false;
  if (shown_) {
    // The process behind a page of our own: show it again, and keep its
    // promise to try again.
    steps.push_back(ShowPage{*shown_});
    if (shown_->retry_in) steps.push_back(StartTimer{RecoveryTimer::kRetry, *shown_->retry_in});
    return steps;
  }
  if (!shown_url.empty() && shown_url != kBuiltinPageUrl) target_ = shown_url;
  if (end == WebProcessEnd::kRequested) {
    steps.push_back(Load{target_});
    return steps;
  }
  if (reloaded_after_end_ && now - *reloaded_after_end_ < schedule_.crash_window) {
    const auto pause = schedule_.stopped.delay(stopped_pauses_++);
    auto shown =
        show(BuiltinPage{BuiltinPage::Kind::kPageStopped, target_, LoadFailure{}, end, pause});
    steps.insert(steps.end(), shown.begin(), shown.end());
    steps.push_back(StartTimer{RecoveryTimer::kRetry, pause});
    return steps;
  }
  // The first end in a while: the page comes back at once.
  stopped_pauses_ = 0;
  reloaded_after_end_ = now;
  steps.push_back(Load{target_});
  return steps;
}

RecoverySteps PageRecovery::timer_fired(RecoveryTimer timer, Clock::time_point now) {
  if (timer == RecoveryTimer::kUnresponsive) {
    if (!unresponsive_ || offering_) return {};
    offering_ = true;
    return {OfferReload{unresponsive_offer()}};
  }
  // Only a page that promised to try again does (a stale timer does not).
  if (!shown_ || !shown_->retry_in) return {};
  if (shown_->kind == BuiltinPage::Kind::kPageStopped) {
    // From here the reload counts: should the page end again before it
    // commits, or within the minute after, the next pause is longer.
    shown_.reset();
    reloaded_after_end_ = now;
    return {Load{target_}};
  }
  retrying_ = true;
  return {Load{target_}};
}

RecoverySteps PageRecovery::network_changed(bool available) {
  if (!available || !shown_ || shown_->kind != BuiltinPage::Kind::kUnreachable || retrying_) {
    return {};
  }
  retrying_ = true;
  return {StopTimer{RecoveryTimer::kRetry}, Load{target_}};
}

RecoverySteps PageRecovery::responsiveness_changed(bool responsive) {
  if (!responsive) {
    if (unresponsive_) return {};
    unresponsive_ = true;
    return {StartTimer{RecoveryTimer::kUnresponsive, schedule_.unresponsive_grace}};
  }
  unresponsive_ = false;
  RecoverySteps steps{StopTimer{RecoveryTimer::kUnresponsive}};
  if (offering_) {
    offering_ = false;
    steps.push_back(WithdrawOffer{});
  }
  return steps;
}

RecoverySteps PageRecovery::reload_requested() {
  RecoverySteps steps;
  if (offering_) {
    offering_ = false;
    steps.push_back(WithdrawOffer{});
  }
  // A page that still does not respond cannot be told to go: its process
  // is ended, and the end brings the reload.
  if (unresponsive_) {
    steps.push_back(EndWebProcess{});
  } else {
    steps.push_back(Load{target_});
  }
  return steps;
}

}  // namespace vq::window_shell
