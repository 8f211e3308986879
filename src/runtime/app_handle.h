#pragma once
// The application handle: a cheap, copyable reference to the running
// application, usable from any thread. Through it the program finds windows
// by label, reaches services and the per-process state store, posts work to
// the main thread, asks the event loop to exit and reads the context.
//
// Hooks for web content (custom schemes, script messages, document-start
// scripts) and for window events are registered here too; schemes and script
// handlers apply to web views created after registration, so services
// register them in their setup, before any window exists.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "runtime/context.h"
#include "runtime/state_store.h"
#include "url/url.h"
#include "window_shell/web_content.h"
#include "window_shell/window_types.h"

namespace vq::runtime {

class AppInner;
class Service;
class Window;

using WindowEventListener =
    std::function<void(const Window& window, window_shell::WindowEvent& event)>;

class AppHandle {
 public:
  AppHandle() = default;
  explicit AppHandle(std::shared_ptr<AppInner> inner) : inner_(std::move(inner)) {}

  // The application context, read-only for the life of the process.
  const Context& context() const;
  // The process arguments captured at start (program name first).
  const std::vector<std::string>& args() const;

  // --- windows ---
  std::optional<Window> get_window(std::string_view label) const;
  std::vector<Window> windows() const;

  // --- services and state ---
  // The registered service with this name (core services included), or null.
  std::shared_ptr<Service> service(std::string_view name) const;
  // The first registered service of type S, or null.
  template <class S>
  std::shared_ptr<S> service() const {
    for (auto& s : services()) {
      if (auto typed = std::dynamic_pointer_cast<S>(s)) return typed;
    }
    return nullptr;
  }
  std::vector<std::shared_ptr<Service>> services() const;

  // Stores a value of type T, once; false when a T is already managed.
  template <class T, class... Args>
  bool manage(Args&&... args) const {
    return state_store().manage<T>(std::make_shared<T>(std::forward<Args>(args)...));
  }
  template <class T>
  bool manage_shared(std::shared_ptr<T> value) const {
    return state_store().manage<T>(std::move(value));
  }
  // The managed T, or null.
  template <class T>
  std::shared_ptr<T> state() const {
    return state_store().get<T>();
  }

  // --- threads ---
  bool is_main_thread() const;
  // Runs `fn` on the main thread: at once when called there with no work
  // queued ahead, otherwise queued in posting order. Fails once the event
  // loop has ended.
  base::Status run_on_main_thread(std::function<void()> fn) const;
  // Always queues `fn` (never runs it inside the caller).
  base::Status post_to_main_thread(std::function<void()> fn) const;

  // --- lifecycle ---
  // Asks the event loop to exit. The code reaches the exit-requested event
  // only; the process still ends with status 0. Fails once the loop has ended.
  base::Status request_exit(int code) const;
  // Hands URLs opened with the program to every service (in registration
  // order) on the main thread, and to the run-loop callback.
  base::Status deliver_opened_urls(std::vector<url::Url> urls) const;
  // Runs after the exit event has reached every service, in registration
  // order, on the main thread.
  void add_cleanup_hook(std::function<void()> hook) const;

  // --- web content ---
  // Handles requests to `scheme` in every web view of the application. The
  // scheme is treated as secure and CORS-enabled, so pages on http(s) origins
  // may fetch() it. Fails when the scheme is already registered.
  base::Status register_uri_scheme(const std::string& scheme,
                                   window_shell::UriSchemeHandler handler) const;
  // Receives window.webkit.messageHandlers.<name>.postMessage(...) of every
  // web view created afterwards.
  base::Status register_script_message_handler(const std::string& name,
                                               window_shell::ScriptMessageHandler handler) const;
  // Adds document-start, top-frame-only scripts to every web view created
  // afterwards; providers run in registration order, before the scripts of
  // the window's own settings.
  void add_initialization_scripts(window_shell::InitScriptProvider provider) const;
  // Receives every window event (main thread, registration order).
  void on_window_event(WindowEventListener listener) const;

  bool valid() const { return inner_ != nullptr; }
  AppInner& inner() const { return *inner_; }
  const std::shared_ptr<AppInner>& inner_ptr() const { return inner_; }

 private:
  StateStore& state_store() const;
  std::shared_ptr<AppInner> inner_;
};

}  // namespace vq::runtime
