// The GTK 3 + WebKitGTK backend of the window shell.

#include <gtk/gtk.h>
#include <malloc.h>
#include <webkit2/webkit2.h>

#include <clocale>
#include <cstdlib>

#include "window_shell/backend.h"
#include "window_shell/gtk/gobject_ptr.h"
#include "window_shell/gtk/gtk_load_watch.h"
#include "window_shell/gtk/gtk_uri_scheme.h"
#include "window_shell/gtk/gtk_window.h"

namespace vq::ws {

namespace {

using Callback = std::function<void()>;

gboolean run_callback_once(gpointer data) {
  (*static_cast<Callback*>(data))();
  return G_SOURCE_REMOVE;
}

void delete_callback(gpointer data) {
  delete static_cast<Callback*>(data);
}

class GtkBackend final : public Backend {
 public:
  ~GtkBackend() override = default;

  base::Status init() override {
    if (!gtk_init_check(nullptr, nullptr)) {
      const char* display = std::getenv("DISPLAY");
      return base::make_error(display && *display
                                  ? std::string("cannot open display: ") + display
                                  : std::string("cannot open display: DISPLAY is not set"));
    }
    // GTK takes the user's locale; numbers are always read and written the C
    // way in this program.
    std::setlocale(LC_NUMERIC, "C");
    // With glibc's adaptive mmap and trim thresholds, byte transfers of megabytes between page
    // and program ran up to three times slower (bench/RESULTS.md). Fixed thresholds keep buffers
    // up to 32 MiB in the heap and give memory back once 64 MiB lie free at its top.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    return {};
  }

  void set_default_icon(const Icon& icon) override {
    if (icon.rgba.size() != static_cast<std::size_t>(icon.width) * icon.height * 4) return;
    // The pixels are constant data that outlive the process's windows.
    GBytes* bytes = g_bytes_new_static(icon.rgba.data(), icon.rgba.size());
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                  static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
    g_bytes_unref(bytes);
    gtk_window_set_default_icon(pixbuf);
    g_object_unref(pixbuf);
  }

  base::Status register_uri_scheme(const std::string& scheme, UriSchemeHandler handler) override {
    gtk::register_uri_scheme(web_context(), scheme, std::move(handler));
    return {};
  }

  void wake(std::function<void()> drain) override {
    // An idle source on the default context, from any thread; never runs
    // `drain` inside the caller.
    g_idle_add_full(G_PRIORITY_DEFAULT, run_callback_once, new Callback(std::move(drain)),
                    delete_callback);
  }

  void run(std::function<void()> on_started) override {
    // Ahead of any work posted before the loop started.
    g_idle_add_full(G_PRIORITY_HIGH, run_callback_once, new Callback(std::move(on_started)),
                    delete_callback);
    gtk_main();
  }

  void quit() override {
    if (gtk_main_level() > 0) gtk_main_quit();
  }

  base::Result<std::unique_ptr<NativeWindow>> create_window(const NativeWindowSpec& spec,
                                                            NativeWindowHooks hooks) override {
    // Before the window starts its first load.
    if (hooks.on_page_load) load_watch().watch(spec.settings->label, hooks.on_page_load);
    return std::unique_ptr<NativeWindow>(
        std::make_unique<gtk::GtkNativeWindow>(web_context(), spec, std::move(hooks)));
  }

 private:
  // One engine context shared by every web view of the application: one
  // network process, one cache, one set of scheme handlers. Made on first
  // use, so nothing of the engine starts before a window or scheme needs it.
  WebKitWebContext* web_context() {
    if (!context_) {
      context_ = gtk::GPtr<WebKitWebContext>::adopt(webkit_web_context_new());
      // A single web application: a browser-sized memory cache buys nothing.
      webkit_web_context_set_cache_model(context_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
    }
    return context_.get();
  }

  gtk::LoadWatch& load_watch() {
    if (!load_watch_) load_watch_ = std::make_unique<gtk::LoadWatch>(web_context());
    return *load_watch_;
  }

  gtk::GPtr<WebKitWebContext> context_;
  std::unique_ptr<gtk::LoadWatch> load_watch_;  // before the context goes
};

}  // namespace

std::unique_ptr<Backend> make_platform_backend() {
  return std::make_unique<GtkBackend>();
}

}  // namespace vq::ws
