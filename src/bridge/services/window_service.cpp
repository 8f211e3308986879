/*
 * Registers the commands through which pages query and act on windows. Most handlers are wrapped
 * by on_target, which gives them a window and the request; they call a Window method and pass its
 * result through as_json, with a converter where the value needs a JSON form of its own. The small
 * factories at the top produce handlers that differ only in the method they call. All of this
 * happens in the constructor, and the service itself holds no state.
 */
#include "bridge/services/window_service.h"

#include <string>

#include "bridge/services/command_target.h"
#include "bridge/services/window_json.h"
#include "runtime/args.h"

namespace vq::bridge::services {

namespace {

using base::Result;
using nlohmann::json;
using runtime::CommandRequest;
using runtime::Window;

// Commands that read one boolean state of the window.
template <class Q>
runtime::CommandHandler state_query(Q query) {
  // The member pointer is captured by value, so the handler outlives this call. For example,
  // state_query(&Window::is_visible) gives a handler that calls w.is_visible().
  return on_target(
      [query](const Window& w, const CommandRequest&) { return as_json((w.*query)()); });
}

// Serves the monitor commands that take no arguments. The spelled-out pointer type admits only
// const methods whose result is an optional monitor.
runtime::CommandHandler monitor_query(
    Result<std::optional<window_shell::Monitor>> (Window::*query)() const) {
  return on_target([query](const Window& w, const CommandRequest&) {
    // monitor_json is overloaded, so its bare name could not be deduced as a converter; the lambda
    // leaves the choice of overload to the call.
    return as_json((w.*query)(), [](const auto& m) { return monitor_json(m); });
  });
}

Result<json> monitor_from_point(const Window& w, const CommandRequest& request) {
  // Both coordinates have to bind before the window is asked. VQ_TRY returns at the first failure,
  // so when both are bad the error is about x.
  auto x = VQ_TRY(runtime::arg<double>(request, "x"));
  auto y = VQ_TRY(runtime::arg<double>(request, "y"));
  return as_json(w.monitor_from_point(x, y), [](const auto& m) { return monitor_json(m); });
}

// The drag-region script's double click: maximise only where the window may
// be maximised at all.
Result<json> internal_toggle_maximize(const Window& w, const CommandRequest&) {
  // A failed query ends the command with its own error; it does not count as false.
  auto resizable = VQ_TRY(w.is_resizable());
  auto maximizable = VQ_TRY(w.is_maximizable());
  // A window that may not be maximised answers null as a success, so the double click does nothing
  // and the page sees no error.
  if (!resizable || !maximizable) return json(nullptr);
  return as_json(w.toggle_maximize());
}

// Mobile notions (an Android activity, an iPadOS scene) that a desktop
// window does not have.
Result<json> unsupported(const Window&, const CommandRequest&) {
  return base::make_error("unsupported platform");
}

}  // namespace

// The permission table keys its grants by service and command name, so title here corresponds to
// plugin:window|title. Renaming a command means renaming it in the permission data too.
WindowService::WindowService() : Service("window") {
  // Registered without on_target because it concerns the application as a whole and not one
  // window; it therefore answers through the responder itself.
  add_command("get_all_windows", [](CommandRequest request, runtime::CommandResponder responder) {
    // An explicit array, so that an application without windows answers [] and not null.
    json labels = json::array();
    for (const Window& w : request.app.windows()) labels.push_back(w.label());
    responder.ok(labels);
  });

  add_command("activity_name", on_target(unsupported));
  add_command("scene_identifier", on_target(unsupported));

  add_command("title",
              on_target([](const Window& w, const CommandRequest&) { return as_json(w.title()); }));
  add_command("scale_factor", on_target([](const Window& w, const CommandRequest&) {
                return as_json(w.scale_factor());
              }));
  add_command("theme", on_target([](const Window& w, const CommandRequest&) {
                // The theme goes out as the text theme_name gives, so pages do not depend on the
                // values of the C++ type.
                return as_json(w.theme(), [](window_shell::Theme t) {
                  return std::string(window_shell::theme_name(t));
                });
              }));

  add_command("inner_position", on_target([](const Window& w, const CommandRequest&) {
                // position_json has a single signature and can be passed by name, without the
                // lambda that monitor_json needs.
                return as_json(w.inner_position(), position_json);
              }));
  add_command("outer_position", on_target([](const Window& w, const CommandRequest&) {
                return as_json(w.outer_position(), position_json);
              }));
  add_command("inner_size", on_target([](const Window& w, const CommandRequest&) {
                return as_json(w.inner_size(), size_json);
              }));
  add_command("outer_size", on_target([](const Window& w, const CommandRequest&) {
                return as_json(w.outer_size(), size_json);
              }));
  add_command("cursor_position", on_target([](const Window& w, const CommandRequest&) {
                return as_json(w.cursor_position(), position_json);
              }));

  add_command("available_monitors", on_target([](const Window& w, const CommandRequest&) {
                return as_json(w.available_monitors(),
                               [](const auto& m) { return monitors_json(m); });
              }));
  add_command("current_monitor", monitor_query(&Window::current_monitor));
  add_command("primary_monitor", monitor_query(&Window::primary_monitor));
  // Needs the x and y arguments, so it has a handler of its own and does not go through
  // monitor_query.
  add_command("monitor_from_point", on_target(monitor_from_point));

  add_command("is_always_on_top", state_query(&Window::is_always_on_top));
  add_command("is_closable", state_query(&Window::is_closable));
  add_command("is_decorated", state_query(&Window::is_decorated));
  add_command("is_enabled", state_query(&Window::is_enabled));
  add_command("is_focused", state_query(&Window::is_focused));
  add_command("is_fullscreen", state_query(&Window::is_fullscreen));
  add_command("is_maximizable", state_query(&Window::is_maximizable));
  add_command("is_maximized", state_query(&Window::is_maximized));
  add_command("is_minimizable", state_query(&Window::is_minimizable));
  add_command("is_minimized", state_query(&Window::is_minimized));
  add_command("is_resizable", state_query(&Window::is_resizable));
  add_command("is_visible", state_query(&Window::is_visible));

  // The page asking is not the user asking: its close is never held open by a
  // quarn://close-requested listener (the page's own would ask again and again).
  add_command("close", on_target([](const Window& w, const CommandRequest&) {
                return as_json(w.destroy());
              }));
  add_command("minimize", on_target([](const Window& w, const CommandRequest&) {
                return as_json(w.minimize());
              }));
  add_command("start_dragging", on_target([](const Window& w, const CommandRequest&) {
                return as_json(w.start_dragging());
              }));
  add_command("toggle_maximize", on_target([](const Window& w, const CommandRequest&) {
                return as_json(w.toggle_maximize());
              }));
  // Kept apart from toggle_maximize, which asks the window directly without first checking
  // is_resizable and is_maximizable.
  add_command("internal_toggle_maximize", on_target(internal_toggle_maximize));
}

}  // namespace vq::bridge::services
