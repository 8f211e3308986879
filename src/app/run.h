#pragma once
// The program's entry: the startup sequence with the compiled-in context.

namespace vq::app {

// Runs the program and returns its exit status (see run_startup). The
// arguments are kept for the application; the program defines no options.
int run(int argc, char** argv);

}  // namespace vq::app
