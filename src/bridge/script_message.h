#pragma once
// Transport B: calls posted as JSON text through the `ipc` script-message
// handler, used once the ipc:// scheme has failed in a page. Results go back
// by script (callback_script.h).

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/result.h"
#include "bridge/invoke_request.h"
#include "window_shell/headers.h"

namespace vq::bridge {

// The message as the page writes it:
// { cmd, callback, error, payload, options: { headers, customProtocolIpcBlocked },
//   __QUARN_INVOKE_KEY__ }. Unknown fields are ignored.
struct ScriptMessage {
  std::string cmd;
  std::uint32_t callback = 0;
  std::uint32_t error = 0;
  nlohmann::json payload;
  Headers headers;                           // options.headers
  bool custom_protocol_ipc_blocked = false;  // options.customProtocolIpcBlocked
  std::string invoke_key;
};

// Errors carry the reader's message ("missing field `cmd`",
// "invalid type: string \"1\", expected u32", a syntax error, ...).
base::Result<ScriptMessage> read_script_message(std::string_view text);

// `console.error(<message as a JSON string>)`.
std::string console_error_script(std::string_view message);

// A script to run in the sending page, after which the message is done with
// (the page's promise stays pending).
struct PageScript {
  std::string script;
};

// The whole handling before dispatch: a request, the console error for a
// message that does not read, or the fatal "invalid IPC request URL" when
// the sending document's URL does not parse (the caller decides what fatal
// means). Without a sender URL the request has no origin and is refused.
using ScriptMessageParse = std::variant<InvokeRequest, PageScript, base::Error>;
ScriptMessageParse parse_script_message(std::string_view text,
                                        std::optional<std::string_view> sender_url);

}  // namespace vq::bridge
