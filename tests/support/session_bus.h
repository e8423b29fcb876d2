#pragma once
// Test helpers for the desktop's D-Bus side: a private session bus per test process (so tests
// that own well-known names can run in parallel), a minimal StatusNotifierWatcher, and a way to
// make blocking D-Bus calls while the main thread keeps the GLib main context turning.

#include <fcntl.h>
#include <gio/gio.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/wait.h"

extern char** environ;

namespace bw::testing {

// Turns the default main context until `done` holds.
inline ::testing::AssertionResult pump_until(const std::function<bool()>& done,
                                             int timeout_ms = int(test::WAIT_LIMIT.count())) {
  return test::wait_until(done, std::chrono::milliseconds(timeout_ms),
                          {std::chrono::milliseconds(5), [] {
                             while (g_main_context_iteration(nullptr, FALSE)) {
                             }
                           }});
}

// Turns the default main context for `ms`: for what must not happen in that time.
inline void pump_for(int ms) {
  pump_until([] { return false; }, ms);
}

// Runs `call` on another thread while this one pumps, so the program's own D-Bus objects (served
// from the default main context) can answer it.
template <class F>
auto call_while_pumping(F call) -> decltype(call()) {
  auto future = std::async(std::launch::async, call);
  pump_until([&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  return future.get();
}

// A program run for the test's length; killed and reaped on destruction.
class ChildProcess {
 public:
  // stdout of the child goes to a pipe readable through read_line() when `capture` is set.
  bool start(const std::vector<std::string>& argv, bool capture = false) {
    int out[2] = {-1, -1};
    if (capture && pipe(out) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (capture) {
      posix_spawn_file_actions_adddup2(&actions, out[1], 1);
      posix_spawn_file_actions_addclose(&actions, out[0]);
    } else {
      posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const int rc = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (capture) {
      close(out[1]);
      out_ = out[0];
    }
    if (rc != 0) pid_ = -1;
    return rc == 0;
  }

  std::string read_line() {
    std::string line;
    char c;
    while (out_ >= 0 && read(out_, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }

  ~ChildProcess() {
    if (out_ >= 0) close(out_);
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

// A session bus of this test process alone; sets DBUS_SESSION_BUS_ADDRESS for it. Must be
// started before anything in the process talks to the session bus.
class PrivateSessionBus {
 public:
  bool start() {
    if (!daemon_.start({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, true)) {
      return false;
    }
    address_ = daemon_.read_line();
    if (address_.empty()) return false;
    setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
    return true;
  }
  const std::string& address() const { return address_; }

 private:
  ChildProcess daemon_;
  std::string address_;
};

// A D-Bus service on its own connection, thread and main context: the first interface of `xml`
// at `path`, served by `vtable` with `user`, under the well-known `name`.
class BusServiceThread {
 public:
  BusServiceThread(const std::string& bus_address, const char* name, const char* path,
                   const char* xml, const GDBusInterfaceVTable* vtable, void* user) {
    thread_ = std::thread([=, this] { run(bus_address, name, path, xml, vtable, user); });
    std::unique_lock lock(mutex_);
    ready_cv_.wait(lock, [&] { return ready_ != 0; });
  }
  ~BusServiceThread() {
    if (loop_) g_main_loop_quit(loop_);
    thread_.join();
  }
  BusServiceThread(const BusServiceThread&) = delete;
  BusServiceThread& operator=(const BusServiceThread&) = delete;

  bool owns_name() const { return ready_ == 1; }
  GDBusConnection* connection() const { return connection_; }

 private:
  void run(const std::string& address, const char* name, const char* path, const char* xml,
           const GDBusInterfaceVTable* vtable, void* user) {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    loop_ = g_main_loop_new(context, FALSE);
    connection_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(xml, nullptr);
    int result = 2;
    if (connection_ && g_dbus_connection_register_object(connection_, path, info->interfaces[0],
                                                         vtable, user, nullptr, nullptr)) {
      GVariant* reply = g_dbus_connection_call_sync(
          connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "RequestName", g_variant_new("(su)", name, 4u), G_VARIANT_TYPE("(u)"),
          G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
      if (reply) {
        guint32 code = 0;
        g_variant_get(reply, "(u)", &code);
        g_variant_unref(reply);
        if (code == 1) result = 1;  // primary owner
      }
    }
    {
      std::lock_guard lock(mutex_);
      ready_ = result;
    }
    ready_cv_.notify_all();
    g_main_loop_run(loop_);
    if (connection_) {
      g_dbus_connection_close_sync(connection_, nullptr, nullptr);
      g_object_unref(connection_);
    }
    g_dbus_node_info_unref(info);
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable ready_cv_;
  int ready_ = 0;  // 1 owns the name, 2 failed
  GMainLoop* loop_ = nullptr;
  GDBusConnection* connection_ = nullptr;
};

// A minimal org.kde.StatusNotifierWatcher: it accepts items and remembers them as "busname/path".
class FakeStatusNotifierWatcher {
 public:
  explicit FakeStatusNotifierWatcher(const std::string& bus_address)
      : service_(bus_address, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", XML,
                 &VTABLE, this) {}

  bool owns_name() const { return service_.owns_name(); }
  GDBusConnection* connection() const { return service_.connection(); }

  std::vector<std::pair<std::string, std::string>> items() {
    std::lock_guard lock(mutex_);
    return items_;
  }

 private:
  static constexpr const char* XML = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  </interface></node>)";
  static void on_call(GDBusConnection* c, const gchar* sender, const gchar*, const gchar*,
                      const gchar* method, GVariant* params, GDBusMethodInvocation* invocation,
                      gpointer user) {
    auto* self = static_cast<FakeStatusNotifierWatcher*>(user);
    const gchar* service = nullptr;
    g_variant_get(params, "(&s)", &service);
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (std::strcmp(method, "RegisterStatusNotifierItem") != 0) return;
    // An item names either its object path (bus name = sender) or its bus name.
    const bool is_path = service[0] == '/';
    std::string bus = is_path ? sender : service;
    std::string path = is_path ? service : "/StatusNotifierItem";
    {
      std::lock_guard lock(self->mutex_);
      self->items_.emplace_back(bus, path);
    }
    g_dbus_connection_emit_signal(c, nullptr, "/StatusNotifierWatcher",
                                  "org.kde.StatusNotifierWatcher", "StatusNotifierItemRegistered",
                                  g_variant_new("(s)", (bus + path).c_str()), nullptr);
  }

  static GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                          const gchar* property, GError**, gpointer user) {
    auto* self = static_cast<FakeStatusNotifierWatcher*>(user);
    if (!std::strcmp(property, "IsStatusNotifierHostRegistered")) return g_variant_new_boolean(1);
    if (!std::strcmp(property, "ProtocolVersion")) return g_variant_new_int32(0);
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
    for (const auto& [bus, path] : self->items()) {
      g_variant_builder_add(&builder, "s", (bus + path).c_str());
    }
    return g_variant_builder_end(&builder);
  }

  static constexpr GDBusInterfaceVTable VTABLE = {
      &FakeStatusNotifierWatcher::on_call, &FakeStatusNotifierWatcher::on_get, nullptr, {}};

  std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> items_;
  BusServiceThread service_;  // last: it serves this object until it is gone
};

}  // namespace bw::testing
