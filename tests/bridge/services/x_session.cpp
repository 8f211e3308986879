/*
 * Acts as a second X client beside the program under test and runs openbox as a child process. A
 * WindowManager opens a short-lived XSession, forks openbox and polls window_manager_running()
 * until the manager has announced itself; its destructor stops the child. Failures end up in
 * error_ instead of being thrown. Other XSession methods need ok() to be true first, and the X
 * error handler it installs applies to the whole process.
 */
#include "bridge/services/x_session.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace vq::test {

namespace {

// False makes the server create a name it does not know yet.
Atom atom(Display* d, const char* name) {
  return XInternAtom(d, name, False);
}

// `name` on the PATH, or empty.
std::string find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  // `<=` lets the last entry through. For "/a:/b" (length 5), start goes 0, 3, 6 and the loop
  // ends.
  while (start <= dirs.size()) {
    auto end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

}  // namespace

XSession::XSession() {
  // Windows may vanish while we look at them (a stale check window).
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  display_ = XOpenDisplay(nullptr);
  if (display_) root_ = DefaultRootWindow(display_);
}

XSession::~XSession() {
  if (display_) XCloseDisplay(display_);
}

int XSession::screen_width() const {
  return DisplayWidth(display_, DefaultScreen(display_));
}

int XSession::screen_height() const {
  return DisplayHeight(display_, DefaultScreen(display_));
}

void XSession::warp_pointer(int x, int y) const {
  // With no source window the move is unconditional, and x and y count from the root's corner.
  XWarpPointer(display_, None, root_, 0, 0, 0, 0, x, y);
  XSync(display_, False);
}

bool XSession::window_manager_running() const {
  const auto check = windows_of(root_, "_NET_SUPPORTING_WM_CHECK");
  if (check.size() != 1 || windows_of(check[0], "_NET_SUPPORTING_WM_CHECK") != check) {
    return false;
  }
  Atom type;
  int format;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  // One item is enough, as only the presence of the list matters.
  const bool supported =
      XGetWindowProperty(display_, root_, atom(display_, "_NET_SUPPORTED"), 0, 1, False, XA_ATOM,
                         &type, &format, &count, &after, &data) == Success &&
      count > 0;
  if (data) XFree(data);
  return supported;
}

std::vector<XWindowId> XSession::clients() const {
  return windows_of(root_, "_NET_CLIENT_LIST");
}

void XSession::send_delete_window(XWindowId w) const {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = w;
  event.xclient.message_type = atom(display_, "WM_PROTOCOLS");
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(atom(display_, "WM_DELETE_WINDOW"));
  event.xclient.data.l[1] = CurrentTime;
  // An empty event mask delivers the message to the client that created the window.
  XSendEvent(display_, w, False, NoEventMask, &event);
  XFlush(display_);
}

std::vector<XWindowId> XSession::windows_of(XWindowId w, const char* property) const {
  Atom type;
  int format;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  std::vector<XWindowId> out;
  // The length counts 32-bit units, so at most 1024 windows are read. A property of another type
  // yields no items.
  if (XGetWindowProperty(display_, w, atom(display_, property), 0, 1024, False, XA_WINDOW, &type,
                         &format, &count, &after, &data) == Success &&
      data && format == 32) {
    // Xlib returns format 32 data as longs, even where a long has 64 bits.
    auto* windows = reinterpret_cast<unsigned long*>(data);
    out.assign(windows, windows + count);
  }
  if (data) XFree(data);
  return out;
}

int xdotool(const std::string& arguments) {
  const int status = std::system(("xdotool " + arguments).c_str());
  // -1 stands for a command that did not exit normally.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

WindowManager::WindowManager() {
  XSession x;
  if (!x.ok()) {
    error_ = "no X display";
    return;
  }
  const std::string program = find_program("openbox");
  if (program.empty()) {
    error_ = "openbox is not installed (scripts/setup installs it)";
    return;
  }
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ < 0) {
    error_ = "fork failed";
    return;
  }
  if (pid_ == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died before prctl took effect, no signal would come; a changed parent pid
    // reveals that.
    if (getppid() != parent) _exit(1);
    const char* argv[] = {program.c_str(), "--sm-disable", nullptr};
    execv(program.c_str(), const_cast<char* const*>(argv));
    // Reached only when execv fails. _exit skips the exit handlers inherited from the test
    // process.
    _exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!x.window_manager_running()) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // The child is already reaped, so the destructor must not signal a pid that may be reused.
      pid_ = -1;
      error_ = "openbox exited at start (is another window manager running?)";
      return;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      // pid_ stays set here, so the destructor still stops the child.
      error_ = "openbox did not take over the screen";
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

WindowManager::~WindowManager() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
}

}  // namespace vq::test
