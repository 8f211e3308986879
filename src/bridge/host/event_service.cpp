/*
 * Serves the page's listen, unlisten, emit and emit_to commands. Each handler reads and checks its
 * arguments, fetches the runtime, then calls the runtime's event bus. A step that fails ends the
 * handler through VQ_TRY, and its error becomes the result. The handlers keep no state between
 * calls.
 */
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
  auto event = VQ_TRY(runtime::arg<std::string>(request, "event"));
  // The name must pass before it reaches the bus, because event_dispatch_script writes it between
  // single quotes without escaping.
  if (auto status = check_event_name(event); !status) {
    return base::make_error(
        runtime::invalid_args_message(request.command, "event", status.message()));
  }
  return event;
}

base::Result<EventTarget> target_arg(const runtime::CommandRequest& request) {
  auto found = VQ_TRY(runtime::find_arg(request, "target"));
  // A null pointer means the key is absent, which is an error for target but allowed for payload.
  if (found == nullptr) {
    return base::make_error(runtime::invalid_args_message(
        request.command, "target", "command " + request.command + " missing required key target"));
  }
  auto target = parse_event_target(*found);
  // The parser's message says only what is wrong with the value; the wrapper adds the command and
  // the key.
  if (!target) {
    return base::make_error(
        runtime::invalid_args_message(request.command, "target", target.message()));
  }
  return target;
}

// The optional payload: absent and null both mean null.
base::Result<nlohmann::json> payload_arg(const runtime::CommandRequest& request) {
  auto found = VQ_TRY(runtime::find_arg(request, "payload"));
  return found ? *found : nlohmann::json();
}

base::Result<std::shared_ptr<BridgeRuntime>> runtime_of(const runtime::CommandRequest& request) {
  auto runtime = bridge_runtime(request.app);
  if (!runtime) return base::make_error(std::string(kBridgeNotRunning));
  return runtime;
}

// The arguments are read (and their errors answered) before the bridge is
// looked for.
base::Result<nlohmann::json> listen(const runtime::CommandRequest& request) {
  auto event = VQ_TRY(event_arg(request));
  auto target = VQ_TRY(target_arg(request));
  auto handler = VQ_TRY(runtime::arg<std::uint32_t>(request, "handler"));
  auto runtime = VQ_TRY(runtime_of(request));
  // The webview label tells whose page the listener belongs to, while target decides which emits
  // it hears.
  return nlohmann::json(
      VQ_TRY(runtime->events().listen(request.webview_label, event, target, handler)));
}

base::Result<nlohmann::json> unlisten(const runtime::CommandRequest& request) {
  auto event = VQ_TRY(event_arg(request));
  auto id = VQ_TRY(runtime::arg<std::uint32_t>(request, "eventId"));
  auto runtime = VQ_TRY(runtime_of(request));
  // The id alone is not enough: the bus is given the event name as well, so the page must send the
  // same pair it registered.
  runtime->events().unlisten(event, id);
  return nlohmann::json();
}

base::Result<nlohmann::json> emit(const runtime::CommandRequest& request) {
  auto event = VQ_TRY(event_arg(request));
  auto payload = VQ_TRY(payload_arg(request));
  auto runtime = VQ_TRY(runtime_of(request));
  VQ_TRY(runtime->events().emit(event, payload));
  return nlohmann::json();
}

base::Result<nlohmann::json> emit_to(const runtime::CommandRequest& request) {
  // Here target is read before event, so when both are wrong the page hears about target; listen
  // reports event first.
  auto target = VQ_TRY(target_arg(request));
  auto event = VQ_TRY(event_arg(request));
  auto payload = VQ_TRY(payload_arg(request));
  auto runtime = VQ_TRY(runtime_of(request));
  VQ_TRY(runtime->events().emit_to(target, event, payload));
  return nlohmann::json();
}

}  // namespace

EventService::EventService() : runtime::Service("event") {
  // The handlers return a Result instead of using a responder, and runtime::answering adapts them
  // to what add_command takes.
  add_command("listen", runtime::answering(listen));
  add_command("unlisten", runtime::answering(unlisten));
  add_command("emit", runtime::answering(emit));
  add_command("emit_to", runtime::answering(emit_to));
}

}  // namespace vq::bridge::host
