#pragma once
// Process control, service `process`: the page ends the program or restarts
// it. Both are requests to the event loop, made on the thread that
// dispatched the call; the answer (null) goes out while the request is
// pending.
//   exit {code}   exit request with `code`; the process still ends with 0
//   restart       sets the restart flag and requests exit with
//                 kRestartExitCode; once the exit event has reached every
//                 service and the clean-up has run, the program is started
//                 again (see relaunch.h)
// When the event loop can no longer be reached, exit ends the process at
// once with `code`, and restart relaunches at once and ends it with 0.

#include <atomic>
#include <memory>

#include "base/result.h"
#include "runtime/service.h"

namespace vq::bridge::process {

inline constexpr int kRestartExitCode = 2147483647;

class ProcessService : public runtime::Service {
 public:
  ProcessService();

  base::Status setup(const runtime::AppHandle& app) override;

  bool restart_requested() const { return restart_->load(); }

 private:
  std::shared_ptr<std::atomic<bool>> restart_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace vq::bridge::process
