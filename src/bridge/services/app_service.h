#pragma once
// The `app` service: what the page may learn about the application (name,
// version, identifier, shell version, packaging) and listeners for
// application events. Nothing in this program emits application events, so
// listeners are only kept until the page removes them.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/channel.h"
#include "runtime/service.h"

namespace vq::bridge::services {

// The version of the window shell that pages are told.
inline constexpr std::string_view kShellVersion = "2.11.5";

class AppService final : public runtime::Service {
 public:
  AppService();

  // Callback ids of the channels listening to `event`, in registration order.
  std::vector<std::uint32_t> listeners(std::string_view event) const;

 private:
  void register_listener(runtime::CommandRequest request, runtime::CommandResponder responder);
  void remove_listener(runtime::CommandRequest request, runtime::CommandResponder responder);

  mutable std::mutex mutex_;
  // Kept alive while registered: dropping a channel ends it on the page.
  std::map<std::string, std::vector<std::shared_ptr<Channel>>, std::less<>> listeners_;
};

}  // namespace vq::bridge::services
