/*
 * Reads a JSON text message into a ScriptMessage field by field, then moves the fields into an
 * InvokeRequest together with the sender's parsed URL. Reading stops at the first field that is
 * missing or of the wrong type, and that failure becomes a console.error script for the page.
 */
#include "bridge/script_message.h"

#include <fmt/format.h>

#include "json/describe.h"
#include "json/read.h"
#include "json/text.h"

namespace vq::bridge {

namespace {

base::Status read_options(nlohmann::json& options, ScriptMessage& out) {
  if (options.is_null()) return {};
  if (!options.is_object()) return json::invalid_type(options, "struct options");
  // A null headers or customProtocolIpcBlocked counts as absent and leaves the default, as a null
  // options does above.
  if (auto h = options.find("headers"); h != options.end() && !h->is_null()) {
    if (!h->is_object()) return json::invalid_type(*h, "a map");
    for (auto& [name, value] : h->items()) {
      if (!value.is_string()) return json::invalid_type(value, "a string");
      // The string is moved out of the parsed tree, which is why options is not const.
      out.headers.add(name, std::move(value.get_ref<std::string&>()));
    }
  }
  if (auto b = options.find("customProtocolIpcBlocked"); b != options.end() && !b->is_null()) {
    if (!b->is_boolean()) return json::invalid_type(*b, "a boolean");
    out.custom_protocol_ipc_blocked = b->get<bool>();
  }
  return {};
}

}  // namespace

base::Result<ScriptMessage> read_script_message(std::string_view text) {
  nlohmann::json root = VQ_TRY(json::parse(text));
  if (!root.is_object()) return json::invalid_type(root, "struct message");

  ScriptMessage out;
  auto cmd = root.find("cmd");
  if (cmd == root.end()) return json::missing_field("cmd");
  if (!cmd->is_string()) return json::invalid_type(*cmd, "a string");
  out.cmd = std::move(cmd->get_ref<std::string&>());

  // Both ids are required and go through the same reader; each pair names the field and the place
  // its number goes to.
  for (auto [name, slot] : {std::pair{"callback", &out.callback}, std::pair{"error", &out.error}}) {
    auto field = root.find(name);
    if (field == root.end()) return json::missing_field(name);
    auto id = VQ_TRY(json::read<std::uint32_t>(*field));
    *slot = id;
  }

  auto payload = root.find("payload");
  if (payload == root.end()) return json::missing_field("payload");
  out.payload = std::move(*payload);

  if (auto options = root.find("options"); options != root.end()) {
    VQ_TRY(read_options(*options, out));
  }

  auto key = root.find("__QUARN_INVOKE_KEY__");
  if (key == root.end()) return json::missing_field("__QUARN_INVOKE_KEY__");
  if (!key->is_string()) return json::invalid_type(*key, "a string");
  out.invoke_key = std::move(key->get_ref<std::string&>());
  return out;
}

// Dumping the text as JSON adds the outer quotes and escapes those inside: bad "x" gives
// console.error("bad \"x\"").
std::string console_error_script(std::string_view message) {
  return fmt::format("console.error({})", json::dump(nlohmann::json(std::string(message))));
}

ScriptMessageParse parse_script_message(std::string_view text,
                                        std::optional<std::string_view> sender_url) {
  // The text is read before the sender URL is looked at, so a malformed message from a page with a
  // bad URL gives the console script, not the fatal error.
  auto message = read_script_message(text);
  if (!message) return PageScript{console_error_script(message.message())};
  std::optional<url::Url> origin;
  if (sender_url) {
    auto parsed = url::Url::parse(*sender_url);
    if (!parsed) return base::make_error("invalid IPC request URL");
    origin = std::move(parsed).value();
  }

  InvokeRequest request;
  request.cmd = std::move(message->cmd);
  request.callback = message->callback;
  request.error = message->error;
  request.origin = std::move(origin);
  request.body = std::move(message->payload);
  request.headers = std::move(message->headers);
  request.invoke_key = std::move(message->invoke_key);
  return request;
}

}  // namespace vq::bridge
