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
#include "runtime/app.h"
#include "runtime/command.h"
#include "runtime/service.h"
#include "runtime/window.h"
#include "runtime/window_builder.h"
#include "support/engine_support.h"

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
inline Answer call(const runtime::Service& service, const runtime::AppHandle& app,
                   const std::string& command,
                   window_shell::InvokeBody body = nlohmann::json::object(),
                   const std::string& caller = "main") {
  auto it = service.commands().find(command);
  if (it == service.commands().end()) {
    ADD_FAILURE() << "no command " << command << " in " << service.name();
    return {};
  }
  auto promise = std::make_shared<std::promise<window_shell::InvokeResponse>>();
  auto future = promise->get_future();
  runtime::CommandResponder responder([promise](window_shell::InvokeResponse response) {
    promise->set_value(std::move(response));
  });
  runtime::CommandRequest request;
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
  window_shell::InvokeResponse response = future.get();
  if (auto* json = std::get_if<window_shell::JsonResult>(&response)) {
    return {true, nlohmann::json::parse(json->text)};
  }
  if (auto* error = std::get_if<window_shell::ErrorResult>(&response)) return {false, error->value};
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
  std::function<void(runtime::WebviewWindowBuilder&)> configure;
};

struct HarnessOptions {
  // Windows opened at setup (about:blank); `main` when none are given.
  std::vector<WindowSpec> windows;
  // The test needs the window manager (which runs for every test of the
  // program, see x_session.h).
  bool window_manager = false;
  runtime::WindowEventListener listener;
};

// Builds and runs the application with the bridge's runtime in its state
// store, then runs `body` on a worker thread; the loop ends when it returns.
inline void run_app(HarnessOptions options,
                    const std::function<void(const runtime::AppHandle&)>& body) {
  if (options.window_manager) {
    ASSERT_EQ(window_manager_error(), "");
  }
  if (options.windows.empty()) options.windows.push_back({"main", {}});
  auto app =
      runtime::AppBuilder()
          .setup([&](runtime::App& app) {
            runtime::AppHandle handle = app.handle();
            handle.manage_shared(bridge::host::make_bridge_runtime(handle, "test-invoke-key"));
            if (options.listener) handle.on_window_event(options.listener);
            for (const auto& spec : options.windows) {
              runtime::WebviewWindowBuilder b(
                  spec.label,
                  window_shell::WebviewUrl::external(url::Url::parse("about:blank").value()));
              b.inner_size(800, 600);
              if (spec.configure) spec.configure(b);
              auto w = b.build(app);
              if (!w) return base::Status(w.error());
            }
            return base::Status();
          })
          .build(test_context());
  ASSERT_TRUE(app.ok()) << app.message();
  runtime::AppHandle handle = app->handle();
  std::thread worker;
  Watchdog dog(handle, 60s);
  const int status = app->run([&](const runtime::AppHandle& h, runtime::RunEvent& e) {
    if (e.kind != runtime::RunEvent::Kind::kReady) return;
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
