/*
 * Follows the page loads of one web context through two process-wide signal hooks and passes them
 * to a listener found by web view label. Both hooks read the emitting view from the first signal
 * value and end in report(), which drops views of other contexts and labels nobody watches. The
 * hooks carry a raw pointer to the object, so they are removed in the destructor.
 */
#include "window_shell/gtk/gtk_load_watch.h"

#include "window_shell/gtk/gtk_uri_scheme.h"

namespace vq::window_shell::gtk {

// The initialisers depend on the declaration order of the members: class reference, then signal
// ids, then the hooks that use those ids.
LoadWatch::LoadWatch(WebKitWebContext* context)
    : context_(context),
      // Signals can be looked up only once their class exists.
      view_class_(g_type_class_ref(WEBKIT_TYPE_WEB_VIEW)),
      load_signal_(g_signal_lookup("load-changed", WEBKIT_TYPE_WEB_VIEW)),
      terminated_signal_(g_signal_lookup("web-process-terminated", WEBKIT_TYPE_WEB_VIEW)),
      load_hook_(g_signal_add_emission_hook(load_signal_, 0, on_load_changed, this, nullptr)),
      terminated_hook_(
          g_signal_add_emission_hook(terminated_signal_, 0, on_terminated, this, nullptr)) {}

LoadWatch::~LoadWatch() {
  g_signal_remove_emission_hook(load_signal_, load_hook_);
  g_signal_remove_emission_hook(terminated_signal_, terminated_hook_);
  g_type_class_unref(view_class_);
}

void LoadWatch::watch(const std::string& label, Listener listener) {
  listeners_[label] = std::move(listener);
}

gboolean LoadWatch::on_load_changed(GSignalInvocationHint*, guint count, const GValue* values,
                                    gpointer data) {
  // values[0] is the view and values[1] the load event, so both must be present.
  if (count >= 2) {
    switch (static_cast<WebKitLoadEvent>(g_value_get_enum(&values[1]))) {
      case WEBKIT_LOAD_COMMITTED:
        static_cast<LoadWatch*>(data)->report(values[0], PageLoadEvent::kCommitted);
        break;
      case WEBKIT_LOAD_FINISHED:  // after load-failed too
        static_cast<LoadWatch*>(data)->report(values[0], PageLoadEvent::kEnded);
        break;
      default:
        break;
    }
  }
  return TRUE;  // stays installed
}

gboolean LoadWatch::on_terminated(GSignalInvocationHint*, guint count, const GValue* values,
                                  gpointer data) {
  // A process that dies reports the same kEnded as a finished load, so kEnded can arrive without a
  // kCommitted before it.
  if (count >= 1) static_cast<LoadWatch*>(data)->report(values[0], PageLoadEvent::kEnded);
  return TRUE;
}

void LoadWatch::report(const GValue& view_value, PageLoadEvent event) {
  auto* view = WEBKIT_WEB_VIEW(g_value_get_object(&view_value));
  // Views of other contexts (another application in this process) are not ours.
  if (view == nullptr || webkit_web_view_get_context(view) != context_) return;
  auto found = listeners_.find(webview_label(view));
  if (found == listeners_.end()) return;
  // A copy: the listener may replace itself.
  Listener listener = found->second;
  if (listener) listener(event);
}

}  // namespace vq::window_shell::gtk
