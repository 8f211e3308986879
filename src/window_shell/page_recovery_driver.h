#pragma once
// Carries out the recovery rules (page_recovery.h) for one window: feeds
// them the window's events with the time, and turns their steps into loads,
// built-in pages, timers and the reload offer. Main thread only; lives no
// longer than the native window it drives.

#include <memory>
#include <string>

#include "window_shell/backend.h"
#include "window_shell/page_recovery.h"

namespace vq::window_shell {

class PageRecoveryDriver {
 public:
  PageRecoveryDriver(Backend& backend, NativeWindow& window, std::string initial_url,
                     RecoverySchedule schedule = {});
  PageRecoveryDriver(const PageRecoveryDriver&) = delete;
  PageRecoveryDriver& operator=(const PageRecoveryDriver&) = delete;

  void page_committed(const std::string& url);
  // True when the program shows its own page in place of the failed one.
  bool load_failed(const std::string& url, const LoadFailure& failure);
  void web_process_ended(WebProcessEnd end);
  void network_changed(bool available);
  void responsiveness_changed(bool responsive);
  void reload_offer_taken();

  const PageRecovery& rules() const { return rules_; }

 private:
  void apply(const RecoverySteps& steps);
  void fire(RecoveryTimer timer);
  std::unique_ptr<Timer>& slot(RecoveryTimer timer);

  Backend& backend_;
  NativeWindow& window_;
  PageRecovery rules_;
  std::unique_ptr<Timer> retry_timer_;
  std::unique_ptr<Timer> unresponsive_timer_;
};

}  // namespace vq::window_shell
