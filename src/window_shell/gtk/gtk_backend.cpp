// The GTK 3 + WebKitGTK backend of the window shell.

#include <dlfcn.h>
#include <gtk/gtk.h>
#include <malloc.h>
#include <webkit2/webkit2.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "base/log.h"
#include "window_shell/backend.h"
#include "window_shell/gtk/glib_ptr.h"
#include "window_shell/gtk/gtk_load_watch.h"
#include "window_shell/gtk/gtk_timer.h"
#include "window_shell/gtk/gtk_uri_scheme.h"
#include "window_shell/gtk/gtk_window.h"
#include "window_shell/gtk/web_process/posted_message.h"

namespace vq::window_shell {

namespace {

using Callback = std::function<void()>;

gboolean run_callback_once(gpointer data) {
  (*static_cast<Callback*>(data))();
  return G_SOURCE_REMOVE;
}

void delete_callback(gpointer data) {
  delete static_cast<Callback*>(data);
}

// The folder of the file this code was loaded from: the program's module, or
// a program that builds the shell in. Never the working directory.
std::filesystem::path own_folder() {
  Dl_info info{};
  std::error_code ec;
  if (dladdr(reinterpret_cast<void*>(&own_folder), &info) != 0 && info.dli_fname != nullptr) {
    auto file = std::filesystem::canonical(info.dli_fname, ec);
    if (!ec && std::filesystem::is_regular_file(file, ec)) return file.parent_path();
  }
  auto file = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : file.parent_path();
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
    gtk::GUniquePtr<GBytes> bytes(g_bytes_new_static(icon.rgba.data(), icon.rgba.size()));
    auto pixbuf = gtk::GPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_bytes(
        bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
        static_cast<int>(icon.height), static_cast<int>(icon.width * 4)));
    gtk_window_set_default_icon(pixbuf.get());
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

  std::unique_ptr<Timer> start_timer(std::chrono::milliseconds delay,
                                     std::function<void()> fire) override {
    return gtk::start_timer(delay, std::move(fire));
  }

  void watch_network(std::function<void(bool available)> changed) override {
    network_watch_.reset();
    network_watch_ = std::make_unique<gtk::NetworkWatch>(std::move(changed));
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
      // Without the program's web-process module no script message names its
      // sender, and the bridge refuses every one of them.
      // Pages come from the network: their web processes run in the engine's
      // sandbox (bubblewrap), which sees the system's libraries, the engine's
      // own data folders and what is added here, not the user's files.
      webkit_web_context_set_sandbox_enabled(context_.get(), TRUE);
      const auto modules = own_folder() / gtk::web_process::kWebProcessFolder;
      std::error_code ec;
      if (std::filesystem::is_directory(modules, ec)) {
        webkit_web_context_set_web_extensions_directory(context_.get(), modules.c_str());
        // The module itself, read-only (a link beside a test program too).
        webkit_web_context_add_path_to_sandbox(
            context_.get(), std::filesystem::canonical(modules, ec).c_str(), TRUE);
      } else {
        VQ_LOG_ERROR("window_shell", "no web-process module in {}: script messages are refused",
                     modules.string());
      }
    }
    return context_.get();
  }

  gtk::LoadWatch& load_watch() {
    if (!load_watch_) load_watch_ = std::make_unique<gtk::LoadWatch>(web_context());
    return *load_watch_;
  }

  gtk::GPtr<WebKitWebContext> context_;
  std::unique_ptr<gtk::LoadWatch> load_watch_;  // before the context goes
  std::unique_ptr<gtk::NetworkWatch> network_watch_;
};

}  // namespace

std::unique_ptr<Backend> make_platform_backend() {
  return std::make_unique<GtkBackend>();
}

}  // namespace vq::window_shell
