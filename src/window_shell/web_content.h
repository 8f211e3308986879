#pragma once
// What the web views hand to the program and take back: custom URL-scheme
// requests and their responses, script messages, document-start scripts.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/once_responder.h"
#include "window_shell/headers.h"

namespace vq::window_shell {

// A request a page made to a custom scheme (fetch, XHR, navigation, ...).
struct UriSchemeRequest {
  std::string method;  // "GET", "POST", "OPTIONS", ...
  std::string url;     // the full request URL as the web view reports it
  Headers headers;     // as sent by the page, including Origin when present
  std::vector<uint8_t> body;
  std::string webview_label;  // the web view that issued the request
};

struct UriSchemeResponse {
  uint16_t status = 200;
  Headers headers;
  std::string content_type;  // empty: none given
  std::vector<uint8_t> body;
};

// Answers a custom-scheme request once, from any thread; the shell hands the
// response to the web view on the main thread. A responder dropped without
// an answer answers 500 so the page does not wait forever.
using UriSchemeResponder = base::OnceResponder<UriSchemeResponse>;

// Runs on the main thread for each request; may answer later.
using UriSchemeHandler = std::function<void(UriSchemeRequest, UriSchemeResponder)>;

// A message a page posted to a script-message handler. The sender is the
// document that posted it, as the engine names it where the message was
// posted: never the address the web view is loading or showing when the
// message arrives, which a navigation changes while the old document still
// runs. Messages posted with window.webkit.messageHandlers.<name>.postMessage
// carry no sender on engines that cannot name it; pages reach the handler
// with a named sender through kPostMessageFunction.
struct ScriptMessage {
  std::string body;                       // a string message as is; anything else as JSON text
  std::optional<std::string> sender_url;  // the posting document's URL; none: unknown
  std::string webview_label;
};

// Where the backend can only name the sender of messages posted through its
// own entry, it defines this function on the top frame's global object before
// any script of the document runs: `<name>(handler name, message)`. The
// document-start scripts take it and remove the global.
inline constexpr std::string_view kPostMessageFunction = "__VELQUIN_POST_MESSAGE__";

// Runs on the main thread for each message.
using ScriptMessageHandler = std::function<void(ScriptMessage)>;

struct WindowSettings;

// Scripts to run at document start in the top frame of a web view, given the
// settings its window is created with. Called once when the web view is
// created.
using InitScriptProvider = std::function<std::vector<std::string>(const WindowSettings& settings)>;

}  // namespace vq::window_shell
