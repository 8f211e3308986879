#include <gio/gio.h>

#include <optional>
#include <string>

#include "window_shell/file_manager.h"
#include "window_shell/gtk/gobject_ptr.h"

namespace vq::window_shell {
namespace {

constexpr int kCallTimeoutMs = 10000;

std::string take_message(GError* error) {
  std::string text = error != nullptr ? error->message : "unknown error";
  g_clear_error(&error);
  return text;
}

// The session bus the desktop runs, if any. GLib's own lookup would start a
// bus daemon for the display when none runs, and that daemon would outlive
// us; then there is simply no file manager to ask.
std::optional<std::string> session_bus_address() {
  const char* env = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  if (env != nullptr && *env != '\0') return std::string(env);
  const char* runtime = g_getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime == '\0') return std::nullopt;
  gtk::GCharPtr socket(g_build_filename(runtime, "bus", nullptr));
  if (!g_file_test(socket.get(), G_FILE_TEST_EXISTS)) return std::nullopt;
  gtk::GCharPtr escaped(g_dbus_address_escape_value(socket.get()));
  return std::string("unix:path=") + escaped.get();
}

}  // namespace

base::Status show_items_in_file_manager(const std::vector<std::filesystem::path>& paths) {
  GError* error = nullptr;
  auto address = session_bus_address();
  if (!address) return base::make_error("no session bus is running");
  // A private connection: the shared one ends the process when the bus goes.
  auto connection = gtk::GPtr<GDBusConnection>::adopt(g_dbus_connection_new_for_address_sync(
      address->c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error));
  if (!connection) return base::make_error(take_message(error));

  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  for (const auto& path : paths) {
    gtk::GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, &error));
    if (uri.get() == nullptr) {
      g_variant_builder_clear(&uris);
      return base::make_error(take_message(error));
    }
    g_variant_builder_add(&uris, "s", uri.get());
  }
  GVariant* reply = g_dbus_connection_call_sync(
      connection.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr,
      G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
  g_dbus_connection_close_sync(connection.get(), nullptr, nullptr);
  if (reply == nullptr) return base::make_error(take_message(error));
  g_variant_unref(reply);
  return {};
}

}  // namespace vq::window_shell
