#include "bridge/host/window_events.h"

#include "base/log.h"
#include "runtime/window.h"

namespace vq::bridge::host {

namespace {

nlohmann::json size_json(const window_shell::PhysicalSize& size) {
  return {{"width", size.width}, {"height", size.height}};
}

template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

}  // namespace

std::optional<PageWindowEvent> page_window_event(const window_shell::WindowEvent& event) {
  namespace we = window_shell::window_event;
  return std::visit(
      Overloaded{
          [](const we::Resized& e) -> std::optional<PageWindowEvent> {
            return PageWindowEvent{"quarn://resize", size_json(e.size)};
          },
          [](const we::Moved& e) -> std::optional<PageWindowEvent> {
            return PageWindowEvent{"quarn://move", {{"x", e.position.x}, {"y", e.position.y}}};
          },
          [](const we::CloseRequested&) -> std::optional<PageWindowEvent> {
            return PageWindowEvent{kCloseRequestedEvent, nullptr};
          },
          [](const we::Destroyed&) -> std::optional<PageWindowEvent> {
            return PageWindowEvent{"quarn://destroyed", nullptr};
          },
          [](const we::Focused& e) -> std::optional<PageWindowEvent> {
            return PageWindowEvent{e.focused ? "quarn://focus" : "quarn://blur", nullptr};
          },
          [](const we::ScaleFactorChanged& e) -> std::optional<PageWindowEvent> {
            return PageWindowEvent{"quarn://scale-change",
                                   {{"scaleFactor", e.scale_factor}, {"size", size_json(e.size)}}};
          },
          [](const we::ThemeChanged& e) -> std::optional<PageWindowEvent> {
            return PageWindowEvent{"quarn://theme-changed",
                                   std::string(window_shell::theme_name(e.theme))};
          },
          [](const we::PageCommitted&) -> std::optional<PageWindowEvent> { return std::nullopt; },
      },
      event.payload());
}

void forward_window_events(const runtime::AppHandle& app, std::shared_ptr<BridgeRuntime> runtime,
                           std::shared_ptr<ParkedRequests> parked) {
  app.on_window_event(
      [runtime, parked](const runtime::Window& window, window_shell::WindowEvent& event) {
        const std::string& label = window.label();
        if (event.get<window_shell::window_event::PageCommitted>()) {
          // The listeners of the page that went: nobody calls them any more,
          // and a close request held by one of them would hold the window open.
          runtime->events().forget_webview(label);
          return;
        }
        auto page_event = page_window_event(event);
        if (event.get<window_shell::window_event::CloseRequested>() &&
            runtime->events().close_requested_held(label)) {
          event.prevent_close();
        }
        if (auto status =
                runtime->events().emit_window_event(label, page_event->name, page_event->payload);
            !status) {
          VQ_LOG_DEBUG("bridge", "{} not delivered to {}: {}", page_event->name, label,
                       status.message());
        }
        if (event.get<window_shell::window_event::Destroyed>()) {
          runtime->events().forget_webview(label);
          runtime->resources().drop_webview(label);
          runtime->resources().drop_window(label);
          parked->release(label);
        }
      });
}

}  // namespace vq::bridge::host
