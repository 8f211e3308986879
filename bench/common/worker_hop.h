#pragma once
// The hop a bare WebKitGTK program makes when it keeps its main thread free
// the way the bridge does: each call's work goes to a parked worker thread
// (a queue, a lock and a condition variable, nothing else), and its answer
// comes back to the main thread through the default GLib main context,
// which then answers the page. What such a program cannot avoid is the
// floor the bridge is judged against.

#include <glib.h>

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace vq::bench {

class WorkerHop {
 public:
  // As many workers as the bridge's pool keeps parked: max(4, CPUs).
  WorkerHop() {
    const std::size_t n = std::max<std::size_t>(4, std::thread::hardware_concurrency());
    for (std::size_t i = 0; i < n; ++i) threads_.emplace_back([this] { loop(); });
  }
  ~WorkerHop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    ready_.notify_all();
    for (auto& t : threads_) t.join();
  }
  WorkerHop(const WorkerHop&) = delete;
  WorkerHop& operator=(const WorkerHop&) = delete;

  // Runs `work` on a worker; whatever it returns runs on the main thread.
  void hop(std::function<std::function<void()>()> work) {
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(work));
    }
    ready_.notify_one();
  }

 private:
  static void to_main(std::function<void()> fn) {
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(fn)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }

  void loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ready_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
      if (tasks_.empty()) return;
      auto work = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      to_main(work());
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<std::function<void()>()>> tasks_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace vq::bench
