// The application's life on the real engine: build, setup, run, exit.

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "runtime/app.h"
#include "runtime/service.h"
#include "runtime/window.h"
#include "runtime/window_builder.h"
#include "support/engine_support.h"

namespace vq::runtime {
namespace {

using test::Watchdog;

// Everything that happened, in order, as short texts.
struct Journal {
  // Guards lines in both add and get, as entries may come from threads other than the one that
  // reads them.
  std::mutex m;
  std::vector<std::string> lines;
  void add(std::string line) {
    std::lock_guard lock(m);
    lines.push_back(std::move(line));
  }
  // Returns a copy made under the lock, so the caller can compare it while others still add.
  std::vector<std::string> get() {
    std::lock_guard lock(m);
    return lines;
  }
};

// A service that writes each call it receives to the journal, with the thread where that matters,
// and can be told to fail in configure or setup. The journal is held by reference, so it must
// outlive the app; the tests declare it first for that reason.
class RecordingService : public runtime::Service {
 public:
  RecordingService(std::string name, Journal& journal)
      : runtime::Service(std::move(name)), journal_(journal) {}

  base::Status configure(const nlohmann::json& settings) override {
    // Settings are written as compact JSON; a service without an entry in the configuration shows
    // up as null.
    journal_.add("configure " + name() + " " + settings.dump());
    // An empty text means success. The call is recorded before the failure is returned, so a
    // failing step still appears in the journal.
    return configure_error_.empty() ? base::Status()
                                    : base::Status(base::make_error(configure_error_));
  }
  base::Status setup(const runtime::AppHandle& app) override {
    journal_.add("setup " + name() + (app.is_main_thread() ? " main" : " other"));
    return setup_error_.empty() ? base::Status() : base::Status(base::make_error(setup_error_));
  }
  void on_opened_urls(const runtime::AppHandle&, const std::vector<url::Url>& urls) override {
    // One line for the whole delivery, however many URLs it carries, so a split delivery would
    // show as extra lines.
    std::string line = "opened " + name();
    for (const auto& u : urls) line += " " + u.href();
    journal_.add(line);
  }
  void on_exit(const runtime::AppHandle& app) override {
    journal_.add("exit " + name() + (app.is_main_thread() ? " main" : " other"));
  }

  // Set these before build, which is what calls configure and setup.
  std::string configure_error_;
  std::string setup_error_;

 private:
  Journal& journal_;
};

std::string describe(const runtime::RunEvent& e) {
  switch (e.kind) {
    case runtime::RunEvent::Kind::kReady:
      return "ready";
    case runtime::RunEvent::Kind::kOpened:
      return "run-opened";
    case runtime::RunEvent::Kind::kExitRequested:
      // The code is optional: an exit that nobody gave a code for, such as after the last window
      // closes, reads as "none".
      return "exit-requested " + (e.exit_code ? std::to_string(*e.exit_code) : std::string("none"));
    case runtime::RunEvent::Kind::kExit:
      return "run-exit";
  }
  // Reached only by a value outside the cases above; the function must still return something.
  return "?";
}

runtime::Context context_with_plugins() {
  runtime::Context c = test::test_context();
  // alpha has settings and "unused" names no service, which must not stop the build. The other
  // services used with this context have no entry.
  c.config.plugins = nlohmann::json::parse(R"({"alpha": {"x": 1}, "unused": true})");
  return c;
}

TEST(AppLifecycle, ServicesInOrderSetupOnceExitToEveryServiceThenCleanup) {
  VQ_REQUIRE_DISPLAY();
  Journal journal;
  int setups = 0;
  runtime::AppBuilder builder({"velquin", "--x"});
  // The shared core service is registered apart from the ordinary ones and is expected ahead of
  // them in every phase.
  builder.core_service(std::make_shared<RecordingService>("core", journal))
      .service(std::make_shared<RecordingService>("alpha", journal))
      .service(std::make_shared<RecordingService>("beta", journal))
      .setup([&](runtime::App& app) {
        // Counted apart from the journal, to show that the step runs once.
        ++setups;
        journal.add(std::string("setup-step ") +
                    (app.handle().is_main_thread() ? "main" : "other"));
        // The hook refers to the local journal, which is still alive when the app cleans up.
        app.handle().add_cleanup_hook([&] { journal.add("cleanup"); });
        // An exit asked for from another thread, with a code.
        std::thread([h = app.handle()] { (void)h.request_exit(3); }).detach();
        return base::Status();
      });
  auto app = builder.build(context_with_plugins());
  ASSERT_TRUE(app.ok()) << app.message();
  EXPECT_EQ(app->handle().args(), (std::vector<std::string>{"velquin", "--x"}));
  // Without a limit, a lost exit request would leave run blocked and the test hanging.
  Watchdog dog(app->handle(), std::chrono::seconds(15));
  const int status =
      app->run([&](const runtime::AppHandle&, runtime::RunEvent& e) { journal.add(describe(e)); });
  dog.stop();
  // Checked first, because the journal of a run cut short by the watchdog would only mislead.
  ASSERT_FALSE(dog.fired());

  EXPECT_EQ(status, 0);  // the requested code does not become the status
  EXPECT_EQ(setups, 1);
  // Each service is configured and set up before the next one is configured, and the setup step
  // follows them all. The exit was requested during setup, yet it comes after ready, because it
  // waits for the loop. Services then hear the exit in the order they were registered, and the
  // cleanup hook runs last.
  EXPECT_EQ(journal.get(),
            (std::vector<std::string>{"configure core null", "setup core main",
                                      R"(configure alpha {"x":1})", "setup alpha main",
                                      "configure beta null", "setup beta main", "setup-step main",
                                      "ready", "exit-requested 3", "run-exit", "exit core main",
                                      "exit alpha main", "exit beta main", "cleanup"}));
}

TEST(AppLifecycle, SettingsErrorStopsTheBuildBeforeLaterServices) {
  VQ_REQUIRE_DISPLAY();
  Journal journal;
  // Kept in a variable so that its error can be set before the builder takes it.
  auto bad = std::make_shared<RecordingService>("alpha", journal);
  bad->configure_error_ = "missing field `pubkey`";
  runtime::AppBuilder builder;
  builder.service(bad).service(std::make_shared<RecordingService>("beta", journal));
  auto app = builder.build(context_with_plugins());
  ASSERT_FALSE(app.ok());
  // The message names the configuration key of the service, so a user can find the faulty setting;
  // the service's own text comes at the end.
  EXPECT_EQ(app.message(),
            "Error deserializing 'plugins.alpha' within your Quarn configuration: missing field "
            "`pubkey`");
  // alpha was never set up and beta never configured: the first failure ends the build.
  EXPECT_EQ(journal.get(), (std::vector<std::string>{R"(configure alpha {"x":1})"}));
}

TEST(AppLifecycle, ServiceSetupErrorStopsTheBuildAsItIs) {
  VQ_REQUIRE_DISPLAY();
  Journal journal;
  auto bad = std::make_shared<RecordingService>("alpha", journal);
  bad->setup_error_ = "address already in use";
  auto app = runtime::AppBuilder().service(bad).build(test::test_context());
  ASSERT_FALSE(app.ok());
  // Unlike a settings error, this one gets no prefix, since the configuration is not to blame.
  EXPECT_EQ(app.message(), "address already in use");
}

// Core and ordinary services share one set of names, so a clash between the two kinds is refused
// as well.
TEST(AppLifecycle, DuplicateServiceNamesAreRefused) {
  VQ_REQUIRE_DISPLAY();
  Journal journal;
  auto app = runtime::AppBuilder()
                 .core_service(std::make_shared<RecordingService>("event", journal))
                 .service(std::make_shared<RecordingService>("event", journal))
                 .build(test::test_context());
  ASSERT_FALSE(app.ok());
  EXPECT_EQ(app.message(), "a service named `event` is already registered");
  // The clash is found before any service is configured, so nothing has to be undone.
  EXPECT_TRUE(journal.get().empty());
}

TEST(AppLifecycle, RunCallbackMayPreventAnExit) {
  VQ_REQUIRE_DISPLAY();
  Journal journal;
  auto app = runtime::AppBuilder()
                 .setup([](runtime::App& app) {
                   // Both requests come from one thread, so code 1 is sure to arrive before code
                   // 2. The handle is copied into the thread because app is just a reference valid
                   // during setup.
                   std::thread([h = app.handle()] {
                     (void)h.request_exit(1);
                     (void)h.request_exit(2);
                   }).detach();
                   return base::Status();
                 })
                 .build(test::test_context());
  ASSERT_TRUE(app.ok()) << app.message();
  Watchdog dog(app->handle(), std::chrono::seconds(15));
  const int status = app->run([&](const runtime::AppHandle&, runtime::RunEvent& e) {
    journal.add(describe(e));
    // Holds back the first request alone. The second must get through, or the loop would not end.
    if (e.kind == runtime::RunEvent::Kind::kExitRequested && e.exit_code == 1) e.prevent_exit();
  });
  dog.stop();
  EXPECT_EQ(status, 0);
  // If the veto were ignored, run-exit would follow request 1 and request 2 would be missing.
  EXPECT_EQ(journal.get(), (std::vector<std::string>{"ready", "exit-requested 1",
                                                     "exit-requested 2", "run-exit"}));
}

TEST(AppLifecycle, SetupFailureReportsEndsWithFailureStatusAndLeavesNoWindow) {
  VQ_REQUIRE_DISPLAY();
  Journal journal;
  auto app =
      runtime::AppBuilder()
          .service(std::make_shared<RecordingService>("alpha", journal))
          .setup([](runtime::App& app) {
            // The window is built before the step fails, so the check for remaining windows
            // further down has something to prove.
            auto w = runtime::WebviewWindowBuilder(
                         "main",
                         window_shell::WebviewUrl::external(url::Url::parse("about:blank").value()))
                         .build(app);
            // EXPECT, because ASSERT cannot be used in a lambda that returns a Status.
            EXPECT_TRUE(w.ok());
            return base::Status(base::make_error("the address is wrong"));
          })
          .build(test::test_context());
  // The build itself succeeds: the setup step runs inside run, so its failure shows in the status
  // of run and not here.
  ASSERT_TRUE(app.ok()) << app.message();
  // Kept to ask about windows after run has returned.
  runtime::AppHandle handle = app->handle();
  Watchdog dog(handle, std::chrono::seconds(15));
  // The capture must begin before run and be collected after it, as the failure is printed in
  // between.
  testing::internal::CaptureStderr();
  const int status =
      app->run([&](const runtime::AppHandle&, runtime::RunEvent& e) { journal.add(describe(e)); });
  const std::string err = testing::internal::GetCapturedStderr();
  dog.stop();
  EXPECT_EQ(status, runtime::kSetupFailureStatus);
  EXPECT_EQ(err, "Failed to setup app: the address is wrong\n");
  EXPECT_TRUE(handle.windows().empty());
  // No ready event; services still hear the end, so they can tidy up.
  EXPECT_EQ(journal.get(), (std::vector<std::string>{"configure alpha null", "setup alpha main",
                                                     "run-exit", "exit alpha main"}));
}

TEST(AppLifecycle, ClosingTheLastWindowEndsTheLoopWithStatusZero) {
  VQ_REQUIRE_DISPLAY();
  Journal journal;
  auto app =
      runtime::AppBuilder()
          .setup([&](runtime::App& app) {
            app.handle().on_window_event(
                [&](const runtime::Window& w, window_shell::WindowEvent& e) {
                  // The event is asked for one kind at a time; a kind that it is not gives a false
                  // value and is passed over.
                  if (e.get<window_shell::window_event::CloseRequested>())
                    journal.add("close-requested " + w.label());
                  if (e.get<window_shell::window_event::Destroyed>())
                    journal.add("destroyed " + w.label());
                });
            auto w = runtime::WebviewWindowBuilder(
                         "main",
                         window_shell::WebviewUrl::external(url::Url::parse("about:blank").value()))
                         .build(app);
            // Returning the error makes setup fail, so the test ends with a wrong status instead
            // of using a window that does not exist.
            if (!w) return base::Status(w.error());
            // Like the user clicking the close button, from another thread.
            std::thread([w = *w] { (void)w.close(); }).detach();
            return base::Status();
          })
          .build(test::test_context());
  ASSERT_TRUE(app.ok()) << app.message();
  Watchdog dog(app->handle(), std::chrono::seconds(15));
  const int status =
      app->run([&](const runtime::AppHandle&, runtime::RunEvent& e) { journal.add(describe(e)); });
  dog.stop();
  ASSERT_FALSE(dog.fired());
  EXPECT_EQ(status, 0);
  // Closing is asked for first, then the window goes, and only then does its absence request the
  // exit. That request has no code, hence "none".
  EXPECT_EQ(journal.get(),
            (std::vector<std::string>{"ready", "close-requested main", "destroyed main",
                                      "exit-requested none", "run-exit"}));
}

// A hidden window too: it was never shown, and its close must still be asked for.
class HeldClose : public testing::TestWithParam<bool> {};

// Runs once with a visible and once with a hidden window.
TEST_P(HeldClose, CloseRequestedCanHoldTheWindowOpen) {
  const bool shown = GetParam();
  VQ_REQUIRE_DISPLAY();
  std::atomic<int> close_requests{0};
  // Starts as an error, so if the thread never gets to its query, the check at the end fails with
  // "not asked" instead of passing on a default value.
  base::Result<bool> visible_after_held_close = base::make_error("not asked");
  auto app =
      runtime::AppBuilder()
          .setup([&](runtime::App& app) {
            app.handle().on_window_event([&](const runtime::Window&, window_shell::WindowEvent& e) {
              if (e.get<window_shell::window_event::CloseRequested>()) {
                ++close_requests;
                // Refuses every close request, so the window can go only through destroy.
                e.prevent_close();
              }
            });
            auto w = runtime::WebviewWindowBuilder(
                         "main",
                         window_shell::WebviewUrl::external(url::Url::parse("about:blank").value()))
                         .visible(shown)
                         .build(app);
            if (!w) return base::Status(w.error());
            // The thread is detached and writes to locals of the test. That works because the loop
            // cannot end before destroy, and the answer is stored before destroy is called.
            std::thread([&, w = *w] {
              (void)w.close();
              // Queries queue behind the close, so this sees its outcome.
              visible_after_held_close = w.is_visible();
              (void)w.destroy();
            }).detach();
            return base::Status();
          })
          .build(test::test_context());
  ASSERT_TRUE(app.ok()) << app.message();
  Watchdog dog(app->handle(), std::chrono::seconds(15));
  EXPECT_EQ(app->run(), 0);
  dog.stop();
  ASSERT_FALSE(dog.fired());
  // One request from close and none from destroy, which does not ask.
  EXPECT_EQ(close_requests.load(), 1);
  ASSERT_TRUE(visible_after_held_close.ok()) << visible_after_held_close.message();
  // A held close leaves the visibility as it was: the shown window stays shown and the hidden one
  // is not brought up.
  EXPECT_EQ(*visible_after_held_close, shown);
}

INSTANTIATE_TEST_SUITE_P(AppLifecycle, HeldClose, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) {
                           // Gives the two cases readable names in place of the indexes 0 and 1.
                           return info.param ? std::string("Shown") : std::string("Hidden");
                         });

TEST(AppLifecycle, WorkFromOtherThreadsRunsOnTheMainThreadUntilTheLoopEnds) {
  VQ_REQUIRE_DISPLAY();
  Journal journal;
  auto app =
      runtime::AppBuilder()
          .service(std::make_shared<RecordingService>("alpha", journal))
          .service(std::make_shared<RecordingService>("beta", journal))
          .setup([&](runtime::App& app) {
            // The thread may outlive the setup step, so it takes its own copy of the handle; the
            // journal belongs to the test and can be referred to.
            std::thread([&journal, h = app.handle()] {
              (void)h.run_on_main_thread([&journal, h] {
                // Records where the work ran, not where it was posted: "posted main" proves the
                // move between threads.
                journal.add(std::string("posted ") + (h.is_main_thread() ? "main" : "other"));
              });
              (void)h.deliver_opened_urls(
                  {url::Url::parse("velquin://auth/callback?code=1").value()});
              (void)h.request_exit(0);
            }).detach();
            return base::Status();
          })
          .build(test::test_context());
  ASSERT_TRUE(app.ok()) << app.message();
  runtime::AppHandle handle = app->handle();
  Watchdog dog(handle, std::chrono::seconds(15));
  EXPECT_EQ(
      app->run([&](const runtime::AppHandle&, runtime::RunEvent& e) { journal.add(describe(e)); }),
      0);
  dog.stop();
  // Work posted from one thread keeps its order: the function, the URLs, then the exit. Each
  // service hears of the URLs before the run callback does, in order of registration.
  EXPECT_EQ(
      journal.get(),
      (std::vector<std::string>{
          "configure alpha null", "setup alpha main", "configure beta null", "setup beta main",
          "ready", "posted main", "opened alpha velquin://auth/callback?code=1",
          "opened beta velquin://auth/callback?code=1", "run-opened", "exit-requested 0",
          "run-exit", "exit alpha main", "exit beta main"}));

  // Afterwards nothing can be posted, and nobody is left waiting.
  std::thread([&] {
    // The refusal comes back as an error at once. Had either call waited for the ended loop, the
    // join below would never return.
    EXPECT_FALSE(handle.run_on_main_thread([] {}).ok());
    EXPECT_EQ(handle.request_exit(0).message(), "the event loop is not running");
  }).join();
}

}  // namespace
}  // namespace vq::runtime
