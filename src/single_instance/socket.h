#pragma once
// The instance socket: a second launch notifies the running instance through
// it; the running instance listens on it. Only the user who runs the
// instance may talk to it: the socket file is private to that user, and both
// sides check the peer's user id.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "single_instance/message.h"

namespace vq::single_instance {

enum class NotifyOutcome {
  kDelivered,   // a running instance of this user received the message
  kNoListener,  // no socket file, or nobody listening on it
  kFailed,      // anything else, including a socket of another user
};

struct NotifyResult {
  NotifyOutcome outcome;
  std::string error;  // the system's text when not delivered
};

NotifyResult notify_running_instance(const std::string& path, std::string_view message);

// A bound, listening socket; closing it does not remove the file.
class InstanceListener {
 public:
  // Binds `path` (which must not exist) with mode 0600 and listens.
  static base::Result<std::unique_ptr<InstanceListener>> bind(const std::string& path);
  ~InstanceListener();
  InstanceListener(const InstanceListener&) = delete;
  InstanceListener& operator=(const InstanceListener&) = delete;

  // Serves connections one after another until stop(): reads each to its end
  // (at most `read_timeout` per connection and 1 MiB), then calls
  // `on_message`. Dropped connections go to `on_error` with the reason.
  void serve(const std::function<void(InstanceMessage)>& on_message,
             const std::function<void(const std::string&)>& on_error,
             std::chrono::milliseconds read_timeout = std::chrono::seconds(3));

  // Makes serve() return; safe from any thread.
  void stop();

 private:
  explicit InstanceListener(int fd, int wake_read, int wake_write);
  int fd_;
  int wake_read_;
  int wake_write_;
  std::atomic<bool> stopping_{false};
};

}  // namespace vq::single_instance
