#pragma once
// Levelled logging facade. Records carry a level, a target naming the part of
// the program (e.g. "app_lib") and a text. One process-wide maximum level
// (off by default) and one optional sink (none by default) decide whether a
// record exists at all: with the level off or no sink attached, VQ_LOG does
// not even format its message. Thread-safe; the sink may be called from
// several threads at once and must cope with that.

#include <fmt/format.h>

#include <functional>
#include <string>
#include <string_view>

namespace vq::base {

// Ordered by verbosity: a record is kept when its level is at most the
// maximum level.
enum class LogLevel { kOff = 0, kError = 1, kWarn = 2, kInfo = 3, kDebug = 4 };

// "ERROR", "WARN", "INFO", "DEBUG" or "OFF".
std::string_view log_level_name(LogLevel level);

// Valid for the duration of the sink call only.
struct LogRecord {
  LogLevel level;
  std::string_view target;
  std::string_view text;
};

using LogSink = std::function<void(const LogRecord&)>;

void set_max_log_level(LogLevel level);
LogLevel max_log_level();

// Replaces the sink; an empty function detaches it. A record already being
// delivered may still reach the previous sink.
void set_log_sink(LogSink sink);

// Whether a record of this level would reach a sink right now.
bool log_enabled(LogLevel level);

// Delivers an already formatted record (checks log_enabled again).
void log_write(LogLevel level, std::string_view target, std::string_view text);

}  // namespace vq::base

// VQ_LOG(level, target, format, args...): `format` is a fmt format string,
// checked at compile time; nothing is evaluated or formatted unless enabled.
#define VQ_LOG(level, target, ...)                                          \
  do {                                                                      \
    if (::vq::base::log_enabled(level)) {                                   \
      ::vq::base::log_write((level), (target), ::fmt::format(__VA_ARGS__)); \
    }                                                                       \
  } while (false)

#define VQ_LOG_ERROR(target, ...) VQ_LOG(::vq::base::LogLevel::kError, target, __VA_ARGS__)
#define VQ_LOG_WARN(target, ...) VQ_LOG(::vq::base::LogLevel::kWarn, target, __VA_ARGS__)
#define VQ_LOG_INFO(target, ...) VQ_LOG(::vq::base::LogLevel::kInfo, target, __VA_ARGS__)
#define VQ_LOG_DEBUG(target, ...) VQ_LOG(::vq::base::LogLevel::kDebug, target, __VA_ARGS__)
