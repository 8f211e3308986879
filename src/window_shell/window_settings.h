#pragma once
// Everything a window with a web view is created with, and the builder that
// fills it in.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "base/url.h"
#include "window_shell/window_types.h"

namespace vq::ws {

class App;
class AppHandle;
class Window;

// Decides a navigation the web view is about to perform: true to let it
// proceed, false to cancel. Runs on the main thread, synchronously.
using NavigationHandler = std::function<bool(const base::Url& url)>;

// What the web view first loads: an external address, or a path of the
// application's own content (served on quarn://localhost/).
struct WebviewUrl {
  static WebviewUrl external(base::Url url) { return WebviewUrl{true, std::move(url).href(), {}}; }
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

class WebviewWindowBuilder {
 public:
  WebviewWindowBuilder(std::string label, WebviewUrl url);

  WebviewWindowBuilder& title(std::string title);
  WebviewWindowBuilder& inner_size(double width, double height);
  WebviewWindowBuilder& min_inner_size(double width, double height);
  WebviewWindowBuilder& position(int32_t x, int32_t y);
  WebviewWindowBuilder& resizable(bool on);
  WebviewWindowBuilder& decorations(bool on);
  WebviewWindowBuilder& shadow(bool on);
  WebviewWindowBuilder& disable_drag_drop_handler();
  WebviewWindowBuilder& visible(bool on);
  WebviewWindowBuilder& focused(bool on);
  WebviewWindowBuilder& user_agent(std::string user_agent);
  WebviewWindowBuilder& initialization_script(std::string script);
  WebviewWindowBuilder& zoom_hotkeys_enabled(bool on);
  // Attached before the first load, so the initial navigation is judged too.
  WebviewWindowBuilder& on_navigation(NavigationHandler handler);
  WebviewWindowBuilder& page_recovery(bool on);

  const WindowSettings& settings() const { return settings_; }

  // Creates the window on the main thread (waiting for it when called from
  // elsewhere). Fails for a label already in use.
  base::Result<Window> build(const AppHandle& app) const;
  base::Result<Window> build(App& app) const;

 private:
  WindowSettings settings_;
};

}  // namespace vq::ws
