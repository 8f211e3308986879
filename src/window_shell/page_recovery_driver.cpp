/*
 * Passes each window event to the rules and carries out the steps they answer with, in list order,
 * on the window and two timer slots. A timer that runs out comes back through fire and takes the
 * same path, so decisions stay in the rules and effects in apply.
 */
#include "window_shell/page_recovery_driver.h"

#include "base/log.h"

namespace vq::window_shell {

namespace {

// Merges the lambdas in apply into one visitor. With no catch-all among them, a new step type
// without its own lambda fails to compile.
template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

PageRecovery::Clock::time_point now() {
  return PageRecovery::Clock::now();
}

}  // namespace

PageRecoveryDriver::PageRecoveryDriver(Backend& backend, NativeWindow& window,
                                       std::string initial_url, RecoverySchedule schedule)
    : backend_(backend), window_(window), rules_(std::move(initial_url), schedule) {}

// Returns the owning pointer by reference so that callers can replace, reset or empty the slot
// itself.
std::unique_ptr<Timer>& PageRecoveryDriver::slot(RecoveryTimer timer) {
  return timer == RecoveryTimer::kRetry ? retry_timer_ : unresponsive_timer_;
}

void PageRecoveryDriver::page_committed(const std::string& url) {
  apply(rules_.page_committed(url, now()));
}

bool PageRecoveryDriver::load_failed(const std::string& url, const LoadFailure& failure) {
  auto steps = rules_.load_failed(url, failure);
  // No value means the rules leave this failure to the engine, so nothing is logged or changed.
  if (!steps) return false;
  VQ_LOG_INFO("window_shell", "loading {} failed: {}", url, failure.engine_message);
  apply(*steps);
  return true;
}

void PageRecoveryDriver::web_process_ended(WebProcessEnd end) {
  VQ_LOG_INFO("window_shell", "the page's process ended ({})",
              end == WebProcessEnd::kCrashed       ? "crashed"
              : end == WebProcessEnd::kOutOfMemory ? "out of memory"
                                                   : "requested");
  // The address is read at the moment of the end, since the rules may make it the reload target.
  // With the default schedule, a crash 20 seconds after such a reload shows the "page stopped"
  // page and retries in 5 seconds.
  apply(rules_.web_process_ended(end, now(), window_.url()));
}

void PageRecoveryDriver::network_changed(bool available) {
  apply(rules_.network_changed(available));
}

void PageRecoveryDriver::responsiveness_changed(bool responsive) {
  apply(rules_.responsiveness_changed(responsive));
}

void PageRecoveryDriver::reload_offer_taken() {
  apply(rules_.reload_requested());
}

void PageRecoveryDriver::fire(RecoveryTimer timer) {
  // The timer is inside its own call: it is let go only afterwards.
  std::unique_ptr<Timer> done = std::move(slot(timer));
  // The slot is already empty here, so steps can fill or reset it without destroying the timer
  // whose callback is still running.
  apply(rules_.timer_fired(timer, now()));
}

void PageRecoveryDriver::apply(const RecoverySteps& steps) {
  for (const auto& step : steps) {
    std::visit(Overloaded{
                   [&](const recovery::Load& s) { window_.load_url(s.url); },
                   [&](const recovery::ShowPage& s) {
                     window_.show_builtin_page(builtin_page_html(s.page));
                   },
                   [&](const recovery::StartTimer& s) {
                     // Copied because the callback outlives the step list it came from.
                     const RecoveryTimer timer = s.timer;
                     // Assigning drops the previous timer of this kind, so each slot holds at most
                     // one.
                     slot(timer) = backend_.start_timer(s.delay, [this, timer] { fire(timer); });
                   },
                   [&](const recovery::StopTimer& s) { slot(s.timer).reset(); },
                   [&](const recovery::OfferReload& s) { window_.offer_reload(s.offer); },
                   [&](const recovery::WithdrawOffer&) { window_.offer_reload(std::nullopt); },
                   [&](const recovery::EndWebProcess&) { window_.end_web_process(); },
               },
               step);
  }
}

}  // namespace vq::window_shell
