#pragma once
// Running an installation step on the main thread and waiting for it: the
// main-thread dispatcher hands the task over, and the calling worker waits
// for its result on a one-shot channel.

#include <functional>

#include "base/result.h"
#include "updater/hooks.h"

namespace vq::updater {

// Runs a task on the main thread and waits for its result; an error means
// the task could not be handed over.
using MainThreadCall =
    std::function<vq::base::Status(const std::function<vq::base::Status()>& task)>;

// A MainThreadCall through `dispatcher`. Its error when the dispatcher
// refuses the task, or "the event loop has ended" when the queued task is
// dropped without running (the loop ended first) or there is no
// dispatcher. Call it from a worker thread; the dispatcher must run the
// task at once when it is itself called on the main thread.
MainThreadCall main_thread_call(MainThreadDispatcher dispatcher);

}  // namespace vq::updater
