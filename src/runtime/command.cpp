/*
 * Turns each kind of command outcome, whether JSON, bytes, error text or Status, into one response
 * type and passes it to the once-only slot that copies of the responder share.
 */
#include "runtime/command.h"

namespace vq::runtime {

CommandResponder::CommandResponder(std::function<void(window_shell::InvokeResponse)> sink)
    : once_(std::move(sink), [] {
        return window_shell::InvokeResponse(
            window_shell::ErrorResult{"the command ended without a response"});
      }) {}

// An indent of -1 writes compact JSON on one line.
bool CommandResponder::ok(const nlohmann::json& value) const {
  // Invalid UTF-8 in a string is replaced rather than thrown.
  return respond(window_shell::JsonResult{
      value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)});
}

bool CommandResponder::ok_bytes(std::vector<uint8_t> bytes) const {
  return respond(window_shell::BytesResult{std::move(bytes)});
}

// The text is wrapped as a JSON string value, so quotes in it need no escaping by the caller.
bool CommandResponder::error(std::string message) const {
  return respond(window_shell::ErrorResult{nlohmann::json(std::move(message))});
}

bool CommandResponder::answer(const base::Result<nlohmann::json>& result) const {
  return result ? ok(*result) : error(result.message());
}

bool CommandResponder::answer(const base::Status& status) const {
  return status ? ok(nullptr) : error(status.message());
}

}  // namespace vq::runtime
