#pragma once
// Commands that services offer to pages: the request a command receives, the
// responder through which it answers (once, at any time, from any thread) and
// the command table of a service.

#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>
#include <vector>

#include "acl/permission_table.h"
#include "base/once_responder.h"
#include "base/result.h"
#include "runtime/app_handle.h"
#include "window_shell/headers.h"
#include "window_shell/invoke_response.h"

namespace vq::runtime {

struct CommandRequest {
  std::string command;  // the bare command name, e.g. "open_url"
  window_shell::InvokeBody body;
  window_shell::Headers headers;
  std::string window_label;
  std::string webview_label;
  AppHandle app;
  // The grant entries that let the call through (empty when it needed
  // none); commands with scopes read their scope values from them.
  acl::PermissionTable::Entries grants;
};

// Settles a call exactly once. Copies share the slot; dropping every copy
// unanswered fails the call, so the page's promise always settles.
class CommandResponder {
 public:
  CommandResponder() = default;
  explicit CommandResponder(std::function<void(window_shell::InvokeResponse)> sink);

  bool respond(window_shell::InvokeResponse response) const {
    return once_.respond(std::move(response));
  }
  bool ok(const nlohmann::json& value) const;  // null for "returns nothing"
  bool ok_bytes(std::vector<uint8_t> bytes) const;
  bool error(std::string message) const;
  // The value, or the error's text; a Status answers null when it holds.
  bool answer(const base::Result<nlohmann::json>& result) const;
  bool answer(const base::Status& status) const;
  bool settled() const { return once_.settled(); }

 private:
  base::OnceResponder<window_shell::InvokeResponse> once_;
};

// Where the bridge runs a command: on the worker pool (the rule), or directly
// on the thread that dispatched the call (for quick commands that only post
// work elsewhere).
enum class CommandExecution { kWorkerPool, kDispatchThread };

using CommandHandler = std::function<void(CommandRequest, CommandResponder)>;

// A handler that answers with what `body(request)` returns: a Result of JSON
// (its value or its error's text) or a Status (null or its error's text).
template <class F>
CommandHandler answering(F body) {
  return [body = std::move(body)](CommandRequest request, CommandResponder responder) {
    responder.answer(body(request));
  };
}

struct Command {
  CommandHandler handler;
  CommandExecution execution = CommandExecution::kWorkerPool;
};

using CommandTable = std::map<std::string, Command, std::less<>>;

}  // namespace vq::runtime
