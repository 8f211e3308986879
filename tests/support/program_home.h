#pragma once
// A private home for runs of the real `velquin` program as a child process,
// and the environment that points the program at it.

#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace vq::test {

// Variables to set (value) or remove (nullopt) on top of ours.
using Env = std::map<std::string, std::optional<std::string>>;

// The program's instance socket for its compiled-in identifier.
inline constexpr const char kProgramSocket[] = "/tmp/app_velquin_desktop_si.sock";

// A private home for the program's runs, removed at the end.
class ProgramHome {
 public:
  ProgramHome() {
    static int counter = 0;
    path_ = std::filesystem::temp_directory_path() /
            ("vq-program-home-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(path_);
  }
  ~ProgramHome() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ProgramHome(const ProgramHome&) = delete;
  ProgramHome& operator=(const ProgramHome&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Our environment with the private home (the engine's data goes there) and
  // no proxy.
  Env env() const {
    Env e{{"HOME", path_.string()},
          {"XDG_DATA_HOME", (path_ / "data").string()},
          {"XDG_CACHE_HOME", (path_ / "cache").string()},
          {"XDG_CONFIG_HOME", (path_ / "config").string()}};
    for (const char* v : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy",
                          "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
      e[v] = std::nullopt;
    }
    return e;
  }

  // The same with the page's address, and no desktop whose own proxy
  // settings would apply in place of the variables.
  Env env(const std::string& app_url) const {
    Env e = env();
    e["XDG_CURRENT_DESKTOP"] = std::nullopt;
    e["VQ_APP_URL"] = app_url;
    return e;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace vq::test
