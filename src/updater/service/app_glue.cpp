#include "updater/service/app_glue.h"

#include "bridge/host/bridge_runtime.h"
#include "bridge/process/starting_executable.h"

namespace vq::updater::service {
namespace {

using WeakApp = std::weak_ptr<runtime::AppInner>;

base::Status loop_ended() {
  return base::make_error("the event loop has ended");
}

}  // namespace

void capture_starting_executable() {
  (void)bridge::process::starting_executable();
}

AppFacts app_facts(const runtime::AppHandle& app, const base::PlatformFacts& platform) {
  WeakApp weak = app.inner_ptr();
  AppFacts facts;
  facts.app_name = app.context().package.name;
  facts.current_version = app.context().package.version;
  facts.platform = platform;
  facts.args = app.args();
  // The same path a relaunch starts: an update replaces what a restart runs.
  facts.starting_executable = bridge::process::starting_executable();
  facts.dispatcher = [weak](std::function<void()> task) -> base::Status {
    auto inner = weak.lock();
    if (!inner) return loop_ended();
    runtime::AppHandle handle(std::move(inner));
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
    if (auto runtime = bridge::host::bridge_runtime(runtime::AppHandle(std::move(inner)))) {
      runtime->resources().clear();
    }
  };
  return facts;
}

}  // namespace vq::updater::service
