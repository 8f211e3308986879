#pragma once
// The startup sequence of the program, with the context function as a
// parameter so that a build can supply its own.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "runtime/context.h"

namespace vq::app {

// Exit status of every fatal startup failure.
inline constexpr int kStartupFailureStatus = 101;
// Stack size of the context thread: the generated context is large.
inline constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

// Builds the application context; may fail with an error or by ending its
// thread abnormally (an exception, pthread_exit).
using ContextFunction = std::function<base::Result<runtime::Context>()>;

// Runs `make_context` on a thread named "vq-context" with an 8 MiB stack and
// joins it. On failure writes one line to stderr and returns the exit status
// in the error's place: see run_startup.
struct ContextOutcome {
  std::optional<runtime::Context> context;
  int failure_status = 0;
};
ContextOutcome build_context_on_thread(const ContextFunction& make_context);

// Registers the services, installs the setup step, builds the context and the
// application, and runs the event loop. Returns the process exit status:
// 0 after an exit, 101 when the context or the application cannot be built,
// the setup failure status when the setup step fails.
int run_startup(const ContextFunction& make_context, std::vector<std::string> args);

}  // namespace vq::app
