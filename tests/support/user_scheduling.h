#pragma once
// Scheduling as an ordinary user has it, in a test that may run as root: the calling thread
// drops CAP_SYS_NICE from its effective capabilities (they are per thread, and every thread it
// starts gets its set) and the process's RLIMIT_RTPRIO and RLIMIT_NICE go to 0, so no thread may
// raise itself and requests take the road a user's do. Undone on destruction.

#include <gio/gio.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "base/thread_priority.h"

namespace bw::test {

// Whether this thread may raise its own priority without a broker: root holding CAP_SYS_NICE
// (the test session drops it, so that WebKit's threads stay ordinary).
inline bool may_raise_own_threads() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  return data[CAP_SYS_NICE / 32].effective & (1u << (CAP_SYS_NICE % 32));
}

// Whether the desktop's RealtimeKit answers on the system bus (the test session's --as-user run
// starts a real one), so that an ordinary user's thread is granted real-time through it.
inline bool realtime_kit_on_system_bus() {
  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
  if (!address) {
    g_error_free(error);
    return false;
  }
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address,
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  g_free(address);
  if (!bus) {
    g_error_free(error);
    return false;
  }
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "NameHasOwner", g_variant_new("(s)", "org.freedesktop.RealtimeKit1"), G_VARIANT_TYPE("(b)"),
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  gboolean owned = false;
  if (reply) {
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
  } else {
    g_error_free(error);
  }
  g_object_unref(bus);
  return owned;
}

class UserScheduling {
 public:
  UserScheduling() {
    getrlimit(RLIMIT_RTPRIO, &rtprio_);
    getrlimit(RLIMIT_NICE, &nice_);
    const rlimit none{0, 0};
    // Lowering a limit needs no privilege; a root test can raise it back.
    setrlimit(RLIMIT_RTPRIO, &none);
    setrlimit(RLIMIT_NICE, &none);
    header_.version = _LINUX_CAPABILITY_VERSION_3;
    header_.pid = 0;
    if (syscall(SYS_capget, &header_, data_) != 0) return;
    __user_cap_data_struct dropped[2] = {data_[0], data_[1]};
    dropped[CAP_SYS_NICE / 32].effective &= ~(1u << (CAP_SYS_NICE % 32));
    dropped_ = syscall(SYS_capset, &header_, dropped) == 0;
  }
  ~UserScheduling() {
    if (dropped_) syscall(SYS_capset, &header_, data_);
    setrlimit(RLIMIT_RTPRIO, &rtprio_);
    setrlimit(RLIMIT_NICE, &nice_);
  }
  UserScheduling(const UserScheduling&) = delete;
  UserScheduling& operator=(const UserScheduling&) = delete;

 private:
  __user_cap_header_struct header_{};
  __user_cap_data_struct data_[2]{};
  bool dropped_ = false;
  rlimit rtprio_{}, nice_{};
};

// The lines the scheduling requests write when nothing is granted, caught; no broker and the
// usual log again at the end.
class CaughtSchedulingLines {
 public:
  CaughtSchedulingLines() { start(); }
  ~CaughtSchedulingLines() {
    set_scheduling_broker(nullptr);
    set_scheduling_log(nullptr);
  }
  CaughtSchedulingLines(const CaughtSchedulingLines&) = delete;
  CaughtSchedulingLines& operator=(const CaughtSchedulingLines&) = delete;

  // A fresh log, which gets one line at most.
  void start() {
    {
      std::lock_guard lock(mutex_);
      lines_.clear();
    }
    set_scheduling_log([this](const std::string& line) {
      std::lock_guard lock(mutex_);
      lines_.push_back(line);
    });
  }
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// The thread's policy without the reset-on-fork flag, and its nice level.
inline int policy_of(pid_t tid) { return sched_getscheduler(tid) & ~SCHED_RESET_ON_FORK; }
inline int nice_of(pid_t tid) {
  errno = 0;
  return getpriority(PRIO_PROCESS, id_t(tid));
}

// What RealtimeKit counts against a user while it lasts: a thread at SCHED_RR or SCHED_FIFO, or
// at a negative nice level.
inline bool is_realtime(pid_t tid) {
  const int policy = policy_of(tid);
  return policy == SCHED_RR || policy == SCHED_FIFO;
}
inline bool is_raised(pid_t tid) { return is_realtime(tid) || nice_of(tid) < 0; }

// The names of the threads of process `pid` for which `keep` holds, from /proc.
inline std::vector<std::string> threads_where(pid_t pid, bool (*keep)(pid_t)) {
  std::vector<std::string> names;
  std::error_code ec;
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& entry : std::filesystem::directory_iterator(tasks, ec)) {
    const pid_t tid = pid_t(std::stoi(entry.path().filename().string()));
    if (!keep(tid)) continue;
    std::ifstream in(entry.path() / "comm");
    std::string comm;
    std::getline(in, comm);
    names.push_back(comm);
  }
  return names;
}

// What the kernel does to a process's RLIMIT_RTTIME at each SIGXCPU, as at an overrun there: the
// soft limit a second up, to the hard limit at most.
inline bool drift_like_an_overrun(pid_t pid) {
  rlimit current{};
  if (prlimit(pid, RLIMIT_RTTIME, nullptr, &current) != 0) return false;
  const rlimit raised{std::min<rlim_t>(current.rlim_cur + 1'000'000, current.rlim_max),
                      current.rlim_max};
  return raised.rlim_cur > current.rlim_cur && prlimit(pid, RLIMIT_RTTIME, &raised, nullptr) == 0;
}

}  // namespace bw::test
