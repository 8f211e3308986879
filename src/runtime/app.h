#pragma once
// The application builder and the application object.
//
// Build (AppBuilder::build): the application menu (the standard menu unless
// one was given), the event loop and the handle (the calling thread becomes
// the main thread), the core services, then every registered service
// initialised in registration order (configure, then setup).
//
// Run (App::run), on the main thread: when the loop is ready the arguments
// that are URLs of the program's schemes are delivered as opened URLs (see
// opened_url_args.h), the windows of the configuration are created and the
// setup step runs, exactly once; then the loop dispatches window events,
// web-view callbacks and posted work. An exit request (from request_exit,
// the menu's Quit, or the last window being destroyed) reaches the run-loop
// callback, which may prevent it; otherwise the loop ends, the exit event
// reaches the run-loop callback and every service in registration order, the
// clean-up hooks run, the remaining windows are destroyed and run() returns 0.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "runtime/app_handle.h"
#include "runtime/context.h"
#include "window_shell/menu.h"

namespace vq::runtime {

class App;
class Service;

// What the run loop reports to the program's run-loop callback.
struct RunEvent {
  enum class Kind {
    kReady,          // the setup step has succeeded
    kOpened,         // URLs opened with the program (see deliver_opened_urls)
    kExitRequested,  // may be prevented
    kExit,           // the loop has ended
  };
  Kind kind = Kind::kReady;
  std::optional<int> exit_code;  // kExitRequested: the requested code, if any
  std::vector<url::Url> urls;    // kOpened

  void prevent_exit() { exit_prevented = true; }
  bool exit_prevented = false;
};

using SetupFn = std::function<base::Status(App& app)>;
using RunCallback = std::function<void(const AppHandle& app, RunEvent& event)>;

// Exit status of run() when the setup step fails.
inline constexpr int kSetupFailureStatus = 1;

class AppBuilder {
 public:
  // `args`: the process arguments, kept for AppHandle::args().
  explicit AppBuilder(std::vector<std::string> args = {});

  // A service of the shell itself, initialised before registered services.
  AppBuilder& core_service(std::shared_ptr<Service> service);
  // Registers a service; registration order is initialisation order.
  AppBuilder& service(std::shared_ptr<Service> service);
  // Replaces the (empty) default setup step.
  AppBuilder& setup(SetupFn setup);
  // Replaces the standard application menu.
  AppBuilder& menu(window_shell::MenuModel menu);

  // Builds the application on the calling thread, which becomes the main
  // thread. Errors: the platform cannot start (no display), duplicate
  // service names, a service's settings or setup failing.
  base::Result<App> build(Context context);

 private:
  std::vector<std::string> args_;
  std::vector<std::shared_ptr<Service>> core_services_;
  std::vector<std::shared_ptr<Service>> services_;
  SetupFn setup_;
  std::optional<window_shell::MenuModel> menu_;
};

class App {
 public:
  explicit App(std::shared_ptr<AppInner> inner) : handle_(std::move(inner)) {}

  const AppHandle& handle() const { return handle_; }
  const Context& context() const { return handle_.context(); }

  // Runs the event loop until the application exits (main thread, once).
  // Returns the process exit status: 0 after an exit, kSetupFailureStatus
  // after a failed setup step ("Failed to setup app: {error}" on stderr).
  int run(RunCallback callback = {});

 private:
  AppHandle handle_;
};

}  // namespace vq::runtime
