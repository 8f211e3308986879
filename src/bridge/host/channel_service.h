#pragma once
// The channel service `__QUARN_CHANNEL__`: `fetch` hands the page a channel
// message too large to push by script. Registered last among the built-in
// services, it also sets the bridge up while the application is built: the
// invoke key and runtime, both transports, the page scripts, the window
// events and the clean-up before exit. A configured security pattern other
// than "brownfield" stops the build: "the security pattern `{pattern}` is not
// supported: only \"brownfield\" is built in".

#include "runtime/service.h"

namespace vq::bridge::host {

inline constexpr std::string_view kChannelServiceName = "__QUARN_CHANNEL__";

class ChannelService : public runtime::Service {
 public:
  ChannelService();
  base::Status setup(const runtime::AppHandle& app) override;
};

}  // namespace vq::bridge::host
