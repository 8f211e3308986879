#pragma once
// The engine's web processes that a process started, as /proc shows them:
// they run sandboxed (bubblewrap), a few generations below the program, so
// the whole tree under it is searched.

#include <signal.h>
#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace vq::test {

// The web processes among the descendants of `root`.
inline std::vector<pid_t> web_processes_under(pid_t root) {
  std::map<pid_t, pid_t> parent;
  std::map<pid_t, std::string> name;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string dir = entry.path().filename().string();
    if (dir.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto open = stat.find('(');
    const auto close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 2 >= stat.size()) {
      continue;
    }
    std::istringstream rest(stat.substr(close + 2));
    std::string state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    const pid_t pid = std::stoi(dir);
    parent[pid] = ppid;
    name[pid] = stat.substr(open + 1, close - open - 1);
  }
  std::vector<pid_t> found;
  for (const auto& [pid, comm] : name) {
    // The kernel keeps 15 characters of "WebKitWebProcess".
    if (comm != "WebKitWebProces") continue;
    for (pid_t up = parent[pid]; up > 1; up = parent.count(up) ? parent[up] : 0) {
      if (up == root) {
        found.push_back(pid);
        break;
      }
    }
  }
  return found;
}

// Kills them with SIGKILL; how many there were.
inline std::size_t kill_web_processes_under(pid_t root) {
  const auto pids = web_processes_under(root);
  for (pid_t pid : pids) ::kill(pid, SIGKILL);
  return pids.size();
}

}  // namespace vq::test
