// Windows on the real engine: settings as the X server sees them through
// GTK, window operations from other threads, window events.

#include "runtime/window.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>

#include "runtime/app.h"
#include "runtime/window_builder.h"
#include "support/engine_support.h"

namespace vq::runtime {
namespace {

using test::Watchdog;
using namespace std::chrono_literals;

// Runs an app whose setup opens `main` (about:blank) with `configure`
// applied, then runs `body` on a worker thread; the loop ends when it returns.
int run_with_window(std::function<void(runtime::WebviewWindowBuilder&)> configure,
                    std::function<void(const runtime::Window&)> body,
                    runtime::WindowEventListener listener = {}) {
  auto app =
      runtime::AppBuilder()
          .setup([&](runtime::App& app) {
            // Registered before the window is built, so events from its creation are not missed.
            if (listener) app.handle().on_window_event(listener);
            runtime::WebviewWindowBuilder b(
                "main", window_shell::WebviewUrl::external(url::Url::parse("about:blank").value()));
            if (configure) configure(b);
            auto w = b.build(app);
            return w ? base::Status() : base::Status(w.error());
          })
          .build(test::test_context());
  EXPECT_TRUE(app.ok()) << app.message();
  // Without an app there is no loop to run, so the body is skipped and the caller gets -1.
  if (!app) return -1;
  runtime::AppHandle handle = app->handle();
  std::thread worker;
  Watchdog dog(handle, 20s);
  const int status = app->run([&](const runtime::AppHandle& h, runtime::RunEvent& e) {
    if (e.kind != runtime::RunEvent::Kind::kReady) return;
    // The loop occupies this thread, so a body that waits for main-thread work would block it if
    // it ran here. The handle is captured by value because the callback's reference may not
    // outlive the call.
    worker = std::thread([&, h] {
      body(*h.get_window("main"));
      (void)h.request_exit(0);
    });
  });
  // The thread is only started on the ready event; joining an empty thread object would throw. The
  // join also has to come before the locals that the worker refers to go away.
  if (worker.joinable()) worker.join();
  dog.stop();
  EXPECT_FALSE(dog.fired());
  return status;
}

TEST(Window, SettingsAreAppliedAndReadBackFromAnyThread) {
  VQ_REQUIRE_DISPLAY();
  run_with_window(
      [](runtime::WebviewWindowBuilder& b) {
        b.title("Velquin")
            .inner_size(1000, 700)
            .min_inner_size(800, 600)
            .resizable(true)
            .decorations(true);
      },
      [](const runtime::Window& w) {
        EXPECT_EQ(w.label(), "main");
        EXPECT_EQ(w.title().value(), "Velquin");
        // Sizes are set in logical units but read back in physical pixels, so a scale of 2 turns
        // 1000 x 700 into 2000 x 1400.
        const double scale = w.scale_factor().value();
        EXPECT_EQ(w.inner_size().value(),
                  (window_shell::PhysicalSize{static_cast<uint32_t>(1000 * scale),
                                              static_cast<uint32_t>(700 * scale)}));
        EXPECT_TRUE(w.is_resizable().value());
        EXPECT_TRUE(w.is_decorated().value());
        EXPECT_TRUE(w.is_visible().value());
        EXPECT_EQ(w.url().value(), "about:blank");
        EXPECT_TRUE(w.set_title("Renamed").ok());
        EXPECT_EQ(w.title().value(), "Renamed");  // queued behind the change
      });
}

TEST(Window, ResizeIsReportedAsAnEventInPhysicalPixels) {
  VQ_REQUIRE_DISPLAY();
  // The listener and the worker running the body share the list of sizes, so both take this mutex.
  std::mutex m;
  std::condition_variable cv;
  std::vector<window_shell::PhysicalSize> sizes;
  run_with_window([](runtime::WebviewWindowBuilder& b) { b.inner_size(900, 600); },
                  [&](const runtime::Window& w) {
                    const double scale = w.scale_factor().value();
                    // The target differs from the starting 900 x 600, so an event for the initial
                    // size cannot satisfy the wait.
                    const window_shell::PhysicalSize wanted{static_cast<uint32_t>(1100 * scale),
                                                            static_cast<uint32_t>(650 * scale)};
                    ASSERT_TRUE(w.set_size({1100, 650}).ok());
                    std::unique_lock lock(m);
                    // Searches every size seen so far instead of the latest one. That tolerates
                    // other resize events in between, and also finds an event that arrived before
                    // the wait began.
                    EXPECT_TRUE(cv.wait_for(lock, 10s, [&] {
                      return std::find(sizes.begin(), sizes.end(), wanted) != sizes.end();
                    }));
                  },
                  [&](const runtime::Window&, window_shell::WindowEvent& e) {
                    if (auto* r = e.get<window_shell::window_event::Resized>()) {
                      std::lock_guard lock(m);
                      sizes.push_back(r->size);
                      cv.notify_all();
                    }
                  });
}

// Scripts reach the page in the order they were asked for, whichever thread
// asked: one asked for on the main thread goes at once only when no script
// is queued ahead of it.
TEST(Window, ScriptsRunInTheOrderTheyWereAskedForFromAnyThread) {
  VQ_REQUIRE_DISPLAY();
  // Declared outside the run so that the script's answer can still be read after the loop has
  // ended.
  std::promise<base::Result<std::string>> read;
  auto order = read.get_future();
  run_with_window({}, [&](const runtime::Window& w) {
    ASSERT_TRUE(w.eval("window.order = []").ok());
    const runtime::AppHandle& app = w.app();
    // Runs a function on the main thread and blocks the worker until it has finished. This waiting
    // is what makes capturing the function and the promise by reference valid.
    auto on_main = [&](std::function<void()> fn) {
      std::promise<void> ran;
      ASSERT_TRUE(app.run_on_main_thread([&] {
                       fn();
                       ran.set_value();
                     })
                      .ok());
      ran.get_future().wait();
    };
    on_main([&] {
      // Another thread asks first, while the main thread is busy here...
      std::thread([w] { (void)w.eval("window.order.push(1)"); }).join();
      // ...so this one waits behind it.
      (void)w.eval("window.order.push(2)");
    });
    ASSERT_TRUE(w.eval("window.order.push(3)").ok());
    on_main([&] { (void)w.eval("window.order.push(4)"); });
    ASSERT_TRUE(w.eval("window.order.join()", [&](base::Result<std::string> r) {
                   read.set_value(std::move(r));
                 }).ok());
    // Returning from the body asks the loop to exit, so the worker has to wait here until the page
    // has answered.
    order.wait();
  });
  auto text = order.get();
  ASSERT_TRUE(text.ok()) << text.message();
  // Script results arrive as JSON text, hence the quotes around the joined string.
  EXPECT_EQ(*text, "\"1,2,3,4\"");
}

TEST(Window, SetFocusLeavesAHiddenWindowHidden) {
  VQ_REQUIRE_DISPLAY();
  run_with_window({}, [](const runtime::Window& w) {
    ASSERT_TRUE(w.hide().ok());
    EXPECT_TRUE(w.set_focus().ok());  // succeeds, does nothing
    EXPECT_FALSE(w.is_visible().value());
    // Shows the window again so that the same focus call is checked in both states; only show may
    // change the visibility.
    ASSERT_TRUE(w.show().ok());
    EXPECT_TRUE(w.set_focus().ok());
    EXPECT_TRUE(w.is_visible().value());
  });
}

TEST(Window, OperationsOnAWindowThatIsGoneFailOrAreSkipped) {
  VQ_REQUIRE_DISPLAY();
  auto app =
      runtime::AppBuilder()
          .setup([](runtime::App& app) {
            // Two windows are opened so that destroying one leaves another to keep the loop
            // running.
            for (const char* label : {"main", "second"}) {
              auto w =
                  runtime::WebviewWindowBuilder(label, window_shell::WebviewUrl::external(
                                                           url::Url::parse("about:blank").value()))
                      .build(app);
              if (!w) return base::Status(w.error());
            }
            // A label can be used only once. The failed build is checked here and not returned, so
            // setup still succeeds with the first two windows.
            auto dup =
                runtime::WebviewWindowBuilder("main", window_shell::WebviewUrl::app("index.html"))
                    .build(app);
            EXPECT_EQ(dup.message(), "a window with label `main` already exists");
            return base::Status();
          })
          .build(test::test_context());
  ASSERT_TRUE(app.ok()) << app.message();
  runtime::AppHandle handle = app->handle();
  std::thread worker;
  Watchdog dog(handle, 20s);
  EXPECT_EQ(app->run([&](const runtime::AppHandle& h, runtime::RunEvent& e) {
    if (e.kind != runtime::RunEvent::Kind::kReady) return;
    worker = std::thread([h] {
      // The handle is taken before the window is destroyed; it stays usable afterwards, but its
      // operations report that the window is gone.
      runtime::Window second = *h.get_window("second");
      ASSERT_TRUE(second.destroy().ok());
      EXPECT_EQ(second.title().message(), "window not found");
      // A placeholder that differs from the expected message, so the comparison below proves that
      // the callback replaced it.
      base::Result<std::string> evaluated = base::make_error("not called");
      std::mutex m;
      std::condition_variable cv;
      bool called = false;
      (void)second.eval("1", [&](base::Result<std::string> r) {
        std::lock_guard lock(m);
        evaluated = std::move(r);
        called = true;
        cv.notify_all();
      });
      {
        std::unique_lock lock(m);
        // Has no time limit of its own: it relies on the callback being called even though the
        // window no longer exists. Testing the flag also covers a callback that ran before the
        // wait started.
        cv.wait(lock, [&] { return called; });
      }
      EXPECT_EQ(evaluated.message(), "window not found");
      // `main` is still there, so the loop did not end with `second`.
      EXPECT_TRUE(h.get_window("main").has_value());
      // Only main is left, so the destroyed window is gone from the app's list and not merely
      // unusable.
      EXPECT_EQ(h.windows().size(), 1u);
      (void)h.request_exit(0);
    });
  }),
            0);
  worker.join();
  dog.stop();
  EXPECT_FALSE(dog.fired());
}

}  // namespace
}  // namespace vq::runtime
