#pragma once
// A small pool of worker threads for tasks that may block for a long time.
//
// The pool starts `min_threads` workers. When the queue has not moved for
// `spawn_delay` (no worker took a task while the oldest one waited), every
// worker is held by a task that does not end soon, and the pool starts one
// more thread, then another after each further `spawn_delay` without
// progress, up to `max_threads`; so tasks that hold a worker for the life of
// the process (a socket accept loop, say) do not starve the others. A queue
// that moves gets no new thread, however long it is: a burst of short tasks
// on busy processors is served by the running workers, which more threads
// would only crowd. Threads above the minimum end after `idle_timeout`
// without work. At the cap, tasks wait in first-in, first-out order for a
// worker to come free.
//
// Shutdown (explicit, or by the destructor) refuses new tasks, lets the
// workers run every task already queued, and joins all threads; it therefore
// waits for running tasks to return, and must not be called from one of the
// pool's own tasks. The process-wide instance is never shut down: its
// threads end with the process.
//
// A task that throws is caught at the worker: the exception is logged at
// error level under the target "worker_pool" and the worker carries on.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vq::base {

// A move-only `void()` callable (so tasks can own promises, sockets, ...).
class Task {
 public:
  Task() = default;
  template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, Task> &&
                                              std::is_invocable_r_v<void, std::decay_t<F>&>>>
  Task(F&& f) : impl_(std::make_unique<Impl<std::decay_t<F>>>(std::forward<F>(f))) {}

  explicit operator bool() const { return impl_ != nullptr; }
  void operator()() {
    if (impl_) impl_->call();
  }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual void call() = 0;
  };
  template <class F>
  struct Impl final : Base {
    explicit Impl(F&& f) : f(std::move(f)) {}
    explicit Impl(const F& f) : f(f) {}
    void call() override { f(); }
    F f;
  };
  std::unique_ptr<Base> impl_;
};

class WorkerPool {
 public:
  struct Options {
    std::size_t min_threads = default_min_threads();
    std::size_t max_threads = 256;
    std::chrono::milliseconds idle_timeout{std::chrono::seconds(60)};
    std::chrono::microseconds spawn_delay{std::chrono::milliseconds(1)};
  };

  // max(4, number of hardware threads).
  static std::size_t default_min_threads();

  WorkerPool();
  explicit WorkerPool(Options options);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // The process-wide pool with default options, created on first use.
  static WorkerPool& global();

  // Queues the task; false (and the task is dropped unrun) after shutdown.
  // Callable from any thread, including the pool's own tasks.
  bool post(Task task);

  // Refuses new tasks, runs the queued ones, joins every thread. Idempotent.
  void shutdown();

  // Threads currently alive, and those of them waiting for work (for tests
  // and diagnostics).
  std::size_t thread_count() const;
  std::size_t idle_count() const;

 private:
  struct Queued {
    Task task;
    std::chrono::steady_clock::time_point posted;
  };

  void start_thread_locked();
  void worker_loop();
  // Starts workers for tasks that waited too long; runs until shutdown.
  void supervisor_loop();
  std::vector<std::thread> take_finished_locked();

  const Options options_;
  mutable std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable all_exited_;
  std::condition_variable supervisor_wake_;
  std::deque<Queued> queue_;
  std::unordered_map<std::thread::id, std::thread> threads_;
  std::vector<std::thread> finished_;                // exited, still to be joined
  std::size_t idle_ = 0;                             // workers waiting for a task
  std::chrono::steady_clock::time_point last_take_;  // a worker last took a task
  bool supervisor_watching_ = false;                 // the supervisor times a saturated queue
  std::size_t starting_ = 0;                         // started, not yet looking for work
  bool stopping_ = false;
  std::thread supervisor_;
};

}  // namespace vq::base
