#include "updater/service/app_glue.h"

#include <future>

#include "bridge/host/bridge_runtime.h"

namespace vq::updater {
namespace {

using WeakApp = std::weak_ptr<ws::AppInner>;

base::Status loop_ended() {
  return base::make_error("the event loop has ended");
}

// Settles the caller's wait exactly once: with the task's result, or with an
// error when the queued task is dropped without running.
class PendingCall {
 public:
  explicit PendingCall(std::function<base::Status()> task) : task_(std::move(task)) {}
  ~PendingCall() {
    if (!settled_) promise_.set_value(loop_ended());
  }
  std::future<base::Status> future() { return promise_.get_future(); }
  void run() {
    settled_ = true;
    promise_.set_value(task_());
  }

 private:
  std::function<base::Status()> task_;
  std::promise<base::Status> promise_;
  bool settled_ = false;
};

}  // namespace

AppFacts app_facts(const ws::AppHandle& app, const PlatformFacts& platform) {
  WeakApp weak = app.inner_ptr();
  AppFacts facts;
  facts.app_name = app.context().package.name;
  facts.current_version = app.context().package.version;
  facts.platform = platform;
  facts.args = app.args();
  facts.dispatcher = [weak](std::function<void()> task) -> base::Status {
    auto inner = weak.lock();
    if (!inner) return loop_ended();
    return ws::AppHandle(std::move(inner)).run_on_main_thread(std::move(task));
  };
  // The shell's clean-up before exit: every resource table emptied.
  facts.before_exit = [weak] {
    auto inner = weak.lock();
    if (!inner) return;
    if (auto runtime = bridge::bridge_runtime(ws::AppHandle(std::move(inner)))) {
      runtime->resources().clear();
    }
  };
  return facts;
}

MainThreadCall blocking_main_thread_call(const ws::AppHandle& app) {
  WeakApp weak = app.inner_ptr();
  return [weak](const std::function<base::Status()>& task) -> base::Status {
    auto inner = weak.lock();
    if (!inner) return loop_ended();
    ws::AppHandle handle(std::move(inner));
    if (handle.is_main_thread()) return task();
    auto call = std::make_shared<PendingCall>(task);
    std::future<base::Status> result = call->future();
    if (auto queued = handle.run_on_main_thread([call] { call->run(); }); !queued) return queued;
    // Not kept alive while waiting: the loop may end meanwhile, which drops
    // the task and settles the wait.
    handle = ws::AppHandle();
    return result.get();
  };
}

}  // namespace vq::updater
