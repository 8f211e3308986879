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

#include "runtime/service.h"
#include "single_instance/socket.h"

namespace vq::single_instance::service {

// Called on a worker thread for every later launch.
using SecondInstanceCallback =
    std::function<void(const runtime::AppHandle& app, std::vector<std::string> arguments,
                       std::string working_directory)>;

class SingleInstanceService : public runtime::Service {
 public:
  explicit SingleInstanceService(SecondInstanceCallback callback);
  ~SingleInstanceService() override;

  base::Status setup(const runtime::AppHandle& app) override;
  void on_exit(const runtime::AppHandle& app) override;

 private:
  SecondInstanceCallback callback_;
  std::shared_ptr<InstanceListener> listener_;
};

// The program's callback: brings `main` to the front (a minimised window
// stays minimised); the arguments are not used.
void focus_main_window(const runtime::AppHandle& app, std::vector<std::string> arguments,
                       std::string working_directory);

}  // namespace vq::single_instance::service
