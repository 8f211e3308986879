/*
 * Provides one-shot timers and network change reports on the GLib main loop. A timer and its
 * timeout source share one state object, so either may go first, and its done flag decides whether
 * the source still has to be removed. The network watch passes its own address to the signal and
 * disconnects in its destructor.
 */
#include "window_shell/gtk/gtk_timer.h"

namespace vq::window_shell::gtk {

namespace {

// Shared by the timer and its source: the call may destroy the timer.
struct TimerState {
  std::function<void()> fire;
  guint source = 0;
  bool done = false;
};

class GTimer final : public Timer {
 public:
  GTimer(std::chrono::milliseconds delay, std::function<void()> fire)
      : state_(std::make_shared<TimerState>()) {
    state_->fire = std::move(fire);
    // A negative delay fires as soon as the loop allows. Cast to guint unclamped, -1 would become
    // 4294967295 ms, about 49 days.
    const auto ms = delay.count() < 0 ? 0 : delay.count();
    state_->source = g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(ms), &GTimer::on_timeout,
        new std::shared_ptr<TimerState>(state_),
        [](gpointer data) { delete static_cast<std::shared_ptr<TimerState>*>(data); });
  }
  ~GTimer() override {
    if (!state_->done) {
      state_->done = true;
      // Only for a timer that has not fired: a fired source is removed by on_timeout's return
      // value, and its id must not be removed a second time.
      g_source_remove(state_->source);
    }
  }

 private:
  static gboolean on_timeout(gpointer data) {
    std::shared_ptr<TimerState> state = *static_cast<std::shared_ptr<TimerState>*>(data);
    if (!state->done) {
      // Set before the call, so a callback that destroys the timer does not make the destructor
      // remove the running source.
      state->done = true;
      auto fire = std::move(state->fire);
      if (fire) fire();
    }
    return G_SOURCE_REMOVE;
  }

  std::shared_ptr<TimerState> state_;
};

}  // namespace

std::unique_ptr<Timer> start_timer(std::chrono::milliseconds delay, std::function<void()> fire) {
  return std::make_unique<GTimer>(delay, std::move(fire));
}

NetworkWatch::NetworkWatch(std::function<void(bool available)> changed)
    : monitor_(g_network_monitor_get_default()), changed_(std::move(changed)) {
  if (monitor_ != nullptr) {
    handler_ = g_signal_connect(monitor_, "network-changed", G_CALLBACK(on_changed), this);
  }
}

NetworkWatch::~NetworkWatch() {
  if (handler_ != 0) g_signal_handler_disconnect(monitor_, handler_);
}

void NetworkWatch::on_changed(GNetworkMonitor*, gboolean available, gpointer self) {
  auto* watch = static_cast<NetworkWatch*>(self);
  if (watch->changed_) watch->changed_(available != FALSE);
}

}  // namespace vq::window_shell::gtk
