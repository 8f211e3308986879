#pragma once
// Shell scripts that stand in for the desktop's launchers in tests: each
// writes down how it was started into a log file in its own directory.

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "common/files.h"
#include "common/temp_dir.h"

namespace vq::test {

inline void write_script(const std::filesystem::path& path, const std::string& body) {
  std::ofstream(path) << "#!/bin/sh\n" << body;
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

// The file's text once it holds `marker`, or "" when the time is up.
// Whether the "SigIgn:" line of a record leaves `sig` at its default.
inline bool signal_not_ignored(const std::string& record, int sig) {
  const auto at = record.find("SigIgn:\t");
  if (at == std::string::npos) return false;
  const unsigned long long mask = std::stoull(record.substr(at + 8, 16), nullptr, 16);
  return (mask & (1ULL << (sig - 1))) == 0;
}

inline std::string wait_for_text(const std::filesystem::path& path, const std::string& marker,
                                 std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  do {
    std::string text = read_file(path);
    if (text.find(marker) != std::string::npos) return text;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < deadline);
  return {};
}

// Shell text that records what the process sees of itself, then its
// arguments one per line as "arg=...", into `log`, atomically.
inline std::string record_self_into(const std::filesystem::path& log, int watched_fd) {
  const std::string fd = std::to_string(watched_fd);
  return "streams=\"stdin=$(readlink /proc/$$/fd/0) stdout=$(readlink /proc/$$/fd/1)"
         " stderr=$(readlink /proc/$$/fd/2)\"\n"
         "{ echo \"pid=$$\";"
         " echo \"sid=$(cut -d' ' -f6 /proc/$$/stat)\";"
         " echo \"$streams\";"
         " if [ -e /proc/$$/fd/" +
         fd +
         " ]; then echo leaked=yes; else echo leaked=no; fi;"
         // Read by the shell itself: a child reading the shell's status could
         // catch the mask the shell holds for a moment while it forks.
         " while read -r line; do case $line in SigBlk:*|SigIgn:*) echo \"$line\";; esac;"
         " done < /proc/$$/status;"
         " printf 'arg=%s\\n' \"$@\";"
         " echo recorded; } > '" +
         log.string() + ".tmp' && mv '" + log.string() + ".tmp' '" + log.string() + "'\n";
}

}  // namespace vq::test
