/*
 * Declares the page scripts as read-only text, which page_scripts puts together for each window.
 */
#pragma once
// The page scripts of src/bridge/scripts/, embedded at build time.

#include <string_view>

namespace vq::bridge::host::scripts {

extern const std::string_view message_handler_js;
extern const std::string_view bootstrap_js;
// Contains a placeholder for the invoke key, which page_scripts replaces with a JSON string;
// metadata_js and pattern_js are filled in the same way.
extern const std::string_view transport_js;
extern const std::string_view metadata_js;
extern const std::string_view freeze_prototype_js;
extern const std::string_view pattern_js;
extern const std::string_view ipc_js;
extern const std::string_view invoke_js;
extern const std::string_view event_dispatcher_js;
extern const std::string_view path_js;
extern const std::string_view event_js;
extern const std::string_view window_js;
extern const std::string_view webview_js;
extern const std::string_view zoom_js;

}  // namespace vq::bridge::host::scripts
