#pragma once
// Page-load progress of the web views of one web context, reported per web
// view label. It watches every WebKitWebView of the process through signal
// emission hooks, so it needs nothing from the window that owns a view.
// Main thread only.

#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <string>

#include "window_shell/backend.h"

namespace vq::window_shell::gtk {

class LoadWatch {
 public:
  using Listener = std::function<void(PageLoadEvent)>;

  explicit LoadWatch(WebKitWebContext* context);
  ~LoadWatch();
  LoadWatch(const LoadWatch&) = delete;
  LoadWatch& operator=(const LoadWatch&) = delete;

  // The loads of the web view labelled `label` (replacing an earlier
  // listener of that label).
  void watch(const std::string& label, Listener listener);

 private:
  static gboolean on_load_changed(GSignalInvocationHint*, guint count, const GValue* values,
                                  gpointer data);
  static gboolean on_terminated(GSignalInvocationHint*, guint count, const GValue* values,
                                gpointer data);
  void report(const GValue& view_value, PageLoadEvent event);

  WebKitWebContext* context_;
  gpointer view_class_;
  guint load_signal_;
  guint terminated_signal_;
  gulong load_hook_;
  gulong terminated_hook_;
  std::map<std::string, Listener> listeners_;
};

}  // namespace vq::window_shell::gtk
