#pragma once
// The bodies of the four commands. Each reads its arguments, does its work
// on the calling (worker) thread and answers once.

#include "runtime/command.h"
#include "updater/service/updater_service.h"

namespace vq::updater::service {

void check_command(const UpdaterServiceOptions& options, const runtime::CommandRequest& request,
                   const runtime::CommandResponder& responder);
void download_command(const runtime::CommandRequest& request,
                      const runtime::CommandResponder& responder);
void install_command(const runtime::CommandRequest& request,
                     const runtime::CommandResponder& responder);
void download_and_install_command(const runtime::CommandRequest& request,
                                  const runtime::CommandResponder& responder);

}  // namespace vq::updater::service
