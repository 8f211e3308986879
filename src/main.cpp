// Process entry of Velquin.

#include "lib/run.h"

int main(int argc, char** argv) {
  return vq::app::run(argc, argv);
}
