#pragma once
// Transport A: calls posted to ipc://localhost/<percent-encoded command>,
// answered like a small web server. Parses a request into an InvokeRequest
// (or the immediate HTTP answer to it) and turns a command's InvokeResponse
// into the HTTP answer.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "window_shell/headers.h"
#include "bridge/invoke_request.h"

namespace vq::bridge {

struct SchemeRequest {
  std::string method;
  std::string uri;  // the full request URL, or only its path
  Headers headers;
  std::vector<std::uint8_t> body;
};

struct HttpResponse {
  int status = 200;
  Headers headers;
  // Text bodies and JSON results stay strings, byte results stay vectors:
  // either is handed on without a copy.
  std::variant<std::string, std::vector<std::uint8_t>> body;

  std::span<const std::uint8_t> body_bytes() const;
  std::string_view body_text() const;
};

// OPTIONS and every other method but POST are answered at once, before the
// request's webview is looked up; POST gives nothing here.
std::optional<HttpResponse> respond_to_method(std::string_view method);

// The command name of a request URL: its path without the leading '/',
// percent-decoded, invalid UTF-8 replaced by U+FFFD.
std::string command_from_uri(std::string_view uri);

// The whole parse: method, command name, content type, the Quarn headers in
// order and the body. A failure is the HTTP answer to send (500 with the
// message as text/plain). The body is moved, never copied.
using SchemeParse = std::variant<InvokeRequest, HttpResponse>;
SchemeParse parse_scheme_request(SchemeRequest request);

// The answer for a command's result: 200 with Quarn-Response ok or error.
HttpResponse invoke_http_response(InvokeResponse response);

// 500 "failed to acquire webview reference": the requesting webview is gone.
HttpResponse webview_gone_response();

}  // namespace vq::bridge
