/*
 * Connects to the session bus, exports an object, claims the file manager's name and then serves
 * calls on a thread of its own. The constructor does all the setup and stops at the first step
 * that fails, so a test checks ok() before it relies on the object, and error() names the failure.
 * Calls arrive on the loop thread, are stored under the mutex and are read by the test as a copy.
 * The destructor ends the loop and joins the thread before it releases the connection.
 */
#pragma once
// A file manager on the session bus for tests: owns
// org.freedesktop.FileManager1 and records the URIs of each ShowItems call,
// answering success or, when asked to, a D-Bus error.

#include <gio/gio.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vq::test {

class FakeFileManager {
 public:
  explicit FakeFileManager(bool fail_calls = false) : fail_calls_(fail_calls) {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // The initial error text, "no session bus", stays in place here, and the destructor finds
    // nothing to release.
    if (address == nullptr || *address == '\0') return;
    context_ = g_main_context_new();
    GError* error = nullptr;
    // This is a connection of its own, not the process-wide shared one, so the destructor can
    // close it without affecting other users of the bus.
    connection_ = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (connection_ == nullptr) {
      fail(error);
      return;
    }
    node_ = g_dbus_node_info_new_for_xml(kIntrospection, &error);
    if (node_ == nullptr) {
      fail(error);
      return;
    }
    static const GDBusInterfaceVTable vtable = {
        &FakeFileManager::on_method_call, nullptr, nullptr, {}};
    // Calls are dispatched in the context that is the thread default here.
    g_main_context_push_thread_default(context_);
    // The object is registered before the name is requested, so whoever sees the name owned also
    // finds the object. Calls that arrive before the thread starts wait in context_.
    registration_ =
        g_dbus_connection_register_object(connection_, "/org/freedesktop/FileManager1",
                                          node_->interfaces[0], &vtable, this, nullptr, &error);
    g_main_context_pop_thread_default(context_);
    if (registration_ == 0) {
      fail(error);
      return;
    }
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", "org.freedesktop.FileManager1", 4u),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (reply == nullptr) {
      fail(error);
      return;
    }
    guint32 result = 0;
    g_variant_get(reply, "(u)", &result);
    g_variant_unref(reply);
    // Any reply other than 1 counts as a failure, since calls to the name would then reach another
    // owner.
    if (result != 1) {
      error_ = "the name is owned by someone else";
      return;
    }
    loop_ = g_main_loop_new(context_, FALSE);
    thread_ = std::thread([this] {
      g_main_context_push_thread_default(context_);
      g_main_loop_run(loop_);
      g_main_context_pop_thread_default(context_);
    });
    ok_ = true;
  }

  ~FakeFileManager() {
    // loop_ is set just before the thread starts, so a non-null loop_ also means there is a thread
    // to join.
    if (loop_ != nullptr) {
      // Quit from inside the loop: a quit before the loop has started
      // running would be forgotten when it starts.
      GSource* quit = g_idle_source_new();
      g_source_set_callback(
          quit,
          [](gpointer loop) {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
          },
          loop_, nullptr);
      g_source_attach(quit, context_);
      g_source_unref(quit);
      // After the join no handler can be running on this object, so the members it uses can go.
      thread_.join();
      g_main_loop_unref(loop_);
    }
    if (connection_ != nullptr) {
      if (registration_ != 0) g_dbus_connection_unregister_object(connection_, registration_);
      g_dbus_connection_close_sync(connection_, nullptr, nullptr);
      g_object_unref(connection_);
    }
    if (node_ != nullptr) g_dbus_node_info_unref(node_);
    if (context_ != nullptr) g_main_context_unref(context_);
  }

  // GLib holds this object's address as handler data and the thread captures it too, so the object
  // must stay where it was built.
  FakeFileManager(const FakeFileManager&) = delete;
  FakeFileManager& operator=(const FakeFileManager&) = delete;

  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }
  std::vector<std::vector<std::string>> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  static constexpr const char* kIntrospection =
      "<node><interface name='org.freedesktop.FileManager1'>"
      "<method name='ShowItems'><arg type='as' name='URIs' direction='in'/>"
      "<arg type='s' name='StartupId' direction='in'/></method>"
      "</interface></node>";

  // Takes over the error: the message is copied before the error is freed. The caller's pointer is
  // stale afterwards, which is why each caller returns at once.
  void fail(GError* error) {
    error_ = error != nullptr ? error->message : "unknown error";
    g_clear_error(&error);
  }

  static void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                             const gchar* method, GVariant* parameters,
                             GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<FakeFileManager*>(data);
    std::vector<std::string> uris;
    if (g_strcmp0(method, "ShowItems") == 0) {
      GVariant* list = g_variant_get_child_value(parameters, 0);
      gsize n = 0;
      // Only the array belongs to us; the strings still belong to list, so they are copied before
      // list is released.
      const gchar** items = g_variant_get_strv(list, &n);
      for (gsize i = 0; i < n; ++i) uris.emplace_back(items[i]);
      g_free(items);
      g_variant_unref(list);
    }
    {
      // Recorded before the reply is sent, so a caller that has its answer will also find its call
      // in calls().
      std::lock_guard lock(self->mutex_);
      self->calls_.push_back(std::move(uris));
    }
    if (self->fail_calls_) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                                 "no window to show them in");
    } else {
      // A null value is an empty reply, which fits ShowItems because it declares no out arguments.
      g_dbus_method_invocation_return_value(invocation, nullptr);
    }
  }

  // Set before the thread starts and not changed later, so the handler reads it without the lock.
  bool fail_calls_;
  bool ok_ = false;
  // Keeps this text after a successful start as well, so it means something only when ok() is
  // false.
  std::string error_ = "no session bus";
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* connection_ = nullptr;
  GDBusNodeInfo* node_ = nullptr;
  guint registration_ = 0;
  std::thread thread_;
  // Guards calls_, which the loop thread appends to while the test may be reading; mutable because
  // calls() is const.
  mutable std::mutex mutex_;
  std::vector<std::vector<std::string>> calls_;
};

}  // namespace vq::test
