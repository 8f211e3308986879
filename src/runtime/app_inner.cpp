/*
 * Holds the state behind every handle and drives the application from loop start to shutdown.
 * create_window builds a native window whose hooks lead back here by label, to the window
 * listeners, the page recovery and the script handlers. run() blocks in the backend,
 * on_loop_started delivers launch URLs, opens the configured windows and calls the setup step, and
 * shutdown() undoes it all. Shared lists are copied under their mutex and used after it is
 * released, so callbacks can call back in. The flags running_, exiting_ and shutting_down_ decide
 * which late calls are ignored.
 */
#include "runtime/app_inner.h"

#include <fmt/format.h>

#include <cstdio>

#include "base/ascii.h"
#include "runtime/opened_url_args.h"
#include "runtime/service.h"
#include "runtime/window.h"
#include "runtime/window_builder.h"

namespace vq::runtime {

namespace {
// The application's own content: what a window with an app path loads.
constexpr const char kAppContentBase[] = "quarn://localhost/";
}  // namespace

// Records the constructing thread as the queue's main thread, so this must run on the thread that
// will later call run().
AppInner::AppInner(Context context, std::vector<std::string> args,
                   std::unique_ptr<window_shell::Backend> backend)
    : context(std::move(context)),
      args(std::move(args)),
      queue(std::this_thread::get_id()),
      backend(std::move(backend)) {}

void AppInner::set_services(std::vector<std::shared_ptr<Service>> services) {
  std::lock_guard lock(services_mutex_);
  services_ = std::move(services);
}

// Returns a copy so that callers can loop over it without the lock, and a service called from that
// loop can use services() itself.
std::vector<std::shared_ptr<Service>> AppInner::services() const {
  std::lock_guard lock(services_mutex_);
  return services_;
}

// ---------------------------------------------------------------- windows

std::shared_ptr<WindowEntry> AppInner::find_window(std::string_view label) const {
  // The shared pointer keeps the entry alive after it leaves the map, but destroy_all_windows may
  // have reset its native window, which is why callers test native.
  std::lock_guard lock(windows_mutex_);
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

std::vector<std::string> AppInner::window_labels() const {
  std::lock_guard lock(windows_mutex_);
  std::vector<std::string> labels;
  for (const auto& [label, entry] : windows_) labels.push_back(label);
  return labels;
}

namespace {

// Whether `text` names a web address (http or https), whether or not it
// parses.
bool has_web_scheme(std::string_view text) {
  // Both lengths are needed: the first five characters of an https address are "https", which is
  // not "http:". Text shorter than the prefix is compared whole and does not match.
  return base::ascii_iequals(text.substr(0, 5), "http:") ||
         base::ascii_iequals(text.substr(0, 6), "https:");
}

}  // namespace

// Without a handler everything may load. Otherwise the handler judges only text that parses; of
// the rest, plain text without a web scheme proceeds and anything starting with http: or https: is
// refused.
bool AppInner::decide_navigation(const window_shell::NavigationHandler& handler,
                                 const std::string& url_text) {
  if (!handler) return true;
  auto url = url::Url::parse(url_text);
  if (!url) {
    // A target that is not a URL is not ours to judge, except a web address
    // the engine accepts and our host rules refuse (the engine may follow an
    // older revision of them): it could lead anywhere, so it never loads
    // unjudged.
    return !has_web_scheme(url_text);
  }
  return handler(*url);
}

// The label is checked here but inserted only at the end, under a separate lock, so creations must
// run one after another on the main thread.
base::Result<Window> AppInner::create_window(const window_shell::WindowSettings& settings) {
  if (shutting_down_) return base::make_error("the application is shutting down");
  if (find_window(settings.label)) {
    return base::make_error(fmt::format("a window with label `{}` already exists", settings.label));
  }

  window_shell::NativeWindowSpec spec;
  // The spec borrows settings by pointer, so the caller's object must stay valid through
  // backend->create_window.
  spec.settings = &settings;
  // An app path is appended to kAppContentBase as it is; an empty path loads the base itself.
  spec.initial_url = settings.url.is_external ? settings.url.external_url
                                              : kAppContentBase + settings.url.app_path;
  spec.menu = &menu;
  spec.product_name = context.config.product_name.value_or(context.package.name);
  spec.version = context.package.version.to_string();
  {
    // Providers are copied and called outside the lock, so a provider may itself register hooks
    // without blocking on hooks_mutex_.
    std::vector<window_shell::InitScriptProvider> providers;
    {
      std::lock_guard lock(hooks_mutex_);
      providers = init_script_providers_;
      for (const auto& [name, handler] : script_handlers_) spec.message_handlers.push_back(name);
    }
    for (const auto& provider : providers) {
      for (auto& script : provider(settings)) spec.document_scripts.push_back(std::move(script));
    }
    for (const auto& script : settings.initialization_scripts)
      spec.document_scripts.push_back(script);
  }

  // The native window keeps these hooks and AppInner owns the window, so a strong pointer would
  // form a cycle. The label is copied because settings belongs to the caller.
  std::weak_ptr<AppInner> weak = weak_from_this();
  const std::string label = settings.label;
  window_shell::NativeWindowHooks hooks;
  hooks.on_event = [weak, label](window_shell::WindowEvent& event) {
    if (auto self = weak.lock()) self->dispatch_window_event(label, event);
  };
  hooks.decide_navigation = [weak, label,
                             handler = settings.navigation_handler](const std::string& url) {
    auto self = weak.lock();
    if (!self) return true;
    const bool proceed = self->decide_navigation(handler, url);
    // A refused first page never loads: nothing is left to wait for.
    if (!proceed) self->end_first_load(label);
    return proceed;
  };
  hooks.on_page_load = [weak, label](window_shell::PageLoadEvent event) {
    auto self = weak.lock();
    if (!self) return;
    // Committed or ended, the first page has been asked for for real.
    self->end_first_load(label);
    if (event != window_shell::PageLoadEvent::kCommitted) return;
    // The address is read from the native window, and the recovery learns of it before the
    // listeners see PageCommitted. Windows created without page_recovery have no driver and skip
    // this.
    auto entry = self->find_window(label);
    if (entry && entry->recovery && entry->native) {
      entry->recovery->page_committed(entry->native->url());
    }
    window_shell::WindowEvent committed(window_shell::window_event::PageCommitted{});
    self->dispatch_window_event(label, committed);
  };
  hooks.on_load_failed = [weak, label](const std::string& url,
                                       const window_shell::LoadFailure& failure) {
    auto self = weak.lock();
    if (!self || self->shutting_down_) return false;
    window_shell::PageRecoveryDriver* recovery = self->recovery_of(label);
    return recovery != nullptr && recovery->load_failed(url, failure);
  };
  hooks.on_web_process_ended = [weak, label](window_shell::WebProcessEnd end) {
    if (auto self = weak.lock()) self->on_web_process_ended(label, end);
  };
  hooks.on_responsiveness = [weak, label](bool responsive) {
    auto self = weak.lock();
    if (!self || self->shutting_down_) return;
    if (window_shell::PageRecoveryDriver* recovery = self->recovery_of(label)) {
      recovery->responsiveness_changed(responsive);
    }
  };
  hooks.on_reload_offer_taken = [weak, label] {
    auto self = weak.lock();
    if (!self || self->shutting_down_) return;
    if (window_shell::PageRecoveryDriver* recovery = self->recovery_of(label))
      recovery->reload_offer_taken();
  };
  hooks.on_script_message = [weak](const std::string& name, window_shell::ScriptMessage message) {
    auto self = weak.lock();
    if (!self) return;
    window_shell::ScriptMessageHandler handler;
    {
      // The handler is looked up for each message and copied out, so it runs without the lock and
      // may register further hooks.
      std::lock_guard lock(self->hooks_mutex_);
      auto it = self->script_handlers_.find(name);
      if (it != self->script_handlers_.end()) handler = it->second;
    }
    if (handler) handler(std::move(message));
  };
  hooks.on_quit = [weak] {
    if (auto self = weak.lock()) self->handle_exit_request(std::nullopt);
  };

  // On failure this returns early with nothing recorded, so the label stays free for another
  // attempt.
  auto native = VQ_TRY(backend->create_window(spec, std::move(hooks)));
  auto entry = std::make_shared<WindowEntry>();
  entry->label = label;
  entry->native = std::move(native);
  if (settings.page_recovery) {
    // The engine reports nothing of the first load before the loop runs
    // again, so the recovery is in place in time.
    entry->recovery = std::make_unique<window_shell::PageRecoveryDriver>(*backend, *entry->native,
                                                                         spec.initial_url);
    // One watcher serves the whole application. It starts with the first window that wants
    // recovery, and on_network_changed passes each change on to all drivers.
    if (!watching_network_) {
      watching_network_ = true;
      backend->watch_network([weak](bool available) {
        if (auto self = weak.lock()) self->on_network_changed(available);
      });
    }
  }
  {
    std::lock_guard lock(windows_mutex_);
    windows_.emplace(label, std::move(entry));
  }
  return Window(handle(), label);
}

// While the first load is pending, addresses are held back in call order. Calls for a then b are
// replayed by end_first_load as a, then b, so b is the last one requested. A missing or dead
// window ignores the call.
void AppInner::navigate(const std::string& label, std::string url) {
  auto entry = find_window(label);
  if (!entry || !entry->native || !entry->native->alive()) return;
  if (entry->first_load_pending) {
    entry->waiting_navigations.push_back(std::move(url));
    return;
  }
  entry->native->load_url(url);
}

void AppInner::end_first_load(const std::string& label) {
  auto entry = find_window(label);
  if (!entry || !entry->first_load_pending) return;
  // The flag is cleared and the list moved away before loading, because load_url may lead back
  // here through the navigation hooks; that nested call then returns at once.
  entry->first_load_pending = false;
  auto waiting = std::move(entry->waiting_navigations);
  for (const auto& url : waiting) {
    if (entry->native && entry->native->alive()) entry->native->load_url(url);
  }
}

// The pointer is borrowed from the entry and must not be kept across calls that can remove the
// window.
window_shell::PageRecoveryDriver* AppInner::recovery_of(const std::string& label) const {
  auto entry = find_window(label);
  return entry ? entry->recovery.get() : nullptr;
}

void AppInner::on_web_process_ended(const std::string& label, window_shell::WebProcessEnd end) {
  if (shutting_down_) return;
  // What the page held goes first, then the window brings the page back.
  window_shell::WindowEvent ended(window_shell::window_event::PageEnded{});
  dispatch_window_event(label, ended);
  // Looked up only after the dispatch, since a listener may have removed the window.
  if (window_shell::PageRecoveryDriver* recovery = recovery_of(label))
    recovery->web_process_ended(end);
}

void AppInner::on_network_changed(bool available) {
  if (shutting_down_) return;
  // Iterates over a snapshot of labels and looks each one up again, so a window that disappears
  // midway is skipped.
  for (const auto& label : window_labels()) {
    if (window_shell::PageRecoveryDriver* recovery = recovery_of(label))
      recovery->network_changed(available);
  }
}

// All listeners receive the same event object, so a change made by one is seen by the next and by
// the backend. A listener added during the dispatch first hears the following event.
void AppInner::dispatch_window_event(const std::string& label, window_shell::WindowEvent& event) {
  if (shutting_down_) return;
  std::vector<WindowEventListener> listeners;
  {
    std::lock_guard lock(hooks_mutex_);
    listeners = window_listeners_;
  }
  Window window(handle(), label);
  for (const auto& listener : listeners) listener(window, event);
  // Checked after the listeners have run, so they can still find the window by its label while
  // handling Destroyed.
  if (event.get<window_shell::window_event::Destroyed>()) {
    // The native window is inside its own destruction; forget it afterwards.
    std::weak_ptr<AppInner> weak = weak_from_this();
    (void)queue.post({[weak, label] {
      if (auto self = weak.lock()) self->on_window_destroyed(label);
    }});
  }
}

void AppInner::on_window_destroyed(const std::string& label) {
  bool last;
  {
    std::lock_guard lock(windows_mutex_);
    windows_.erase(label);
    last = windows_.empty();
  }
  // Called after the lock is released, because the run-loop callback may look up or create
  // windows. If it prevents the exit, the application goes on without windows.
  if (last && running_) handle_exit_request(std::nullopt);
}

void AppInner::destroy_all_windows() {
  std::map<std::string, std::shared_ptr<WindowEntry>, std::less<>> windows;
  {
    std::lock_guard lock(windows_mutex_);
    // The map is emptied first, so hooks that fire during destruction find no entry and do not
    // wait on windows_mutex_.
    windows.swap(windows_);
  }
  for (auto& [label, entry] : windows) {
    entry->recovery.reset();  // its timers, before the window they drive
    entry->native.reset();
  }
}

// ---------------------------------------------------------------- hooks

base::Status AppInner::register_uri_scheme(const std::string& scheme,
                                           window_shell::UriSchemeHandler handler) {
  {
    // The name is claimed under the lock, which is released before the call to the main thread;
    // holding it while waiting could deadlock with a main thread that needs hooks_mutex_.
    std::lock_guard lock(hooks_mutex_);
    for (const auto& s : uri_schemes_) {
      if (s == scheme) {
        return base::make_error(fmt::format("URI scheme `{}` is already registered", scheme));
      }
    }
    uri_schemes_.push_back(scheme);
  }
  // The web engine is touched on the main thread only.
  return call_on_main<void>(queue, [this, scheme, handler = std::move(handler)]() mutable {
    return backend->register_uri_scheme(scheme, std::move(handler));
  });
}

base::Status AppInner::register_script_message_handler(const std::string& name,
                                                       window_shell::ScriptMessageHandler h) {
  std::lock_guard lock(hooks_mutex_);
  // emplace leaves an existing handler in place, so a second registration fails without replacing
  // the first.
  if (!script_handlers_.emplace(name, std::move(h)).second) {
    return base::make_error(fmt::format("script message handler `{}` is already registered", name));
  }
  return {};
}

void AppInner::add_initialization_scripts(window_shell::InitScriptProvider provider) {
  std::lock_guard lock(hooks_mutex_);
  init_script_providers_.push_back(std::move(provider));
}

void AppInner::add_window_listener(WindowEventListener listener) {
  std::lock_guard lock(hooks_mutex_);
  window_listeners_.push_back(std::move(listener));
}

void AppInner::add_cleanup_hook(std::function<void()> hook) {
  std::lock_guard lock(hooks_mutex_);
  cleanup_hooks_.push_back(std::move(hook));
}

// ---------------------------------------------------------------- lifecycle

int AppInner::run(RunCallback callback) {
  // ran_ is not reset, so a second call is refused even after a failed setup.
  if (ran_ || !queue.is_main_thread()) {
    std::fprintf(stderr, "the application can run only once, on the thread that built it\n");
    return kSetupFailureStatus;
  }
  ran_ = true;
  run_callback_ = std::move(callback);
  // Must be set before the loop starts: deliver_opened_urls and handle_exit_request do nothing
  // while it is false.
  running_ = true;
  std::weak_ptr<AppInner> weak = weak_from_this();
  backend->run([weak] {
    if (auto self = weak.lock()) self->on_loop_started();
  });
  // Also reached after a failed setup, so the exit event, the services and the clean-up hooks run
  // in that case too.
  shutdown();
  return exit_status_;
}

void AppInner::dispatch_run_event(RunEvent& event) {
  if (run_callback_) run_callback_(handle(), event);
}

void AppInner::on_loop_started() {
  auto fail = [this](const std::string& message) {
    std::fprintf(stderr, "Failed to setup app: %s\n", message.c_str());
    std::fflush(stderr);
    exit_status_ = kSetupFailureStatus;
    // Set before the windows go, so losing the last one does not raise an exit request that the
    // callback could prevent.
    exiting_ = true;
    destroy_all_windows();
    backend->quit();
  };

  // URLs the desktop started the program with reach the services before
  // anything else, as an open-URLs event does on macOS: the setup step finds
  // them as the deep links current at launch.
  auto launch_urls = opened_urls_in_arguments(args, configured_url_schemes(context.config));
  if (!launch_urls.empty()) deliver_opened_urls(launch_urls);

  // Windows of the configuration come first; their addresses are external
  // URLs or paths of the application's own content.
  for (const auto& config : context.config.app.windows) {
    // A configured address that parses as an absolute URL is external. One such as settings.html
    // does not parse and becomes an app path below kAppContentBase; no address at all means the
    // empty path.
    window_shell::WebviewUrl url = window_shell::WebviewUrl::app("");
    if (config.url) {
      auto parsed = url::Url::parse(*config.url);
      url = parsed ? window_shell::WebviewUrl::external(std::move(parsed).value())
                   : window_shell::WebviewUrl::app(*config.url);
    }
    WebviewWindowBuilder builder(config.label, std::move(url));
    if (config.title) builder.title(*config.title);
    auto window = create_window(builder.settings());
    if (!window) return fail(window.message());
  }

  // The configured windows exist by now, so the setup step can find them by label. If it fails,
  // kReady is not sent.
  if (setup) {
    App app(shared_from_this());
    auto status = setup(app);
    if (!status) return fail(status.message());
  }

  RunEvent ready;
  ready.kind = RunEvent::Kind::kReady;
  dispatch_run_event(ready);
}

void AppInner::handle_exit_request(std::optional<int> code) {
  // Once an exit is accepted, further requests are dropped. A prevented one leaves exiting_ false,
  // so the next request asks the callback again. A code of 3 appears in event.exit_code but does
  // not change exit_status_.
  if (!running_ || exiting_) return;
  RunEvent event;
  event.kind = RunEvent::Kind::kExitRequested;
  event.exit_code = code;
  dispatch_run_event(event);
  if (event.exit_prevented) return;
  exiting_ = true;
  backend->quit();
}

void AppInner::deliver_opened_urls(const std::vector<url::Url>& urls) {
  // URLs that arrive before run() or after shutdown has begun are dropped.
  if (!running_) return;
  AppHandle app = handle();
  for (const auto& service : services()) service->on_opened_urls(app, urls);
  RunEvent event;
  event.kind = RunEvent::Kind::kOpened;
  event.urls = urls;
  dispatch_run_event(event);
}

void AppInner::shutdown() {
  // Cleared first, so exit requests and opened URLs raised by the exit handlers below have no
  // effect.
  running_ = false;
  exiting_ = true;
  AppHandle app = handle();

  RunEvent exit;
  exit.kind = RunEvent::Kind::kExit;
  dispatch_run_event(exit);
  // Windows, state and the queue are still usable here, so services can do their last work with
  // them.
  for (const auto& service : services()) service->on_exit(app);

  std::vector<std::function<void()>> cleanup;
  {
    std::lock_guard lock(hooks_mutex_);
    // A hook added while these run is not in the copy, so it is discarded without being called.
    cleanup = cleanup_hooks_;
  }
  for (const auto& hook : cleanup) hook();

  // Nothing posted from now on will run; waiting callers get an error.
  queue.close();
  // Set before the windows are destroyed, so their closing events no longer reach listeners and no
  // new window can be created.
  shutting_down_ = true;
  destroy_all_windows();

  // Services, listeners and state often hold handles to this object; drop
  // them so the application can be freed.
  {
    std::lock_guard lock(hooks_mutex_);
    script_handlers_.clear();
    init_script_providers_.clear();
    window_listeners_.clear();
    cleanup_hooks_.clear();
  }
  run_callback_ = nullptr;
  setup = nullptr;
  set_services({});
  state.clear();
}

}  // namespace vq::runtime
