#pragma once
// A service only the tests register (`vqtest`), granted like the app's own
// commands, that drives what no built-in command does on demand: echoing
// bodies, long failures, channel streams and resources.

#include <atomic>
#include <memory>
#include <string>

#include "bridge/host/bridge_runtime.h"
#include "runtime/args.h"
#include "runtime/context.h"
#include "runtime/service.h"

namespace vq::test {

struct TestServiceLog {
  std::atomic<int> resources_closed{0};
};

// A resource that counts its closing in the log.
inline std::shared_ptr<bridge::Resource> held_by(std::shared_ptr<TestServiceLog> log) {
  struct Held : bridge::Resource {
    std::shared_ptr<TestServiceLog> log;
    void close() override { ++log->resources_closed; }
  };
  auto held = std::make_shared<Held>();
  held->log = std::move(log);
  return held;
}

class TestService : public runtime::Service {
 public:
  explicit TestService(std::shared_ptr<TestServiceLog> log) : runtime::Service("vqtest") {
    // The body back as it came: JSON as JSON, bytes as bytes.
    add_command("echo", [](runtime::CommandRequest request, runtime::CommandResponder responder) {
      if (auto* bytes = std::get_if<std::vector<uint8_t>>(&request.body)) {
        responder.ok_bytes(std::move(*bytes));
      } else {
        responder.respond(window_shell::JsonResult{std::get<nlohmann::json>(request.body).dump()});
      }
    });
    add_command("headers",
                [](runtime::CommandRequest request, runtime::CommandResponder responder) {
                  responder.ok(std::string(request.headers.get("X-Test").value_or("")));
                });
    add_command("fail_long",
                [](runtime::CommandRequest request, runtime::CommandResponder responder) {
                  auto size = runtime::arg<std::size_t>(request, "size");
                  if (!size) return (void)responder.error(size.message());
                  responder.error(std::string(*size, 'e'));
                });
    // Three messages, the middle one too large to push by script; the end
    // marker follows when the channel is dropped.
    add_command("stream", [](runtime::CommandRequest request, runtime::CommandResponder responder) {
      auto channel = bridge::host::channel_arg(request, "onEvent");
      if (!channel) return (void)responder.error(channel.message());
      (void)(*channel)->send_json(R"({"n":0})");
      (void)(*channel)->send_json(
          nlohmann::json{{"n", 1}, {"pad", std::string(10240, 'x')}}.dump());
      (void)(*channel)->send_json(R"({"n":2})");
      responder.ok(nullptr);
    });
    add_command("hold",
                [log](runtime::CommandRequest request, runtime::CommandResponder responder) {
                  auto runtime = bridge::host::bridge_runtime(request.app);
                  auto rid = runtime->resources().app().add(held_by(log));
                  if (!rid) return (void)responder.error(rid.message());
                  responder.ok(*rid);
                });
    // The same, in the calling webview's table.
    add_command("hold_in_webview",
                [log](runtime::CommandRequest request, runtime::CommandResponder responder) {
                  auto runtime = bridge::host::bridge_runtime(request.app);
                  auto rid = runtime->resources().webview(request.webview_label)->add(held_by(log));
                  if (!rid) return (void)responder.error(rid.message());
                  responder.ok(*rid);
                });
  }
};

// Grants the test service's commands like plugin:app|version; "echo|extra"
// too, a name that routes to echo.
inline void grant_test_service(runtime::Context& context) {
  auto table = std::make_shared<acl::PermissionTable>(*context.permissions);
  const auto entries = table->allowed.at("plugin:event|emit");
  for (const char* command :
       {"echo", "echo|extra", "headers", "fail_long", "stream", "hold", "hold_in_webview"}) {
    table->allowed[std::string("plugin:vqtest|") + command] = entries;
  }
  context.permissions = std::move(table);
}

}  // namespace vq::test
