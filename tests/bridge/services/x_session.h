#pragma once
// The X server as the tests see it from outside the program: a real window
// manager (openbox) started for a test, the pointer, the managed client
// windows and the close request a user gives through the window manager.
// Xlib stays in the .cpp: its macros (Status, Window, None) clash with ours.

#include <sys/types.h>

#include <string>
#include <vector>

struct _XDisplay;

namespace vq::test {

using XWindowId = unsigned long;

class XSession {
 public:
  XSession();
  ~XSession();
  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;

  bool ok() const { return display_ != nullptr; }
  int screen_width() const;
  int screen_height() const;

  void warp_pointer(int x, int y) const;

  // A window manager is running and ready: it announces itself on the root
  // window through a check window that names itself (a stale announcement of
  // a manager that is gone does not), and lists the hints it supports.
  bool window_manager_running() const;

  // Client windows the window manager manages, in mapping order.
  std::vector<XWindowId> clients() const;

  // What a window manager sends when the user clicks the close button.
  void send_delete_window(XWindowId w) const;

 private:
  std::vector<XWindowId> windows_of(XWindowId w, const char* property) const;

  _XDisplay* display_ = nullptr;
  XWindowId root_ = 0;
};

// Runs xdotool with `arguments` (pointer and keyboard input through the XTEST
// extension, as a user would give it); its exit status.
int xdotool(const std::string& arguments);

// openbox on the test's display for the life of the object. Without a window
// manager nothing maximises, minimises or decorates a window under Xvfb.
// It dies with the test process, so a crashed test leaves none behind for
// the next program on the display.
class WindowManager {
 public:
  WindowManager();
  ~WindowManager();
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;

  // Empty when the window manager runs.
  const std::string& error() const { return error_; }

 private:
  pid_t pid_ = -1;
  std::string error_;
};

// The window manager of this test process: started once, before the first
// test builds an application (the toolkit reads the manager's abilities when
// it opens the display and does not look again for a while), and stopped
// after the last. Empty when it runs.
std::string window_manager_error();

}  // namespace vq::test
