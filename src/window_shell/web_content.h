#pragma once
// What the web views hand to the program and take back: custom URL-scheme
// requests and their responses, script messages, document-start scripts.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "window_shell/headers.h"
#include "window_shell/once_responder.h"

namespace vq::ws {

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
using UriSchemeResponder = OnceResponder<UriSchemeResponse>;

// Runs on the main thread for each request; may answer later.
using UriSchemeHandler = std::function<void(UriSchemeRequest, UriSchemeResponder)>;

// A message a page posted with window.webkit.messageHandlers.<name>.postMessage.
struct ScriptMessage {
  std::string body;      // a string message as is; anything else as JSON text
  std::string page_url;  // the web view's current URL when the message arrived
  std::string webview_label;
};

// Runs on the main thread for each message.
using ScriptMessageHandler = std::function<void(ScriptMessage)>;

struct WindowSettings;

// Scripts to run at document start in the top frame of a web view, given the
// settings its window is created with. Called once when the web view is
// created.
using InitScriptProvider = std::function<std::vector<std::string>(const WindowSettings& settings)>;

}  // namespace vq::ws
