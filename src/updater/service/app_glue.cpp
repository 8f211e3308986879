#include "updater/service/app_glue.h"

#include "bridge/host/bridge_runtime.h"
#include "bridge/process/starting_executable.h"

namespace vq::updater {
namespace {

using WeakApp = std::weak_ptr<ws::AppInner>;

base::Status loop_ended() {
  return base::make_error("the event loop has ended");
}

}  // namespace

void capture_starting_executable() {
  (void)bridge::starting_executable();
}

AppFacts app_facts(const ws::AppHandle& app, const PlatformFacts& platform) {
  WeakApp weak = app.inner_ptr();
  AppFacts facts;
  facts.app_name = app.context().package.name;
  facts.current_version = app.context().package.version;
  facts.platform = platform;
  facts.args = app.args();
  // The same path a relaunch starts: an update replaces what a restart runs.
  facts.starting_executable = bridge::starting_executable();
  facts.dispatcher = [weak](std::function<void()> task) -> base::Status {
    auto inner = weak.lock();
    if (!inner) return loop_ended();
    ws::AppHandle handle(std::move(inner));
    // On the main thread already: queueing behind ourselves and waiting
    // would never end.
    if (handle.is_main_thread()) {
      task();
      return {};
    }
    return handle.run_on_main_thread(std::move(task));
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

}  // namespace vq::updater
