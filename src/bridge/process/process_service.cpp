#include "bridge/process/process_service.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>

#include "bridge/process/relaunch.h"
#include "bridge/process/starting_executable.h"
#include "runtime/args.h"

namespace vq::bridge::process {
namespace {

[[noreturn]] void end_process_now(int status) {
  std::fflush(nullptr);
  ::_exit(status);
}

}  // namespace

ProcessService::ProcessService() : runtime::Service("process") {
  add_command(
      "exit",
      [](runtime::CommandRequest request, runtime::CommandResponder responder) {
        auto code = runtime::arg<int32_t>(request, "code");
        if (!code) return (void)responder.error(code.message());
        if (!request.app.request_exit(*code)) end_process_now(*code);
        responder.ok(nullptr);
      },
      runtime::CommandExecution::kDispatchThread);

  add_command(
      "restart",
      [flag = restart_](runtime::CommandRequest request, runtime::CommandResponder responder) {
        flag->store(true);
        if (!request.app.request_exit(kRestartExitCode)) {
          relaunch(request.app.args());
          end_process_now(0);
        }
        responder.ok(nullptr);
      },
      runtime::CommandExecution::kDispatchThread);
}

base::Status ProcessService::setup(const runtime::AppHandle& app) {
  // Taken now, while the running executable's file is surely in place: an
  // update may replace its directory before the relaunch.
  (void)starting_executable();
  // Clean-up hooks run after the exit event has reached every service (the
  // single-instance guard has removed its socket by then) and after the
  // hooks registered before this one.
  app.add_cleanup_hook([flag = restart_, args = app.args()] {
    if (flag->load()) relaunch(args);
  });
  return {};
}

}  // namespace vq::bridge::process
