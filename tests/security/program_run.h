#pragma once
// The real `velquin` program as a child process under the X server: a
// private home, no proxies, VQ_APP_URL at a page the test serves; pages
// written with the bridge harness's helpers (report, outcome, ...). Closing
// it is in program_close.h (Xlib's macros must come after every project
// header).

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "bridge/host/bridge_page.h"
#include "e2e/child_process.h"

namespace vq::test {

using Env = std::map<std::string, std::optional<std::string>>;

// The program's instance socket for its compiled-in identifier.
inline constexpr const char kProgramSocket[] = "/tmp/app_velquin_desktop_si.sock";

// A page whose scenario runs in an async function after the harness's
// prelude; an exception is reported, then `done`.
inline std::string program_page(const std::string& body_script, const std::string& head = "") {
  return "<!doctype html><html><head><meta charset=utf-8>" + head + "<script>" + kPagePrelude +
         "</script></head><body><script>(async () => {\n" + body_script +
         "\n})().catch((e) => report('exception', String(e)).then(() => "
         "report('done')))</script></body></html>";
}

// A private home for the program's runs, removed at the end.
class ProgramHome {
 public:
  ProgramHome() {
    static int counter = 0;
    path_ = std::filesystem::temp_directory_path() /
            ("vq-security-home-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(path_);
  }
  ~ProgramHome() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ProgramHome(const ProgramHome&) = delete;
  ProgramHome& operator=(const ProgramHome&) = delete;

  // Our environment with the private home, no proxy and the page's address.
  Env env(const std::string& app_url) const {
    Env e{{"HOME", path_.string()},
          {"XDG_DATA_HOME", (path_ / "data").string()},
          {"XDG_CACHE_HOME", (path_ / "cache").string()},
          {"XDG_CONFIG_HOME", (path_ / "config").string()},
          {"XDG_CURRENT_DESKTOP", std::nullopt},
          {"VQ_APP_URL", app_url}};
    for (const char* v : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy",
                          "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
      e[v] = std::nullopt;
    }
    return e;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace vq::test
