#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <thread>

#include "overlay/auto_reset_event.h"
#include "support/x11_test_env.h"
#include "x11/x11_connection.h"
#include "x11/x11_frame_pacer.h"
#include "x11/x11_window_queries.h"

namespace bw {
namespace {

using namespace std::chrono_literals;

TEST(AutoResetEvent, SignalsCoalesceAndOneWaitClearsThem) {
  AutoResetEvent ev;
  ASSERT_TRUE(ev.valid());
  EXPECT_FALSE(ev.wait(0ms));
  ev.signal();
  ev.signal();
  ev.signal();
  EXPECT_EQ(wait_readable({ev.fd()}, 0), 1u);
  EXPECT_TRUE(ev.wait(0ms));
  EXPECT_FALSE(ev.wait(10ms));
  EXPECT_FALSE(ev.consume());
  EXPECT_EQ(wait_readable({ev.fd()}, 0), 0u);
  ev.signal();
  EXPECT_TRUE(ev.consume());
  EXPECT_FALSE(ev.wait(0ms));
}

TEST(AutoResetEvent, WakesAWaiterOnAnotherThreadAndPollsWithOthers) {
  AutoResetEvent ev;
  AutoResetEvent other;
  std::thread t([&] {
    std::this_thread::sleep_for(20ms);
    ev.signal();
  });
  EXPECT_TRUE(ev.wait(-1ms));
  t.join();

  other.signal();
  EXPECT_EQ(wait_readable({ev.fd(), other.fd()}, 100), 2u);
  EXPECT_TRUE(other.consume());
}

// Counts ticks the way the overlay loop waits for them.
int count_ticks(X11FramePacer& pacer, int wanted, std::chrono::milliseconds limit) {
  int ticks = 0;
  const auto end = std::chrono::steady_clock::now() + limit;
  pacer.request_tick();
  while (ticks < wanted && std::chrono::steady_clock::now() < end) {
    wait_readable({pacer.fd()}, pacer.timeout_ms() < 0 ? 50 : pacer.timeout_ms());
    if (pacer.take_tick()) {
      ++ticks;
      pacer.request_tick();
    }
  }
  return ticks;
}

class X11PacerTest : public test::PrivateDisplayTest {};

TEST_F(X11PacerTest, TimerTicksAtTheRefreshRateAndStops) {
  auto pacer = X11FramePacer::create(*conn_, 120.0, /*try_present=*/false);
  ASSERT_NE(pacer, nullptr);
  EXPECT_FALSE(pacer->uses_present());
  EXPECT_EQ(pacer->refresh_hz(), 120.0);
  EXPECT_EQ(count_ticks(*pacer, 6, 3000ms), 6);
  pacer->stop();
  EXPECT_EQ(wait_readable({pacer->fd()}, 60), 0u);
  EXPECT_FALSE(pacer->take_tick());

  EXPECT_EQ(X11FramePacer::create(*conn_, 0.0, false)->refresh_hz(), 60.0);
  EXPECT_EQ(X11FramePacer::create(*conn_, std::nan(""), false)->refresh_hz(), 60.0);
}

TEST_F(X11PacerTest, PresentOrTimerTicksAtMonitorRate) {
  X11WindowQueries q(*conn_);
  auto pacer = X11FramePacer::create(*conn_, q.refresh_rate_hz({0, 0, 100, 100}));
  ASSERT_NE(pacer, nullptr);
  // Xvfb's Present runs a simulated clock; either way ticks keep coming.
  EXPECT_EQ(count_ticks(*pacer, 5, 3000ms), 5);
  std::printf("pacing by %s at %.1f Hz\n", pacer->uses_present() ? "Present" : "timer",
              pacer->refresh_hz());
  // A tick is given only once.
  pacer->stop();
  EXPECT_FALSE(pacer->take_tick());
}

}  // namespace
}  // namespace bw
