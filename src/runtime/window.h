#pragma once
// A window of the application, named by its label. Copyable and usable from
// any thread: actions are queued to the main thread in posting order and
// return whether they could be queued; queries run on the main thread (at
// once when called there, otherwise the caller waits) and fail with
// "window not found" once the window is gone.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "runtime/app_handle.h"
#include "url/url.h"
#include "window_shell/window_types.h"

namespace vq::runtime {

class Window {
 public:
  Window(AppHandle app, std::string label) : app_(std::move(app)), label_(std::move(label)) {}

  const std::string& label() const { return label_; }
  const AppHandle& app() const { return app_; }

  // --- actions ---
  // Loads `url` in the page. Asked for before the window's first page has
  // been answered by its server (or its load has ended), it waits for that:
  // the first page is requested for real, then replaced.
  base::Status navigate(const url::Url& url) const;
  // Runs `script` in the top frame of the page. Scripts reach the page in
  // the order they were asked for, from whichever thread; one asked for on
  // the main thread with nothing queued ahead is sent before this returns.
  // `done` (optional) receives the result as JSON text, or the error, on the
  // main thread (for a window that is gone, possibly before this returns).
  base::Status eval(std::string script,
                    std::function<void(base::Result<std::string>)> done = {}) const;
  // Raises and focuses the window when it is neither minimised nor hidden;
  // otherwise leaves it alone.
  base::Status set_focus() const;
  base::Status show() const;
  base::Status hide() const;
  // Like the user closing it: raises CloseRequested, which may hold it open.
  base::Status close() const;
  // Destroys the window without asking anyone.
  base::Status destroy() const;
  base::Status minimize() const;
  base::Status unminimize() const;
  base::Status maximize() const;
  base::Status unmaximize() const;
  base::Status toggle_maximize() const;
  base::Status set_fullscreen(bool fullscreen) const;
  base::Status set_title(std::string title) const;
  base::Status set_size(window_shell::LogicalSize size) const;
  base::Status set_min_size(std::optional<window_shell::LogicalSize> size) const;
  base::Status center() const;
  // Starts a window move driven by the pointer (for drag regions).
  base::Status start_dragging() const;
  // Opens the page's web inspector, or closes it when open.
  base::Status toggle_devtools() const;
  // The page's zoom level (1 = 100%); must be positive.
  base::Status set_zoom(double level) const;
  // Shows the print dialog for the page. `done` gets the outcome on the main
  // thread once the dialog has closed, or "window not found".
  base::Status print(std::function<void(base::Status)> done) const;

  // --- queries ---
  base::Result<bool> is_minimized() const;
  base::Result<bool> is_maximized() const;
  base::Result<bool> is_visible() const;
  base::Result<bool> is_focused() const;
  base::Result<bool> is_fullscreen() const;
  base::Result<bool> is_decorated() const;
  base::Result<bool> is_resizable() const;
  base::Result<std::string> title() const;
  base::Result<std::string> url() const;  // the web view's current URL
  base::Result<window_shell::PhysicalSize> inner_size() const;
  base::Result<window_shell::PhysicalSize> outer_size() const;
  base::Result<window_shell::PhysicalPosition> inner_position() const;
  base::Result<window_shell::PhysicalPosition> outer_position() const;
  base::Result<double> scale_factor() const;
  base::Result<window_shell::Theme> theme() const;
  base::Result<bool> is_always_on_top() const;
  base::Result<bool> is_enabled() const;
  base::Result<bool> is_closable() const;
  base::Result<bool> is_maximizable() const;
  base::Result<bool> is_minimizable() const;
  base::Result<bool> is_devtools_open() const;
  base::Result<double> zoom() const;
  base::Result<window_shell::PhysicalPosition> webview_position() const;
  base::Result<window_shell::PhysicalSize> webview_size() const;
  base::Result<window_shell::PhysicalPosition> cursor_position() const;
  base::Result<std::vector<window_shell::Monitor>> available_monitors() const;
  base::Result<std::optional<window_shell::Monitor>> current_monitor() const;
  base::Result<std::optional<window_shell::Monitor>> primary_monitor() const;
  // The display containing the point (physical pixels), if any.
  base::Result<std::optional<window_shell::Monitor>> monitor_from_point(double x, double y) const;

 private:
  AppHandle app_;
  std::string label_;
};

}  // namespace vq::runtime
