// The threads of a close's road ask the desktop's RealtimeKit for their scheduling, as an
// ordinary user's program must: a fake RealtimeKit on a private bus notes which thread asked for
// what. Without the service, or refused by it, they run on at ordinary priority and one line
// says so.

#include "gtk/realtime_kit.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_engine.h"
#include "base/thread_priority.h"
#include "overlay/overlay_thread.h"
#include "overlay/watcher.h"
#include "overlay/window_sweep.h"
#include "support/fake_window_system.h"
#include "support/lavapipe_overlay.h"
#include "support/session_bus.h"
#include "support/user_scheduling.h"

namespace bw {
namespace {

using namespace std::chrono_literals;

struct KitCall {
  std::string method;
  std::string thread;  // the name of the thread it was asked for, when it was asked
  int64_t value = 0;
  rlim_t realtime_cpu_limit = 0;  // the process's RLIMIT_RTTIME (hard) at the call
};

// org.freedesktop.RealtimeKit1 with the limits a desktop's daemon has; it grants nothing itself,
// it notes each request or refuses it.
class FakeRealtimeKit {
 public:
  // `refusal`: the text of the AccessDenied each request is answered with; none: granted.
  FakeRealtimeKit(const std::string& bus_address, const char* refusal)
      : refusal_(refusal),
        service_(bus_address, "org.freedesktop.RealtimeKit1", "/org/freedesktop/RealtimeKit1", XML,
                 &VTABLE, this) {}
  bool owns_name() const { return service_.owns_name(); }

  // Waits until `done` holds for the calls so far (each new call is looked at at once).
  std::vector<KitCall> calls_once(const std::function<bool(const std::vector<KitCall>&)>& done,
                                  std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    called_.wait_for(lock, limit, [&] { return done(calls_); });
    return calls_;
  }

  static constexpr int32_t MAX_REALTIME = 20;
  static constexpr int32_t MIN_NICE = -15;
  static constexpr int64_t CPU_LIMIT_US = 180'000;

 private:
  static constexpr const char* XML = R"(<node>
  <interface name="org.freedesktop.RealtimeKit1">
    <method name="MakeThreadRealtime">
      <arg name="thread" type="t" direction="in"/><arg name="priority" type="u" direction="in"/>
    </method>
    <method name="MakeThreadHighPriority">
      <arg name="thread" type="t" direction="in"/><arg name="priority" type="i" direction="in"/>
    </method>
    <property name="RTTimeUSecMax" type="x" access="read"/>
    <property name="MaxRealtimePriority" type="i" access="read"/>
    <property name="MinNiceLevel" type="i" access="read"/>
  </interface></node>)";

  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                      const gchar* method, GVariant* params, GDBusMethodInvocation* invocation,
                      gpointer user) {
    auto* self = static_cast<FakeRealtimeKit*>(user);
    guint64 thread = 0;
    int64_t value = 0;
    if (std::strcmp(method, "MakeThreadRealtime") == 0) {
      guint32 level = 0;
      g_variant_get(params, "(tu)", &thread, &level);
      value = level;
    } else {
      gint32 nice = 0;
      g_variant_get(params, "(ti)", &thread, &nice);
      value = nice;
    }
    rlimit cpu{};
    getrlimit(RLIMIT_RTTIME, &cpu);
    {
      std::lock_guard lock(self->mutex_);
      // The caller shares this process: its thread's name tells which thread asked.
      self->calls_.push_back({method, thread_name(pid_t(thread)), value, cpu.rlim_max});
    }
    self->called_.notify_all();
    if (self->refusal_) {
      g_dbus_method_invocation_return_dbus_error(
          invocation, "org.freedesktop.DBus.Error.AccessDenied", self->refusal_);
    } else {
      g_dbus_method_invocation_return_value(invocation, nullptr);
    }
  }

  static GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                          const gchar* property, GError**, gpointer) {
    if (!std::strcmp(property, "RTTimeUSecMax")) return g_variant_new_int64(CPU_LIMIT_US);
    if (!std::strcmp(property, "MaxRealtimePriority")) return g_variant_new_int32(MAX_REALTIME);
    return g_variant_new_int32(MIN_NICE);
  }

  static constexpr GDBusInterfaceVTable VTABLE = {
      &FakeRealtimeKit::on_call, &FakeRealtimeKit::on_get, nullptr, {}};

  const char* refusal_;
  std::mutex mutex_;
  std::condition_variable called_;
  std::vector<KitCall> calls_;
  testing::BusServiceThread service_;  // last: it serves this object until it is gone
};

// What the daemon answers (strerror in its C locale) past its limits, and for a level or nice
// value it does not grant.
constexpr const char* BUSY = "Device or resource busy";
constexpr const char* NOT_PERMITTED = "Operation not permitted";

class RealtimeKitTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(bus_.start()) << "dbus-daemon did not start"; }
  std::vector<std::string> lines() { return caught_.lines(); }

  testing::PrivateSessionBus bus_;
  test::CaughtSchedulingLines caught_;
};

// Which thread asked for what, by name with the digits of llvmpipe-N dropped.
std::map<std::string, std::set<std::string>> asked_by_thread(const std::vector<KitCall>& calls) {
  std::map<std::string, std::set<std::string>> asked;
  for (const KitCall& call : calls) {
    const std::string name = call.thread.starts_with("llvmpipe") ? "llvmpipe" : call.thread;
    asked[name].insert(call.method + " " + std::to_string(call.value));
  }
  return asked;
}

std::string describe(const std::vector<KitCall>& calls) {
  std::string text;
  for (const KitCall& call : calls)
    text += call.thread + ": " + call.method + " " + std::to_string(call.value) + "\n";
  return text.empty() ? "no calls\n" : text;
}

TEST_F(RealtimeKitTest, TheClosesThreadsAskForWhatTheyNeedAndNoOtherThreadAsks) {
  FakeRealtimeKit kit(bus_.address(), nullptr);
  ASSERT_TRUE(kit.owns_name());
  set_scheduling_broker(connect_realtime_kit(bus_.address()));
  test::UserScheduling user;

  // The overlay thread with a lavapipe device: it, the device's drawing threads and the thread
  // that records the idle warm-up's steps.
  OverlayThreadOptions options;
  options.compile_now = true;
  options.make_host = [](GpuQuality) -> Result<std::unique_ptr<OverlayHost>> {
    Result<std::unique_ptr<OverlayEngine>> made = test::make_lavapipe_engine(false);
    if (!made) return Err(made.error());
    return std::unique_ptr<OverlayHost>(std::make_unique<test::QuietHost>(std::move(*made)));
  };
  Result<OverlayThreadHandle> overlay = start_overlay_thread(GpuQuality::High, options);
  ASSERT_TRUE(overlay) << overlay.error();
  // The sound output; the sounds themselves are not the test's.
  AudioEngineOptions audio_options;
  audio_options.synthesize = [](std::string_view) {
    return std::optional<std::vector<float>>(std::vector<float>(64, 0.0f));
  };
  audio_options.log = [](const std::string&) {};
  std::shared_ptr<AudioEngine> audio = start_audio(audio_options);
  // The window sweep, named for the test (the program leaves it unnamed).
  auto cell = std::make_shared<WatcherCell>();
  auto windows = std::make_shared<FakeWindowSystem>();
  std::jthread sweep([cell, windows](std::stop_token stop) {
    pthread_setname_np(pthread_self(), "test-sweep");
    snapshot_thread_main(cell, windows, stop);
  });

  const std::string high = "MakeThreadHighPriority " + std::to_string(RAISED_NICE);
  const std::string realtime = "MakeThreadRealtime " + std::to_string(REALTIME_LEVEL);
  // The device's drawing threads and the warm-up's step thread are not worth the user's broker
  // slots: they never ask.
  const std::map<std::string, std::set<std::string>> wanted = {
      {"bw-overlay", {high}}, {"bw-audio", {realtime}}, {"test-sweep", {high}}};
  (void)kit.calls_once(
      [&](const std::vector<KitCall>& so_far) {
        const auto asked = asked_by_thread(so_far);
        return std::all_of(wanted.begin(), wanted.end(),
                           [&](const auto& w) { return asked.contains(w.first); });
      },
      120s);
  sweep.request_stop();
  sweep.join();
  shutdown_overlay_thread(*overlay);
  // Every request the overlay's threads make is made by the time it has shut down.
  const std::vector<KitCall> calls =
      kit.calls_once([](const std::vector<KitCall>&) { return true; }, 0s);

  EXPECT_EQ(asked_by_thread(calls), wanted) << describe(calls);
  for (const KitCall& call : calls) {
    if (call.method == "MakeThreadRealtime") {
      EXPECT_LE(call.realtime_cpu_limit, rlim_t(FakeRealtimeKit::CPU_LIMIT_US));
    }
  }
  EXPECT_TRUE(lines().empty()) << lines().front();
}

// Where no RealtimeKit answers yes, every thread runs on as it was: nothing is shown, and one
// line in the whole run says why.
TEST_F(RealtimeKitTest, WithoutAGrantingServiceThreadsRunOnAndOneLineSaysSo) {
  struct Case {
    const char* name;
    bool service;
    bool refuse;
    bool bus;
  } cases[] = {
      {"no service on the bus", false, false, true},
      {"the service refuses", true, true, true},
      {"no bus", false, false, false},
  };
  test::UserScheduling user;
  for (const Case& c : cases) {
    caught_.start();
    std::optional<FakeRealtimeKit> kit;
    if (c.service) kit.emplace(bus_.address(), c.refuse ? NOT_PERMITTED : nullptr);
    set_scheduling_broker(
        connect_realtime_kit(c.bus ? bus_.address() : "unix:path=/nonexistent/bw-bus"));
    std::vector<std::thread> threads;
    std::atomic<int> granted{0}, ordinary{0};
    for (ThreadPriority priority :
         {ThreadPriority::Raised, ThreadPriority::Realtime, ThreadPriority::Raised}) {
      threads.emplace_back([&, priority] {
        if (prioritize_this_thread(priority)) ++granted;
        if (test::policy_of(gettid()) == SCHED_OTHER && test::nice_of(gettid()) == 0) ++ordinary;
      });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(granted.load(), 0) << c.name;
    EXPECT_EQ(ordinary.load(), 3) << c.name;
    EXPECT_EQ(lines().size(), 1u) << c.name;
  }
}

// The daemon says "busy" for its limits, which lift with time (requests in its window, threads
// still raised): only that refusal is one to ask again, after a window the broker names.
TEST_F(RealtimeKitTest, ARefusalForTheDaemonsLimitsIsToldFromOtherRefusals) {
  struct Case {
    const char* refusal;
    ErrCode code;
  } cases[] = {{BUSY, ErrCode::LimitReached}, {NOT_PERMITTED, ErrCode::None}};
  for (const Case& c : cases) {
    FakeRealtimeKit kit(bus_.address(), c.refusal);
    ASSERT_TRUE(kit.owns_name());
    std::shared_ptr<SchedulingBroker> broker = connect_realtime_kit(bus_.address());
    Result<SchedulingBroker::Limits> limits = broker->limits();
    ASSERT_TRUE(limits) << limits.error();
    EXPECT_GT(limits->busy_window.count(), 0);
    const Result<void> realtime = broker->make_realtime(gettid(), 1);
    const Result<void> high = broker->make_high_priority(gettid(), -1);
    ASSERT_FALSE(realtime) << c.refusal;
    ASSERT_FALSE(high) << c.refusal;
    EXPECT_EQ(realtime.error_code(), c.code) << c.refusal << ": " << realtime.error();
    EXPECT_EQ(high.error_code(), c.code) << c.refusal << ": " << high.error();
  }
}

}  // namespace
}  // namespace bw
