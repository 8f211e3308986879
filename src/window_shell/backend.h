#pragma once
// The platform backend behind the shell: one implementation per platform
// (src/window_shell/gtk/ here). The shell's own code talks only to these
// interfaces; every call is made on the main thread unless marked otherwise,
// and every hook is called on the main thread.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "window_shell/menu.h"
#include "window_shell/page_failure.h"
#include "window_shell/page_recovery.h"
#include "window_shell/web_content.h"
#include "window_shell/window_settings.h"
#include "window_shell/window_types.h"

namespace vq::window_shell {

// A native window with its web view.
class NativeWindow {
 public:
  virtual ~NativeWindow() = default;  // destroys the native window if alive

  // False once the native window is gone (closed by the user, destroyed).
  virtual bool alive() const = 0;

  virtual void load_url(const std::string& url) = 0;
  // `done` (may be empty) gets the result as JSON text or the error.
  virtual void evaluate_script(const std::string& script,
                               std::function<void(base::Result<std::string>)> done) = 0;
  virtual void set_focus() = 0;
  virtual void show() = 0;
  virtual void hide() = 0;
  virtual void request_close() = 0;  // goes through the close-requested hook
  virtual void destroy() = 0;
  virtual void minimize() = 0;
  virtual void unminimize() = 0;
  virtual void maximize() = 0;
  virtual void unmaximize() = 0;
  virtual void set_fullscreen(bool on) = 0;
  virtual void set_title(const std::string& title) = 0;
  virtual void set_inner_size(LogicalSize size) = 0;
  virtual void set_min_inner_size(std::optional<LogicalSize> size) = 0;
  virtual void center() = 0;
  virtual void start_dragging() = 0;
  // Opens the web inspector, or closes it when it is open.
  virtual void toggle_devtools() = 0;
  virtual void set_zoom(double level) = 0;
  // Shows the program's own page `html` in place of the page, under
  // kBuiltinPageUrl (builtin_page.h).
  virtual void show_builtin_page(const std::string& html) = 0;
  // Ends the process that runs the page; the web-process-ended hook follows
  // with WebProcessEnd::kRequested.
  virtual void end_web_process() = 0;
  // Shows `offer` over the page (outside the page's process, which may not
  // respond), or takes the offer away (none).
  virtual void offer_reload(const std::optional<ReloadOffer>& offer) = 0;
  // Shows the print dialog for the page and prints what the user accepts.
  // `done` is called once the dialog has closed (or with an error when the
  // window goes away first).
  virtual void print(std::function<void(base::Status)> done) = 0;

  virtual bool is_minimized() const = 0;
  virtual bool is_maximized() const = 0;
  virtual bool is_visible() const = 0;
  virtual bool is_focused() const = 0;
  virtual bool is_fullscreen() const = 0;
  virtual bool is_decorated() const = 0;
  virtual bool is_resizable() const = 0;
  virtual std::string title() const = 0;
  virtual std::string url() const = 0;
  virtual PhysicalSize inner_size() const = 0;
  virtual PhysicalSize outer_size() const = 0;
  virtual PhysicalPosition inner_position() const = 0;
  virtual PhysicalPosition outer_position() const = 0;
  virtual double scale_factor() const = 0;
  virtual Theme theme() const = 0;
  virtual bool is_always_on_top() const = 0;
  virtual bool is_enabled() const = 0;
  virtual bool is_closable() const = 0;
  virtual bool is_maximizable() const = 0;
  virtual bool is_minimizable() const = 0;
  virtual bool is_devtools_open() const = 0;
  virtual double zoom() const = 0;
  // The web view's place inside the window's client area, and its size.
  virtual PhysicalPosition webview_position() const = 0;
  virtual PhysicalSize webview_size() const = 0;
  // The pointer, in physical pixels of the virtual screen.
  virtual PhysicalPosition cursor_position() const = 0;
  // Displays of the screen the window is on. current_monitor: the one
  // holding most of the window; primary_monitor: the one the display
  // names primary. Each may be none. (Which one holds a point is
  // monitor_at's rule, over available_monitors.)
  virtual std::vector<Monitor> available_monitors() const = 0;
  virtual std::optional<Monitor> current_monitor() const = 0;
  virtual std::optional<Monitor> primary_monitor() const = 0;
};

// How far a load of a web view's page has come.
enum class PageLoadEvent {
  kCommitted,  // the server answered; the new document replaces the old one
  kEnded,      // finished, failed, or the web process went away
};

// How a native window reports back to the shell.
struct NativeWindowHooks {
  // Window events. For CloseRequested the backend destroys the window
  // afterwards unless the event was prevented.
  std::function<void(WindowEvent& event)> on_event;
  // A navigation the web view is about to perform, as the URL text it
  // reports. True: proceed.
  std::function<bool(const std::string& url)> decide_navigation;
  // A script message posted to handler `name`.
  std::function<void(const std::string& name, ScriptMessage message)> on_script_message;
  // Progress of the web view's page loads (the top frame's).
  std::function<void(PageLoadEvent event)> on_page_load;
  // A top-frame load of `url` failed. True: the program shows something in
  // its place, so the engine shows no error page of its own.
  std::function<bool(const std::string& url, const LoadFailure& failure)> on_load_failed;
  // The process behind the page ended; the view shows nothing until
  // something is loaded.
  std::function<void(WebProcessEnd end)> on_web_process_ended;
  // The engine's view of whether the page's process responds.
  std::function<void(bool responsive)> on_responsiveness;
  // The user took the offer made with NativeWindow::offer_reload.
  std::function<void()> on_reload_offer_taken;
  // The menu's Quit item.
  std::function<void()> on_quit;
};

// Creation parameters beyond the window settings.
struct NativeWindowSpec {
  const WindowSettings* settings = nullptr;
  std::string initial_url;                    // resolved address to load
  std::vector<std::string> document_scripts;  // document start, top frame, in order
  std::vector<std::string> message_handlers;  // script-message handler names
  const MenuModel* menu = nullptr;            // shown with the window; may be null
  std::string product_name;                   // for About
  std::string version;                        // for About
};

// A call the main loop makes once, later; destroying the timer first
// cancels it.
class Timer {
 public:
  virtual ~Timer() = default;
};

class Backend {
 public:
  virtual ~Backend() = default;

  // Opens the display and prepares the web engine.
  virtual base::Status init() = 0;
  virtual void set_default_icon(const Icon& icon) = 0;
  virtual base::Status register_uri_scheme(const std::string& scheme, UriSchemeHandler handler) = 0;
  // Any thread: makes the main loop call `drain` soon.
  virtual void wake(std::function<void()> drain) = 0;
  // Runs the main loop; `on_started` is called once from inside it. Returns
  // after quit().
  virtual void run(std::function<void()> on_started) = 0;
  virtual void quit() = 0;
  // Calls `fire` on the main thread after `delay`, unless the timer is
  // destroyed first (main thread).
  virtual std::unique_ptr<Timer> start_timer(std::chrono::milliseconds delay,
                                             std::function<void()> fire) = 0;
  // Calls `changed` on the main thread whenever the system reports a change
  // of its network, with whether a network is available now. Replaces an
  // earlier watcher.
  virtual void watch_network(std::function<void(bool available)> changed) = 0;
  virtual base::Result<std::unique_ptr<NativeWindow>> create_window(const NativeWindowSpec& spec,
                                                                    NativeWindowHooks hooks) = 0;
};

// The backend of the platform the program is built for.
std::unique_ptr<Backend> make_platform_backend();

}  // namespace vq::window_shell
