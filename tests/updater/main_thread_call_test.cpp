/*
 * Checks that main_thread_call turns a dispatcher, which merely accepts a task, into a call that
 * waits for the task's own status. FakeMainThread supplies a dispatcher that starts a thread for
 * each task and counts the tasks; other dispatchers refuse, drop or are absent, and the call must
 * then return an error instead of waiting forever.
 */
#include "updater/main_thread_call.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "updater/install.h"
#include "updater/update.h"

namespace vq::updater {
namespace {

// A main thread of its own: runs every handed-over task, in order.
class FakeMainThread {
 public:
  ~FakeMainThread() {
    // Destroying a thread that is still joinable ends the program, so each one is joined first.
    for (auto& thread : threads_) thread.join();
  }
  MainThreadDispatcher dispatcher() {
    // The dispatcher holds a pointer to this object and must not be used after it is gone. Its
    // success status means only that the task was accepted.
    return [this](std::function<void()> task) {
      ++handed_over_;
      threads_.emplace_back(std::move(task));
      return base::Status();
    };
  }
  int handed_over() const { return handed_over_; }

 private:
  std::vector<std::thread> threads_;
  int handed_over_ = 0;
};

TEST(MainThreadCall, WaitsForTheTasksResultOrSaysWhyThereIsNone) {
  FakeMainThread main_thread;
  const auto failing_task = [] {
    return base::Status(base::make_error("the prompt was cancelled"));
  };

  auto call = main_thread_call(main_thread.dispatcher());
  std::thread::id ran_on;
  auto ok = call([&] {
    ran_on = std::this_thread::get_id();
    return base::Status();
  });
  EXPECT_TRUE(ok.ok()) << ok.message();
  // Reading ran_on without a lock relies on the call having waited for the task to finish.
  EXPECT_NE(ran_on, std::this_thread::get_id());
  auto failed = call(failing_task);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.message(), "the prompt was cancelled");
  EXPECT_EQ(main_thread.handed_over(), 2);

  struct Case {
    const char* what;
    MainThreadDispatcher dispatcher;
    std::string error;
  };
  const Case cases[] = {
      {"refused", [](std::function<void()>) { return base::Status(base::make_error("closed")); },
       "closed"},
      // Queued, then dropped unrun as a loop that ends drops its tasks: the
      // wait ends all the same.
      {"dropped",
       [](std::function<void()> task) {
         // Clearing the function destroys the task unrun on another thread, and the join makes
         // sure that this has happened before the dispatcher reports success.
         std::thread([task = std::move(task)]() mutable { task = nullptr; }).join();
         return base::Status();
       },
       "the event loop has ended"},
      {"no dispatcher", nullptr, "the event loop has ended"},
  };
  for (const Case& c : cases) {
    bool ran = false;
    auto status = main_thread_call(c.dispatcher)([&] {
      // Stays false only if the task never ran, so an error returned after running it would not
      // pass.
      ran = true;
      return base::Status();
    });
    ASSERT_FALSE(status.ok()) << c.what;
    EXPECT_EQ(status.message(), c.error) << c.what;
    EXPECT_FALSE(ran) << c.what;
  }
}

TEST(MainThreadCall, AnInstallationReachesTheMainThreadThroughTheUpdatesDispatcher) {
  FakeMainThread main_thread;
  Update update;
  update.platform = base::macos_x86_64_platform();
  update.dispatcher = main_thread.dispatcher();
  // Nothing is installed here: the test takes the environment built from the update and sends one
  // task through it, and the count of 1 shows that the update's own dispatcher was used.
  const InstallEnvironment environment = install_environment_for(update);
  EXPECT_EQ(environment.layout, AppLayout::kBundle);
  ASSERT_TRUE(environment.run_on_main_thread);
  auto status = environment.run_on_main_thread([] { return base::Status(); });
  EXPECT_TRUE(status.ok()) << status.message();
  EXPECT_EQ(main_thread.handed_over(), 1);
}

}  // namespace
}  // namespace vq::updater
