/*
 * Implements the NativeWindow interface with a GTK toplevel and a WebKit view. Commands and
 * queries enter through the overrides, while GTK and WebKit report back through static callbacks
 * that receive the object as an untyped pointer. The hooks given to the constructor are stored for
 * the object's life. The C++ object can outlive its widgets, so alive() tells whether there is
 * still a window to act on.
 */
#pragma once
// A GtkWindow holding the menu bar and a WebKitWebView.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

#include "window_shell/backend.h"
#include "window_shell/dropped_files.h"
#include "window_shell/gtk/glib_ptr.h"

namespace vq::window_shell::gtk {

class GtkNativeWindow final : public NativeWindow {
 public:
  // Creates, configures and (if asked) shows the window, then starts loading
  // the initial URL with every hook already attached.
  GtkNativeWindow(WebKitWebContext* context, const NativeWindowSpec& spec, NativeWindowHooks hooks);
  ~GtkNativeWindow() override;

  bool alive() const override { return window_ != nullptr; }

  void load_url(const std::string& url) override;
  // The script runs in WebKit's separate web process, so its result or error comes back later
  // through done.
  void evaluate_script(const std::string& script,
                       std::function<void(base::Result<std::string>)> done) override;
  void set_focus() override;
  void show() override;
  void hide() override;
  void request_close() override;
  void destroy() override;
  void minimize() override;
  void unminimize() override;
  void maximize() override;
  void unmaximize() override;
  void set_fullscreen(bool on) override;
  void set_title(const std::string& title) override;
  // Takes logical pixels, whereas inner_size() reports physical ones: at scale factor 2, 800x600
  // logical corresponds to 1600x1200 physical.
  void set_inner_size(LogicalSize size) override;
  void set_min_inner_size(std::optional<LogicalSize> size) override;
  void center() override;
  void start_dragging() override;
  void toggle_devtools() override;
  void set_zoom(double level) override;
  void print(std::function<void(base::Status)> done) override;
  void show_builtin_page(const std::string& html) override;
  void end_web_process() override;
  void offer_reload(const std::optional<ReloadOffer>& offer) override;

  bool is_minimized() const override;
  bool is_maximized() const override;
  bool is_visible() const override;
  bool is_focused() const override;
  bool is_fullscreen() const override;
  bool is_decorated() const override;
  bool is_resizable() const override;
  std::string title() const override;
  std::string url() const override;
  PhysicalSize inner_size() const override;
  PhysicalSize outer_size() const override;
  PhysicalPosition inner_position() const override;
  PhysicalPosition outer_position() const override;
  double scale_factor() const override;
  Theme theme() const override;
  bool is_always_on_top() const override;
  bool is_enabled() const override;
  bool is_closable() const override;
  bool is_maximizable() const override;
  bool is_minimizable() const override;
  bool is_devtools_open() const override;
  double zoom() const override;
  PhysicalPosition webview_position() const override;
  PhysicalSize webview_size() const override;
  PhysicalPosition cursor_position() const override;
  std::vector<Monitor> available_monitors() const override;
  std::optional<Monitor> current_monitor() const override;
  std::optional<Monitor> primary_monitor() const override;

 private:
  // User data for a script message signal. The signal's arguments don't carry the handler's name,
  // so it travels here beside the window pointer.
  struct MessageHandler {
    GtkNativeWindow* self;
    std::string name;
  };

  void emit(WindowEvent::Payload payload);
  bool allow_navigation(const char* uri);
  bool is_dropped_file(const char* uri);
  void on_menu_action(MenuAction action);
  void on_destroyed();
  // Signal connections hold a bare pointer to this object, so one left connected to a longer-lived
  // GObject would call into freed memory.
  void disconnect_all();
  PhysicalSize to_physical(int width, int height) const;
  int menu_bar_height() const;  // logical pixels; 0 without a menu bar

  // In this and the other gboolean signal callbacks, returning TRUE stops further handling; for a
  // delete event that keeps GTK from destroying the window.
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer self);
  static gboolean on_focus_in(GtkWidget*, GdkEventFocus*, gpointer self);
  static gboolean on_focus_out(GtkWidget*, GdkEventFocus*, gpointer self);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState*, gpointer self);
  static void on_scale_factor(GObject*, GParamSpec*, gpointer self);
  static void on_theme(GObject*, GParamSpec*, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType,
                                   gpointer self);
  // Unlike its neighbours, this takes data rather than self, because the handler name is needed as
  // well.
  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer data);
  static gboolean on_user_message(WebKitWebView*, WebKitUserMessage*, gpointer self);
  static void on_drag_data_received(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData*,
                                    guint, guint, gpointer self);
  void deliver_script_message(const std::string& handler, ScriptMessage message);
  GtkWidget* build_reload_offer();
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, const char* uri, GError* error,
                                 gpointer self);
  // Returning FALSE here lets WebKit go on to emit load-failed for the same address, which is why
  // the certificate's problems are kept in members between the two callbacks.
  static gboolean on_load_failed_tls(WebKitWebView*, const char* uri, GTlsCertificate*,
                                     GTlsCertificateFlags flags, gpointer self);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                        gpointer self);
  static void on_responsive(GObject*, GParamSpec*, gpointer self);
  static void on_offer_response(GtkInfoBar*, gint response, gpointer self);

  NativeWindowHooks hooks_;
  GtkWidget* window_ = nullptr;  // owned by GTK's toplevel list; null once destroyed
  WebKitWebView* view_ = nullptr;
  GtkWidget* menu_bar_ = nullptr;     // inside window_; null without a menu
  GtkWidget* offer_bar_ = nullptr;    // over the web view; hidden unless offering
  GtkWidget* offer_label_ = nullptr;  // inside offer_bar_
  GtkWidget* offer_button_ = nullptr;
  // The last refused certificate's problems, for the load-failed that follows.
  std::string refused_certificate_uri_;
  // GTlsCertificateFlags bits, so several problems can be set at once; 0 means none.
  unsigned refused_certificate_problems_ = 0;
  GPtr<WebKitUserContentManager> content_manager_;
  // Shared by the whole screen and not owned here; it outlives the window, so its theme handler
  // must be disconnected.
  GtkSettings* gtk_settings_ = nullptr;
  // Held by pointer so that growing the vector leaves the MessageHandler objects, whose addresses
  // serve as signal user data, where they are.
  std::vector<std::unique_ptr<MessageHandler>> message_handlers_;
  std::string product_name_;
  std::string version_;
  bool drag_drop_handler_ = true;
  DroppedFiles dropped_files_;  // see allow_navigation
  // A bit mask, so states such as maximized and focused can hold together; zero means none is set.
  GdkWindowState state_ = static_cast<GdkWindowState>(0);
  PhysicalSize last_size_;
  PhysicalPosition last_position_;
  // Tells a real position of 0,0 from the initial values of the last size and position.
  bool have_geometry_ = false;
  Theme last_theme_ = Theme::kLight;
};

}  // namespace vq::window_shell::gtk
