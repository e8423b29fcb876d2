#include "overlay/window_sweep.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <optional>
#include <thread>

#include "settings/app_settings.h"
#include "settings/defaults.h"
#include "support/fake_window_system.h"
#include "support/wait.h"

namespace bw {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr uint32_t OWN_PID = 1;

class Sweep : public ::testing::Test {
 protected:
  void SetUp() override {
    AppSettings s = default_settings();
    s.privacy_notice_version = 9;
    s.capture_window_content = true;
    s.skip_rules.meeting_exes = {"zoom"};
    s.meeting_quiet_custom_apps = {"Jitsi"};
    apply_runtime_settings(cell.state, s);
  }

  FakeWindow lit(FakeWindow f = {}) {
    f.picture = solid_picture(f.frame.width(), f.frame.height(), 10, 20, 30);
    return f;
  }

  void pass(Instant at) { watcher_sweep(cell, ws, OWN_PID, at); }
  WatcherState& st() { return cell.state; }

  Instant t0 = Instant{} + std::chrono::hours(1);
  FakeWindowSystem ws;
  WatcherCell cell;
};

TEST_F(Sweep, TracksCandidatesOfOtherProgramsAndPicturesEach) {
  ws.add(1, lit({.frame = {0, 0, 400, 300},
                 .scale = 1.5,
                 .topmost = true,
                 .pid = 11,
                 .exe = "a",
                 .title = "A",
                 .class_name = "CA"}));
  ws.add(2, lit({.pid = 12, .exe = "b"}));
  ws.add(3, lit({.pid = 13, .exe = "c"}));
  ws.add(4, lit({.frame = {0, 0, 99, 400}, .pid = 14}));  // too narrow to picture
  ws.add(5, lit({.frame = {0, 0, 400, 59}, .pid = 15}));  // too low
  ws.add(6, lit({.pid = OWN_PID}));                       // our own window
  ws.add(7, lit({.candidate = false, .pid = 16}));        // not shown
  ws.add(8, lit({.gone = true, .pid = 17}));              // vanished mid-pass
  ws.add(9, lit({.candidate = false, .left_out = WindowStanding::Minimized, .pid = 18}));
  ws.add(10, lit({.candidate = false, .left_out = WindowStanding::Subrole, .pid = OWN_PID}));
  pass(t0);

  std::vector<WindowHandle> tracked;
  for (auto& [h, w] : st().windows) tracked.push_back(h);
  std::sort(tracked.begin(), tracked.end());
  EXPECT_EQ(tracked, (std::vector<WindowHandle>{1, 2, 3, 4, 5, 9}));
  // Windows whose closes only reach the diagnostics are tracked without a picture.
  for (WindowHandle w : {4, 5, 9}) EXPECT_FALSE(st().windows[w].snapshot) << w;
  EXPECT_EQ(st().windows[4].standing, WindowStanding::Candidate);
  EXPECT_EQ(st().windows[9].standing, WindowStanding::Minimized);
  EXPECT_EQ(st().windows[9].exe, "editor");
  EXPECT_EQ(st().windows[9].rect, (WindowRect{100, 100, 900, 700}));

  const TrackedWindow& a = st().windows[1];
  EXPECT_EQ(a.exe, "a");
  EXPECT_EQ(a.title, "A");
  EXPECT_EQ(a.class_name, "CA");
  EXPECT_EQ(a.rect, (WindowRect{0, 0, 400, 300}));
  EXPECT_EQ(a.scale, 1.5);
  EXPECT_EQ(a.pid, 11u);
  EXPECT_TRUE(a.topmost);
  EXPECT_EQ(a.last_seen, t0);
  ASSERT_TRUE(a.snapshot);
  EXPECT_EQ(a.snapshot->width, 400u);
  EXPECT_EQ(a.snapshot->pixels[3], 255) << "pictures are made opaque";
  EXPECT_TRUE(st().windows[2].snapshot);
  EXPECT_TRUE(st().windows[3].snapshot) << "below the top two, pictured all the same";
  EXPECT_EQ(ws.captures, 3);
}

TEST_F(Sweep, AnExitedProgramsWindowKeepsItsKnownName) {
  ws.add(1, lit({.pid = 11, .exe = "a"}));
  ws.add(2, lit({.pid = 12, .exe = "b"}));
  pass(t0);
  // Both programs exited; their windows are not yet gone, and the second one's process id can no
  // longer be asked either.
  ws.windows[1].exe.clear();
  ws.windows[2].exe.clear();
  ws.windows[2].pid = 0;
  pass(t0 + milliseconds(250));
  EXPECT_EQ(st().windows[1].exe, "a");
  EXPECT_EQ(st().windows[2].exe, "b") << "an unknown process id keeps what was known";
  ws.windows[1].pid = 21;
  pass(t0 + milliseconds(500));
  EXPECT_EQ(st().windows[1].exe, "") << "another process under the same id starts afresh";
  EXPECT_EQ(st().windows[1].pid, 21u);
}

// Several windows may close at once: each has a picture, the top two at most one pass old and
// the others refreshed two a pass, oldest first. Our own top window takes a place of the two.
TEST_F(Sweep, LowerWindowsArePicturedInTurns) {
  ws.add(1, lit({.pid = OWN_PID}));
  for (WindowHandle w = 2; w <= 6; ++w) ws.add(w, lit({.pid = uint32_t(10 + w)}));
  pass(t0);
  EXPECT_EQ(ws.captures, 5) << "every window is pictured at its first pass";
  for (WindowHandle w = 2; w <= 6; ++w) EXPECT_TRUE(st().windows[w].snapshot) << w;

  // Later passes: window 2 (second place) each time, two of windows 3 to 6 in turn.
  std::map<WindowHandle, int> repictured;
  for (int n = 1; n <= 4; ++n) {
    const Instant at = t0 + n * milliseconds(250);
    ws.captures = 0;
    pass(at);
    EXPECT_EQ(ws.captures, 3) << "pass " << n;
    EXPECT_EQ(st().windows[2].pictured_at, at);
    for (WindowHandle w = 3; w <= 6; ++w) {
      EXPECT_TRUE(st().windows[w].snapshot) << "a picture is kept until the next one";
      repictured[w] += st().windows[w].pictured_at == at;
    }
    if (n == 2) {
      for (WindowHandle w = 3; w <= 6; ++w) EXPECT_EQ(repictured[w], 1) << w;
    }
  }
  for (WindowHandle w = 3; w <= 6; ++w) EXPECT_EQ(repictured[w], 2) << w;
}

// The pictures below the top two have a memory budget, filled in z-order; a window that does
// not fit has none, and one that fits again is pictured at once.
TEST_F(Sweep, LowerPicturesStayWithinTheirBudget) {
  ws.add(1, lit({.pid = 11}));
  ws.add(2, lit({.pid = 12}));
  ws.add(3, lit({.pid = 13}));
  ws.add(4, lit({.pid = 14}));
  pass(t0);
  ASSERT_TRUE(st().windows[3].snapshot);
  // Window 3 grows beyond the budget on its own; window 4 still fits after it.
  ws.windows[3].frame = {0, 0, 7680, 4320};
  ASSERT_GT(size_t(7680) * 4320 * 4, LOWER_SNAPSHOTS_BUDGET);
  ws.captures = 0;
  pass(t0 + milliseconds(250));
  EXPECT_FALSE(st().windows[3].snapshot) << "no stale picture of another size either";
  EXPECT_TRUE(st().windows[4].snapshot);
  EXPECT_EQ(ws.captures, 3) << "the top two and window 4, never window 3";

  ws.windows[3].frame = {100, 100, 900, 700};
  ws.captures = 0;
  pass(t0 + milliseconds(500));
  EXPECT_TRUE(st().windows[3].snapshot);
}

TEST_F(Sweep, NoPicturesWithoutCaptureConsent) {
  st().capture_enabled = false;
  ws.add(1, lit());
  ws.add(2, lit());
  ws.add(3, lit());
  pass(t0);
  EXPECT_FALSE(st().windows[1].snapshot);
  EXPECT_EQ(ws.captures, 0);

  // Allowed, then taken back: the pictures already taken go at the next pass.
  st().capture_enabled = true;
  pass(t0 + milliseconds(250));
  ASSERT_TRUE(st().windows[3].snapshot);
  st().capture_enabled = false;
  pass(t0 + milliseconds(500));
  for (WindowHandle w = 1; w <= 3; ++w) EXPECT_FALSE(st().windows[w].snapshot) << w;
}

TEST_F(Sweep, ABlackPictureKeepsTheLastGoodOne) {
  ws.add(1, lit({.pid = 11}));
  ws.add(2, lit({.pid = 12}));
  ws.add(3, lit({.pid = 13}));
  pass(t0);
  const SharedSnapshot good = st().windows[1].snapshot;
  ASSERT_TRUE(good);

  ws.windows[1].picture = solid_picture(800, 600, 0, 0, 0);
  pass(t0 + milliseconds(250));
  EXPECT_EQ(st().windows[1].snapshot, good) << "shared, not copied";

  // Fallen to the third place, and pictured in turn: still black, still the last good one.
  ws.stacking = {2, 3, 1};
  for (int n = 2; n <= 4; ++n) pass(t0 + n * milliseconds(250));
  EXPECT_EQ(st().windows[1].pictured_at, t0 + 4 * milliseconds(250));
  EXPECT_EQ(st().windows[1].snapshot, good);
}

TEST_F(Sweep, MergeSkipsWindowsClosedDuringThePass) {
  ws.add(1, lit({.pid = 11}));
  ws.add(2, lit({.pid = 12}));
  // The close of window 1 lands while the pass lists windows without the lock.
  struct ClosingSystem : FakeWindowSystem {
    WatcherCell* cell = nullptr;
    std::vector<WindowHandle> client_windows() override {
      std::lock_guard<std::mutex> lock(cell->mutex);
      take_closed_window(cell->state, 1, Instant{});
      return stacking;
    }
  } closing;
  closing.windows = ws.windows;
  closing.stacking = ws.stacking;
  closing.cell = &cell;
  watcher_sweep(cell, closing, OWN_PID, t0);
  EXPECT_FALSE(st().windows.contains(1));
  EXPECT_TRUE(st().windows.contains(2));
  EXPECT_TRUE(st().close_seq_by_window.contains(1)) << "newer than the pass: kept for the next";

  pass(t0 + milliseconds(250));
  EXPECT_TRUE(st().windows.contains(1)) << "a window listed again is tracked again";
  EXPECT_TRUE(st().close_seq_by_window.empty());
}

TEST_F(Sweep, EntriesExpireTwentySecondsAfterTheyWereLastSeen) {
  ws.add(1, lit());
  pass(t0);
  st().windows[1].minimized_at = t0;
  st().cloaked_at[1] = 5;
  st().cloaked_at[99] = 5;          // untracked: dropped at once
  ws.windows[1].candidate = false;  // minimized windows are no candidates
  pass(t0 + seconds(19));
  EXPECT_TRUE(st().windows.contains(1));
  EXPECT_TRUE(st().windows[1].minimized_at.has_value());
  EXPECT_TRUE(st().cloaked_at.contains(1));
  EXPECT_FALSE(st().cloaked_at.contains(99));
  pass(t0 + seconds(20));
  EXPECT_FALSE(st().windows.contains(1));
  EXPECT_TRUE(st().cloaked_at.empty());
}

TEST_F(Sweep, TheTopMostMeetingWindowNamesTheMeeting) {
  ws.add(1, lit({.pid = 11, .exe = "editor"}));
  ws.add(2, lit({.pid = 12, .exe = "JITSI"}));
  ws.add(3, lit({.pid = 13, .exe = "zoom"}));
  pass(t0);
  EXPECT_TRUE(st().meeting_active);
  EXPECT_EQ(st().active_meeting_app, "JITSI");

  // Windows tracked only for the diagnostics name no meeting.
  ws.add(4, lit({.candidate = false, .left_out = WindowStanding::OtherDesktop, .pid = 14,
                 .exe = "zoom"}));
  ws.stacking = {4, 1};
  pass(t0 + milliseconds(250));
  EXPECT_TRUE(st().windows.contains(4));
  EXPECT_FALSE(st().meeting_active);
  EXPECT_FALSE(st().active_meeting_app.has_value());
}

TEST_F(Sweep, FullScreenBusyOnlyWhenGamesAreSkipped) {
  ws.busy = true;
  st().skip_rules.skip_fullscreen_games = false;
  pass(t0);
  EXPECT_FALSE(st().full_screen_busy);
  st().skip_rules.skip_fullscreen_games = true;
  pass(t0);
  EXPECT_TRUE(st().full_screen_busy);
}

TEST_F(Sweep, ASweptWindowClosesWithItsPicture) {
  ws.add(0x400001, lit({.frame = {0, 0, 320, 220}, .pid = 31, .exe = "xterm", .title = "shell"}));
  pass(t0);
  auto closes = std::make_shared<Channel<CloseEvent>>();
  const WatcherContext ctx{std::shared_ptr<WatcherCell>(&cell, [](WatcherCell*) {}), closes, &ws,
                           nullptr};
  ws.windows.erase(0x400001);  // gone from the server by the time the event arrives
  handle_window_event(ctx, WindowEvent{WindowEventKind::Destroy, 0x400001, 0, false},
                      t0 + milliseconds(100));
  auto close = closes->try_recv();
  ASSERT_TRUE(close);
  EXPECT_EQ(close->exe, "xterm");
  EXPECT_EQ(close->title, "shell");
  ASSERT_TRUE(close->snapshot);
  EXPECT_EQ(close->snapshot->width, 320u);
  EXPECT_EQ(close->snapshot->height, 220u);
  EXPECT_EQ(close->snapshot->pixels[2], 30);  // red of the window's colour
}

TEST(TakeSnapshot, CropsToTheFrameWithinTheWholeWindow) {
  FakeWindowSystem ws;
  FakeWindow f;
  f.outer = WindowRect{100, 50, 140, 80};  // 40 x 30 with decorations
  f.frame = WindowRect{104, 60, 136, 80};  // 32 x 20 client part
  BgraPicture pic = solid_picture(40, 30, 0, 0, 0);
  for (uint32_t y = 0; y < 30; ++y) {
    for (uint32_t x = 0; x < 40; ++x) {
      uint8_t* p = &pic.pixels[(y * 40 + x) * 4];
      p[0] = static_cast<uint8_t>(x);
      p[1] = static_cast<uint8_t>(y);
      p[2] = 200;
    }
  }
  f.picture = pic;
  ws.add(1, f);
  const SharedSnapshot s = take_snapshot(ws, 1);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->width, 32u);
  EXPECT_EQ(s->height, 20u);
  EXPECT_EQ(s->pixels[0], 4);  // x of the frame's left edge in the window
  EXPECT_EQ(s->pixels[1], 10);
  const uint8_t* last = &s->pixels[(19 * 32 + 31) * 4];
  EXPECT_EQ(last[0], 35);
  EXPECT_EQ(last[1], 29);
  EXPECT_EQ(last[3], 255);
}

TEST(TakeSnapshot, SizeLimitsAndBlankPictures) {
  struct Case {
    WindowRect outer;
    bool pictured;
  };
  const Case cases[] = {
      {{0, 0, 16, 16}, true},    {{0, 0, 15, 100}, false}, {{0, 0, 7680, 20}, true},
      {{0, 0, 7681, 20}, false}, {{0, 0, 20, 4320}, true}, {{0, 0, 20, 4321}, false},
  };
  for (const Case& c : cases) {
    FakeWindowSystem ws;
    FakeWindow f;
    f.frame = c.outer;
    f.picture = solid_picture(c.outer.width(), c.outer.height(), 1, 1, 1);
    ws.add(1, f);
    EXPECT_EQ(take_snapshot(ws, 1) != nullptr, c.pictured)
        << c.outer.width() << "x" << c.outer.height();
  }
  FakeWindowSystem ws;
  ws.add(1, FakeWindow{.picture = std::nullopt});
  EXPECT_FALSE(take_snapshot(ws, 1)) << "unreadable";
}

TEST(SnapshotIsBlank, LooksAtEverySixtyFourthPixel) {
  std::vector<uint8_t> px(64 * 10 * 4, 0);
  auto light = [&](size_t pixel) { px[pixel * 4 + 2] = 1; };
  EXPECT_TRUE(snapshot_is_blank(px.data(), 640));
  for (size_t i = 1; i < 64; ++i) light(i);  // between the samples: unseen
  EXPECT_TRUE(snapshot_is_blank(px.data(), 640));
  light(0), light(64), light(128);
  EXPECT_TRUE(snapshot_is_blank(px.data(), 640)) << "three lit samples are not enough";
  px[192 * 4 + 3] = 255;  // alpha alone does not count
  EXPECT_TRUE(snapshot_is_blank(px.data(), 640));
  light(192);
  EXPECT_FALSE(snapshot_is_blank(px.data(), 640));
}

TEST(SnapshotThread, SweepsUntilStopped) {
  auto cell = std::make_shared<WatcherCell>();
  cell->state.capture_enabled = false;
  auto ws = std::make_shared<FakeWindowSystem>();
  ws->add(1, FakeWindow{.pid = 12});
  std::jthread t([&](std::stop_token stop) { snapshot_thread_main(cell, ws, stop); });
  EXPECT_TRUE(test::wait_until([&] {
    std::lock_guard<std::mutex> lock(cell->mutex);
    return cell->state.windows.contains(1);
  }));
}

// Counts the sweep's passes; with `reports_changes` it reports the desktop's changes, as the X11
// window system does with DAMAGE, else the sweep looks every 250 ms.
class CountingWindows final : public FakeWindowSystem {
 public:
  explicit CountingWindows(bool reports_changes) : reports_(reports_changes) {}
  AutoResetEvent changed;
  std::atomic<int> passes{0};
  int change_fd() override { return reports_ ? changed.fd() : -1; }
  bool take_changes() override { return reports_ ? changed.consume() : true; }
  void watch_changes(const std::vector<WindowHandle>&) override { ++passes; }

 private:
  bool reports_;
};

::testing::AssertionResult passes_reach(const CountingWindows& ws, int n) {
  return test::wait_until([&] { return ws.passes.load() >= n; }, test::WAIT_LIMIT,
                          {milliseconds(5)});
}

TEST(SnapshotThread, AnUnchangingDesktopIsNotLookedAtAgain) {
  for (bool reports : {true, false}) {
    SCOPED_TRACE(reports ? "changes reported" : "no change feed");
    auto cell = std::make_shared<WatcherCell>();
    auto ws = std::make_shared<CountingWindows>(reports);
    ws->add(1, FakeWindow{.pid = 12});
    std::optional<std::jthread> t;
    t.emplace([&](std::stop_token stop) { snapshot_thread_main(cell, ws, stop); });
    ASSERT_TRUE(passes_reach(*ws, 1));
    if (!reports) {
      // A pass every 250 ms.
      EXPECT_TRUE(passes_reach(*ws, 3));
      continue;
    }
    std::this_thread::sleep_for(milliseconds(800));
    EXPECT_EQ(ws->passes.load(), 1) << "nothing changed";
    ws->changed.signal();
    EXPECT_TRUE(passes_reach(*ws, 2)) << "the desktop changed";
    update_watcher_settings(*cell, default_settings());
    EXPECT_TRUE(passes_reach(*ws, 3)) << "the settings changed";
    std::this_thread::sleep_for(milliseconds(400));
    EXPECT_EQ(ws->passes.load(), 3);
    // Stopping wakes the sleeping thread at once.
    const auto stopped_at = std::chrono::steady_clock::now();
    t.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - stopped_at, milliseconds(500));
  }
}

}  // namespace
}  // namespace bw
