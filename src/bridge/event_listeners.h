#pragma once
// The program's record of page listeners: per webview label, event name ->
// the listeners' (event id, target). It only decides which ids an emit sends
// to a webview; the callbacks live in the page. One lock guards it.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/event_target.h"

namespace vq::bridge {

// The next event id from the one process-wide counter (starting at 0) that
// numbers page and program listeners alike. Ids are never reused.
std::uint32_t next_event_id();

class PageListeners {
 public:
  void add(std::string_view webview, std::string_view event, std::uint32_t id, EventTarget target);

  // Removes the listener from every webview's record of `event`; a name
  // whose set becomes empty is dropped.
  void remove(std::string_view event, std::uint32_t id);

  // Drops a webview's whole record (for a webview that went away).
  void forget_webview(std::string_view webview);

  // The webviews whose record holds `event`, each with the ids (ascending)
  // of its listeners that `filter` accepts, possibly none.
  struct Delivery {
    std::string webview;
    std::vector<std::uint32_t> ids;
  };
  std::vector<Delivery> collect(std::string_view event, const EmitFilter& filter) const;

  // Whether some page listens to `event` with target Window or
  // WebviewWindow labelled `window` (what holds a window open on
  // quarn://close-requested; Any listeners do not).
  bool has_window_listener(std::string_view event, std::string_view window) const;

 private:
  using Handlers = std::map<std::uint32_t, EventTarget>;
  using ByEvent = std::map<std::string, Handlers, std::less<>>;
  mutable std::mutex mutex_;
  std::map<std::string, ByEvent, std::less<>> webviews_;
};

}  // namespace vq::bridge
