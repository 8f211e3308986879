// install_kill_helper ARCHIVE INSTALL_PATH TEMP_DIR
// Reads the archive, writes one byte to standard output, then installs it
// over INSTALL_PATH (an application directory) with TEMP_DIR as the system
// temporary directory. Exit status 0 on success, 1 with the error on stderr.

#include <unistd.h>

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
  environment.run_on_main_thread = [](const std::function<vq::base::Status()>& task) {
    return task();
  };
  environment.privileged_runner = [](const vq::updater::PrivilegedReplacement&) {
    return vq::base::Status(vq::base::make_error("not available in this helper"));
  };
  if (::write(1, "r", 1) != 1) return 1;
  auto status = vq::updater::install_update(archive, argv[2], environment);
  if (!status) {
    std::fprintf(stderr, "%s\n", status.message().c_str());
    return 1;
  }
  return 0;
}
