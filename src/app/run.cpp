/*
 * Copies argv into strings and passes the context as a callable, which startup runs on its own
 * thread.
 */
#include "app/run.h"

#include "app/startup.h"
#include "config/context.h"

namespace vq::app {

int run(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  return run_startup([] { return config::make_context(); }, std::move(args));
}

}  // namespace vq::app
