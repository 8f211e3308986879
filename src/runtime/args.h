#pragma once
// Binding command arguments: each argument is read from the JSON body object
// under its camelCase key. Failures carry the texts the page sees:
//   "invalid args `{key}` for command `{name}`: {reason}"
// with the reason one of
//   "command {name} expected a value for key {key} but the IPC call used a bytes payload"
//   "command {name} missing required key {key}"
//   the JSON reader's message ("invalid type: string \"x\", expected u32").
// A body that is not a JSON object has no keys.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "json/read.h"
#include "runtime/command.h"

namespace vq::runtime {

std::string invalid_args_message(std::string_view command, std::string_view key,
                                 std::string_view reason);

// The value under `key`: null pointer when the key is missing, an error for a
// bytes body.
base::Result<const nlohmann::json*> find_arg(const CommandRequest& request, std::string_view key);

// A required argument: missing is an error; JSON null is read as a value
// (and fails for most types).
template <class T>
base::Result<T> arg(const CommandRequest& request, std::string_view key) {
  auto found = VQ_TRY(find_arg(request, key));
  if (found == nullptr) {
    return base::make_error(invalid_args_message(
        request.command, key,
        "command " + request.command + " missing required key " + std::string(key)));
  }
  auto value = json::read<T>(*found);
  if (!value) return base::make_error(invalid_args_message(request.command, key, value.message()));
  return value;
}

// An optional argument: missing or JSON null is absent.
template <class T>
base::Result<std::optional<T>> optional_arg(const CommandRequest& request, std::string_view key) {
  auto found = VQ_TRY(find_arg(request, key));
  if (found == nullptr || found->is_null()) return std::optional<T>();
  auto value = json::read<T>(*found);
  if (!value) return base::make_error(invalid_args_message(request.command, key, value.message()));
  return std::optional<T>(std::move(value).value());
}

}  // namespace vq::runtime
