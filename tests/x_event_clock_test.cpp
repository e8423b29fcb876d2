// The tests' X event clock sleeps while nothing happens and while a test asks it to watch a
// window: a thread that is real-time where the test may must pause often, or it is demoted and
// its times come late.

#include "support/x_event_clock.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/x11_test_env.h"

namespace bw {
namespace {

using namespace std::chrono_literals;

// The clock's thread, found by its name.
std::optional<pid_t> clock_thread() {
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream in(entry.path() / "comm");
    std::string comm;
    std::getline(in, comm);
    if (comm == "x-event-clock") return pid_t(std::stoll(entry.path().filename().string()));
  }
  return std::nullopt;
}

// A line's number from the thread's status, such as its voluntary_ctxt_switches.
int64_t status_figure(pid_t tid, const std::string& key) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(key + ":", 0) == 0) return std::stoll(line.substr(key.size() + 1));
  }
  return -1;
}

// The time the thread has run on a core, in nanoseconds.
int64_t cpu_ns(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/schedstat");
  int64_t ns = -1;
  in >> ns;
  return ns;
}

class XEventClockTest : public test::PrivateDisplayTest {
 protected:
  void SetUp() override {
    PrivateDisplayTest::SetUp();
    if (!display_ready()) return;
    clock_ = std::make_unique<test::XEventClock>(display_->connect());
    ASSERT_TRUE(test::wait_until([&] { return (tid_ = clock_thread()).has_value(); }));
  }

  std::unique_ptr<test::XEventClock> clock_;
  std::optional<pid_t> tid_;
};

TEST_F(XEventClockTest, SleepsWhileNothingHappens) {
  clock_->watch_top_levels();
  const int64_t before = status_figure(*tid_, "voluntary_ctxt_switches");
  std::this_thread::sleep_for(1s);
  const int64_t wakes = status_figure(*tid_, "voluntary_ctxt_switches") - before;
  EXPECT_LE(wakes, 2) << "the clock woke " << wakes << " times in a second without an event";
}

// The asking thread waits for a core beside a busy one: the clock's thread, on a core of its own,
// must not spend that wait spinning on a socket whose reply only the asker may read.
TEST_F(XEventClockTest, AWatchAskedFromABusyThreadKeepsTheClockIdle) {
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  std::vector<int> cpus;
  for (int c = 0; c < CPU_SETSIZE; ++c) {
    if (CPU_ISSET(c, &allowed)) cpus.push_back(c);
  }
  ASSERT_FALSE(cpus.empty());
  const auto pin = [](pid_t tid, int cpu) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    return sched_setaffinity(tid, sizeof one, &one) == 0;
  };
  ASSERT_TRUE(pin(*tid_, cpus.back()));

  constexpr int WATCHES = 40;
  std::vector<std::unique_ptr<test::TestWindow>> windows;
  for (int i = 0; i < WATCHES; ++i) {
    windows.push_back(std::make_unique<test::TestWindow>(*display_, test::TestWindowOptions{}));
    ASSERT_TRUE(windows.back()->ok());
  }
  std::atomic<bool> done{false};
  std::thread busy([&] {
    (void)pin(pid_t(syscall(SYS_gettid)), cpus.front());
    while (!done.load(std::memory_order_relaxed)) {
    }
  });
  const int64_t before = cpu_ns(*tid_);
  std::thread asker([&] {
    const pid_t self = pid_t(syscall(SYS_gettid));
    (void)pin(self, cpus.front());
    (void)setpriority(PRIO_PROCESS, id_t(self), 19);
    for (const auto& w : windows) clock_->watch(w->id());
  });
  asker.join();
  const int64_t spent = cpu_ns(*tid_) - before;
  done = true;
  busy.join();
  EXPECT_LT(spent, int64_t(WATCHES) * 1'000'000)
      << "the clock's thread ran " << spent / 1'000'000 << " ms while " << WATCHES
      << " watches were asked for";
}

}  // namespace
}  // namespace bw
