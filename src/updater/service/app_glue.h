#pragma once
// What the updater takes from the running application: facts for its
// builder, among them the main-thread dispatcher through which an
// installation reaches the main thread. Each function holds the application
// only weakly: an update stored in a resource table must not keep the
// application alive.

#include "base/platform.h"
#include "runtime/app_handle.h"
#include "updater/updater.h"

namespace vq::updater::service {

// Name, version and arguments of the running program, the executable path
// taken at start, the main-thread dispatcher (which runs a task at once when
// called on the main thread) and the clean-up-before-exit hook.
AppFacts app_facts(const runtime::AppHandle& app, const base::PlatformFacts& platform);

// Takes the executable path now, at start, while the running executable's
// file is surely in place; later facts carry this value.
void capture_starting_executable();

}  // namespace vq::updater::service
