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

#include "window_shell/app_handle.h"
#include "window_shell/headers.h"
#include "window_shell/once_responder.h"

namespace vq::ws {

// The arguments of a call: a JSON value (as a rule an object keyed by
// camelCase argument names) or raw bytes.
using InvokeBody = std::variant<nlohmann::json, std::vector<uint8_t>>;

// Success with JSON text, success with raw bytes, or failure with a JSON
// value (as a rule a message string).
struct JsonResult {
  std::string text;
};
struct BytesResult {
  std::vector<uint8_t> bytes;
};
struct ErrorResult {
  nlohmann::json value;
};
using InvokeResponse = std::variant<JsonResult, BytesResult, ErrorResult>;

struct CommandRequest {
  std::string command;  // the bare command name, e.g. "open_url"
  InvokeBody body;
  HeaderList headers;
  std::string window_label;
  std::string webview_label;
  AppHandle app;
};

// Settles a call exactly once. Copies share the slot; dropping every copy
// unanswered fails the call, so the page's promise always settles.
class CommandResponder {
 public:
  CommandResponder() = default;
  explicit CommandResponder(std::function<void(InvokeResponse)> sink);

  bool respond(InvokeResponse response) const { return once_.respond(std::move(response)); }
  bool ok(const nlohmann::json& value) const;  // null for "returns nothing"
  bool ok_bytes(std::vector<uint8_t> bytes) const;
  bool error(std::string message) const;
  bool settled() const { return once_.settled(); }

 private:
  OnceResponder<InvokeResponse> once_;
};

// Where the bridge runs a command: on the worker pool (the rule), or directly
// on the thread that dispatched the call (for quick commands that only post
// work elsewhere).
enum class CommandExecution { kWorkerPool, kDispatchThread };

using CommandHandler = std::function<void(CommandRequest, CommandResponder)>;

struct Command {
  CommandHandler handler;
  CommandExecution execution = CommandExecution::kWorkerPool;
};

using CommandTable = std::map<std::string, Command, std::less<>>;

}  // namespace vq::ws
