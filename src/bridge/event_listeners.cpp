/*
 * Records page listeners by webview label, event name and id, and works out which ids an emit
 * should reach. The class's methods touch the maps only under its one mutex. Results are copies,
 * so a caller can use them after the lock is released.
 */
#include "bridge/event_listeners.h"

#include <atomic>

namespace vq::bridge {

std::uint32_t next_event_id() {
  static std::atomic<std::uint32_t> counter{0};
  return counter.fetch_add(1);
}

void PageListeners::add(std::string_view webview, std::string_view event, std::uint32_t id,
                        EventTarget target) {
  std::lock_guard lock(mutex_);
  auto w = webviews_.try_emplace(std::string(webview)).first;
  auto e = w->second.try_emplace(std::string(event)).first;
  e->second.insert_or_assign(id, std::move(target));
}

void PageListeners::remove(std::string_view event, std::uint32_t id) {
  std::lock_guard lock(mutex_);
  for (auto& [webview, events] : webviews_) {
    auto e = events.find(event);
    if (e == events.end()) continue;
    e->second.erase(id);
    // An emptied name has to go, or collect would still list this webview for the event. The
    // webview's own entry stays.
    if (e->second.empty()) events.erase(e);
  }
}

void PageListeners::forget_webview(std::string_view webview) {
  std::lock_guard lock(mutex_);
  // find accepts the view as it is, while erasing by key would need a std::string before C++23.
  if (auto w = webviews_.find(webview); w != webviews_.end()) webviews_.erase(w);
}

std::vector<PageListeners::Delivery> PageListeners::collect(std::string_view event,
                                                            const EmitFilter& filter) const {
  std::vector<Delivery> out;
  std::lock_guard lock(mutex_);
  for (const auto& [webview, events] : webviews_) {
    auto e = events.find(event);
    if (e == events.end()) continue;
    Delivery delivery{webview, {}};
    for (const auto& [id, target] : e->second) {
      if (filter.accepts(target)) delivery.ids.push_back(id);
    }
    // Added even when nothing matched: with listeners 4 and 9 and a filter accepting only 9, ids
    // is {9}; accepting neither, it is empty.
    out.push_back(std::move(delivery));
  }
  return out;
}

bool PageListeners::has_window_listener(std::string_view event, std::string_view window) const {
  std::lock_guard lock(mutex_);
  for (const auto& [webview, events] : webviews_) {
    auto e = events.find(event);
    if (e == events.end()) continue;
    for (const auto& [id, target] : e->second) {
      // Listeners of other kinds do not count, even with an equal label.
      if ((target.kind == EventTarget::Kind::kWindow ||
           target.kind == EventTarget::Kind::kWebviewWindow) &&
          target.label == window) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace vq::bridge
