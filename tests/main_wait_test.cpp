// The main loop's wait on the real GLib main context: it returns for a ready descriptor, a wake
// or a report from another thread, or a ready GLib source, and otherwise sleeps to its time-out;
// the memory trim's schedule; and what a turn waits for.

#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "base/main_wake.h"
#include "base/ui_event.h"
#include "gtk/gtk_main.h"
#include "settings/defaults.h"
#include "shell/app.h"
#include "shell/main_loop.h"
#include "shell/memory_trim.h"
#include "support/test_app.h"
#include "ui/app_command.h"

namespace bw {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void wake_glib() { g_main_context_wakeup(nullptr); }

// Each case ends a wait that would otherwise last 20 s; none leaves anything to dispatch.
TEST(MainWait, ReturnsForEachKindOfEventAndOtherwiseSleeps) {
  set_main_wake(wake_glib);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);

  auto start = Clock::now();
  wait_main_context({}, 100);
  EXPECT_GE(seconds_since(start), 0.09);  // nothing ready: the whole time-out

  std::jthread writer([&] {
    std::this_thread::sleep_for(50ms);
    ASSERT_EQ(::write(fds[1], "x", 1), 1);
  });
  start = Clock::now();
  const int watched[] = {fds[0]};
  wait_main_context(watched, 20000);
  EXPECT_LT(seconds_since(start), 10.0);
  writer.join();
  char byte;
  ASSERT_EQ(::read(fds[0], &byte, 1), 1);

  std::jthread waker([] {
    std::this_thread::sleep_for(50ms);
    wake_main_loop();
  });
  start = Clock::now();
  wait_main_context(watched, 20000);
  EXPECT_LT(seconds_since(start), 10.0);
  waker.join();

  // A worker's report on the UI event channel wakes it the same way.
  auto channel = std::make_shared<UiEventChannel>();
  std::jthread worker([channel] {
    std::this_thread::sleep_for(50ms);
    post_ui_event(channel, {{"type", "update_result"}});
  });
  start = Clock::now();
  wait_main_context(watched, 20000);
  EXPECT_LT(seconds_since(start), 10.0);
  worker.join();
  EXPECT_EQ(channel->size(), 1u);

  // A GLib timer is a deadline of the context's own.
  const guint timer = g_timeout_add(
      50, [](gpointer) { return G_SOURCE_REMOVE; }, nullptr);
  start = Clock::now();
  wait_main_context({}, 20000);
  EXPECT_LT(seconds_since(start), 10.0);
  g_source_remove(timer);

  ::close(fds[0]);
  ::close(fds[1]);
  set_main_wake(nullptr);
}

TEST(MemoryTrim, RunsOnceAfterQuietTimeAndEachNewPlayMovesIt) {
  const Clock::time_point t0{};
  MemoryTrim trim;
  schedule_start_trim(trim, 100, t0);
  int released = 0;
  const auto release = [&] { ++released; };
  struct Step {
    std::chrono::milliseconds at;
    uint64_t counter;
    int released;
  };
  const Step steps[] = {
      {1s, 100, 0},
      {TRIM_AFTER_START - 1ms, 100, 0},
      {TRIM_AFTER_START, 100, 1},        // start-up's trim
      {TRIM_AFTER_START + 60s, 100, 1},  // nothing new: no second trim
      {100s, 101, 1},                    // a play: the quiet time starts again
      {100s + TRIM_AFTER_QUIET - 1ms, 102, 1},
      {100s + TRIM_AFTER_QUIET, 102, 1},
      {100s + 2 * TRIM_AFTER_QUIET, 102, 2},
  };
  for (const Step& s : steps) {
    trim_memory_when_quiet(trim, s.counter, t0 + s.at, release);
    EXPECT_EQ(released, s.released) << s.at.count();
  }
  EXPECT_FALSE(trim.due.has_value());
}

TEST(TurnWait, SleepsOnlyWhenNothingWaitsAndNotPastTheTrim) {
  test::TestApp t;
  t.load(default_settings());
  const Instant now = t.fake_time().steady_now();
  t.app.running = true;
  t.app.memory_trim = {};
  TurnWait wait = next_turn_wait(t.app, memory_trim_turn(t.app, now));
  EXPECT_FALSE(wait.ready_now);
  EXPECT_EQ(wait.longest, IDLE_WAIT_LONGEST);

  post_app_code(MENU_ID_SETTINGS);
  EXPECT_TRUE(next_turn_wait(t.app, std::nullopt).ready_now);
  while (take_posted_app_code()) {
  }

  t.app.ui_events->send({"settings", "{}"});
  EXPECT_TRUE(next_turn_wait(t.app, std::nullopt).ready_now);
  while (t.app.ui_events->try_recv()) {
  }

  t.app.memory_trim.due = now + 100ms;
  wait = next_turn_wait(t.app, memory_trim_turn(t.app, now));
  EXPECT_FALSE(wait.ready_now);
  EXPECT_EQ(wait.longest, 100ms);
  t.app.memory_trim.due = now - 1s;
  EXPECT_EQ(next_turn_wait(t.app, memory_trim_turn(t.app, now)).longest, IDLE_WAIT_LONGEST)
      << "a due trim runs and leaves nothing due";
  t.app.memory_trim.due = now + 1h;
  EXPECT_EQ(next_turn_wait(t.app, memory_trim_turn(t.app, now)).longest, IDLE_WAIT_LONGEST);

  // Quit was handled: the loop ends without sleeping.
  t.app.running = false;
  EXPECT_TRUE(next_turn_wait(t.app, std::nullopt).ready_now);
}

}  // namespace
}  // namespace bw
