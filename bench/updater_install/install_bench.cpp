// updater_install_bench ARCHIVE INSTALL_PATH TEMP_DIR
// Loads the archive into memory (the updater holds the verified bytes there),
// then installs it over INSTALL_PATH and prints the installation's wall time
// in seconds. run.sh prepares the paths and compares with `tar xzf`.

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "updater/install.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s ARCHIVE INSTALL_PATH TEMP_DIR\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::vector<std::uint8_t> archive((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
  vq::updater::InstallEnvironment environment;
  environment.layout = vq::updater::AppLayout::kDirectory;
  environment.system_temp = argv[3];
  const auto start = std::chrono::steady_clock::now();
  auto status = vq::updater::install_update(archive, argv[2], environment);
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  if (!status) {
    std::fprintf(stderr, "installation failed: %s\n", status.message().c_str());
    return 1;
  }
  std::printf("%.3f\n", elapsed.count());
  return 0;
}
