#pragma once
// The builder of a window with a web view: fills in its settings and creates
// it in a running application.

#include <string>

#include "base/result.h"
#include "window_shell/window_settings.h"

namespace vq::runtime {

class App;
class AppHandle;
class Window;

class WebviewWindowBuilder {
 public:
  WebviewWindowBuilder(std::string label, window_shell::WebviewUrl url);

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
  WebviewWindowBuilder& on_navigation(window_shell::NavigationHandler handler);
  WebviewWindowBuilder& page_recovery(bool on);

  const window_shell::WindowSettings& settings() const { return settings_; }

  // Creates the window on the main thread (waiting for it when called from
  // elsewhere). Fails for a label already in use.
  base::Result<Window> build(const AppHandle& app) const;
  base::Result<Window> build(App& app) const;

 private:
  window_shell::WindowSettings settings_;
};

}  // namespace vq::runtime
