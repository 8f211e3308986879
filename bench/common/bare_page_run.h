#pragma once
// Runs the page benchmark in a bare WebKitGTK program: shows `view` in a
// window, loads the page server's page and runs GTK until the page reports.
// Prints the report; the exit status says whether there was one.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

#include "bench/bridge_roundtrip/page_server.h"

namespace vq::bench {

// A web view whose page posts to the script-message handler `bare`, which
// `on_message` answers (it gets the view as its data).
inline WebKitWebView* bare_view_with_messages(GCallback on_message) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitWebView* view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
  webkit_user_content_manager_register_script_message_handler(content, "bare");
  g_signal_connect(content, "script-message-received::bare", on_message, view);
  return view;
}

inline int run_bare_page(PageServer& server, WebKitWebView* view) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(view, "http://localhost:3000/");

  return run_until_report(
      server, [] { gtk_main(); },
      [] {
        // GTK is left from its own thread.
        g_idle_add(
            [](gpointer) -> gboolean {
              gtk_main_quit();
              return G_SOURCE_REMOVE;
            },
            nullptr);
      });
}

}  // namespace vq::bench
