#pragma once
// What window and webview commands share: the window they act on, named by
// the optional `label` argument (absent or empty: the calling window).

#include <nlohmann/json.hpp>
#include <string_view>
#include <utility>

#include "base/result.h"
#include "bridge/errors.h"
#include "runtime/command.h"
#include "runtime/window.h"
#include "window_shell/errors.h"

namespace vq::bridge::services {

// Fails with the argument's binding error or with `not_found`.
base::Result<runtime::Window> target_window(
    const runtime::CommandRequest& request,
    std::string_view not_found = window_shell::kWindowNotFound);

// JSON of a query's value (through `to_json`), or its error.
template <class T, class F>
base::Result<nlohmann::json> as_json(base::Result<T> value, F to_json) {
  if (!value) return std::move(value).error();
  return nlohmann::json(to_json(*value));
}
template <class T>
base::Result<nlohmann::json> as_json(base::Result<T> value) {
  if (!value) return std::move(value).error();
  return nlohmann::json(*value);
}
// Null for a completed action, or its error.
base::Result<nlohmann::json> as_json(const base::Status& status);

// A command handler that resolves the target window first, then answers
// with `body(window, request)`, a base::Result<nlohmann::json>.
template <class F>
runtime::CommandHandler on_target(F body,
                                  std::string_view not_found = window_shell::kWindowNotFound) {
  return [body = std::move(body), not_found](runtime::CommandRequest request,
                                             runtime::CommandResponder responder) {
    auto window = target_window(request, not_found);
    if (!window) {
      responder.error(window.message());
      return;
    }
    responder.answer(body(*window, request));
  };
}

}  // namespace vq::bridge::services
