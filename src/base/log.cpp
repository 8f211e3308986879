#include "base/log.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>

namespace vq::base {
namespace {

// Both checks of log_enabled are lock-free; the sink itself is swapped under
// a lock and delivered through a shared pointer, so a sink replaced while
// another thread is inside it stays alive until that call returns.
std::atomic<int> g_max_level{static_cast<int>(LogLevel::kOff)};
std::atomic<bool> g_has_sink{false};

// Never destroyed: threads of the process-wide worker pool may still log
// while static objects are torn down at exit.
std::mutex& sink_mutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

std::shared_ptr<const LogSink>& sink_slot() {
  static auto* sink = new std::shared_ptr<const LogSink>;
  return *sink;
}

}  // namespace

std::string_view log_level_name(LogLevel level) {
  switch (level) {
    case LogLevel::kOff:
      return "OFF";
    case LogLevel::kError:
      return "ERROR";
    case LogLevel::kWarn:
      return "WARN";
    case LogLevel::kInfo:
      return "INFO";
    case LogLevel::kDebug:
      return "DEBUG";
  }
  return "OFF";
}

void set_max_log_level(LogLevel level) {
  g_max_level.store(static_cast<int>(level), std::memory_order_relaxed);
}

LogLevel max_log_level() {
  return static_cast<LogLevel>(g_max_level.load(std::memory_order_relaxed));
}

void set_log_sink(LogSink sink) {
  std::shared_ptr<const LogSink> next;
  if (sink) next = std::make_shared<const LogSink>(std::move(sink));
  std::shared_ptr<const LogSink> previous;
  {
    std::lock_guard lock(sink_mutex());
    previous = std::exchange(sink_slot(), next);
    g_has_sink.store(next != nullptr, std::memory_order_release);
  }
  // `previous` is released here, outside the lock, in case its destruction
  // logs.
}

bool log_enabled(LogLevel level) {
  const int value = static_cast<int>(level);
  return value > 0 && value <= g_max_level.load(std::memory_order_relaxed) &&
         g_has_sink.load(std::memory_order_acquire);
}

void log_write(LogLevel level, std::string_view target, std::string_view text) {
  if (!log_enabled(level)) return;
  std::shared_ptr<const LogSink> sink;
  {
    std::lock_guard lock(sink_mutex());
    sink = sink_slot();
  }
  if (sink) (*sink)(LogRecord{level, target, text});
}

}  // namespace vq::base
