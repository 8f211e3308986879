#pragma once
// An X client's own window that takes the input focus, so a test can tell
// whether the program brought its window to the front afterwards. Xlib
// defines macros such as `Status`: include this after every project header.

#include <X11/Xlib.h>

#include <chrono>
#include <thread>

namespace vq::test {

class FocusHolder {
 public:
  FocusHolder() {
    display_ = XOpenDisplay(nullptr);
    if (!display_) return;
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 50, 50, 0, 0, 0);
    XMapRaised(display_, window_);
    XSync(display_, False);
  }
  ~FocusHolder() {
    if (!display_) return;
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
  }
  FocusHolder(const FocusHolder&) = delete;
  FocusHolder& operator=(const FocusHolder&) = delete;

  // Takes the focus; true once the server says we have it.
  bool take(std::chrono::milliseconds limit) {
    return wait(
        [this] {
          XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
          XSync(display_, False);
          return focus_is_in(window_);
        },
        limit);
  }
  bool holds() { return focus_is_in(window_); }
  bool wait_for_focus_in(Window w, std::chrono::milliseconds limit) {
    return wait([&] { return focus_is_in(w); }, limit);
  }

 private:
  // The focus may sit on a child of the top-level window.
  bool focus_is_in(Window w) {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    while (focus != 0 && focus != PointerRoot && focus != DefaultRootWindow(display_)) {
      if (focus == w) return true;
      Window root = 0, parent = 0;
      Window* children = nullptr;
      unsigned int n = 0;
      if (!XQueryTree(display_, focus, &root, &parent, &children, &n)) return false;
      if (children) XFree(children);
      focus = parent;
    }
    return false;
  }

  template <class F>
  static bool wait(F condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  Display* display_ = nullptr;
  Window window_ = 0;
};

}  // namespace vq::test
