#include "bridge/host/event_service.h"

#include "bridge/errors.h"
#include "bridge/event_name.h"
#include "bridge/event_target.h"
#include "bridge/host/bridge_runtime.h"
#include "runtime/args.h"

namespace vq::bridge::host {

namespace {

// The event name argument, checked against the name rule.
base::Result<std::string> event_arg(const runtime::CommandRequest& request) {
  auto event = runtime::arg<std::string>(request, "event");
  if (!event) return event;
  if (auto status = check_event_name(*event); !status) {
    return base::make_error(
        runtime::invalid_args_message(request.command, "event", status.message()));
  }
  return event;
}

base::Result<EventTarget> target_arg(const runtime::CommandRequest& request) {
  auto found = runtime::find_arg(request, "target");
  if (!found) return std::move(found).error();
  if (*found == nullptr) {
    return base::make_error(runtime::invalid_args_message(
        request.command, "target", "command " + request.command + " missing required key target"));
  }
  auto target = parse_event_target(**found);
  if (!target) {
    return base::make_error(
        runtime::invalid_args_message(request.command, "target", target.message()));
  }
  return target;
}

// The optional payload: absent and null both mean null.
base::Result<nlohmann::json> payload_arg(const runtime::CommandRequest& request) {
  auto found = runtime::find_arg(request, "payload");
  if (!found) return std::move(found).error();
  return *found ? **found : nlohmann::json();
}

std::shared_ptr<BridgeRuntime> runtime_or_fail(const runtime::CommandRequest& request,
                                               const runtime::CommandResponder& responder) {
  auto runtime = bridge_runtime(request.app);
  if (!runtime) responder.error(std::string(kBridgeNotRunning));
  return runtime;
}

void respond_status(const runtime::CommandResponder& responder, const base::Status& status) {
  if (status) {
    responder.ok(nullptr);
  } else {
    responder.error(status.message());
  }
}

}  // namespace

EventService::EventService() : runtime::Service("event") {
  add_command("listen", [](runtime::CommandRequest request, runtime::CommandResponder responder) {
    auto event = event_arg(request);
    if (!event) return (void)responder.error(event.message());
    auto target = target_arg(request);
    if (!target) return (void)responder.error(target.message());
    auto handler = runtime::arg<std::uint32_t>(request, "handler");
    if (!handler) return (void)responder.error(handler.message());
    auto runtime = runtime_or_fail(request, responder);
    if (!runtime) return;
    auto id = runtime->events().listen(request.webview_label, *event, *target, *handler);
    if (!id) return (void)responder.error(id.message());
    responder.ok(*id);
  });
  add_command("unlisten", [](runtime::CommandRequest request, runtime::CommandResponder responder) {
    auto event = event_arg(request);
    if (!event) return (void)responder.error(event.message());
    auto id = runtime::arg<std::uint32_t>(request, "eventId");
    if (!id) return (void)responder.error(id.message());
    auto runtime = runtime_or_fail(request, responder);
    if (!runtime) return;
    runtime->events().unlisten(*event, *id);
    responder.ok(nullptr);
  });
  add_command("emit", [](runtime::CommandRequest request, runtime::CommandResponder responder) {
    auto event = event_arg(request);
    if (!event) return (void)responder.error(event.message());
    auto payload = payload_arg(request);
    if (!payload) return (void)responder.error(payload.message());
    auto runtime = runtime_or_fail(request, responder);
    if (!runtime) return;
    respond_status(responder, runtime->events().emit(*event, *payload));
  });
  add_command("emit_to", [](runtime::CommandRequest request, runtime::CommandResponder responder) {
    auto target = target_arg(request);
    if (!target) return (void)responder.error(target.message());
    auto event = event_arg(request);
    if (!event) return (void)responder.error(event.message());
    auto payload = payload_arg(request);
    if (!payload) return (void)responder.error(payload.message());
    auto runtime = runtime_or_fail(request, responder);
    if (!runtime) return;
    respond_status(responder, runtime->events().emit_to(*target, *event, *payload));
  });
}

}  // namespace vq::bridge::host
