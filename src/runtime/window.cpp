/*
 * Carries out window actions and queries on the main thread, finding the window by its label. A
 * Window holds just an application handle and that label; the native window is looked up inside
 * the task, since it may go between the call and the run. Plain actions go through act() and
 * queries through query(), while navigate(), eval() and print() build their own tasks. On the main
 * thread a query runs at once but a plain action waits in the queue, so hide() followed by
 * is_visible() there reads the state from before the hide.
 */
#include "runtime/window.h"

#include <cmath>

#include "runtime/app_inner.h"
#include "runtime/errors.h"
#include "window_shell/errors.h"
#include "window_shell/screen_geometry.h"

namespace vq::runtime {

namespace {

// Queues `action` for the native window; a window gone by then is skipped.
template <class F>
base::Status act(const AppHandle& app, const std::string& label, F action) {
  // The queue belongs to AppInner, so a task holding a shared pointer to it would keep its own
  // owner alive; a weak one lets the application go while tasks wait. Success means only that the
  // action was queued: there is no cancel callback, so an action dropped by close() or meant for a
  // vanished window leaves no trace for the caller.
  std::weak_ptr<AppInner> weak = app.inner_ptr();
  return app.inner().queue.post({[weak, label, action = std::move(action)]() mutable {
    // The locked pointer keeps AppInner alive until the action has returned.
    auto inner = weak.lock();
    if (!inner) return;
    auto entry = inner->find_window(label);
    if (entry && entry->native && entry->native->alive()) action(*entry->native);
  }});
}

// Reads a value from the native window through call_on_main(). T appears only in the return type,
// so callers must name it. Off the main thread the caller blocks until the queue reaches the task,
// so it must not hold a lock that the main thread needs; actions it queued earlier have run by
// then.
template <class T, class F>
base::Result<T> query(const AppHandle& app, const std::string& label, F read) {
  std::weak_ptr<AppInner> weak = app.inner_ptr();
  return call_on_main<T>(app.inner().queue, [weak, label, read]() -> base::Result<T> {
    auto inner = weak.lock();
    if (!inner) return base::make_error(std::string(window_shell::kWindowNotFound));
    auto entry = inner->find_window(label);
    // An entry can be found while its native window is unset or no longer alive; both count as a
    // missing window, so `read` gets a live one.
    if (!entry || !entry->native || !entry->native->alive()) {
      return base::make_error(std::string(window_shell::kWindowNotFound));
    }
    return read(*entry->native);
  });
}

}  // namespace

// Hands the request to AppInner instead of going through act(), so the native window is not
// checked here. The address is turned into text before queueing, so the task does not depend on
// the caller's `url`.
base::Status Window::navigate(const url::Url& url) const {
  std::weak_ptr<AppInner> weak = app_.inner_ptr();
  return app_.inner().queue.post({[weak, label = label_, href = url.href()]() mutable {
    if (auto inner = weak.lock()) inner->navigate(label, std::move(href));
  }});
}

// Two closures share `done`, each with its own copy, because the queue calls either the task or
// its cancel. If the queue is already closed neither is called: the returned error is then the
// only answer.
base::Status Window::eval(std::string script,
                          std::function<void(base::Result<std::string>)> done) const {
  std::weak_ptr<AppInner> weak = app_.inner_ptr();
  // A window that is gone still answers `done`, so callers never wait forever.
  auto task = [weak, label = label_, script = std::move(script), done]() mutable {
    auto inner = weak.lock();
    // A vanished application becomes a null entry, so the test below covers both that and a
    // missing window.
    auto entry = inner ? inner->find_window(label) : nullptr;
    if (!entry || !entry->native || !entry->native->alive()) {
      if (done) done(base::make_error(std::string(window_shell::kWindowNotFound)));
      return;
    }
    // From here the native window owns `done`. The lambda is mutable so that this is a real move;
    // in a const closure it would be a copy.
    entry->native->evaluate_script(script, std::move(done));
  };
  // Called by MainQueue::close() when the loop ends before the script was sent.
  auto cancel = [done] {
    if (done) done(base::make_error(std::string(kEventLoopNotRunning)));
  };
  // With invoke() instead of post(), the task may run inside this call, so on the main thread a
  // caller must not hold a lock that `done` also takes.
  return app_.inner().queue.invoke({std::move(task), std::move(cancel)});
}

base::Status Window::set_focus() const {
  return act(app_, label_, [](window_shell::NativeWindow& w) { w.set_focus(); });
}
base::Status Window::show() const {
  return act(app_, label_, [](window_shell::NativeWindow& w) { w.show(); });
}
base::Status Window::hide() const {
  return act(app_, label_, [](window_shell::NativeWindow& w) { w.hide(); });
}
base::Status Window::close() const {
  return act(app_, label_, [](window_shell::NativeWindow& w) { w.request_close(); });
}
base::Status Window::destroy() const {
  return act(app_, label_, [](window_shell::NativeWindow& w) { w.destroy(); });
}
base::Status Window::minimize() const {
  return act(app_, label_, [](window_shell::NativeWindow& w) { w.minimize(); });
}
base::Status Window::unminimize() const {
  return act(app_, label_, [](window_shell::NativeWindow& w) { w.unminimize(); });
}
base::Status Window::maximize() const {
  return act(app_, label_, [](window_shell::NativeWindow& w) { w.maximize(); });
}
base::Status Window::unmaximize() const {
  return act(app_, label_, [](window_shell::NativeWindow& w) { w.unmaximize(); });
}
// The state is read when the task runs, not when it is queued, so maximize or unmaximize requests
// queued earlier have already been passed on.
base::Status Window::toggle_maximize() const {
  return act(app_, label_, [](window_shell::NativeWindow& w) {
    if (w.is_maximized()) {
      w.unmaximize();
    } else {
      w.maximize();
    }
  });
}
base::Status Window::set_fullscreen(bool fullscreen) const {
  return act(app_, label_,
             [fullscreen](window_shell::NativeWindow& w) { w.set_fullscreen(fullscreen); });
}
base::Status Window::set_title(std::string title) const {
  return act(app_, label_,
             [title = std::move(title)](window_shell::NativeWindow& w) { w.set_title(title); });
}
// Takes a logical size, while inner_size() answers in physical pixels; the two differ when the
// scale factor is not 1.
base::Status Window::set_size(window_shell::LogicalSize size) const {
  return act(app_, label_, [size](window_shell::NativeWindow& w) { w.set_inner_size(size); });
}
// An absent size is passed on as it is, not replaced by a default.
base::Status Window::set_min_size(std::optional<window_shell::LogicalSize> size) const {
  return act(app_, label_, [size](window_shell::NativeWindow& w) { w.set_min_inner_size(size); });
}
base::Status Window::center() const {
  return act(app_, label_, [](window_shell::NativeWindow& w) { w.center(); });
}
base::Status Window::start_dragging() const {
  return act(app_, label_, [](window_shell::NativeWindow& w) { w.start_dragging(); });
}

base::Status Window::toggle_devtools() const {
  return act(app_, label_, [](window_shell::NativeWindow& w) { w.toggle_devtools(); });
}
// Checked before queueing, so a bad level is reported to the caller directly, even for a window
// that is gone.
base::Status Window::set_zoom(double level) const {
  // Zero, -1 and NaN fail the first test, since NaN compares false with everything; positive
  // infinity passes it and is stopped by the second.
  if (!(level > 0) || !std::isfinite(level)) {
    return base::make_error("the zoom level must be a positive number");
  }
  return act(app_, label_, [level](window_shell::NativeWindow& w) { w.set_zoom(level); });
}
// Answers through `done` in the same way as eval(), but uses post(), so on the main thread too the
// request waits its turn in the queue. An error returned from here means that `done` will not be
// called.
base::Status Window::print(std::function<void(base::Status)> done) const {
  std::weak_ptr<AppInner> weak = app_.inner_ptr();
  auto task = [weak, label = label_, done]() mutable {
    auto inner = weak.lock();
    auto entry = inner ? inner->find_window(label) : nullptr;
    if (!entry || !entry->native || !entry->native->alive()) {
      if (done) done(base::make_error(std::string(window_shell::kWindowNotFound)));
      return;
    }
    // The native window takes over `done` and reports the outcome through it.
    entry->native->print(std::move(done));
  };
  auto cancel = [done] {
    if (done) done(base::make_error(std::string(kEventLoopNotRunning)));
  };
  return app_.inner().queue.post({std::move(task), std::move(cancel)});
}

// The queries from here on ask the native window each time and keep no copy, so an answer may be
// out of date by the time another thread uses it.
base::Result<bool> Window::is_minimized() const {
  return query<bool>(app_, label_, [](window_shell::NativeWindow& w) { return w.is_minimized(); });
}
base::Result<bool> Window::is_maximized() const {
  return query<bool>(app_, label_, [](window_shell::NativeWindow& w) { return w.is_maximized(); });
}
base::Result<bool> Window::is_visible() const {
  return query<bool>(app_, label_, [](window_shell::NativeWindow& w) { return w.is_visible(); });
}
base::Result<bool> Window::is_focused() const {
  return query<bool>(app_, label_, [](window_shell::NativeWindow& w) { return w.is_focused(); });
}
base::Result<bool> Window::is_fullscreen() const {
  return query<bool>(app_, label_, [](window_shell::NativeWindow& w) { return w.is_fullscreen(); });
}
base::Result<bool> Window::is_decorated() const {
  return query<bool>(app_, label_, [](window_shell::NativeWindow& w) { return w.is_decorated(); });
}
base::Result<bool> Window::is_resizable() const {
  return query<bool>(app_, label_, [](window_shell::NativeWindow& w) { return w.is_resizable(); });
}
// A worker that calls set_title() and then this gets its answer after the new title has been
// applied, because both tasks pass through the same queue in order.
base::Result<std::string> Window::title() const {
  return query<std::string>(app_, label_, [](window_shell::NativeWindow& w) { return w.title(); });
}
base::Result<std::string> Window::url() const {
  return query<std::string>(app_, label_, [](window_shell::NativeWindow& w) { return w.url(); });
}
base::Result<window_shell::PhysicalSize> Window::inner_size() const {
  return query<window_shell::PhysicalSize>(
      app_, label_, [](window_shell::NativeWindow& w) { return w.inner_size(); });
}
base::Result<window_shell::PhysicalSize> Window::outer_size() const {
  return query<window_shell::PhysicalSize>(
      app_, label_, [](window_shell::NativeWindow& w) { return w.outer_size(); });
}
base::Result<window_shell::PhysicalPosition> Window::inner_position() const {
  return query<window_shell::PhysicalPosition>(
      app_, label_, [](window_shell::NativeWindow& w) { return w.inner_position(); });
}
base::Result<window_shell::PhysicalPosition> Window::outer_position() const {
  return query<window_shell::PhysicalPosition>(
      app_, label_, [](window_shell::NativeWindow& w) { return w.outer_position(); });
}
base::Result<double> Window::scale_factor() const {
  return query<double>(app_, label_,
                       [](window_shell::NativeWindow& w) { return w.scale_factor(); });
}
base::Result<window_shell::Theme> Window::theme() const {
  return query<window_shell::Theme>(app_, label_,
                                    [](window_shell::NativeWindow& w) { return w.theme(); });
}
base::Result<bool> Window::is_always_on_top() const {
  return query<bool>(app_, label_,
                     [](window_shell::NativeWindow& w) { return w.is_always_on_top(); });
}
base::Result<bool> Window::is_enabled() const {
  return query<bool>(app_, label_, [](window_shell::NativeWindow& w) { return w.is_enabled(); });
}
base::Result<bool> Window::is_closable() const {
  return query<bool>(app_, label_, [](window_shell::NativeWindow& w) { return w.is_closable(); });
}
base::Result<bool> Window::is_maximizable() const {
  return query<bool>(app_, label_,
                     [](window_shell::NativeWindow& w) { return w.is_maximizable(); });
}
base::Result<bool> Window::is_minimizable() const {
  return query<bool>(app_, label_,
                     [](window_shell::NativeWindow& w) { return w.is_minimizable(); });
}
base::Result<bool> Window::is_devtools_open() const {
  return query<bool>(app_, label_,
                     [](window_shell::NativeWindow& w) { return w.is_devtools_open(); });
}
base::Result<double> Window::zoom() const {
  return query<double>(app_, label_, [](window_shell::NativeWindow& w) { return w.zoom(); });
}
base::Result<window_shell::PhysicalPosition> Window::webview_position() const {
  return query<window_shell::PhysicalPosition>(
      app_, label_, [](window_shell::NativeWindow& w) { return w.webview_position(); });
}
base::Result<window_shell::PhysicalSize> Window::webview_size() const {
  return query<window_shell::PhysicalSize>(
      app_, label_, [](window_shell::NativeWindow& w) { return w.webview_size(); });
}
base::Result<window_shell::PhysicalPosition> Window::cursor_position() const {
  return query<window_shell::PhysicalPosition>(
      app_, label_, [](window_shell::NativeWindow& w) { return w.cursor_position(); });
}
base::Result<std::vector<window_shell::Monitor>> Window::available_monitors() const {
  return query<std::vector<window_shell::Monitor>>(
      app_, label_, [](window_shell::NativeWindow& w) { return w.available_monitors(); });
}
// There are two kinds of absence: an error when the window cannot be reached, and a successful
// result holding an empty optional when there is no monitor to name. Callers must test both.
base::Result<std::optional<window_shell::Monitor>> Window::current_monitor() const {
  return query<std::optional<window_shell::Monitor>>(
      app_, label_, [](window_shell::NativeWindow& w) { return w.current_monitor(); });
}
base::Result<std::optional<window_shell::Monitor>> Window::primary_monitor() const {
  return query<std::optional<window_shell::Monitor>>(
      app_, label_, [](window_shell::NativeWindow& w) { return w.primary_monitor(); });
}
// The monitor list is fetched in the same task that searches it, so the point is tested against
// the displays as they are at that moment. The window serves only as the way to that list; the
// point need not lie inside it.
base::Result<std::optional<window_shell::Monitor>> Window::monitor_from_point(double x,
                                                                              double y) const {
  return query<std::optional<window_shell::Monitor>>(
      app_, label_, [x, y](window_shell::NativeWindow& w) {
        return window_shell::monitor_at(w.available_monitors(), x, y);
      });
}

}  // namespace vq::runtime
