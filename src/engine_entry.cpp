// Entry of the program proper, loaded by the launcher (main.cpp).

#include "app/run.h"

extern "C" __attribute__((visibility("default"))) int velquin_engine_run(int argc, char** argv) {
  return vq::app::run(argc, argv);
}
