// Process entry of Velquin: a small launcher. A second launch hands its
// arguments to the running instance and exits before the web engine's
// libraries (some 180 of them) are loaded; otherwise it loads the program
// proper, velquin-engine.so beside this executable, and runs it.

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "config/identity.h"
#include "single_instance/launch_hand_over.h"

namespace {

using EngineRun = int (*)(int, char**);

constexpr const char kEngineFile[] = "velquin-engine.so";
constexpr const char kEngineEntry[] = "velquin_engine_run";

std::filesystem::path engine_path() {
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return (ec ? std::filesystem::path() : self.parent_path()) / kEngineFile;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  // Anything but a delivered hand-over is left to the program's own guard,
  // which tries again and handles every outcome.
  if (vq::single_instance::hand_over_launch(vq::config::kIdentifier, args).outcome ==
      vq::single_instance::NotifyOutcome::kDelivered) {
    return 0;
  }
  const std::string path = engine_path().string();
  void* engine = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (engine == nullptr) {
    std::fprintf(stderr, "velquin: cannot load %s: %s\n", path.c_str(), ::dlerror());
    return 1;
  }
  auto run = reinterpret_cast<EngineRun>(::dlsym(engine, kEngineEntry));
  if (run == nullptr) {
    std::fprintf(stderr, "velquin: %s has no %s\n", path.c_str(), kEngineEntry);
    return 1;
  }
  return run(argc, argv);
}
