/*
 * Hands tasks to the main thread through a mutex-guarded first-in, first-out list: post() and
 * invoke() fill it, drain() empties it and close() cancels what is left. Tasks and the wake
 * callback are called outside the lock, so they may use the queue themselves.
 */
#include "runtime/main_queue.h"

#include "runtime/errors.h"

namespace vq::runtime {

void MainQueue::set_wake(std::function<void()> wake) {
  bool pending;
  {
    std::lock_guard lock(mutex_);
    wake_ = std::move(wake);
    // Tasks posted before a callback was set woke nobody, so they are announced now.
    pending = !tasks_.empty() && !wake_pending_;
    if (pending) wake_pending_ = true;
  }
  if (pending) wake_();
}

base::Status MainQueue::post(Task task) {
  std::function<void()> wake;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return base::make_error(std::string(kEventLoopNotRunning));
    tasks_.push_back(std::move(task));
    // Three posts before a drain give one wake; drain() clears the flag once it finds the list
    // empty.
    if (!wake_pending_ && wake_) {
      wake_pending_ = true;
      wake = wake_;
    }
  }
  if (wake) wake();
  return {};
}

base::Status MainQueue::invoke(Task task) {
  if (is_main_thread()) {
    bool run_now;
    {
      std::lock_guard lock(mutex_);
      if (closed_) return base::make_error(std::string(kEventLoopNotRunning));
      // Running at once would overtake waiting tasks, so it needs an empty list.
      run_now = tasks_.empty();
    }
    if (run_now) {
      task.run();
      return {};
    }
  }
  return post(std::move(task));
}

void MainQueue::drain() {
  for (;;) {
    Task task;
    {
      std::lock_guard lock(mutex_);
      if (tasks_.empty()) {
        wake_pending_ = false;
        return;
      }
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task.run();
  }
}

void MainQueue::close() {
  std::deque<Task> dropped;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    dropped.swap(tasks_);
  }
  for (auto& task : dropped) {
    if (task.cancel) task.cancel();
  }
}

bool MainQueue::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

}  // namespace vq::runtime
