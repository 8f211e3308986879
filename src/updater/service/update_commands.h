#pragma once
// The bodies of the four commands. Each reads its arguments, does its work
// on the calling (worker) thread and answers once.

#include "updater/service/updater_service.h"
#include "window_shell/command.h"

namespace vq::updater {

void check_command(const UpdaterServiceOptions& options, const ws::CommandRequest& request,
                   const ws::CommandResponder& responder);
void download_command(const ws::CommandRequest& request, const ws::CommandResponder& responder);
void install_command(const ws::CommandRequest& request, const ws::CommandResponder& responder);
void download_and_install_command(const ws::CommandRequest& request,
                                  const ws::CommandResponder& responder);

}  // namespace vq::updater
