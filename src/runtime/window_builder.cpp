/*
 * Collects window settings through chained setters and has AppInner create the window from them on
 * the main thread. Setters change only the builder's own settings, so nothing reaches a window
 * until build(), and changes made afterwards do not affect windows already built.
 */
#include "runtime/window_builder.h"

#include "runtime/app.h"
#include "runtime/app_inner.h"
#include "runtime/window.h"

namespace vq::runtime {

WebviewWindowBuilder::WebviewWindowBuilder(std::string label, window_shell::WebviewUrl url) {
  settings_.label = std::move(label);
  settings_.url = std::move(url);
}

WebviewWindowBuilder& WebviewWindowBuilder::title(std::string title) {
  settings_.title = std::move(title);
  return *this;
}
WebviewWindowBuilder& WebviewWindowBuilder::inner_size(double width, double height) {
  settings_.inner_size = {width, height};
  return *this;
}
WebviewWindowBuilder& WebviewWindowBuilder::min_inner_size(double width, double height) {
  settings_.min_inner_size = window_shell::LogicalSize{width, height};
  return *this;
}
// In physical pixels, unlike the two sizes above, which are logical.
WebviewWindowBuilder& WebviewWindowBuilder::position(int32_t x, int32_t y) {
  settings_.position = window_shell::PhysicalPosition{x, y};
  return *this;
}
WebviewWindowBuilder& WebviewWindowBuilder::resizable(bool on) {
  settings_.resizable = on;
  return *this;
}
WebviewWindowBuilder& WebviewWindowBuilder::decorations(bool on) {
  settings_.decorations = on;
  return *this;
}
WebviewWindowBuilder& WebviewWindowBuilder::shadow(bool on) {
  settings_.shadow = on;
  return *this;
}
// One-way: no setter here turns the handler back on.
WebviewWindowBuilder& WebviewWindowBuilder::disable_drag_drop_handler() {
  settings_.drag_drop_handler = false;
  return *this;
}
WebviewWindowBuilder& WebviewWindowBuilder::visible(bool on) {
  settings_.visible = on;
  return *this;
}
WebviewWindowBuilder& WebviewWindowBuilder::focused(bool on) {
  settings_.focused = on;
  return *this;
}
WebviewWindowBuilder& WebviewWindowBuilder::user_agent(std::string user_agent) {
  settings_.user_agent = std::move(user_agent);
  return *this;
}
// Scripts add up in call order, whereas calling another setter twice keeps only the last value.
WebviewWindowBuilder& WebviewWindowBuilder::initialization_script(std::string script) {
  settings_.initialization_scripts.push_back(std::move(script));
  return *this;
}

WebviewWindowBuilder& WebviewWindowBuilder::zoom_hotkeys_enabled(bool on) {
  settings_.zoom_hotkeys_enabled = on;
  return *this;
}
WebviewWindowBuilder& WebviewWindowBuilder::page_recovery(bool on) {
  settings_.page_recovery = on;
  return *this;
}

WebviewWindowBuilder& WebviewWindowBuilder::on_navigation(window_shell::NavigationHandler handler) {
  settings_.navigation_handler = std::move(handler);
  return *this;
}

// The task gets its own copy of the settings, so the builder stays unchanged and can be used
// again, though a second window needs another label. The shared pointer keeps AppInner alive until
// the window has been created. Off the main thread this blocks until the queue runs the task, or
// returns the queue's error if it is closed.
base::Result<Window> WebviewWindowBuilder::build(const AppHandle& app) const {
  std::shared_ptr<AppInner> inner = app.inner_ptr();
  return call_on_main<Window>(
      inner->queue, [inner, settings = settings_] { return inner->create_window(settings); });
}

base::Result<Window> WebviewWindowBuilder::build(App& app) const {
  return build(app.handle());
}

}  // namespace vq::runtime
