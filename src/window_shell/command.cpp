/*
 * Wraps each kind of answer in its response type and passes it to the shared once-only slot, whose
 * fallback is an error.
 */
#include "window_shell/command.h"

namespace vq::ws {

CommandResponder::CommandResponder(std::function<void(InvokeResponse)> sink)
    : once_(std::move(sink),
            [] { return InvokeResponse(ErrorResult{"the command ended without a response"}); }) {}

bool CommandResponder::ok(const nlohmann::json& value) const {
  // Invalid UTF-8 in a string is replaced rather than thrown.
  return respond(JsonResult{value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)});
}

bool CommandResponder::ok_bytes(std::vector<uint8_t> bytes) const {
  return respond(BytesResult{std::move(bytes)});
}

bool CommandResponder::error(std::string message) const {
  // The message becomes a JSON string value as it stands; it is not parsed as JSON.
  return respond(ErrorResult{nlohmann::json(std::move(message))});
}

}  // namespace vq::ws
