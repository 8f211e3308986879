#pragma once
// The program's own event listeners (for example the deep-link service's).
// They hear every emit of their name, whatever its target, and run
// synchronously during the emit, on the emitting thread, with no lock held,
// so a listener may add or remove listeners.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace vq::bridge {

struct NativeEvent {
  std::string_view name;
  const nlohmann::json& payload;  // null when the emit had none
  std::uint32_t id;               // the listener's id
};

using NativeHandler = std::function<void(const NativeEvent&)>;

class NativeListeners {
 public:
  // Returns the listener's id, from the process-wide event-id counter.
  std::uint32_t listen(std::string event, NativeHandler handler);
  void unlisten(std::uint32_t id);
  // Runs the listeners of `event` in the order they were added.
  void run(std::string_view event, const nlohmann::json& payload) const;

 private:
  struct Entry {
    std::string event;
    std::shared_ptr<const NativeHandler> handler;
  };
  mutable std::mutex mutex_;
  std::map<std::uint32_t, Entry> listeners_;  // by id, which grows
};

}  // namespace vq::bridge
