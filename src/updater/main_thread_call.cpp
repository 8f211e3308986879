#include "updater/main_thread_call.h"

#include <future>
#include <memory>
#include <utility>

namespace vq::updater {
namespace {

vq::base::Status loop_ended() {
  return vq::base::make_error("the event loop has ended");
}

// Settles the caller's wait exactly once: with the task's result, or with an
// error when the queued task is dropped without running.
class PendingCall {
 public:
  explicit PendingCall(std::function<vq::base::Status()> task) : task_(std::move(task)) {}
  ~PendingCall() {
    if (!settled_) promise_.set_value(loop_ended());
  }
  PendingCall(const PendingCall&) = delete;
  PendingCall& operator=(const PendingCall&) = delete;

  std::future<vq::base::Status> future() { return promise_.get_future(); }
  void run() {
    settled_ = true;
    promise_.set_value(task_());
  }

 private:
  std::function<vq::base::Status()> task_;
  std::promise<vq::base::Status> promise_;
  bool settled_ = false;
};

}  // namespace

MainThreadCall main_thread_call(MainThreadDispatcher dispatcher) {
  return [dispatcher = std::move(dispatcher)](
             const std::function<vq::base::Status()>& task) -> vq::base::Status {
    if (!dispatcher) return loop_ended();
    auto call = std::make_shared<PendingCall>(task);
    std::future<vq::base::Status> result = call->future();
    // Only the queued task holds the call: dropping it unrun settles the wait.
    if (auto queued = dispatcher([call = std::move(call)] { call->run(); }); !queued) {
      return queued;
    }
    return result.get();
  };
}

}  // namespace vq::updater
