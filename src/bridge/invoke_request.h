#pragma once
// A page's call as either transport delivers it, and the answer a command
// gives to it.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "url/url.h"
#include "window_shell/headers.h"
#include "window_shell/invoke_response.h"

namespace vq::bridge {

using window_shell::BytesResult;
using window_shell::error_response;
using window_shell::ErrorResult;
using window_shell::Headers;
using window_shell::InvokeBody;
using window_shell::InvokeResponse;
using window_shell::is_visible_ascii;
using window_shell::JsonResult;

struct InvokeRequest {
  std::string cmd;  // the full command name, e.g. "plugin:opener|open_url"
  std::uint32_t callback = 0;
  std::uint32_t error = 0;
  // The Origin header, or the URL of the document that posted the message;
  // none when the sender could not be established (the call is refused).
  std::optional<url::Url> origin;
  InvokeBody body;
  Headers headers;
  std::string invoke_key;
};

}  // namespace vq::bridge
