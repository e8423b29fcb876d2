#include "gtk/realtime_kit.h"

#include <gio/gio.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "base/thread.h"

namespace bw {
namespace {

constexpr const char* SERVICE = "org.freedesktop.RealtimeKit1";
constexpr const char* PATH = "/org/freedesktop/RealtimeKit1";
// Threads ask at their start; a broker that does not answer must not hold them long.
constexpr int CALL_TIMEOUT_MS = 2000;
// The connection (authentication and the bus's Hello) has no time-out of its own: a bus that
// accepts and never answers would hold whoever waits for it.
constexpr auto CONNECT_TIMEOUT = std::chrono::milliseconds(CALL_TIMEOUT_MS);
// The daemon refuses a user's requests past 25 in a window of 20 s begun by the first of them
// (in whole seconds), and past 25 threads still raised (one that ended or went back to ordinary
// frees its place at the next request): both answer AccessDenied with EBUSY's text. A window
// that began before the refusal has passed 21 s after it. The window is not on the bus.
constexpr auto BUSY_WINDOW = std::chrono::seconds(21);
constexpr const char* ACCESS_DENIED = "org.freedesktop.DBus.Error.AccessDenied";
// strerror(EBUSY) as the daemon (a system service, in the C locale) words it.
constexpr const char* BUSY_TEXT = "Device or resource busy";

std::string take_error(GError* error) {
  std::string text = error ? error->message : "未知错误";
  if (error) g_error_free(error);
  return text;
}

// The connection is made on a thread of its own; the first request waits for it a bounded time,
// and one that is not made by then is given up (the program starts whatever the bus does).
struct PendingConnection {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  GDBusConnection* connection = nullptr;
  std::string failure;
  GCancellable* cancel = g_cancellable_new();
  ~PendingConnection() {
    if (connection) g_object_unref(connection);
    g_object_unref(cancel);
  }
};

void connect_bus(const std::shared_ptr<PendingConnection>& pending,
                 const std::string& bus_address) {
  GError* error = nullptr;
  gchar* address = bus_address.empty()
                       ? g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &error)
                       : g_strdup(bus_address.c_str());
  GDBusConnection* connection = nullptr;
  if (address) {
    connection = g_dbus_connection_new_for_address_sync(
        address,
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, pending->cancel, &error);
    g_free(address);
  }
  std::string failure = connection ? std::string() : "系统总线不可用：" + take_error(error);
  std::lock_guard lock(pending->mutex);
  pending->connection = connection;
  pending->failure = std::move(failure);
  pending->finished = true;
  pending->done.notify_all();
}

class RealtimeKit final : public SchedulingBroker {
 public:
  explicit RealtimeKit(const std::string& bus_address)
      : pending_(std::make_shared<PendingConnection>()) {
    const bool started = start_detached_thread(
        "bw-rtkit-bus", [pending = pending_, bus_address] { connect_bus(pending, bus_address); });
    if (!started) {
      pending_->finished = true;
      pending_->failure = "系统总线不可用：无法启动连接线程";
    }
  }
  ~RealtimeKit() override {
    g_cancellable_cancel(pending_->cancel);
    if (connection_) g_object_unref(connection_);
  }

  Result<Limits> limits() override {
    Result<int64_t> level = number("MaxRealtimePriority");
    if (!level) return Err(level.error());
    Result<int64_t> nice = number("MinNiceLevel");
    if (!nice) return Err(nice.error());
    Result<int64_t> cpu = number("RTTimeUSecMax");
    if (!cpu) return Err(cpu.error());
    Limits limits;
    limits.max_realtime_level = uint32_t(std::clamp<int64_t>(*level, 0, 99));
    limits.min_nice = int32_t(std::clamp<int64_t>(*nice, -20, 19));
    limits.realtime_cpu_limit_us = *cpu;
    limits.busy_window = BUSY_WINDOW;
    return limits;
  }

  Result<void> make_realtime(pid_t thread_id, uint32_t level) override {
    return call("MakeThreadRealtime", g_variant_new("(tu)", guint64(thread_id), guint32(level)));
  }

  Result<void> make_high_priority(pid_t thread_id, int32_t nice) override {
    return call("MakeThreadHighPriority", g_variant_new("(ti)", guint64(thread_id), gint32(nice)));
  }

 private:
  // The limits are properties of type x or i.
  Result<int64_t> number(const char* name) {
    if (!connected()) return Err(unreachable_);
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, SERVICE, PATH, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", SERVICE, name), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
        CALL_TIMEOUT_MS, nullptr, &error);
    if (!reply) return Err("RealtimeKit " + std::string(name) + "：" + take_error(error));
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    g_variant_unref(reply);
    int64_t n = 0;
    const bool known = g_variant_is_of_type(value, G_VARIANT_TYPE_INT64) ||
                       g_variant_is_of_type(value, G_VARIANT_TYPE_INT32);
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_INT64)) n = g_variant_get_int64(value);
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_INT32)) n = g_variant_get_int32(value);
    g_variant_unref(value);
    if (!known) return Err("RealtimeKit " + std::string(name) + "：类型不对");
    return n;
  }

  // `args` is floating: the call takes it, also when there is no connection to send it on.
  Result<void> call(const char* method, GVariant* args) {
    if (!connected()) {
      g_variant_unref(g_variant_ref_sink(args));
      return Err(unreachable_);
    }
    GError* error = nullptr;
    GVariant* reply =
        g_dbus_connection_call_sync(connection_, SERVICE, PATH, SERVICE, method, args, nullptr,
                                    G_DBUS_CALL_FLAGS_NONE, CALL_TIMEOUT_MS, nullptr, &error);
    if (!reply) {
      const ErrCode code = at_limit(error) ? ErrCode::LimitReached : ErrCode::None;
      return Err("RealtimeKit " + std::string(method) + "：" + take_error(error), code);
    }
    g_variant_unref(reply);
    return {};
  }

  static bool at_limit(GError* error) {
    if (!error || !g_dbus_error_is_remote_error(error)) return false;
    gchar* name = g_dbus_error_get_remote_error(error);
    const bool denied = name && std::strcmp(name, ACCESS_DENIED) == 0;
    g_free(name);
    return denied && std::strstr(error->message, BUSY_TEXT) != nullptr;
  }

  // Waits for the connection the first time (bounded); later calls see how that ended.
  bool connected() {
    std::lock_guard own(mutex_);
    if (!resolved_) {
      std::unique_lock lock(pending_->mutex);
      if (!pending_->done.wait_for(lock, CONNECT_TIMEOUT, [&] { return pending_->finished; })) {
        g_cancellable_cancel(pending_->cancel);
        unreachable_ = "系统总线在 " + std::to_string(CONNECT_TIMEOUT.count()) + " ms 内没有应答";
      } else if (pending_->connection) {
        connection_ = static_cast<GDBusConnection*>(g_object_ref(pending_->connection));
      } else {
        unreachable_ = pending_->failure;
      }
      resolved_ = true;
    }
    return connection_ != nullptr;
  }

  std::shared_ptr<PendingConnection> pending_;
  std::mutex mutex_;
  bool resolved_ = false;
  GDBusConnection* connection_ = nullptr;
  std::string unreachable_;
};

}  // namespace

std::shared_ptr<SchedulingBroker> connect_realtime_kit(const std::string& bus_address) {
  return std::make_shared<RealtimeKit>(bus_address);
}

}  // namespace bw
