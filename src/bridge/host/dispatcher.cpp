/*
 * Takes a parsed call through checks, routing and execution. A refused or unroutable call is
 * answered with an error through the sink, while a dropped one leaves only a line on stderr. A
 * call that passes runs its service's command on the calling thread or on the worker pool. The
 * members are set in the constructor and only read by dispatch.
 */
#include "bridge/host/dispatcher.h"

#include <cstdio>
#include <exception>

#include "base/worker_pool.h"
#include "bridge/command_name.h"
#include "bridge/command_route.h"
#include "bridge/dispatch_check.h"
#include "runtime/command.h"
#include "runtime/service.h"

namespace vq::bridge::host {

namespace {

void write_stderr_line(std::string line) {
  // The line end is joined on first so that the whole line goes out in a single fwrite.
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

// Handlers answer through their responder; one that throws anyway fails
// its call instead of taking the process down.
void run_handler(const runtime::CommandHandler& handler, runtime::CommandRequest request,
                 runtime::CommandResponder responder) {
  try {
    // The responder is passed without a move because the catch branches still need it to answer.
    handler(std::move(request), responder);
  } catch (const std::exception& e) {
    responder.error(e.what());
  } catch (...) {
    responder.error("the command failed");
  }
}

}  // namespace

// origins_ reads the configuration through app_, since the parameter has been moved from by then;
// app_ must therefore stay declared before origins_.
Dispatcher::Dispatcher(runtime::AppHandle app, std::string invoke_key)
    : app_(std::move(app)),
      invoke_key_(std::move(invoke_key)),
      origins_(
          OriginPolicy::base_url_for(app_.context().config.build.frontend_location.value_or(""))) {}

DispatchOutcome Dispatcher::dispatch(InvokeRequest request, const CallSite& site,
                                     ResponseSink sink) const {
  const auto& table = app_.context().permissions;
  // With no permission table every call is refused. The outcome is still kDispatched, because the
  // sink has been answered.
  if (!table) {
    sink(error_response(not_allowed_message(request.cmd)));
    return DispatchOutcome::kDispatched;
  }
  DispatchContext context{*table, origins_, invoke_key_, site.window_label, site.webview_label};
  auto checked = check_invoke(request, context);
  if (auto* drop = std::get_if<DispatchDrop>(&checked)) {
    write_stderr_line(std::move(drop->log_line));
    return DispatchOutcome::kDropped;
  }
  if (auto* refuse = std::get_if<DispatchRefuse>(&checked)) {
    sink(error_response(std::move(refuse->message)));
    return DispatchOutcome::kDispatched;
  }
  auto& proceed = std::get<DispatchProceed>(checked);

  const CommandName name = parse_command_name(request.cmd);
  std::shared_ptr<runtime::Service> service;
  const runtime::Command* command = nullptr;
  // This program defines no application commands.
  auto route = route_command(name, [&](std::string_view service_name, std::string_view part) {
    // The lookup leaves its findings in service and command. command stays null unless both are
    // found, so the code below relies on route holding an error in that case.
    service = app_.service(service_name);
    if (!service) return false;
    auto found = service->commands().find(part);
    if (found == service->commands().end()) return false;
    command = &found->second;
    return true;
  });
  if (auto* missing = std::get_if<std::string>(&route)) {
    sink(error_response(std::move(*missing)));
    return DispatchOutcome::kDispatched;
  }

  runtime::CommandRequest call{std::string(name.command),  std::move(request.body),
                               std::move(request.headers), site.window_label,
                               site.webview_label,         app_,
                               std::move(proceed.entries)};
  // The sink moves into the responder here, so from this point each answer has to go through the
  // responder.
  runtime::CommandResponder responder(std::move(sink));
  if (command->execution == runtime::CommandExecution::kDispatchThread) {
    run_handler(command->handler, std::move(call), std::move(responder));
    return DispatchOutcome::kDispatched;
  }
  // The service stays alive while its command runs.
  auto task = [service, handler = command->handler, call = std::move(call), responder]() mutable {
    run_handler(handler, std::move(call), responder);
  };
  // The task captured a copy of the responder, so this one can still answer when the pool turns
  // the task away.
  if (!base::WorkerPool::global().post(std::move(task))) {
    responder.error("the program is shutting down");
  }
  return DispatchOutcome::kDispatched;
}

}  // namespace vq::bridge::host
