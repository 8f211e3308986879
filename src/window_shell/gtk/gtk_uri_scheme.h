#pragma once
// Custom URL schemes on a WebKitWebContext: requests become UriSchemeRequest
// values, answers (given once, from any thread) become WebKitURISchemeResponse.

#include <webkit2/webkit2.h>

#include <string>

#include "window_shell/web_content.h"

namespace vq::window_shell::gtk {

// The label of a web view created by the shell ("" for others).
std::string webview_label(WebKitWebView* view);
void set_webview_label(WebKitWebView* view, const std::string& label);

// Registers `handler` for `scheme`, and the scheme as secure and CORS-enabled
// so pages on http(s) origins may fetch() it.
void register_uri_scheme(WebKitWebContext* context, const std::string& scheme,
                         UriSchemeHandler handler);

}  // namespace vq::window_shell::gtk
