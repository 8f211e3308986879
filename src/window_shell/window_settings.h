#pragma once
// Everything a window with a web view is created with.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "url/url.h"
#include "window_shell/window_types.h"

namespace vq::window_shell {

// Decides a navigation the web view is about to perform: true to let it
// proceed, false to cancel. Runs on the main thread, synchronously.
using NavigationHandler = std::function<bool(const url::Url& url)>;

// What the web view first loads: an external address, or a path of the
// application's own content (served on quarn://localhost/).
struct WebviewUrl {
  static WebviewUrl external(url::Url url) { return WebviewUrl{true, std::move(url).href(), {}}; }
  static WebviewUrl app(std::string path) { return WebviewUrl{false, {}, std::move(path)}; }

  bool is_external = true;
  std::string external_url;  // serialized
  std::string app_path;
};

struct WindowSettings {
  std::string label;
  WebviewUrl url;
  std::string title;
  LogicalSize inner_size{800, 600};
  std::optional<LogicalSize> min_inner_size;
  // None: centred on the screen.
  std::optional<PhysicalPosition> position;
  bool resizable = true;
  bool decorations = true;
  bool shadow = true;
  // The shell's native file drag-and-drop handling. When off, the page gets
  // the standard web drag-and-drop events and a dropped file never replaces
  // the page.
  bool drag_drop_handler = true;
  bool visible = true;
  bool focused = true;
  std::optional<std::string> user_agent;  // none: the engine's own
  std::vector<std::string> initialization_scripts;
  // Command with -, =/+ and 0, and Control with the wheel, zoom the page.
  bool zoom_hotkeys_enabled = false;
  NavigationHandler navigation_handler;  // none: every navigation proceeds
  // Brings the page back by itself when its process ends, shows the
  // program's own page when the server cannot be reached or its certificate
  // is refused, and offers a reload when the page stops responding
  // (page_recovery.h).
  bool page_recovery = false;
};

}  // namespace vq::window_shell
