/*
 * Looks up one command argument in a request's JSON body and words the error text shared with the
 * reading templates in the header.
 */
#include "runtime/args.h"

#include <fmt/format.h>

namespace vq::runtime {

std::string invalid_args_message(std::string_view command, std::string_view key,
                                 std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

base::Result<const nlohmann::json*> find_arg(const CommandRequest& request, std::string_view key) {
  const auto* json = std::get_if<nlohmann::json>(&request.body);
  if (json == nullptr) {
    return base::make_error(invalid_args_message(
        request.command, key,
        fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                    request.command, key)));
  }
  // Null means absent, not failed: arg reports a missing key, optional_arg returns an empty
  // optional.
  if (!json->is_object()) return static_cast<const nlohmann::json*>(nullptr);
  auto it = json->find(key);
  if (it == json->end()) return static_cast<const nlohmann::json*>(nullptr);
  // Points into request.body, so it must not outlive the request.
  return &*it;
}

}  // namespace vq::runtime
