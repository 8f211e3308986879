#include "bridge/host/page_scripts.h"

#include <nlohmann/json.hpp>

#include "bridge/host/embedded_scripts.h"

namespace vq::bridge::host {

namespace {

// Replaces the one placeholder in `script` with a JSON string literal.
std::string with_value(std::string_view script, std::string_view placeholder,
                       std::string_view value) {
  std::string out(script);
  if (auto at = out.find(placeholder); at != std::string::npos) {
    out.replace(at, placeholder.size(), nlohmann::json(std::string(value)).dump());
  }
  return out;
}

std::string core_script(bool freeze_prototype, std::string_view pattern) {
  std::string core;
  // The parts are separate statements: a part that starts with '(' must not
  // become a call of the one before it.
  if (freeze_prototype) core += std::string(scripts::freeze_prototype_js) + ";\n";
  core += with_value(scripts::pattern_js, "__VQ_PATTERN__", pattern);
  core += ";\n";
  for (auto part : {scripts::ipc_js, scripts::invoke_js, scripts::event_dispatcher_js}) {
    core += part;
    core += ";\n";
  }
  return core;
}

}  // namespace

std::vector<std::string> page_scripts(const PageScriptOptions& options) {
  std::vector<std::string> out;
  out.emplace_back(scripts::message_handler_js);
  out.emplace_back(scripts::bootstrap_js);
  out.push_back(with_value(scripts::transport_js, "__VQ_INVOKE_KEY__", options.invoke_key));
  out.push_back(
      with_value(with_value(scripts::metadata_js, "__VQ_WINDOW_LABEL__", options.window_label),
                 "__VQ_WEBVIEW_LABEL__", options.webview_label));
  out.push_back(core_script(options.freeze_prototype, options.pattern));
  for (auto service :
       {scripts::path_js, scripts::event_js, scripts::window_js, scripts::webview_js}) {
    out.emplace_back(service);
  }
  if (options.zoom_hotkeys) out.emplace_back(scripts::zoom_js);
  return out;
}

}  // namespace vq::bridge::host
