#include "overlay/watcher.h"

#include <gtest/gtest.h>

#include <sstream>

#include "settings/app_settings.h"
#include "settings/defaults.h"
#include "overlay/window_sweep.h"
#include "support/fake_window_system.h"

namespace bw {
namespace {

using std::chrono::milliseconds;

class Watcher : public ::testing::Test {
 protected:
  void SetUp() override {
    AppSettings s = default_settings();
    s.privacy_notice_version = 9;
    apply_runtime_settings(cell->state, s);
    start_diagnostic_capture(cell->state.diagnostics, t0);
    ctx = WatcherContext{cell, closes, &ws, &err};
  }

  // A window as the sweep would have recorded it.
  TrackedWindow& track(WindowHandle w, FakeWindow f = {}) {
    FakeWindow& fw = ws.add(w, std::move(f));
    TrackedWindow t;
    t.exe = fw.exe;
    t.title = fw.title;
    t.class_name = fw.class_name;
    t.last_seen = t0;
    t.rect = fw.frame;
    t.scale = fw.scale;
    t.pid = fw.pid;
    t.topmost = fw.topmost;
    t.full_screen = fw.full_screen;
    t.standing = fw.candidate ? WindowStanding::Candidate : fw.left_out;
    return cell->state.windows[w] = t;
  }

  void event(WindowEventKind kind, WindowHandle w, Instant at, uint32_t tick = 0) {
    handle_window_event(ctx, WindowEvent{kind, w, tick, false}, at);
  }

  std::vector<CloseEvent> drain() {
    std::vector<CloseEvent> out;
    while (auto e = closes->try_recv()) out.push_back(std::move(*e));
    return out;
  }

  std::vector<std::string> decisions() {
    std::vector<std::string> out;
    for (const auto& e : cell->state.diagnostics.events) out.push_back(e.watcher_decision);
    return out;
  }

  Instant t0 = Instant{} + std::chrono::hours(1);
  FakeWindowSystem ws;
  std::shared_ptr<WatcherCell> cell = std::make_shared<WatcherCell>();
  std::shared_ptr<Channel<CloseEvent>> closes = std::make_shared<Channel<CloseEvent>>();
  std::ostringstream err;
  WatcherContext ctx;
};

TEST_F(Watcher, CloseOfATrackedWindowCarriesItsRecord) {
  auto& t = track(0x1a2b, FakeWindow{.topmost = true, .pid = 7, .exe = "term", .title = "bash"});
  auto pic = std::make_shared<BgraPicture>();
  t.snapshot = pic;
  ws.cursor = CursorPos{12, 34};
  ws.clock_ms = 5;  // the X clock wrapped since the event
  event(WindowEventKind::Destroy, 0x1a2b, t0, 0xFFFFFFF0u);

  auto got = drain();
  ASSERT_EQ(got.size(), 1u);
  const CloseEvent& c = got[0];
  EXPECT_EQ(c.exe, "term");
  EXPECT_EQ(c.title, "bash");
  EXPECT_EQ(c.hwnd, 0x1a2bu);
  EXPECT_STREQ(c.trigger, "object_destroy");
  EXPECT_EQ(c.rect, (WindowRect{100, 100, 900, 700}));
  EXPECT_EQ(c.cursor, (CursorPos{12, 34}));
  EXPECT_EQ(c.latency_ms, 21u);
  EXPECT_TRUE(c.topmost);
  EXPECT_EQ(c.snapshot.get(), pic.get());  // handed on, not copied
  EXPECT_FALSE(cell->state.windows.contains(0x1a2b));
}

TEST_F(Watcher, UntrackedOwnAndNullWindowsSendNothing) {
  event(WindowEventKind::Destroy, 99, t0);
  track(5);
  handle_window_event(ctx, WindowEvent{WindowEventKind::Destroy, 5, 0, true}, t0);
  event(WindowEventKind::Destroy, 0, t0);
  event(WindowEventKind::Show, 5, t0);
  EXPECT_TRUE(drain().empty());
  EXPECT_TRUE(cell->state.windows.contains(5));
}

TEST_F(Watcher, DestroyThenHideWithinTwoSecondsIsOneClose) {
  track(5);
  event(WindowEventKind::Destroy, 5, t0);
  track(5);  // the sweep saw it once more before the hide
  event(WindowEventKind::Hide, 5, t0 + milliseconds(1500));
  EXPECT_EQ(drain().size(), 1u);
  EXPECT_TRUE(cell->state.windows.contains(5)) << "a repeated close leaves the record in place";

  event(WindowEventKind::Hide, 5, t0 + milliseconds(2000));
  EXPECT_EQ(drain().size(), 1u) << "two seconds later it counts as a new close";
}

// The X server hands a closed window's id to the next client soon after; the new window that
// shows under it closes in its own right.
TEST_F(Watcher, AWindowShownUnderARecentlyClosedIdClosesAgain) {
  for (const WindowEventKind first : {WindowEventKind::Destroy, WindowEventKind::Hide}) {
    SCOPED_TRACE(first == WindowEventKind::Destroy ? "destroyed" : "hidden");
    const Instant at = t0 + std::chrono::seconds(first == WindowEventKind::Destroy ? 0 : 10);
    track(0x600001, FakeWindow{.pid = 10, .title = "first"});
    event(first, 0x600001, at);
    ASSERT_EQ(drain().size(), 1u);

    event(WindowEventKind::Show, 0x600001, at + milliseconds(400));
    track(0x600001, FakeWindow{.pid = 11, .title = "second"});  // the sweep's record of it
    event(WindowEventKind::Destroy, 0x600001, at + milliseconds(900));
    const auto got = drain();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].title, "second");
    EXPECT_FALSE(cell->state.windows.contains(0x600001));

    // Its own duplicate event is still one close.
    event(WindowEventKind::Hide, 0x600001, at + milliseconds(950));
    EXPECT_TRUE(drain().empty());
  }
  // A show of another window leaves this one's recent close alone.
  track(0x700001);
  event(WindowEventKind::Destroy, 0x700001, t0 + std::chrono::seconds(20));
  event(WindowEventKind::Show, 0x700002, t0 + std::chrono::seconds(20));
  track(0x700001);
  event(WindowEventKind::Hide, 0x700001, t0 + std::chrono::seconds(21));
  EXPECT_EQ(drain().size(), 1u);
}

TEST_F(Watcher, ClosesWithinSixHundredFiftyMillisecondsOfAMinimizeAreDropped) {
  struct Case {
    int after_ms;
    bool plays;
  };
  for (const Case c : {Case{600, false}, Case{649, false}, Case{650, true}, Case{700, true}}) {
    const WindowHandle w = 100 + c.after_ms;
    track(w);
    event(WindowEventKind::MinimizeStart, w, t0);
    event(WindowEventKind::Destroy, w, t0 + milliseconds(c.after_ms));
    EXPECT_EQ(drain().size(), c.plays ? 1u : 0u) << c.after_ms;
  }
  EXPECT_EQ(decisions(), (std::vector<std::string>{"minimized", "minimized"}));
  EXPECT_TRUE(cell->state.diagnostics.events.front().minimized);

  // Iconic at the close: always minimized, however long ago it started.
  track(7, FakeWindow{.minimized = true});
  event(WindowEventKind::Destroy, 7, t0);
  EXPECT_TRUE(drain().empty());
}

TEST_F(Watcher, HideOfAWindowCloakedThreeHundredMillisecondsAgoIsAnotherSpace) {
  struct Case {
    WindowEventKind kind;
    uint32_t after_ms;
    bool plays;
  };
  const Case cases[] = {
      {WindowEventKind::Hide, 299, true},
      {WindowEventKind::Hide, 300, false},
      {WindowEventKind::Destroy, 5000, true},  // a destroy is never "other space"
  };
  WindowHandle w = 10;
  for (const Case& c : cases) {
    // The live query says cloaked too: the recorded cloak time alone decides.
    track(++w, FakeWindow{.cloaked = true});
    event(WindowEventKind::Cloaked, w, t0, 1000);
    event(c.kind, w, t0, 1000 + c.after_ms);
    EXPECT_EQ(drain().size(), c.plays ? 1u : 0u) << c.after_ms;
  }
  EXPECT_EQ(decisions(), std::vector<std::string>{"other_space"});

  // Without a recorded cloak the live query decides; an uncloak forgets the record.
  track(20, FakeWindow{.cloaked = true});
  event(WindowEventKind::Hide, 20, t0, 50);
  track(21);
  event(WindowEventKind::Cloaked, 21, t0, 0);
  event(WindowEventKind::Uncloaked, 21, t0, 10);
  event(WindowEventKind::Hide, 21, t0, 900);
  EXPECT_EQ(drain().size(), 1u);
  EXPECT_FALSE(cell->state.cloaked_at.contains(20));

  // A hide the source saw while the window was on another desktop is no close, though the
  // desktop was switched back before the watcher could ask (a busy machine played a close).
  track(22);
  handle_window_event(ctx, WindowEvent{WindowEventKind::Hide, 22, 40, false, true}, t0);
  EXPECT_TRUE(drain().empty());
  EXPECT_EQ(decisions().back(), "other_space");
}

TEST_F(Watcher, SizeAndExclusionsFilterWithTheirReasons) {
  struct Case {
    FakeWindow w;
    const char* decision;  // nullptr: the close goes on
  };
  const Case cases[] = {
      {FakeWindow{.frame = {0, 0, 119, 300}}, "too_small"},
      {FakeWindow{.frame = {0, 0, 300, 79}}, "too_small"},
      {FakeWindow{.frame = {0, 0, 120, 80}}, nullptr},
      {FakeWindow{.frame = {0, 0, 238, 400}, .scale = 2.0}, "too_small"},
      {FakeWindow{.frame = {0, 0, 240, 160}, .scale = 2.0}, nullptr},
      {FakeWindow{.frame = {0, 0, 100, 300}, .scale = 0.5}, "too_small"},  // scale counts as 1
      {FakeWindow{.frame = {50, 0, 10, 300}}, "too_small"},                // inverted: width 0
      {FakeWindow{.exe = "PANEL-HELPER"}, "excluded_subrole"},
      {FakeWindow{.title = "My SECRET plans"}, "excluded_subrole"},
      {FakeWindow{.title = "Ärger im Geheimfach"}, "excluded_subrole"},
      {FakeWindow{.title = "Shopping list"}, nullptr},
  };
  cell->state.skip_rules.excluded_exes = {"panel-helper"};
  cell->state.skip_rules.excluded_title_keywords = {"  SeCreT ", "   ", "ÄRGER"};
  WindowHandle w = 0;
  for (const Case& c : cases) {
    track(++w, c.w);
    event(WindowEventKind::Destroy, w, t0);
    const auto got = drain();
    if (c.decision) {
      EXPECT_TRUE(got.empty()) << w;
      ASSERT_FALSE(cell->state.diagnostics.events.empty());
      EXPECT_EQ(cell->state.diagnostics.events.front().watcher_decision, c.decision) << w;
    } else {
      EXPECT_EQ(got.size(), 1u) << w;
    }
  }
}

// Windows the sweep tracks without being candidates: their closes are noted with the reason, and
// a window shown again is judged afresh unless its kind keeps it out.
TEST_F(Watcher, ClosesOfWindowsThatAreNoCandidatesAreNotedWithTheirReason) {
  struct Case {
    WindowStanding standing;
    WindowEventKind kind;
    const char* decision;
    bool minimized;
  };
  const Case cases[] = {
      {WindowStanding::Minimized, WindowEventKind::Destroy, "minimized", true},
      {WindowStanding::OtherDesktop, WindowEventKind::Destroy, "other_space", false},
      {WindowStanding::Subrole, WindowEventKind::Hide, "excluded_subrole", false},
  };
  WindowHandle w = 0x500000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.decision);
    track(++w, FakeWindow{.candidate = false, .left_out = c.standing, .exe = "term"});
    event(c.kind, w, t0);
    EXPECT_TRUE(drain().empty());
    ASSERT_FALSE(cell->state.diagnostics.events.empty());
    const DiagnosticEvent& e = cell->state.diagnostics.events.front();
    EXPECT_EQ(e.watcher_decision, c.decision);
    EXPECT_EQ(e.minimized, c.minimized);
    EXPECT_EQ(e.exe, "term");
    EXPECT_EQ(e.width, 800);
  }

  track(0x600001, FakeWindow{.candidate = false, .left_out = WindowStanding::Minimized});
  track(0x600002, FakeWindow{.candidate = false, .left_out = WindowStanding::Subrole});
  for (WindowHandle shown : {0x600001, 0x600002}) {
    event(WindowEventKind::Show, shown, t0);
    event(WindowEventKind::Destroy, shown, t0);
  }
  const auto got = drain();
  ASSERT_EQ(got.size(), 1u) << "a restored window plays, a shown menu does not";
  EXPECT_EQ(got[0].hwnd, 0x600001u);
  EXPECT_EQ(cell->state.diagnostics.events.front().watcher_decision, "excluded_subrole");
}

TEST_F(Watcher, TheSeventhCloseOfOneProcessWithinTwoSecondsIsRefused) {
  for (WindowHandle w = 1; w <= 8; ++w) track(w, FakeWindow{.pid = 77, .exe = "spam"});
  for (WindowHandle w = 1; w <= 7; ++w) {
    event(WindowEventKind::Destroy, w, t0 + milliseconds(100 * (w - 1)));
  }
  EXPECT_EQ(drain().size(), 6u);
  EXPECT_EQ(err.str(), "窗口关闭 [spam hwnd=0x7] 同一进程 2 秒内已播 6 个，不再播放\n");
  EXPECT_TRUE(decisions().empty()) << "the refusal is no diagnostic";

  // Two seconds after the first play of the series, one slot is free again.
  event(WindowEventKind::Destroy, 8, t0 + milliseconds(2000));
  EXPECT_EQ(drain().size(), 1u);

  // Process id 0 (unknown) is never limited.
  for (WindowHandle w = 100; w < 110; ++w) {
    track(w, FakeWindow{.pid = 0});
    event(WindowEventKind::Destroy, w, t0 + milliseconds(2100));
  }
  EXPECT_EQ(drain().size(), 10u);
}

TEST_F(Watcher, BeforeThePrivacyNoticeOnlyMinimizedAndOtherSpaceAreNoted) {
  AppSettings s = default_settings();
  s.privacy_notice_version = 8;
  apply_runtime_settings(cell->state, s);
  track(1);
  track(2, FakeWindow{.minimized = true});
  track(3, FakeWindow{.frame = {0, 0, 50, 50}});
  event(WindowEventKind::Destroy, 1, t0);
  event(WindowEventKind::Destroy, 2, t0);
  event(WindowEventKind::Destroy, 3, t0);
  EXPECT_TRUE(drain().empty());
  EXPECT_EQ(decisions(), std::vector<std::string>{"minimized"});
}

TEST_F(Watcher, FullScreenGamesSkipOtherWindowsOnly) {
  cell->state.skip_rules.skip_fullscreen_games = true;
  cell->state.full_screen_busy = true;
  track(1);
  track(2, FakeWindow{.full_screen = true});
  event(WindowEventKind::Destroy, 1, t0);
  event(WindowEventKind::Destroy, 2, t0);
  const auto got = drain();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].hwnd, 2u);
  EXPECT_EQ(decisions(), std::vector<std::string>{"full_screen"});
}

TEST_F(Watcher, DiagnosticsDescribeTheFilteredWindow) {
  track(1, FakeWindow{.frame = {0, 0, 301, 100},
                      .scale = 2.0,
                      .topmost = true,
                      .exe = "Tiny.exe",
                      .class_name = "TinyClass"});
  event(WindowEventKind::Hide, 1, t0);
  ASSERT_EQ(cell->state.diagnostics.events.size(), 1u);
  const DiagnosticEvent& e = cell->state.diagnostics.events.front();
  EXPECT_EQ(e.watcher_decision, "too_small");
  EXPECT_EQ(e.app_name, "Tiny");
  EXPECT_EQ(e.exe, "tiny.exe");
  EXPECT_EQ(e.width, 151);  // 150.5 rounds away from zero
  EXPECT_EQ(e.height, 50);
  EXPECT_EQ(e.class_name, "TinyClass");
  EXPECT_EQ(e.layer, 1);
  EXPECT_EQ(e.source, "object_hide");
  EXPECT_FALSE(e.app_decision.has_value());
  EXPECT_TRUE(e.skipped);

  // Once the capture's time is up nothing more is kept and the capture ends.
  track(2, FakeWindow{.frame = {0, 0, 10, 10}});
  event(WindowEventKind::Destroy, 2, t0 + std::chrono::seconds(15));
  EXPECT_EQ(cell->state.diagnostics.events.size(), 1u);
  EXPECT_FALSE(cell->state.diagnostics.deadline.has_value());
}

TEST_F(Watcher, FocusAndMovesKeepTheForegroundAndTableCurrent) {
  ws.add(1, FakeWindow{.frame = {0, 0, 640, 480}});
  event(WindowEventKind::Foreground, 1, t0);
  EXPECT_EQ(cell->state.foreground, (ForegroundWindow{1, {0, 0, 640, 480}}));

  // Not a candidate (a tool window): the foreground stays.
  ws.add(2, FakeWindow{.candidate = false});
  event(WindowEventKind::Foreground, 2, t0);
  EXPECT_EQ(cell->state.foreground->hwnd, 1u);

  // Too small to stand by over.
  ws.add(3, FakeWindow{.frame = {0, 0, 59, 400}});
  event(WindowEventKind::Foreground, 3, t0);
  EXPECT_EQ(cell->state.foreground->hwnd, 1u);

  // A move of another tracked window updates its entry only.
  track(4, FakeWindow{.frame = {0, 0, 300, 300}});
  ws.windows[4].frame = {10, 10, 410, 310};
  ws.windows[4].full_screen = true;
  event(WindowEventKind::Location, 4, t0 + milliseconds(5));
  EXPECT_EQ(cell->state.foreground->hwnd, 1u);
  EXPECT_EQ(cell->state.windows[4].rect, (WindowRect{10, 10, 410, 310}));
  EXPECT_TRUE(cell->state.windows[4].full_screen);
  EXPECT_EQ(cell->state.windows[4].last_seen, t0 + milliseconds(5));

  // A move of the foreground window moves the foreground.
  ws.windows[1].frame = {5, 5, 645, 485};
  event(WindowEventKind::Location, 1, t0);
  EXPECT_EQ(cell->state.foreground->rect, (WindowRect{5, 5, 645, 485}));
}

// A window given the focus the moment it maps may not be shown and managed yet when the focus
// is told: the sweep that first finds it a candidate names it the foreground, with no further
// change of focus (a user opens a program and closes it). One the focus has left since stays
// behind.
TEST_F(Watcher, AWindowFocusedBeforeItCouldBeJudgedBecomesTheForegroundOnceSwept) {
  ws.add(1, FakeWindow{.frame = {0, 0, 640, 480}});
  event(WindowEventKind::Foreground, 1, t0);
  ws.add(2, FakeWindow{.candidate = false, .frame = {50, 50, 850, 650}});
  event(WindowEventKind::Foreground, 2, t0);
  EXPECT_EQ(cell->state.foreground->hwnd, 1u);
  ws.windows[2].candidate = true;
  watcher_sweep(*cell, ws, 1, t0 + milliseconds(250));
  EXPECT_EQ(cell->state.foreground, (ForegroundWindow{2, {50, 50, 850, 650}}));

  ws.add(3, FakeWindow{.candidate = false});
  event(WindowEventKind::Foreground, 3, t0 + milliseconds(300));
  event(WindowEventKind::Foreground, 1, t0 + milliseconds(400));
  ws.windows[3].candidate = true;
  watcher_sweep(*cell, ws, 1, t0 + milliseconds(500));
  EXPECT_EQ(cell->state.foreground->hwnd, 1u) << "a window the focus had left took it back";
}

// The table says which windows may have a picture standing, and the main loop reads no other
// list: a window that leaves it with a picture allowed and no close sent on is noted for the main
// loop to take its picture down; one whose close goes on is not (its play or skip takes it), nor
// one never allowed a picture. The sweep keeps the word when it refreshes a record.
TEST_F(Watcher, AWindowLeavingWithAPictureAndNoCloseIsNotedForTheMainLoop) {
  struct Case {
    const char* name;
    bool picture_may_stand;
    bool minimized;  // its close is filtered
    bool noted;
  };
  const Case cases[] = {
      {"filtered close", true, true, true},
      {"close sent on", true, false, false},
      {"no picture allowed", false, true, false},
  };
  WindowHandle w = 0x100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++w;
    track(w, FakeWindow{.minimized = c.minimized}).picture_may_stand = c.picture_may_stand;
    cell->state.pictures_unclaimed.clear();
    event(WindowEventKind::Destroy, w, t0);
    EXPECT_EQ(drain().size(), c.minimized ? 0u : 1u);
    EXPECT_EQ(cell->state.pictures_unclaimed,
              c.noted ? std::vector<WindowHandle>{w} : std::vector<WindowHandle>{});
  }

  cell->state.pictures_unclaimed.clear();
  track(1).picture_may_stand = true;
  watcher_sweep(*cell, ws, 1, t0 + milliseconds(250));
  EXPECT_TRUE(cell->state.windows.at(1).picture_may_stand) << "the sweep's refresh lost the word";
  EXPECT_TRUE(cell->state.pictures_unclaimed.empty());
  // Gone without a word from the window system: the sweep lets it go once it has not seen it
  // for long enough.
  ws.windows.erase(1);
  std::erase(ws.stacking, WindowHandle(1));
  watcher_sweep(*cell, ws, 1, t0 + TRACKED_WINDOW_EXPIRY + milliseconds(250));
  EXPECT_FALSE(cell->state.windows.contains(1));
  EXPECT_EQ(cell->state.pictures_unclaimed, std::vector<WindowHandle>{1});
}

TEST(SkipRuleMatches, EveryConditionMustHold) {
  auto rule = [](SkipRule r) {
    r.id = "r";
    if (r.exe.empty()) r.exe = "player.exe";
    return r;
  };
  struct Case {
    SkipRule r;
    const char* exe;
    const char* title;
    double w, h;
    bool match;
  };
  const Case cases[] = {
      {rule({}), "player.exe", "", 100, 100, false},  // an executable alone never matches
      {rule({.title_is_empty = true}), "PLAYER.EXE", " \t\u3000", 100, 100, true},
      {rule({.title_is_empty = true}), "player.exe", " x ", 100, 100, false},
      {rule({.title_is_empty = true}), "player.ex", "", 100, 100, false},
      {rule({.title_contains = "Mini"}), "player.exe", "  the MINI view ", 1e6, 1e6, true},
      {rule({.title_contains = "Straße"}), "player.exe", "STRASSE", 1, 1, false},
      {rule({.title_contains = "ärger"}), "player.exe", "ÄRGER", 1, 1, true},
      {rule({.title_contains = "mini"}), "player.exe", "maxi", 1, 1, false},
      {rule({.max_width = 200.0}), "player.exe", "x", 200, 5000, true},
      {rule({.max_width = 200.0}), "player.exe", "x", 200.5, 10, false},
      {rule({.max_width = 200.0, .max_height = 100.0}), "player.exe", "x", 150, 101, false},
      {rule({.max_height = 100.0, .enabled = false}), "player.exe", "x", 10, 10, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(skip_rule_matches(c.r, c.exe, c.title, c.w, c.h), c.match)
        << c.exe << " / " << c.title << " " << c.w << "x" << c.h;
  }
}

TEST(ApplyRuntimeSettings, CopiesWhatSteersWatching) {
  AppSettings s = default_settings();
  WatcherState st = initial_watcher_state();
  EXPECT_EQ(st.skip_rules, default_skip_rules());

  s.privacy_notice_version = 9;
  s.enabled = false;
  s.capture_window_content = true;
  s.skip_rules.meeting_exes = {"zoom"};
  s.skip_rules.skip_meetings = true;
  s.meeting_quiet_custom_apps = {"jitsi"};
  s.meeting_quiet_mode = "mute_only";
  s.skip_late_close = true;
  s.late_close_threshold_ms = 900;
  apply_runtime_settings(st, s);
  EXPECT_TRUE(st.notice_accepted);
  EXPECT_FALSE(st.watching_enabled);
  EXPECT_TRUE(st.capture_enabled);
  EXPECT_EQ(st.skip_rules.meeting_exes, (std::vector<std::string>{"zoom", "jitsi"}));
  EXPECT_FALSE(st.skip_rules.skip_meetings) << "mute_only plays during meetings";
  EXPECT_TRUE(st.skip_meetings);
  EXPECT_TRUE(st.skip_late_close);
  EXPECT_EQ(st.late_close_threshold_ms, 900u);

  s.meeting_quiet_mode = "pause_all";
  s.privacy_notice_version = 8;
  WatcherCell cell;
  update_watcher_settings(cell, s);
  EXPECT_TRUE(cell.state.skip_rules.skip_meetings);
  EXPECT_FALSE(cell.state.capture_enabled);
  EXPECT_FALSE(cell.state.notice_accepted);
}

TEST(AllowProcessPlay, SixPerProcessInAnyTwoSeconds) {
  std::unordered_map<uint32_t, std::vector<Instant>> plays;
  const Instant t = Instant{} + std::chrono::hours(2);
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(allow_process_play(plays, 9, t + milliseconds(i)));
  EXPECT_FALSE(allow_process_play(plays, 9, t + milliseconds(1999)));
  EXPECT_TRUE(allow_process_play(plays, 10, t + milliseconds(1999))) << "per process";
  EXPECT_TRUE(allow_process_play(plays, 9, t + milliseconds(2000)));
  EXPECT_FALSE(allow_process_play(plays, 9, t + milliseconds(2000)));
  EXPECT_TRUE(allow_process_play(plays, 9, t + milliseconds(2001)));
}

TEST(CloseWatcherContext, EachWatcherKeepsToItsOwnState) {
  FakeWindowSystem windows;
  AppSettings settings = default_settings();
  CloseWatcher first = start_close_watcher(settings, windows);
  CloseWatcher second = start_close_watcher(settings, windows);
  EXPECT_EQ(first.context.cell, first.cell);
  EXPECT_EQ(first.context.closes, first.closes);
  EXPECT_EQ(first.context.windows, &windows);
  EXPECT_NE(first.cell, second.cell);
  EXPECT_NE(first.closes, second.closes);
}

}  // namespace
}  // namespace bw
