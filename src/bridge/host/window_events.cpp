/*
 * Turns native window events into page events and clears what a page held when it goes. The
 * handler deals first with new documents and ended pages, which have no page event and return
 * early. Other events are translated, a close request is held back if the page listens for it, and
 * the event is emitted to the window's label. Cleanup for a destroyed window comes last, after the
 * emit.
 */
#include "bridge/host/window_events.h"

#include "base/log.h"
#include "runtime/window.h"

namespace vq::bridge::host {

namespace {

nlohmann::json size_json(const window_shell::PhysicalSize& size) {
  return {{"width", size.width}, {"height", size.height}};
}

// Merges the lambdas into one visitor by inheriting their call operators. There is no catch-all
// lambda, so an event alternative that none of them accepts fails to compile instead of being
// ignored.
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
          [](const we::PageEnded&) -> std::optional<PageWindowEvent> { return std::nullopt; },
      },
      event.payload());
}

void forward_window_events(const runtime::AppHandle& app, std::shared_ptr<BridgeRuntime> runtime,
                           std::shared_ptr<ParkedRequests> parked) {
  // Everything a page held: its listener record, its resources, and the
  // answers still owed to it, which would reach nobody.
  auto forget_page = [runtime, parked](const std::string& label) {
    runtime->events().forget_webview(label);
    runtime->resources().drop_webview(label);
    parked->release(label);
  };
  // The handler shares ownership of the runtime and the parked requests, so both stay alive as
  // long as it is kept.
  app.on_window_event(
      [runtime, forget_page](const runtime::Window& window, window_shell::WindowEvent& event) {
        namespace we = window_shell::window_event;
        const std::string& label = window.label();
        if (event.get<we::PageCommitted>()) {
          // The listeners of the document that went: nobody calls them any more,
          // and a close request held by one of them would hold the window open.
          runtime->events().forget_webview(label);
          // Only the listeners go here. Resources and parked requests under this label are left
          // alone, unlike when a page ends.
          return;
        }
        if (event.get<we::PageEnded>()) {
          VQ_LOG_DEBUG("bridge", "the page of {} ended: its listeners and resources go", label);
          forget_page(label);
          return;
        }
        // Has a value from here on: the two events that translate to nothing have returned above,
        // so the dereferences below are valid.
        auto page_event = page_window_event(event);
        if (event.get<we::CloseRequested>() && runtime->events().close_requested_held(label)) {
          event.prevent_close();
        }
        // A failed emit is only logged, so the cleanup below still runs for a destroyed window.
        if (auto status =
                runtime->events().emit_window_event(label, page_event->name, page_event->payload);
            !status) {
          VQ_LOG_DEBUG("bridge", "{} not delivered to {}: {}", page_event->name, label,
                       status.message());
        }
        if (event.get<we::Destroyed>()) {
          forget_page(label);
          runtime->resources().drop_window(label);
        }
      });
}

}  // namespace vq::bridge::host
