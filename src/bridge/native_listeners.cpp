/*
 * Keeps the program's own event listeners under a mutex and runs the matching ones from a
 * snapshot.
 */
#include "bridge/native_listeners.h"

#include <utility>
#include <vector>

#include "bridge/event_listeners.h"

namespace vq::bridge {

std::uint32_t NativeListeners::listen(std::string event, NativeHandler handler) {
  const std::uint32_t id = next_event_id();
  std::lock_guard lock(mutex_);
  listeners_.insert_or_assign(
      id, Entry{std::move(event), std::make_shared<const NativeHandler>(std::move(handler))});
  return id;
}

void NativeListeners::unlisten(std::uint32_t id) {
  std::lock_guard lock(mutex_);
  listeners_.erase(id);
}

void NativeListeners::run(std::string_view event, const nlohmann::json& payload) const {
  // Shared pointers keep each handler alive after the lock is released. A listener removed during
  // the run is still called this time; one added waits for the next run.
  std::vector<std::pair<std::uint32_t, std::shared_ptr<const NativeHandler>>> matching;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, entry] : listeners_) {
      if (entry.event == event) matching.emplace_back(id, entry.handler);
    }
  }
  for (const auto& [id, handler] : matching) {
    // Calling an empty std::function would throw, so it is skipped.
    if (*handler) (*handler)(NativeEvent{event, payload, id});
  }
}

}  // namespace vq::bridge
