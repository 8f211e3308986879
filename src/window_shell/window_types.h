#pragma once
// Plain values that describe windows: sizes, positions, theme and the events
// a window reports. No platform types.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace vq::window_shell {

// Logical pixels: independent of the display's scale factor.
struct LogicalSize {
  double width = 0;
  double height = 0;
  friend bool operator==(const LogicalSize&, const LogicalSize&) = default;
};

// Physical pixels: logical pixels times the scale factor.
struct PhysicalSize {
  uint32_t width = 0;
  uint32_t height = 0;
  friend bool operator==(const PhysicalSize&, const PhysicalSize&) = default;
};

struct PhysicalPosition {
  int32_t x = 0;
  int32_t y = 0;
  friend bool operator==(const PhysicalPosition&, const PhysicalPosition&) = default;
};

// A display. Its frame and work area (the frame less panels and docks) are in
// physical pixels of the virtual screen.
struct Monitor {
  std::optional<std::string> name;  // none when the display reports no name
  PhysicalPosition position;
  PhysicalSize size;
  PhysicalPosition work_area_position;
  PhysicalSize work_area_size;
  double scale_factor = 1;
  friend bool operator==(const Monitor&, const Monitor&) = default;
};

enum class Theme { kLight, kDark };

// "light" or "dark".
std::string_view theme_name(Theme theme);

namespace window_event {
struct Resized {
  PhysicalSize size;
};
struct Moved {
  PhysicalPosition position;
};
// The user (or a Close Window menu item, or Window::close) asked to close.
struct CloseRequested {};
struct Destroyed {};
// Focus gained (true) or lost (false).
struct Focused {
  bool focused = false;
};
struct ScaleFactorChanged {
  double scale_factor = 1;
  PhysicalSize size;
};
struct ThemeChanged {
  Theme theme = Theme::kLight;
};
// The web view shows a new document (a navigation or reload of the top frame
// committed): the page's scripts and state start over.
struct PageCommitted {};
// The process behind the web view's page ended (it crashed, was killed or was
// ended on purpose): the page and everything it held are gone, and whatever
// loads next starts afresh. Told before the window brings its page back.
struct PageEnded {};
}  // namespace window_event

// An event of one window, delivered on the main thread to every window-event
// listener in registration order. For CloseRequested a listener may hold the
// window open; the window then stays until someone calls Window::destroy.
class WindowEvent {
 public:
  using Payload =
      std::variant<window_event::Resized, window_event::Moved, window_event::CloseRequested,
                   window_event::Destroyed, window_event::Focused, window_event::ScaleFactorChanged,
                   window_event::ThemeChanged, window_event::PageCommitted,
                   window_event::PageEnded>;

  explicit WindowEvent(Payload payload) : payload_(payload) {}

  const Payload& payload() const { return payload_; }
  template <class E>
  const E* get() const {
    return std::get_if<E>(&payload_);
  }

  void prevent_close() { close_prevented_ = true; }
  bool close_prevented() const { return close_prevented_; }

 private:
  Payload payload_;
  bool close_prevented_ = false;
};

// A window icon as RGBA pixels, which stay in constant data.
struct Icon {
  std::span<const uint8_t> rgba;
  uint32_t width = 0;
  uint32_t height = 0;
};

}  // namespace vq::window_shell
