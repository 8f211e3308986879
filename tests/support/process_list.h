#pragma once
// The machine's processes as /proc shows them, for tests that look for a
// program that something else started (the desktop, a relaunch).

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace vq::test {

// A process whose executable is `exe`, if any.
inline std::optional<pid_t> process_running(const std::filesystem::path& exe) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code ec;
    if (std::filesystem::read_symlink(entry.path() / "exe", ec) == exe) return std::stoi(name);
  }
  return std::nullopt;
}

// The same, waiting up to `limit` for it to appear.
inline std::optional<pid_t> wait_for_process(const std::filesystem::path& exe,
                                             std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::optional<pid_t> pid;
  while (!(pid = process_running(exe)) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return pid;
}

// Whether `pid` has ended within `limit` (for a process that is not our
// child, which we cannot wait for).
inline bool wait_until_gone(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  const std::filesystem::path proc = "/proc/" + std::to_string(pid);
  while (std::filesystem::exists(proc)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

inline std::string proc_file(pid_t pid, const char* name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The arguments the process was started with, the program first.
inline std::vector<std::string> command_line(pid_t pid) {
  const std::string raw = proc_file(pid, "cmdline");
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < raw.size()) {
    std::size_t end = raw.find('\0', start);
    if (end == std::string::npos) end = raw.size();
    args.push_back(raw.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

// Whether the process has the file `path` mapped (a loaded module).
inline bool maps_file(pid_t pid, const std::filesystem::path& path) {
  std::istringstream maps(proc_file(pid, "maps"));
  for (std::string line; std::getline(maps, line);) {
    const auto slash = line.find('/');
    if (slash != std::string::npos && line.compare(slash, std::string::npos, path.string()) == 0) {
      return true;
    }
  }
  return false;
}

}  // namespace vq::test
