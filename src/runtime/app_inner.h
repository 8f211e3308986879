#pragma once
// The shared state behind App, AppHandle and Window. Internal to the shell.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "runtime/app.h"
#include "runtime/main_queue.h"
#include "runtime/state_store.h"
#include "window_shell/backend.h"
#include "window_shell/page_recovery_driver.h"

namespace vq::runtime {

struct WindowEntry {
  std::string label;
  std::unique_ptr<window_shell::NativeWindow> native;  // main thread only
  // Main thread only. Until the first page has been answered by its server
  // (or its load has ended, or the navigation handler refused it),
  // navigations asked for wait here, in order: a page that opens the window
  // is loaded for real before anything replaces it.
  bool first_load_pending = true;
  std::vector<std::string> waiting_navigations;
  // Main thread only; for windows with page recovery. Declared after
  // `native`, so it goes first.
  std::unique_ptr<window_shell::PageRecoveryDriver> recovery;
};

class AppInner : public std::enable_shared_from_this<AppInner> {
 public:
  AppInner(Context context, std::vector<std::string> args,
           std::unique_ptr<window_shell::Backend> backend);

  AppHandle handle() { return AppHandle(shared_from_this()); }

  const Context context;
  const std::vector<std::string> args;
  StateStore state;
  MainQueue queue;
  std::unique_ptr<window_shell::Backend> backend;
  window_shell::MenuModel menu;
  SetupFn setup;
  // Core services first, then registered services; fixed once built and
  // dropped at shutdown.
  void set_services(std::vector<std::shared_ptr<Service>> services);
  std::vector<std::shared_ptr<Service>> services() const;

  // --- windows (map guarded; native windows touched on the main thread) ---
  std::shared_ptr<WindowEntry> find_window(std::string_view label) const;
  std::vector<std::string> window_labels() const;
  base::Result<Window> create_window(const window_shell::WindowSettings& settings);  // main thread
  // Loads `url` in the window, after its first page (main thread).
  void navigate(const std::string& label, std::string url);

  // --- hooks ---
  base::Status register_uri_scheme(const std::string& scheme,
                                   window_shell::UriSchemeHandler handler);
  base::Status register_script_message_handler(const std::string& name,
                                               window_shell::ScriptMessageHandler h);
  void add_initialization_scripts(window_shell::InitScriptProvider provider);
  void add_window_listener(WindowEventListener listener);
  void add_cleanup_hook(std::function<void()> hook);

  // --- lifecycle (main thread) ---
  int run(RunCallback callback);
  void handle_exit_request(std::optional<int> code);
  void deliver_opened_urls(const std::vector<url::Url>& urls);

 private:
  void on_loop_started();
  void dispatch_run_event(RunEvent& event);
  void dispatch_window_event(const std::string& label, window_shell::WindowEvent& event);
  void on_window_destroyed(const std::string& label);
  bool decide_navigation(const window_shell::NavigationHandler& handler,
                         const std::string& url_text);
  void end_first_load(const std::string& label);
  void on_web_process_ended(const std::string& label, window_shell::WebProcessEnd end);
  void on_network_changed(bool available);
  // The recovery of the window `label`, or null (main thread).
  window_shell::PageRecoveryDriver* recovery_of(const std::string& label) const;
  void destroy_all_windows();
  void shutdown();

  mutable std::mutex services_mutex_;
  std::vector<std::shared_ptr<Service>> services_;

  mutable std::mutex windows_mutex_;
  std::map<std::string, std::shared_ptr<WindowEntry>, std::less<>> windows_;

  mutable std::mutex hooks_mutex_;
  std::vector<std::string> uri_schemes_;
  std::map<std::string, window_shell::ScriptMessageHandler> script_handlers_;
  std::vector<window_shell::InitScriptProvider> init_script_providers_;
  std::vector<WindowEventListener> window_listeners_;
  std::vector<std::function<void()>> cleanup_hooks_;

  RunCallback run_callback_;
  bool watching_network_ = false;  // main thread
  bool ran_ = false;
  bool running_ = false;
  bool exiting_ = false;
  bool shutting_down_ = false;
  int exit_status_ = 0;
};

}  // namespace vq::runtime
