// The program's startup with a context function that fails in the way named
// by the first argument: "error" (returns an error), "throw" (its thread
// ends by an exception), "exit-thread" (its thread ends by pthread_exit).

#include <pthread.h>

#include <cstring>
#include <stdexcept>

#include "app/startup.h"

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "error";
  return vq::app::run_startup(
      [mode]() -> vq::base::Result<vq::runtime::Context> {
        if (mode == "throw") throw std::runtime_error("constant data is corrupt");
        if (mode == "exit-thread") pthread_exit(nullptr);
        return vq::base::make_error("version text \"0.2\" is not a semantic version");
      },
      std::vector<std::string>(argv, argv + argc));
}
