#pragma once
// Timers and the network monitor of the GLib main loop, for the backend.

#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <memory>

#include "window_shell/backend.h"

namespace vq::window_shell::gtk {

// A timeout source on the default main context.
std::unique_ptr<Timer> start_timer(std::chrono::milliseconds delay, std::function<void()> fire);

// The system's network monitor, reported through `changed` while alive.
class NetworkWatch {
 public:
  explicit NetworkWatch(std::function<void(bool available)> changed);
  ~NetworkWatch();
  NetworkWatch(const NetworkWatch&) = delete;
  NetworkWatch& operator=(const NetworkWatch&) = delete;

 private:
  static void on_changed(GNetworkMonitor*, gboolean available, gpointer self);

  GNetworkMonitor* monitor_;  // the default one: GIO owns it
  std::function<void(bool)> changed_;
  gulong handler_ = 0;
};

}  // namespace vq::window_shell::gtk
