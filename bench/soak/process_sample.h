#pragma once
// What the soak reports of the program's own process: resident and
// proportional set size, the heap the allocator hands out, threads and open
// descriptors, read from /proc/self (and glibc's malloc statistics).

#include <dirent.h>
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

namespace vq::bench {

struct ProcessSample {
  std::string label;
  double seconds = 0;  // since the program started
  std::int64_t rss_kib = 0;
  std::int64_t pss_kib = 0;
  std::int64_t private_kib = 0;  // Private_Clean + Private_Dirty: not shared with any process
  std::int64_t heap_kib = 0;     // in use (allocated and not freed), every arena
  std::int64_t threads = 0;
  std::int64_t fds = 0;
  // Open descriptors by kind: "socket", "anon_inode:[eventfd]", "pipe", "/dev/dri/card0", ...
  std::map<std::string, int> fd_kinds;
};

// What a descriptor is open on, without the parts that differ between
// descriptors of one kind (socket and pipe numbers).
inline std::string fd_kind(const std::string& target) {
  const auto colon = target.find(":[");
  if (colon != std::string::npos && target.rfind("anon_inode:", 0) != 0) {
    return target.substr(0, colon);
  }
  return target;
}

inline std::int64_t count_entries(const char* dir) {
  std::int64_t n = 0;
  if (DIR* d = opendir(dir)) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] != '.') ++n;
    }
    closedir(d);
  }
  return n;
}

inline std::chrono::steady_clock::time_point process_start() {
  static const auto start = std::chrono::steady_clock::now();
  return start;
}

inline ProcessSample sample_process(std::string label) {
  ProcessSample s;
  s.label = std::move(label);
  s.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - process_start()).count();
  std::ifstream rollup("/proc/self/smaps_rollup");
  for (std::string line; std::getline(rollup, line);) {
    if (line.rfind("Rss:", 0) == 0) s.rss_kib = std::stoll(line.substr(4));
    if (line.rfind("Pss:", 0) == 0) s.pss_kib = std::stoll(line.substr(4));
    if (line.rfind("Private_Clean:", 0) == 0) s.private_kib += std::stoll(line.substr(14));
    if (line.rfind("Private_Dirty:", 0) == 0) s.private_kib += std::stoll(line.substr(14));
  }
  s.heap_kib = static_cast<std::int64_t>(mallinfo2().uordblks / 1024);
  s.threads = count_entries("/proc/self/task");
  if (DIR* d = opendir("/proc/self/fd")) {
    const int own = dirfd(d);
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.' || std::atoi(e->d_name) == own) continue;
      char target[512];
      const std::string link = std::string("/proc/self/fd/") + e->d_name;
      const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
      if (n < 0) continue;
      ++s.fds;
      ++s.fd_kinds[fd_kind(std::string(target, static_cast<std::size_t>(n)))];
    }
    closedir(d);
  }
  return s;
}

inline nlohmann::json to_json(const ProcessSample& s) {
  return {{"label", s.label},
          {"seconds", s.seconds},
          {"rss_kib", s.rss_kib},
          {"pss_kib", s.pss_kib},
          {"private_kib", s.private_kib},
          {"heap_kib", s.heap_kib},
          {"threads", s.threads},
          {"fds", s.fds},
          {"fd_kinds", s.fd_kinds}};
}

}  // namespace vq::bench
