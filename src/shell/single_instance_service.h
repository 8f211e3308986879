#pragma once
// The single-instance guard, registered first: a second launch hands its
// arguments to the running instance and exits with status 0 before any window
// exists; the running instance listens for such launches for its whole life,
// calls the program's callback for each and delivers the URLs of the
// program's schemes among their arguments as opened URLs.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/single_instance_socket.h"
#include "window_shell/service.h"

namespace vq::shell {

// Called on a worker thread for every later launch.
using SecondInstanceCallback = std::function<void(
    const ws::AppHandle& app, std::vector<std::string> arguments, std::string working_directory)>;

class SingleInstanceService : public ws::Service {
 public:
  explicit SingleInstanceService(SecondInstanceCallback callback);
  ~SingleInstanceService() override;

  base::Status setup(const ws::AppHandle& app) override;
  void on_exit(const ws::AppHandle& app) override;

 private:
  SecondInstanceCallback callback_;
  std::shared_ptr<InstanceListener> listener_;
};

// The program's callback: brings `main` to the front (a minimised window
// stays minimised); the arguments are not used.
void focus_main_window(const ws::AppHandle& app, std::vector<std::string> arguments,
                       std::string working_directory);

}  // namespace vq::shell
