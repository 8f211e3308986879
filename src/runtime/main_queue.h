#pragma once
// Work posted to the main thread, run there in posting order.
//
// Any thread may post; the platform backend is asked to wake the main loop
// (once per batch) and then drains the queue on the main thread. When the
// event loop has ended the queue is closed: posting fails and tasks still
// waiting are cancelled, so nobody waits for work that will never run.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "base/result.h"
#include "runtime/errors.h"

namespace vq::runtime {

class MainQueue {
 public:
  struct Task {
    Task() = default;
    Task(std::function<void()> run, std::function<void()> cancel = {})
        : run(std::move(run)), cancel(std::move(cancel)) {}
    std::function<void()> run;
    std::function<void()> cancel;  // optional: called instead of run when dropped
  };

  explicit MainQueue(std::thread::id main_thread) : main_thread_(main_thread) {}

  // Called (from any thread) when the queue goes from idle to having work.
  void set_wake(std::function<void()> wake);

  bool is_main_thread() const { return std::this_thread::get_id() == main_thread_; }

  // Appends a task. Fails with "the event loop is not running" once closed.
  base::Status post(Task task);

  // Runs the task now when called on the main thread with nothing queued
  // ahead of it, otherwise posts it.
  base::Status invoke(Task task);

  // Runs queued tasks until the queue is empty. Main thread only.
  void drain();

  // Refuses new tasks and cancels those still queued.
  void close();

  bool closed() const;

 private:
  const std::thread::id main_thread_;
  mutable std::mutex mutex_;
  std::deque<Task> tasks_;
  std::function<void()> wake_;
  bool wake_pending_ = false;
  bool closed_ = false;
};

// Runs `fn` on the main thread and returns its result: directly when already
// there, otherwise by posting it and waiting. A closed queue gives the
// posting error.
template <class T>
base::Result<T> call_on_main(MainQueue& queue, std::function<base::Result<T>()> fn) {
  if (queue.is_main_thread()) return fn();
  struct Slot {
    std::mutex m;
    std::condition_variable cv;
    std::optional<base::Result<T>> result;
    void set(base::Result<T> r) {
      std::lock_guard lock(m);
      if (!result) result.emplace(std::move(r));
      cv.notify_all();
    }
  };
  auto slot = std::make_shared<Slot>();
  VQ_TRY(queue.post(
      MainQueue::Task{[slot, fn = std::move(fn)] { slot->set(fn()); },
                      [slot] { slot->set(base::make_error(std::string(kEventLoopNotRunning))); }}));
  std::unique_lock lock(slot->m);
  slot->cv.wait(lock, [&] { return slot->result.has_value(); });
  return std::move(*slot->result);
}

}  // namespace vq::runtime
