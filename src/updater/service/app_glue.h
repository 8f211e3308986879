#pragma once
// What the updater takes from the running application: facts for its
// builder and a way to run installation steps on the main thread. Each
// function holds the application only weakly: an update stored in a
// resource table must not keep the application alive.

#include <memory>

#include "updater/hooks.h"
#include "updater/install.h"
#include "updater/platform.h"
#include "updater/updater.h"
#include "window_shell/app_handle.h"

namespace vq::updater {

// Name, version and arguments of the running program, the main-thread
// dispatcher and the clean-up-before-exit hook.
AppFacts app_facts(const ws::AppHandle& app, const PlatformFacts& platform);

// Runs a task on the main thread and waits for its result; an error when
// the event loop has ended or ends before the task runs.
MainThreadCall blocking_main_thread_call(const ws::AppHandle& app);

}  // namespace vq::updater
