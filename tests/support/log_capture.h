#pragma once
// Attaches a sink to the logging facade for the life of the object, at the
// most verbose level, and keeps every record; detaches and turns logging off
// again when it goes.

#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "base/log.h"

namespace vq::test {

struct CapturedRecord {
  base::LogLevel level;
  std::string target;
  std::string text;
  bool operator==(const CapturedRecord&) const = default;
};

inline void PrintTo(const CapturedRecord& r, std::ostream* os) {
  *os << base::log_level_name(r.level) << " " << r.target << ": " << r.text;
}

class LogCapture {
 public:
  LogCapture() {
    base::set_log_sink([this](const base::LogRecord& r) {
      std::lock_guard lock(mutex_);
      records_.push_back({r.level, std::string(r.target), std::string(r.text)});
    });
    base::set_max_log_level(base::LogLevel::kDebug);
  }
  ~LogCapture() {
    base::set_max_log_level(base::LogLevel::kOff);
    base::set_log_sink(nullptr);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // The records of `target`, in order.
  std::vector<CapturedRecord> of(const std::string& target) const {
    std::lock_guard lock(mutex_);
    std::vector<CapturedRecord> out;
    for (const auto& r : records_) {
      if (r.target == target) out.push_back(r);
    }
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<CapturedRecord> records_;
};

}  // namespace vq::test
