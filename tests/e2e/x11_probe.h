#pragma once
// What the X server knows about a program's windows: mapped top-level
// windows by process id, their title, geometry and size hints; and the
// close request a window manager would send.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/select.h>

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace vq::test {

class XProbe {
 public:
  XProbe() {
    display_ = XOpenDisplay(nullptr);
    if (!display_) return;
    // Windows may vanish while we look at them.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    root_ = DefaultRootWindow(display_);
    XSelectInput(display_, root_, SubstructureNotifyMask);
    XSync(display_, False);
  }
  ~XProbe() {
    if (display_) XCloseDisplay(display_);
  }
  XProbe(const XProbe&) = delete;
  XProbe& operator=(const XProbe&) = delete;

  bool ok() const { return display_ != nullptr; }
  int screen_width() const { return DisplayWidth(display_, DefaultScreen(display_)); }
  int screen_height() const { return DisplayHeight(display_, DefaultScreen(display_)); }

  std::optional<long> pid_of(Window w) const {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::optional<long> pid;
    if (XGetWindowProperty(display_, w, atom("_NET_WM_PID"), 0, 1, False, XA_CARDINAL, &type,
                           &format, &count, &after, &data) == Success &&
        data && count == 1) {
      pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
    }
    if (data) XFree(data);
    return pid;
  }

  // A viewable top-level window of process `pid`, waiting up to `limit`.
  std::optional<Window> wait_for_window(long pid, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      collect_events(std::chrono::milliseconds(0));
      Window root_ret, parent_ret;
      Window* children = nullptr;
      unsigned int n = 0;
      if (XQueryTree(display_, root_, &root_ret, &parent_ret, &children, &n)) {
        for (unsigned int i = 0; i < n; ++i) {
          XWindowAttributes attrs;
          if (XGetWindowAttributes(display_, children[i], &attrs) &&
              attrs.map_state == IsViewable && pid_of(children[i]) == pid) {
            Window found = children[i];
            XFree(children);
            return found;
          }
        }
        if (children) XFree(children);
      }
      if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  // Reads pending events for up to `limit`, noting the process of every
  // window that gets mapped (read at once, while the window still exists).
  void collect_events(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      while (XPending(display_)) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == MapNotify) {
          if (auto pid = pid_of(event.xmap.window)) mapped_pids_.insert(*pid);
        }
      }
      const auto now = std::chrono::steady_clock::now();
      if (now >= deadline) return;
      const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - now);
      fd_set fds;
      FD_ZERO(&fds);
      FD_SET(ConnectionNumber(display_), &fds);
      timeval tv{static_cast<time_t>(left.count() / 1000000),
                 static_cast<suseconds_t>(left.count() % 1000000)};
      select(ConnectionNumber(display_) + 1, &fds, nullptr, nullptr, &tv);
    }
  }

  bool mapped_a_window(long pid) const { return mapped_pids_.count(pid) != 0; }

  std::string title(Window w) const {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(display_, w, atom("_NET_WM_NAME"), 0, 1024, False, atom("UTF8_STRING"),
                           &type, &format, &count, &after, &data) == Success &&
        data) {
      title.assign(reinterpret_cast<char*>(data), count);
    }
    if (data) XFree(data);
    return title;
  }

  std::string wm_name(Window w) const {
    char* name = nullptr;
    std::string out;
    if (XFetchName(display_, w, &name) && name) out = name;
    if (name) XFree(name);
    return out;
  }

  struct Geometry {
    int x, y, width, height;
  };
  Geometry geometry(Window w) const {
    XWindowAttributes attrs{};
    XGetWindowAttributes(display_, w, &attrs);
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(display_, w, root_, 0, 0, &x, &y, &child);
    return Geometry{x, y, attrs.width, attrs.height};
  }

  // The first icon of _NET_WM_ICON: width, height, then ARGB pixels.
  std::vector<unsigned long> icon(Window w) const {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::vector<unsigned long> out;
    if (XGetWindowProperty(display_, w, atom("_NET_WM_ICON"), 0, 1 << 20, False, XA_CARDINAL, &type,
                           &format, &count, &after, &data) == Success &&
        data && count >= 2) {
      // Format-32 items arrive as longs; only their low 32 bits count.
      auto* values = reinterpret_cast<unsigned long*>(data);
      const unsigned long size = 2 + values[0] * values[1];
      for (unsigned long i = 0; i < std::min<unsigned long>(count, size); ++i) {
        out.push_back(values[i] & 0xffffffffUL);
      }
    }
    if (data) XFree(data);
    return out;
  }

  // The minimum size from WM_NORMAL_HINTS, if the window sets one.
  std::optional<std::pair<int, int>> min_size(Window w) const {
    XSizeHints hints{};
    long supplied = 0;
    if (!XGetWMNormalHints(display_, w, &hints, &supplied) || !(hints.flags & PMinSize)) {
      return std::nullopt;
    }
    return std::make_pair(hints.min_width, hints.min_height);
  }

  // What a window manager sends when the user clicks the close button.
  void send_delete_window(Window w) const {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = w;
    event.xclient.message_type = atom("WM_PROTOCOLS");
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(atom("WM_DELETE_WINDOW"));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, w, False, NoEventMask, &event);
    XFlush(display_);
  }

 private:
  Atom atom(const char* name) const { return XInternAtom(display_, name, False); }

  Display* display_ = nullptr;
  Window root_ = 0;
  std::set<long> mapped_pids_;
};

}  // namespace vq::test
