#include "base/worker_pool.h"

#include <algorithm>
#include <exception>
#include <system_error>

#include "base/log.h"

namespace vq::base {
namespace {

constexpr const char* kLogTarget = "worker_pool";

WorkerPool::Options normalized(WorkerPool::Options options) {
  options.max_threads = std::max({options.max_threads, options.min_threads, std::size_t{1}});
  return options;
}

}  // namespace

std::size_t WorkerPool::default_min_threads() {
  return std::max<std::size_t>(4, std::thread::hardware_concurrency());
}

WorkerPool::WorkerPool() : WorkerPool(Options{}) {}

WorkerPool::WorkerPool(Options options) : options_(normalized(options)) {
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < options_.min_threads; ++i) start_thread_locked();
  supervisor_ = std::thread([this] { supervisor_loop(); });
}

WorkerPool::~WorkerPool() {
  shutdown();
}

WorkerPool& WorkerPool::global() {
  // Deliberately leaked: joining at exit would wait for tasks that live as
  // long as the process.
  static WorkerPool* pool = new WorkerPool();
  return *pool;
}

bool WorkerPool::post(Task task) {
  std::vector<std::thread> finished;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    queue_.push_back({std::move(task), std::chrono::steady_clock::now()});
    work_ready_.notify_one();
    // No worker is free for it: should none come free soon, it gets a new one.
    if (idle_ + starting_ == 0 && !supervisor_watching_) supervisor_wake_.notify_one();
    finished = take_finished_locked();
  }
  for (auto& thread : finished) thread.join();
  return true;
}

void WorkerPool::shutdown() {
  std::vector<std::thread> finished;
  {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    work_ready_.notify_all();
    supervisor_wake_.notify_all();
    all_exited_.wait(lock, [this] { return threads_.empty(); });
    finished = take_finished_locked();
  }
  for (auto& thread : finished) thread.join();
  if (supervisor_.joinable()) supervisor_.join();
}

void WorkerPool::supervisor_loop() {
  std::unique_lock lock(mutex_);
  // After shutdown it keeps serving until the queue is empty: queued tasks
  // still run, and one may wait behind a task that never ends.
  while (!(stopping_ && queue_.empty())) {
    // A free worker, or one about to start, serves the queue: only a queue
    // that every worker has left waiting may need another.
    const bool saturated = !queue_.empty() && idle_ + starting_ == 0;
    supervisor_watching_ = saturated && threads_.size() < options_.max_threads;
    if (!supervisor_watching_) {
      if (stopping_) {
        supervisor_wake_.wait_for(lock, options_.spawn_delay);
      } else {
        supervisor_wake_.wait(lock);
      }
      continue;
    }
    const auto due = std::max(queue_.front().posted, last_take_) + options_.spawn_delay;
    if (std::chrono::steady_clock::now() < due) {
      supervisor_wake_.wait_until(lock, due);
      continue;
    }
    // Nothing was taken from the queue for a while: the workers are held.
    start_thread_locked();
    // Give it time to start (and do not spin should starting fail).
    supervisor_wake_.wait_for(lock, options_.spawn_delay);
  }
}

std::size_t WorkerPool::thread_count() const {
  std::lock_guard lock(mutex_);
  return threads_.size();
}

std::size_t WorkerPool::idle_count() const {
  std::lock_guard lock(mutex_);
  return idle_;
}

void WorkerPool::start_thread_locked() {
  try {
    // The new thread blocks on mutex_ (held here) until its handle is stored.
    std::thread thread([this] { worker_loop(); });
    const auto id = thread.get_id();
    threads_.emplace(id, std::move(thread));
    ++starting_;
  } catch (const std::system_error& e) {
    // Out of threads: queued tasks wait for a running worker instead.
    VQ_LOG_ERROR(kLogTarget, "failed to start a worker thread: {}", e.what());
  }
}

std::vector<std::thread> WorkerPool::take_finished_locked() {
  return std::exchange(finished_, {});
}

void WorkerPool::worker_loop() {
  std::unique_lock lock(mutex_);
  --starting_;
  while (true) {
    if (!queue_.empty()) {
      Task task = std::move(queue_.front().task);
      queue_.pop_front();
      last_take_ = std::chrono::steady_clock::now();
      if (!queue_.empty() && idle_ + starting_ == 0 && !supervisor_watching_) {
        supervisor_wake_.notify_one();
      }
      lock.unlock();
      try {
        task();
      } catch (const std::exception& e) {
        VQ_LOG_ERROR(kLogTarget, "task ended with an exception: {}", e.what());
      } catch (...) {
        VQ_LOG_ERROR(kLogTarget, "task ended with an unknown exception");
      }
      task = Task();  // destroy what it captured before taking the lock again
      lock.lock();
      continue;
    }
    if (stopping_) break;
    ++idle_;
    const bool woken = work_ready_.wait_for(lock, options_.idle_timeout,
                                            [this] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (!woken && threads_.size() > options_.min_threads) break;  // surplus, idle too long
  }
  // Hand our own handle over for joining by whoever comes next.
  auto self = threads_.find(std::this_thread::get_id());
  finished_.push_back(std::move(self->second));
  threads_.erase(self);
  if (threads_.empty()) all_exited_.notify_all();
}

}  // namespace vq::base
