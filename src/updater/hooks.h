#pragma once
// Functions that the updater shares between threads. Each must be callable
// from any thread.

#include <functional>

#include "base/result.h"
#include "base/semver.h"

namespace vq::updater {

struct RemoteRelease;

// Hands a task to the window shell's main thread; an error when it cannot be
// queued.
using MainThreadDispatcher = std::function<base::Status(std::function<void()>)>;

// Runs the window shell's clean-up-before-exit.
using BeforeExitHook = std::function<void()>;

// True when `release` is to be offered over the running version.
using VersionComparator =
    std::function<bool(const base::Version& current, const RemoteRelease& release)>;

// Offers any release whose version differs from the running one in any part,
// lower ones included (the page's allowDowngrades).
VersionComparator allow_downgrades_comparator();

}  // namespace vq::updater
