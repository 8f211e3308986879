#pragma once
// A drag source speaking the XDND protocol, as a file manager does when the
// user drags a file onto a window: enter, position, drop, and the file's URI
// list handed over through the XdndSelection.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <sys/select.h>

#include <chrono>
#include <string>

namespace vq::test {

class XdndSource {
 public:
  explicit XdndSource(std::string uri_list) : uri_list_(std::move(uri_list)) {
    display_ = XOpenDisplay(nullptr);
    if (!display_) return;
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(display_, window_, PropertyChangeMask);
  }
  ~XdndSource() {
    if (display_) XCloseDisplay(display_);
  }
  XdndSource(const XdndSource&) = delete;
  XdndSource& operator=(const XdndSource&) = delete;

  struct Outcome {
    bool accepted = false;  // the target's last XdndStatus accepted the drop
    bool finished = false;  // the target sent XdndFinished
    int data_requests = 0;  // times the target asked for the URI list
  };

  // Drags onto `target` at root position (x, y): enter, a few positions,
  // then drop; serves the data the target asks for until it finishes.
  Outcome drag_and_drop(Window target, int x, int y, std::chrono::milliseconds limit) {
    Outcome out;
    const Time time = server_time();
    XSetSelectionOwner(display_, atom("XdndSelection"), window_, time);

    send(target, "XdndEnter",
         {static_cast<long>(window_), 5L << 24, static_cast<long>(atom("text/uri-list")), 0, 0});
    for (int step = 0; step < 3; ++step) {
      send(target, "XdndPosition",
           {static_cast<long>(window_), 0, static_cast<long>(((x + step) << 16) | (y + step)),
            static_cast<long>(time), static_cast<long>(atom("XdndActionCopy"))});
      pump(out, limit, [&] { return got_status_; });
      got_status_ = false;
    }
    send(target, "XdndDrop", {static_cast<long>(window_), 0, static_cast<long>(time), 0, 0});
    pump(out, limit, [&] { return out.finished; });
    return out;
  }

 private:
  Atom atom(const char* name) { return XInternAtom(display_, name, False); }

  // A real server timestamp, from a property change on our own window.
  Time server_time() {
    XChangeProperty(display_, window_, XA_WM_NAME, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XEvent e;
    XWindowEvent(display_, window_, PropertyChangeMask, &e);
    return e.xproperty.time;
  }

  void send(Window target, const char* type, std::initializer_list<long> data) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = target;
    e.xclient.message_type = atom(type);
    e.xclient.format = 32;
    int i = 0;
    for (long v : data) e.xclient.data.l[i++] = v;
    XSendEvent(display_, target, False, NoEventMask, &e);
    XFlush(display_);
  }

  template <class Done>
  void pump(Outcome& out, std::chrono::milliseconds limit, Done done) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      while (XPending(display_)) {
        XEvent e;
        XNextEvent(display_, &e);
        if (e.type == SelectionRequest) {
          serve(e.xselectionrequest, out);
        } else if (e.type == ClientMessage && e.xclient.message_type == atom("XdndStatus")) {
          out.accepted = (e.xclient.data.l[1] & 1) != 0;
          got_status_ = true;
        } else if (e.type == ClientMessage && e.xclient.message_type == atom("XdndFinished")) {
          out.finished = true;
        }
      }
      if (done()) return;
      fd_set fds;
      FD_ZERO(&fds);
      FD_SET(ConnectionNumber(display_), &fds);
      timeval tv{0, 20000};
      select(ConnectionNumber(display_) + 1, &fds, nullptr, nullptr, &tv);
    }
  }

  void serve(const XSelectionRequestEvent& req, Outcome& out) {
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = req.requestor;
    reply.xselection.selection = req.selection;
    reply.xselection.target = req.target;
    reply.xselection.time = req.time;
    reply.xselection.property = None;
    if (req.target == atom("text/uri-list")) {
      ++out.data_requests;
      XChangeProperty(display_, req.requestor, req.property, req.target, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(uri_list_.data()),
                      static_cast<int>(uri_list_.size()));
      reply.xselection.property = req.property;
    } else if (req.target == atom("TARGETS")) {
      Atom targets[] = {atom("TARGETS"), atom("text/uri-list")};
      XChangeProperty(display_, req.requestor, req.property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(targets), 2);
      reply.xselection.property = req.property;
    }
    XSendEvent(display_, req.requestor, False, NoEventMask, &reply);
    XFlush(display_);
  }

  Display* display_ = nullptr;
  Window window_ = 0;
  std::string uri_list_;
  bool got_status_ = false;
};

}  // namespace vq::test
