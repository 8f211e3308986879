#pragma once
// Runs an application with real windows under the X server and calls a
// service's command handlers directly, the way the bridge does after its
// checks: a CommandRequest in, one answer out.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "bridge/host/bridge_runtime.h"
#include "bridge/services/x_session.h"
#include "window_shell/app.h"
#include "window_shell/command.h"
#include "window_shell/engine_support.h"
#include "window_shell/service.h"
#include "window_shell/window.h"
#include "window_shell/window_builder.h"

namespace vq::test {

using namespace std::chrono_literals;

struct Answer {
  bool ok = false;
  nlohmann::json value;  // the result, or the error value

  friend bool operator==(const Answer&, const Answer&) = default;

  // The error text; empty for a success.
  std::string error() const {
    return !ok && value.is_string() ? value.get<std::string>() : std::string();
  }
};

inline std::ostream& operator<<(std::ostream& os, const Answer& a) {
  return os << (a.ok ? "ok " : "error ") << a.value.dump();
}

// Calls `command` of `service` as the webview `caller` (the window of the
// same label) with `body`, and waits for the answer.
inline Answer call(const ws::Service& service, const ws::AppHandle& app, const std::string& command,
                   ws::InvokeBody body = nlohmann::json::object(),
                   const std::string& caller = "main") {
  auto it = service.commands().find(command);
  if (it == service.commands().end()) {
    ADD_FAILURE() << "no command " << command << " in " << service.name();
    return {};
  }
  auto promise = std::make_shared<std::promise<ws::InvokeResponse>>();
  auto future = promise->get_future();
  ws::CommandResponder responder(
      [promise](ws::InvokeResponse response) { promise->set_value(std::move(response)); });
  ws::CommandRequest request;
  request.command = command;
  request.body = std::move(body);
  request.window_label = caller;
  request.webview_label = caller;
  request.app = app;
  it->second.handler(std::move(request), std::move(responder));
  if (future.wait_for(20s) != std::future_status::ready) {
    ADD_FAILURE() << command << " did not answer";
    return {};
  }
  ws::InvokeResponse response = future.get();
  if (auto* json = std::get_if<ws::JsonResult>(&response)) {
    return {true, nlohmann::json::parse(json->text)};
  }
  if (auto* error = std::get_if<ws::ErrorResult>(&response)) return {false, error->value};
  ADD_FAILURE() << command << " answered with bytes";
  return {};
}

// Polls `done` until it holds or `limit` passes.
inline bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

struct WindowSpec {
  std::string label;
  std::function<void(ws::WebviewWindowBuilder&)> configure;
};

struct HarnessOptions {
  // Windows opened at setup (about:blank); `main` when none are given.
  std::vector<WindowSpec> windows;
  // The test needs the window manager (which runs for every test of the
  // program, see x_session.h).
  bool window_manager = false;
  ws::WindowEventListener listener;
};

// Builds and runs the application with the bridge's runtime in its state
// store, then runs `body` on a worker thread; the loop ends when it returns.
inline void run_app(HarnessOptions options, const std::function<void(const ws::AppHandle&)>& body) {
  if (options.window_manager) {
    ASSERT_EQ(window_manager_error(), "");
  }
  if (options.windows.empty()) options.windows.push_back({"main", {}});
  auto app =
      ws::AppBuilder()
          .setup([&](ws::App& app) {
            ws::AppHandle handle = app.handle();
            handle.manage_shared(bridge::make_bridge_runtime(handle, "test-invoke-key"));
            if (options.listener) handle.on_window_event(options.listener);
            for (const auto& spec : options.windows) {
              ws::WebviewWindowBuilder b(
                  spec.label, ws::WebviewUrl::external(url::Url::parse("about:blank").value()));
              b.inner_size(800, 600);
              if (spec.configure) spec.configure(b);
              auto w = b.build(app);
              if (!w) return base::Status(w.error());
            }
            return base::Status();
          })
          .build(test_context());
  ASSERT_TRUE(app.ok()) << app.message();
  ws::AppHandle handle = app->handle();
  std::thread worker;
  Watchdog dog(handle, 60s);
  const int status = app->run([&](const ws::AppHandle& h, ws::RunEvent& e) {
    if (e.kind != ws::RunEvent::Kind::kReady) return;
    worker = std::thread([&, h] {
      body(h);
      (void)h.request_exit(0);
    });
  });
  if (worker.joinable()) worker.join();
  dog.stop();
  EXPECT_FALSE(dog.fired()) << "the test did not finish in time";
  EXPECT_EQ(status, 0);
}

}  // namespace vq::test
