#include <gio/gio.h>

#include <optional>
#include <string>

#include "window_shell/file_manager.h"
#include "window_shell/gtk/glib_ptr.h"

namespace vq::window_shell {
namespace {

constexpr int kCallTimeoutMs = 10000;

std::string message_of(const gtk::GUniqueOutPtr<GError>& error) {
  return error ? error->message : "unknown error";
}

// The session bus the desktop runs, if any. GLib's own lookup would start a
// bus daemon for the display when none runs, and that daemon would outlive
// us; then there is simply no file manager to ask.
std::optional<std::string> session_bus_address() {
  const char* env = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  if (env != nullptr && *env != '\0') return std::string(env);
  const char* runtime = g_getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime == '\0') return std::nullopt;
  gtk::GUniquePtr<char> socket(g_build_filename(runtime, "bus", nullptr));
  if (!g_file_test(socket.get(), G_FILE_TEST_EXISTS)) return std::nullopt;
  gtk::GUniquePtr<char> escaped(g_dbus_address_escape_value(socket.get()));
  return std::string("unix:path=") + escaped.get();
}

}  // namespace

base::Status show_items_in_file_manager(const std::vector<std::filesystem::path>& paths) {
  gtk::GUniqueOutPtr<GError> error;
  auto address = session_bus_address();
  if (!address) return base::make_error("no session bus is running");
  // A private connection: the shared one ends the process when the bus goes.
  auto connection = gtk::GPtr<GDBusConnection>::adopt(g_dbus_connection_new_for_address_sync(
      address->c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, error.out()));
  if (!connection) return base::make_error(message_of(error));

  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  for (const auto& path : paths) {
    gtk::GUniquePtr<char> uri(g_filename_to_uri(path.c_str(), nullptr, error.out()));
    if (!uri) {
      g_variant_builder_clear(&uris);
      return base::make_error(message_of(error));
    }
    g_variant_builder_add(&uris, "s", uri.get());
  }
  gtk::GUniquePtr<GVariant> reply(g_dbus_connection_call_sync(
      connection.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr,
      G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, error.out()));
  g_dbus_connection_close_sync(connection.get(), nullptr, nullptr);
  if (!reply) return base::make_error(message_of(error));
  return {};
}

}  // namespace vq::window_shell
