/*
 * Runs one top-level GTK window holding an optional menu bar, a web view and a reload bar laid
 * over it. GTK and WebKit signals arrive in static handlers, which find the object through their
 * data pointer and pass the news to the hooks given at construction. window_ and view_ are set in
 * the constructor and cleared together once the window is destroyed, so methods test them for null
 * before using the widgets. Sizes are set in logical units and reported as physical ones, in both
 * cases without the menu bar. Printing runs on its own references, independent of this object.
 */
#include "window_shell/gtk/gtk_window.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "window_shell/builtin_page.h"
#include "window_shell/errors.h"
#include "window_shell/gtk/gtk_load_error.h"
#include "window_shell/gtk/gtk_menu_bar.h"
#include "window_shell/gtk/gtk_uri_scheme.h"
#include "window_shell/gtk/jsc_text.h"
#include "window_shell/gtk/web_process/posted_message.h"
#include "window_shell/screen_geometry.h"

namespace vq::window_shell::gtk {

namespace {

bool is_file_url(const char* uri) {
  return g_ascii_strncasecmp(uri, "file:", 5) == 0;
}

// GTK takes whole logical pixels. Halves round away from zero: 799.5 becomes 800.
int to_pixels(double logical) {
  return static_cast<int>(std::lround(logical));
}

// Carries the callback through the asynchronous call. evaluate_script allocates it and
// on_eval_done frees it.
struct EvalData {
  std::function<void(base::Result<std::string>)> done;
};

void on_eval_done(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<EvalData> eval(static_cast<EvalData*>(data));
  GUniqueOutPtr<GError> error;
  auto value = GPtr<JSCValue>::adopt(
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, error.out()));
  // No value means the script failed, for example by throwing. The fixed text covers the case
  // where no error was set either.
  if (!value) {
    eval->done(base::make_error(error ? error->message : "the script could not be run"));
    return;
  }
  // A result with no JSON form, such as undefined, gives a null string here and is reported as
  // "null", so the receiver still gets valid JSON.
  GUniquePtr<char> json(jsc_value_to_json(value.get(), 0));
  eval->done(std::string(json ? json.get() : "null"));
}

}  // namespace

// The order matters: scripts and message handlers go into the content manager before the view
// exists, the view's signals are connected before the first load, and the menu bar is built before
// sizes that include its height are computed. spec.settings must not be null, as it is read before
// the body starts.
GtkNativeWindow::GtkNativeWindow(WebKitWebContext* context, const NativeWindowSpec& spec,
                                 NativeWindowHooks hooks)
    : hooks_(std::move(hooks)),
      product_name_(spec.product_name),
      version_(spec.version),
      drag_drop_handler_(spec.settings->drag_drop_handler) {
  const WindowSettings& s = *spec.settings;

  // Page content hooks: document-start scripts for the top frame only, and
  // the script-message handlers (signal first, then the name, so no message
  // is missed).
  content_manager_ = GPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  for (const auto& source : spec.document_scripts) {
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_manager_.get(), script);
    // The content manager holds its own reference to the script, so this one is given up.
    webkit_user_script_unref(script);
  }
  for (const auto& name : spec.message_handlers) {
    // Each handler record is allocated separately because its address becomes the signal's data
    // pointer. Records stored directly in the vector would move when it grows and leave earlier
    // connections pointing at freed memory.
    auto handler = std::make_unique<MessageHandler>(MessageHandler{this, name});
    // The name is the signal's detail, so each connection receives only messages posted to its own
    // handler.
    const std::string signal = "script-message-received::" + name;
    g_signal_connect(content_manager_.get(), signal.c_str(), G_CALLBACK(on_script_message),
                     handler.get());
    webkit_user_content_manager_register_script_message_handler(content_manager_.get(),
                                                                name.c_str());
    message_handlers_.push_back(std::move(handler));
  }

  auto settings = GPtr<WebKitSettings>::adopt(webkit_settings_new());
  if (s.user_agent) webkit_settings_set_user_agent(settings.get(), s.user_agent->c_str());
  // The context and the content manager can be given to a web view only at construction, hence
  // g_object_new with properties instead of setters afterwards.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                       "user-content-manager", content_manager_.get(), "settings",
                                       settings.get(), nullptr));
  // Set before anything is loaded, because the load watch and the URI scheme handler identify a
  // view by this label.
  set_webview_label(view_, s.label);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "user-message-received", G_CALLBACK(on_user_message), this);
  g_signal_connect(view_, "drag-data-received", G_CALLBACK(on_drag_data_received), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(on_load_failed), this);
  g_signal_connect(view_, "load-failed-with-tls-errors", G_CALLBACK(on_load_failed_tls), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  g_signal_connect(view_, "notify::is-web-process-responsive", G_CALLBACK(on_responsive), this);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, s.title.c_str());

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  if (spec.menu != nullptr) {
    auto accel = GPtr<GtkAccelGroup>::adopt(gtk_accel_group_new());
    gtk_window_add_accel_group(window, accel.get());
    menu_bar_ =
        build_menu_bar(*spec.menu, accel.get(), [this](MenuAction a) { on_menu_action(a); });
    // Shown now, so its height is known before the window's size is set.
    gtk_widget_show_all(menu_bar_);
    gtk_box_pack_start(GTK_BOX(box), menu_bar_, FALSE, FALSE, 0);
  }
  // The web view with room above it for an offer that must not depend on
  // the page's process.
  GtkWidget* overlay = gtk_overlay_new();
  // The overlay takes over the view's floating reference. From here on the widget tree owns the
  // view, and view_ is only a borrowed pointer.
  gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(view_));
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), build_reload_offer());
  gtk_box_pack_start(GTK_BOX(box), overlay, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window_), box);

  // Sizes given and reported are the page's: the menu bar comes on top.
  gtk_window_set_default_size(window, to_pixels(s.inner_size.width),
                              to_pixels(s.inner_size.height) + menu_bar_height());
  // Needs window_ and the menu bar in place, since the minimum height includes the bar.
  set_min_inner_size(s.min_inner_size);
  gtk_window_set_resizable(window, s.resizable);
  gtk_window_set_decorated(window, s.decorations);
  // The shadow belongs to the window manager's frame on X11; nothing to set.
  if (s.position) {
    gtk_window_move(window, s.position->x, s.position->y);
  } else {
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  }
  // Without this, GTK would ask for the keyboard focus when the window first appears.
  if (!s.focused) gtk_window_set_focus_on_map(window, FALSE);

  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus_in), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(on_focus_out), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state), this);
  g_signal_connect(window_, "notify::scale-factor", G_CALLBACK(on_scale_factor), this);
  gtk_settings_ = gtk_settings_get_default();
  // These settings are shared by the whole process and outlive the window, so disconnect_all must
  // drop the handlers again. Otherwise a later theme change would call into a destroyed object.
  if (gtk_settings_) {
    g_signal_connect(gtk_settings_, "notify::gtk-application-prefer-dark-theme",
                     G_CALLBACK(on_theme), this);
    g_signal_connect(gtk_settings_, "notify::gtk-theme-name", G_CALLBACK(on_theme), this);
  }
  // The starting point for on_theme, which reports only differences from this value.
  last_theme_ = theme();

  // Comes after the signal connections, so the first navigation already passes on_decide_policy
  // and a failure reaches on_load_failed.
  load_url(spec.initial_url);
  if (s.visible) {
    gtk_widget_show_all(window_);
    if (s.focused) gtk_window_present(window);
  } else {
    // Everything inside the window is marked visible but the window itself is not, so is_visible()
    // stays false until show().
    gtk_widget_show_all(box);
  }
}

// Deleting the object sends no Destroyed event: the handlers are disconnected before the widget is
// destroyed. The pointers are cleared first too, so code reached during the destruction sees the
// window as gone.
GtkNativeWindow::~GtkNativeWindow() {
  disconnect_all();
  if (window_ != nullptr) {
    GtkWidget* window = window_;
    window_ = nullptr;
    view_ = nullptr;
    menu_bar_ = nullptr;
    offer_bar_ = offer_label_ = offer_button_ = nullptr;
    gtk_widget_destroy(window);
  }
}

// Removes handlers by their data pointer. It can run twice, from on_destroyed and again from the
// destructor; the second run skips the cleared pointers and finds no message handlers left to
// disconnect.
void GtkNativeWindow::disconnect_all() {
  if (window_) g_signal_handlers_disconnect_by_data(window_, this);
  if (view_) g_signal_handlers_disconnect_by_data(view_, this);
  if (offer_bar_) g_signal_handlers_disconnect_by_data(offer_bar_, this);
  if (gtk_settings_) {
    g_signal_handlers_disconnect_by_data(gtk_settings_, this);
    gtk_settings_ = nullptr;
  }
  if (content_manager_) {
    // Script message connections carry their MessageHandler as data rather than this object, so
    // each record has to be disconnected by its own address.
    for (const auto& handler : message_handlers_) {
      g_signal_handlers_disconnect_by_data(content_manager_.get(), handler.get());
    }
  }
}

// For events whose outcome doesn't matter. on_delete builds its event itself because it has to
// read the listener's answer afterwards.
void GtkNativeWindow::emit(WindowEvent::Payload payload) {
  WindowEvent event(payload);
  if (hooks_.on_event) hooks_.on_event(event);
}

PhysicalSize GtkNativeWindow::to_physical(int width, int height) const {
  return physical_size(width, height, scale_factor());
}

// ---------------------------------------------------------------- signals

gboolean GtkNativeWindow::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<GtkNativeWindow*>(data);
  WindowEvent event(window_event::CloseRequested{});
  if (self->hooks_.on_event) self->hooks_.on_event(event);
  // The listener may have destroyed the window during the event, which leaves window_ null;
  // destroying it again must be avoided. Nothing of the object is touched after this, because the
  // destruction sends Destroyed to the listener.
  if (!event.close_prevented() && self->window_ != nullptr) gtk_widget_destroy(self->window_);
  return TRUE;  // destruction, if any, was done above
}

void GtkNativeWindow::on_destroy(GtkWidget*, gpointer data) {
  static_cast<GtkNativeWindow*>(data)->on_destroyed();
}

// Runs while GTK is destroying the window, whoever started that. The handlers are dropped while
// the pointers still hold, then the pointers are cleared, and Destroyed goes out last, so a
// listener that calls back finds a window that is already gone.
void GtkNativeWindow::on_destroyed() {
  disconnect_all();
  window_ = nullptr;
  view_ = nullptr;
  menu_bar_ = nullptr;
  offer_bar_ = offer_label_ = offer_button_ = nullptr;
  emit(window_event::Destroyed{});
}

gboolean GtkNativeWindow::on_configure(GtkWidget*, GdkEventConfigure*, gpointer data) {
  auto* self = static_cast<GtkNativeWindow*>(data);
  const PhysicalSize size = self->inner_size();
  const PhysicalPosition position = self->inner_position();
  // The first event reports both size and position, as there is nothing to compare with. Later
  // ones report only what changed: moving the window sends Moved without Resized.
  const bool first = !self->have_geometry_;
  self->have_geometry_ = true;
  if (first || size != self->last_size_) {
    self->last_size_ = size;
    self->emit(window_event::Resized{size});
  }
  if (first || position != self->last_position_) {
    self->last_position_ = position;
    self->emit(window_event::Moved{position});
  }
  return FALSE;  // GTK sizes its children from this event too
}

gboolean GtkNativeWindow::on_focus_in(GtkWidget*, GdkEventFocus*, gpointer data) {
  static_cast<GtkNativeWindow*>(data)->emit(window_event::Focused{true});
  return FALSE;
}

gboolean GtkNativeWindow::on_focus_out(GtkWidget*, GdkEventFocus*, gpointer data) {
  static_cast<GtkNativeWindow*>(data)->emit(window_event::Focused{false});
  return FALSE;
}

gboolean GtkNativeWindow::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  // Kept because is_minimized, is_fullscreen, is_always_on_top and set_focus read it. It changes
  // only when this event arrives, so a query right after minimize() can still give the old state.
  static_cast<GtkNativeWindow*>(data)->state_ = event->new_window_state;
  return FALSE;
}

void GtkNativeWindow::on_scale_factor(GObject*, GParamSpec*, gpointer data) {
  auto* self = static_cast<GtkNativeWindow*>(data);
  // The size goes along because the physical size is computed with the scale factor and can change
  // although the window was not resized.
  self->emit(window_event::ScaleFactorChanged{self->scale_factor(), self->inner_size()});
}

void GtkNativeWindow::on_theme(GObject*, GParamSpec*, gpointer data) {
  auto* self = static_cast<GtkNativeWindow*>(data);
  const Theme now = self->theme();
  // Two settings lead here, and either can change without changing the result: with the dark
  // preference already on, a switch to a theme named "Adwaita-dark" reports nothing.
  if (now == self->last_theme_) return;
  self->last_theme_ = now;
  self->emit(window_event::ThemeChanged{now});
}

void GtkNativeWindow::on_drag_data_received(GtkWidget*, GdkDragContext*, gint, gint,
                                            GtkSelectionData* data, guint, guint, gpointer self) {
  // The engine asks for the data while a drag moves over the page and when it
  // is dropped; what it may load on the drop is among these files.
  auto* window = static_cast<GtkNativeWindow*>(self);
  std::vector<std::string> paths;
  // Null when the dragged data holds no URIs. The loop then ends at once and an empty list is
  // recorded.
  GUniquePtr<char*> uris(gtk_selection_data_get_uris(data));
  for (char** uri = uris.get(); uri != nullptr && *uri != nullptr; ++uri) {
    // URIs that don't name a local file, such as http ones, give no path and are skipped.
    if (GUniquePtr<char> path{g_filename_from_uri(*uri, nullptr, nullptr)}) {
      paths.emplace_back(path.get());
    }
  }
  window->dropped_files_.dragged(std::move(paths), DroppedFiles::Clock::now());
}

bool GtkNativeWindow::is_dropped_file(const char* uri) {
  if (!is_file_url(uri)) return false;
  GUniquePtr<char> path(g_filename_from_uri(uri, nullptr, nullptr));
  return path && dropped_files_.take(path.get(), DroppedFiles::Clock::now());
}

bool GtkNativeWindow::allow_navigation(const char* uri) {
  if (uri == nullptr) return true;
  // With the shell's own drop handling off, a file dropped on the page must
  // not replace it: the engine turns an unhandled drop into a load of the
  // file. Every other file: navigation (a file: page's links, reloads and
  // frames, the program's own loads) is the policy's to judge.
  if (!drag_drop_handler_ && is_dropped_file(uri)) return false;
  // Without a hook every navigation that gets this far is allowed. The hook is not asked about a
  // dropped file refused above.
  return hooks_.decide_navigation ? hooks_.decide_navigation(uri) : true;
}

// TRUE tells the engine that the decision was made here, so each branch returning it must first
// have called use or ignore on the decision.
gboolean GtkNativeWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                           WebKitPolicyDecisionType type, gpointer data) {
  auto* self = static_cast<GtkNativeWindow*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      // No handler for new windows: the request is dropped.
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(navigation);
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (self->allow_navigation(uri)) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    default:
      return FALSE;  // responses: the engine's own handling (downloads and all)
  }
}

// Both message routes meet here. The label is filled in from the view at this point, and a message
// that arrives without a hook or after the view is gone is dropped.
void GtkNativeWindow::deliver_script_message(const std::string& handler, ScriptMessage message) {
  if (!hooks_.on_script_message || view_ == nullptr) return;
  message.webview_label = webview_label(view_);
  hooks_.on_script_message(handler, std::move(message));
}

// window.webkit.messageHandlers.<name>.postMessage: the engine does not say
// which document posted, so the message has no sender.
void GtkNativeWindow::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                        gpointer data) {
  // The data pointer is the record made in the constructor, not the window. It supplies the
  // handler name, which is not among the signal's arguments.
  auto* handler = static_cast<MessageHandler*>(data);
  ScriptMessage message;
  message.body = script_message_text(webkit_javascript_result_get_js_value(result));
  handler->self->deliver_script_message(handler->name, std::move(message));
}

// The same messages posted through the program's web-process module, which
// names the posting document.
gboolean GtkNativeWindow::on_user_message(WebKitWebView*, WebKitUserMessage* user_message,
                                          gpointer data) {
  auto* self = static_cast<GtkNativeWindow*>(data);
  // FALSE leaves messages with other names to other handlers. After this check the message counts
  // as handled, so even a malformed or unknown one returns TRUE.
  if (g_strcmp0(webkit_user_message_get_name(user_message), web_process::kPostedMessageName) != 0) {
    return FALSE;
  }
  GVariant* parameters = webkit_user_message_get_parameters(user_message);
  // The type is checked before unpacking because g_variant_get requires a value that fits its
  // format string. That format and kPostedMessageType have to be changed together.
  if (parameters == nullptr ||
      !g_variant_is_of_type(parameters, G_VARIANT_TYPE(web_process::kPostedMessageType))) {
    return TRUE;
  }
  const char* name = nullptr;
  const char* sender = nullptr;
  GUniqueOutPtr<GVariant> bytes;
  // The two strings are borrowed from the parameters and valid only while the message lives. The
  // byte array comes as a new reference, which `bytes` releases.
  g_variant_get(parameters, "(&s@ay&s)", &name, bytes.out(), &sender);
  gsize size = 0;
  const auto* data_bytes =
      static_cast<const char*>(g_variant_get_fixed_array(bytes.get(), &size, 1));
  // The name comes from the web process, so it is accepted only if a handler was registered under
  // it in the constructor.
  const bool known = std::any_of(self->message_handlers_.begin(), self->message_handlers_.end(),
                                 [name](const auto& h) { return h->name == name; });
  if (known) {
    ScriptMessage message;
    // An empty array may have no data pointer, hence the empty text with size 0. The explicit
    // length keeps zero bytes inside the body.
    message.body.assign(data_bytes ? data_bytes : "", size);
    // An empty sender leaves sender_url unset instead of setting it to an empty text.
    if (*sender != '\0') message.sender_url = sender;
    self->deliver_script_message(name, std::move(message));
  }
  return TRUE;
}

void GtkNativeWindow::on_menu_action(MenuAction action) {
  // This also covers view_, which is cleared together with window_, so the editing commands below
  // use it without a test of their own.
  if (window_ == nullptr) return;
  switch (action) {
    case MenuAction::kAbout:
      gtk_show_about_dialog(GTK_WINDOW(window_), "program-name", product_name_.c_str(), "version",
                            version_.c_str(), nullptr);
      break;
    // Listed without an effect; the menu bar shows these two items as insensitive.
    case MenuAction::kServices:
    case MenuAction::kHideOthers:
      break;
    case MenuAction::kHide:
    case MenuAction::kMinimize:
      minimize();
      break;
    case MenuAction::kQuit:
      if (hooks_.on_quit) hooks_.on_quit();
      break;
    case MenuAction::kCloseWindow:
      // Goes through the close request, so the listener can still prevent it, unlike destroy().
      request_close();
      break;
    case MenuAction::kUndo:
      webkit_web_view_execute_editing_command(view_, WEBKIT_EDITING_COMMAND_UNDO);
      break;
    case MenuAction::kRedo:
      webkit_web_view_execute_editing_command(view_, WEBKIT_EDITING_COMMAND_REDO);
      break;
    case MenuAction::kCut:
      webkit_web_view_execute_editing_command(view_, WEBKIT_EDITING_COMMAND_CUT);
      break;
    case MenuAction::kCopy:
      webkit_web_view_execute_editing_command(view_, WEBKIT_EDITING_COMMAND_COPY);
      break;
    case MenuAction::kPaste:
      webkit_web_view_execute_editing_command(view_, WEBKIT_EDITING_COMMAND_PASTE);
      break;
    case MenuAction::kSelectAll:
      webkit_web_view_execute_editing_command(view_, WEBKIT_EDITING_COMMAND_SELECT_ALL);
      break;
    case MenuAction::kToggleFullScreen:
      // Toggles from the state GTK last reported, not from the last request made here.
      set_fullscreen(!is_fullscreen());
      break;
    case MenuAction::kMaximize:
      if (is_maximized()) {
        unmaximize();
      } else {
        maximize();
      }
      break;
  }
}

// ---------------------------------------------------------------- actions

void GtkNativeWindow::load_url(const std::string& url) {
  if (view_ == nullptr) return;
  webkit_web_view_load_uri(view_, url.c_str());
}

// `done` may be empty; the result and any script error are then discarded. With the view gone it
// is called before this method returns, otherwise later from the main loop.
void GtkNativeWindow::evaluate_script(const std::string& script,
                                      std::function<void(base::Result<std::string>)> done) {
  if (view_ == nullptr) {
    if (done) done(base::make_error(std::string(kWindowNotFound)));
    return;
  }
  if (done) {
    // The length is passed explicitly, so the text needs no terminator. The allocated EvalData
    // belongs to on_eval_done from here on.
    webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, on_eval_done,
                                        new EvalData{std::move(done)});
  } else {
    webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
  }
}

void GtkNativeWindow::set_focus() {
  if (window_ == nullptr) return;
  // A minimised or hidden window is left as it is.
  if (!gtk_widget_get_visible(window_) || (state_ & GDK_WINDOW_STATE_ICONIFIED)) return;
  gtk_window_present(GTK_WINDOW(window_));
}

void GtkNativeWindow::show() {
  // Shows all children too, except the reload bar, which is excluded from show_all and keeps its
  // own state.
  if (window_) gtk_widget_show_all(window_);
}
void GtkNativeWindow::hide() {
  if (window_) gtk_widget_hide(window_);
}
void GtkNativeWindow::request_close() {
  // Not gtk_window_close: it ignores a window never shown, and it asks from an idle callback, so
  // work queued behind the close (a query, a destroy) would run before the close was decided.
  if (window_) on_delete(window_, nullptr, this);
}
// Skips the close request: no listener can prevent it, and Destroyed is sent through on_destroyed
// before this returns.
void GtkNativeWindow::destroy() {
  if (window_) gtk_widget_destroy(window_);
}
void GtkNativeWindow::minimize() {
  if (window_) gtk_window_iconify(GTK_WINDOW(window_));
}
void GtkNativeWindow::unminimize() {
  if (window_) gtk_window_deiconify(GTK_WINDOW(window_));
}
void GtkNativeWindow::maximize() {
  if (window_) gtk_window_maximize(GTK_WINDOW(window_));
}
void GtkNativeWindow::unmaximize() {
  if (window_) gtk_window_unmaximize(GTK_WINDOW(window_));
}
void GtkNativeWindow::set_fullscreen(bool on) {
  if (!window_) return;
  if (on) {
    gtk_window_fullscreen(GTK_WINDOW(window_));
  } else {
    gtk_window_unfullscreen(GTK_WINDOW(window_));
  }
}
void GtkNativeWindow::set_title(const std::string& title) {
  if (window_) gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
}
// Converts between page height and window height. With a bar of 28 pixels, a page of 800 x 600
// needs a window of 800 x 628, and inner_size() takes the 28 off again. Without a menu it is 0.
int GtkNativeWindow::menu_bar_height() const {
  if (menu_bar_ == nullptr) return 0;
  const int allocated = gtk_widget_get_allocated_height(menu_bar_);
  // A widget that has had no layout reports a height of 1, so such a value is not taken as the
  // real one.
  if (gtk_widget_get_realized(menu_bar_) && allocated > 1) return allocated;
  // Not laid out yet: the height it will get.
  int natural = 0;
  gtk_widget_get_preferred_height(menu_bar_, nullptr, &natural);
  return natural;
}

void GtkNativeWindow::set_inner_size(LogicalSize size) {
  if (window_)
    gtk_window_resize(GTK_WINDOW(window_), to_pixels(size.width),
                      to_pixels(size.height) + menu_bar_height());
}
void GtkNativeWindow::set_min_inner_size(std::optional<LogicalSize> size) {
  if (!window_) return;
  GdkGeometry geometry{};
  if (size) {
    geometry.min_width = to_pixels(size->width);
    geometry.min_height = to_pixels(size->height) + menu_bar_height();
  }
  // With no size given the mask is empty, which removes a minimum set earlier.
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &geometry,
                                size ? GDK_HINT_MIN_SIZE : static_cast<GdkWindowHints>(0));
}

void GtkNativeWindow::center() {
  if (!window_) return;
  GdkWindow* gdk = gtk_widget_get_window(window_);
  // Before the window is realised it has no position or frame to compute with, so GTK is asked to
  // centre it when it appears.
  if (gdk == nullptr) {
    gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
    return;
  }
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(gdk), gdk);
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  GdkRectangle frame{};
  gdk_window_get_frame_extents(gdk, &frame);
  // Centres the whole frame, title bar included, in the monitor's area free of panels. For an area
  // of 1920 x 1040 at (0, 40) and a frame of 800 x 640, x is 0 + 1120 / 2 = 560 and y is 40 + 400
  // / 2 = 240.
  gtk_window_move(GTK_WINDOW(window_), area.x + (area.width - frame.width) / 2,
                  area.y + (area.height - frame.height) / 2);
}

void GtkNativeWindow::start_dragging() {
  if (!window_) return;
  gint x = 0;
  gint y = 0;
  gint button = 1;
  guint32 time = GDK_CURRENT_TIME;
  // Returns a copy that must be freed, or null when no event is being handled, for instance when
  // the call comes from a script message.
  GdkEvent* event = gtk_get_current_event();
  if (event != nullptr && event->type == GDK_BUTTON_PRESS) {
    button = static_cast<gint>(event->button.button);
    // The move needs root coordinates, not those relative to the window, and the button and time
    // of the press that started it.
    x = static_cast<gint>(event->button.x_root);
    y = static_cast<gint>(event->button.y_root);
    time = event->button.time;
  } else {
    // With no button press at hand, the drag starts at the pointer's present position, as if by
    // button 1 at the current time.
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(window_));
    gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &x, &y);
  }
  if (event != nullptr) gdk_event_free(event);
  gtk_window_begin_move_drag(GTK_WINDOW(window_), button, x, y, time);
}

// ---------------------------------------------------------------- queries

bool GtkNativeWindow::is_minimized() const {
  return (state_ & GDK_WINDOW_STATE_ICONIFIED) != 0;
}
bool GtkNativeWindow::is_maximized() const {
  return window_ && gtk_window_is_maximized(GTK_WINDOW(window_));
}
bool GtkNativeWindow::is_visible() const {
  return window_ && gtk_widget_get_visible(window_);
}
bool GtkNativeWindow::is_focused() const {
  return window_ && gtk_window_is_active(GTK_WINDOW(window_));
}
bool GtkNativeWindow::is_fullscreen() const {
  return (state_ & GDK_WINDOW_STATE_FULLSCREEN) != 0;
}
bool GtkNativeWindow::is_decorated() const {
  return window_ && gtk_window_get_decorated(GTK_WINDOW(window_));
}
bool GtkNativeWindow::is_resizable() const {
  return window_ && gtk_window_get_resizable(GTK_WINDOW(window_));
}
std::string GtkNativeWindow::title() const {
  const char* title = window_ ? gtk_window_get_title(GTK_WINDOW(window_)) : nullptr;
  return title ? title : "";
}
std::string GtkNativeWindow::url() const {
  const char* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
  return uri ? uri : "";
}

PhysicalSize GtkNativeWindow::inner_size() const {
  if (!window_) return {};
  gint width = 0;
  gint height = 0;
  gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
  // Clamped because the window can be shorter than the bar before it is laid out: 20 minus 28
  // gives 0, not -8.
  return to_physical(width, std::max(height - menu_bar_height(), 0));
}

PhysicalSize GtkNativeWindow::outer_size() const {
  GdkWindow* gdk = window_ ? gtk_widget_get_window(window_) : nullptr;
  // An unrealised window has no frame yet, so the inner size is the best answer available.
  if (gdk == nullptr) return inner_size();
  GdkRectangle frame{};
  gdk_window_get_frame_extents(gdk, &frame);
  return to_physical(frame.width, frame.height);
}

PhysicalPosition GtkNativeWindow::inner_position() const {
  GdkWindow* gdk = window_ ? gtk_widget_get_window(window_) : nullptr;
  if (gdk == nullptr) return {};
  gint x = 0;
  gint y = 0;
  // The origin of the client area, where the menu bar starts if there is one. webview_position()
  // gives the page's offset inside it.
  gdk_window_get_origin(gdk, &x, &y);
  return physical_position(x, y, scale_factor());
}

PhysicalPosition GtkNativeWindow::outer_position() const {
  GdkWindow* gdk = window_ ? gtk_widget_get_window(window_) : nullptr;
  if (gdk == nullptr) return {};
  GdkRectangle frame{};
  gdk_window_get_frame_extents(gdk, &frame);
  return physical_position(frame.x, frame.y, scale_factor());
}

double GtkNativeWindow::scale_factor() const {
  return window_ ? gtk_widget_get_scale_factor(window_) : 1.0;
}

// Dark if the application prefers it or if the theme's name contains "dark" in any case, as in
// "Adwaita-dark". It fetches the settings anew instead of using gtk_settings_, so it still works
// after disconnect_all has cleared that pointer.
Theme GtkNativeWindow::theme() const {
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return Theme::kLight;
  gboolean prefer_dark = FALSE;
  GUniqueOutPtr<char> name;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name",
               name.out(), nullptr);
  bool dark = prefer_dark;
  if (name) {
    GUniquePtr<char> lower(g_ascii_strdown(name.get(), -1));
    dark = dark || std::strstr(lower.get(), "dark") != nullptr;
  }
  return dark ? Theme::kDark : Theme::kLight;
}

// ------------------------------------------------ web view tools, printing

namespace {

// Holds what the dialog needs until the idle source runs. The references keep both widgets' memory
// valid even if the window is destroyed in between, and nothing here points to the
// GtkNativeWindow, which may be deleted by then.
struct PrintRequest {
  GPtr<WebKitWebView> view;
  GPtr<GtkWidget> window;
  std::function<void(base::Status)> done;
};

// Lives from the dialog until printing has finished, and keeps the print operation alive that
// long.
struct PrintJob {
  GPtr<WebKitPrintOperation> operation;
  std::function<void(base::Status)> done;
  std::string failure;
};

// Only records the reason. WebKit sends "finished" after "failed" as well, so the callback is left
// to on_print_finished and runs once.
void on_print_failed(WebKitPrintOperation*, GError* error, gpointer data) {
  auto* job = static_cast<PrintJob*>(data);
  job->failure = error && error->message ? error->message : "printing failed";
}

void on_print_finished(WebKitPrintOperation* operation, gpointer data) {
  // Takes the job back from the signal connection and frees it on return.
  std::unique_ptr<PrintJob> job(static_cast<PrintJob*>(data));
  // Both connections use the job as data and must go before it is freed.
  g_signal_handlers_disconnect_by_data(operation, data);
  job->done(job->failure.empty() ? base::Status() : base::make_error(job->failure));
}

// Runs from its own idle source rather than inside the main-thread queue:
// the dialog spins a nested main loop, and work posted meanwhile (other
// commands, scripts for the page) must keep running.
gboolean run_print_dialog(gpointer data) {
  std::unique_ptr<PrintRequest> request(static_cast<PrintRequest*>(data));
  GtkWidget* view = GTK_WIDGET(request->view.get());
  // The window may have been destroyed between posting and now; its web
  // view then no longer sits inside it.
  if (gtk_widget_get_toplevel(view) != request->window.get() ||
      !gtk_widget_get_realized(request->window.get())) {
    request->done(base::make_error(std::string(kWindowNotFound)));
    return G_SOURCE_REMOVE;
  }
  auto job = std::make_unique<PrintJob>();
  job->operation =
      GPtr<WebKitPrintOperation>::adopt(webkit_print_operation_new(request->view.get()));
  job->done = std::move(request->done);
  WebKitPrintOperation* operation = job->operation.get();
  const WebKitPrintOperationResponse response =
      webkit_print_operation_run_dialog(operation, GTK_WINDOW(request->window.get()));
  if (response != WEBKIT_PRINT_OPERATION_RESPONSE_PRINT) {
    job->done(base::Status());  // the user cancelled: nothing to print, no failure
    return G_SOURCE_REMOVE;
  }
  // Printing goes on in the background; the page learns the outcome.
  PrintJob* raw = job.release();
  g_signal_connect(operation, "failed", G_CALLBACK(on_print_failed), raw);
  g_signal_connect(operation, "finished", G_CALLBACK(on_print_finished), raw);
  return G_SOURCE_REMOVE;
}

// GDK reports monitors in logical units. Each is converted with its own scale factor, which may
// differ from that of the window's monitor. The name is set only if GDK knows a model.
Monitor to_monitor(GdkMonitor* monitor) {
  GdkRectangle frame{};
  GdkRectangle work{};
  gdk_monitor_get_geometry(monitor, &frame);
  gdk_monitor_get_workarea(monitor, &work);
  const int scale = gdk_monitor_get_scale_factor(monitor);
  Monitor out;
  if (const char* model = gdk_monitor_get_model(monitor)) out.name = model;
  out.position = physical_position(frame.x, frame.y, scale);
  out.size = physical_size(frame.width, frame.height, scale);
  out.work_area_position = physical_position(work.x, work.y, scale);
  out.work_area_size = physical_size(work.width, work.height, scale);
  out.scale_factor = scale;
  return out;
}

}  // namespace

void GtkNativeWindow::toggle_devtools() {
  if (view_ == nullptr) return;
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  // The inspector only opens with the developer extras on.
  if (!webkit_settings_get_enable_developer_extras(settings)) {
    webkit_settings_set_enable_developer_extras(settings, TRUE);
  }
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(view_);
  // Decides by the inspector's actual state, so it also works after the user closed the inspector
  // by hand. The developer extras remain on afterwards.
  if (is_devtools_open()) {
    webkit_web_inspector_close(inspector);
  } else {
    webkit_web_inspector_show(inspector);
  }
}

void GtkNativeWindow::set_zoom(double level) {
  if (view_ != nullptr) webkit_web_view_set_zoom_level(view_, level);
}

// Returns before the dialog opens. `done` must be callable, as it is invoked without a test,
// unlike in evaluate_script. It reports a missing window at once, and otherwise a cancelled
// dialog, success or failure later.
void GtkNativeWindow::print(std::function<void(base::Status)> done) {
  if (view_ == nullptr || window_ == nullptr) {
    done(base::make_error(std::string(kWindowNotFound)));
    return;
  }
  auto* request = new PrintRequest{GPtr<WebKitWebView>::ref(view_), GPtr<GtkWidget>::ref(window_),
                                   std::move(done)};
  g_idle_add(run_print_dialog, request);
}

bool GtkNativeWindow::is_always_on_top() const {
  return (state_ & GDK_WINDOW_STATE_ABOVE) != 0;
}
bool GtkNativeWindow::is_enabled() const {
  return window_ && gtk_widget_is_sensitive(window_);
}
bool GtkNativeWindow::is_closable() const {
  return window_ && gtk_window_get_deletable(GTK_WINDOW(window_));
}
bool GtkNativeWindow::is_maximizable() const {
  // X11 window managers offer maximising only to windows whose size may
  // change; GTK has no separate switch.
  return is_resizable();
}
bool GtkNativeWindow::is_minimizable() const {
  // GTK has no switch against minimising: every top-level window can be.
  return window_ != nullptr;
}
bool GtkNativeWindow::is_devtools_open() const {
  if (view_ == nullptr) return false;
  // The inspector has a web view of its own only while it is open.
  return webkit_web_inspector_get_web_view(webkit_web_view_get_inspector(view_)) != nullptr;
}
double GtkNativeWindow::zoom() const {
  return view_ ? webkit_web_view_get_zoom_level(view_) : 1.0;
}

PhysicalPosition GtkNativeWindow::webview_position() const {
  if (view_ == nullptr || window_ == nullptr) return {};
  gint x = 0;
  gint y = 0;
  // Fails while the widgets are not realised; the position is then the default one.
  if (!gtk_widget_translate_coordinates(GTK_WIDGET(view_), window_, 0, 0, &x, &y)) return {};
  return physical_position(x, y, scale_factor());
}

PhysicalSize GtkNativeWindow::webview_size() const {
  if (view_ == nullptr) return {};
  return to_physical(gtk_widget_get_allocated_width(GTK_WIDGET(view_)),
                     gtk_widget_get_allocated_height(GTK_WIDGET(view_)));
}

PhysicalPosition GtkNativeWindow::cursor_position() const {
  if (window_ == nullptr) return {};
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(window_));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) return {};
  gint x = 0;
  gint y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  // The pointer's position is relative to the whole screen, but it is converted with this window's
  // scale factor, like the window's own positions.
  return physical_position(x, y, scale_factor());
}

std::vector<Monitor> GtkNativeWindow::available_monitors() const {
  std::vector<Monitor> out;
  if (window_ == nullptr) return out;
  GdkDisplay* display = gtk_widget_get_display(window_);
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    if (GdkMonitor* monitor = gdk_display_get_monitor(display, i)) {
      out.push_back(to_monitor(monitor));
    }
  }
  return out;
}

std::optional<Monitor> GtkNativeWindow::current_monitor() const {
  GdkWindow* gdk = window_ ? gtk_widget_get_window(window_) : nullptr;
  if (gdk == nullptr) return std::nullopt;  // never shown: on no display yet
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(gdk), gdk);
  if (monitor == nullptr) return std::nullopt;
  return to_monitor(monitor);
}

std::optional<Monitor> GtkNativeWindow::primary_monitor() const {
  if (window_ == nullptr) return std::nullopt;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(gtk_widget_get_display(window_));
  // Some displays name no primary monitor, so an empty result does not mean that there is no
  // monitor.
  if (monitor == nullptr) return std::nullopt;
  return to_monitor(monitor);
}

// ------------------------------------------------------- page recovery

GtkWidget* GtkNativeWindow::build_reload_offer() {
  offer_bar_ = gtk_info_bar_new();
  gtk_info_bar_set_message_type(GTK_INFO_BAR(offer_bar_), GTK_MESSAGE_WARNING);
  // Keeps the bar at its own height along the top edge; otherwise the overlay would stretch it
  // over the whole page.
  gtk_widget_set_valign(offer_bar_, GTK_ALIGN_START);
  offer_label_ = gtk_label_new("");
  gtk_label_set_line_wrap(GTK_LABEL(offer_label_), TRUE);
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(offer_bar_))),
                    offer_label_);
  offer_button_ = gtk_info_bar_add_button(GTK_INFO_BAR(offer_bar_), "Reload", GTK_RESPONSE_ACCEPT);
  g_signal_connect(offer_bar_, "response", G_CALLBACK(on_offer_response), this);
  // Hidden until offered, whatever shows the window.
  gtk_widget_show_all(offer_bar_);
  gtk_widget_hide(offer_bar_);
  // Has to come last: with this flag set, the gtk_widget_show_all call on the bar would have
  // skipped it and left its label and button hidden.
  gtk_widget_set_no_show_all(offer_bar_, TRUE);
  return offer_bar_;
}

void GtkNativeWindow::show_builtin_page(const std::string& html) {
  if (view_ == nullptr) return;
  const std::string base(kBuiltinPageUrl);
  // The built-in address serves as the page's base, so relative links in the HTML resolve against
  // it and not against the page shown before.
  webkit_web_view_load_html(view_, html.c_str(), base.c_str());
}

void GtkNativeWindow::end_web_process() {
  // The end comes back through on_web_process_terminated, where it is reported as kRequested
  // rather than as a crash.
  if (view_ != nullptr) webkit_web_view_terminate_web_process(view_);
}

void GtkNativeWindow::offer_reload(const std::optional<ReloadOffer>& offer) {
  if (offer_bar_ == nullptr) return;
  // No offer takes the bar away. A new offer while one is showing just replaces its texts.
  if (!offer) {
    gtk_widget_hide(offer_bar_);
    return;
  }
  gtk_label_set_text(GTK_LABEL(offer_label_), offer->text.c_str());
  gtk_button_set_label(GTK_BUTTON(offer_button_), offer->action.c_str());
  // The bar is excluded from show_all only, so a direct show still works.
  gtk_widget_show(offer_bar_);
}

gboolean GtkNativeWindow::on_load_failed(WebKitWebView*, WebKitLoadEvent, const char* uri,
                                         GError* error, gpointer data) {
  auto* self = static_cast<GtkNativeWindow*>(data);
  // FALSE lets the engine show its own error page. The same happens below when the hook declines
  // the failure.
  if (!self->hooks_.on_load_failed || uri == nullptr) return FALSE;
  LoadFailure failure = load_failure_from(error);
  // The TLS signal comes before this one and leaves the precise problems behind. They are used
  // only if the address matches, so those of one load can't be attached to another.
  if (failure.error == LoadError::kCertificate && self->refused_certificate_uri_ == uri) {
    failure.certificate_problems = self->refused_certificate_problems_;
  }
  // Cleared whether it matched or not, so the record serves one failure at most.
  self->refused_certificate_uri_.clear();
  return self->hooks_.on_load_failed(uri, failure) ? TRUE : FALSE;
}

gboolean GtkNativeWindow::on_load_failed_tls(WebKitWebView*, const char* uri, GTlsCertificate*,
                                             GTlsCertificateFlags flags, gpointer data) {
  // Nothing is allowed here: the failure goes on to load-failed, where the
  // program's page replaces the engine's once the engine is done with the
  // load (a page loaded from inside this signal can be lost to it).
  auto* self = static_cast<GtkNativeWindow*>(data);
  self->refused_certificate_uri_ = uri != nullptr ? uri : "";
  self->refused_certificate_problems_ = certificate_problems_from(flags);
  return FALSE;
}

void GtkNativeWindow::on_web_process_terminated(WebKitWebView*,
                                                WebKitWebProcessTerminationReason reason,
                                                gpointer data) {
  auto* self = static_cast<GtkNativeWindow*>(data);
  if (!self->hooks_.on_web_process_ended) return;
  // A crash is the default, so a reason other than the two tested below is reported as one.
  WebProcessEnd end = WebProcessEnd::kCrashed;
  if (reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT) end = WebProcessEnd::kOutOfMemory;
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) end = WebProcessEnd::kRequested;
  self->hooks_.on_web_process_ended(end);
}

void GtkNativeWindow::on_responsive(GObject*, GParamSpec*, gpointer data) {
  auto* self = static_cast<GtkNativeWindow*>(data);
  if (self->view_ == nullptr || !self->hooks_.on_responsiveness) return;
  self->hooks_.on_responsiveness(webkit_web_view_get_is_web_process_responsive(self->view_) !=
                                 FALSE);
}

void GtkNativeWindow::on_offer_response(GtkInfoBar*, gint response, gpointer data) {
  auto* self = static_cast<GtkNativeWindow*>(data);
  // Other responses are ignored. The bar is not hidden here; that takes a call of offer_reload
  // without an offer.
  if (response == GTK_RESPONSE_ACCEPT && self->hooks_.on_reload_offer_taken) {
    self->hooks_.on_reload_offer_taken();
  }
}

}  // namespace vq::window_shell::gtk
