#include "shell/close_handling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <set>
#include <sstream>
#include <thread>
#include <variant>
#include <vector>

#include "random/random_pick.h"
#include "settings/app_settings.h"
#include "settings/catalog.h"
#include "settings/catalog_lookup.h"
#include "settings/defaults.h"
#include "settings/play_choice.h"
#include "shell/standby.h"
#include "support/fake_overlay.h"
#include "support/fake_window_system.h"
#include "support/wait.h"

namespace bw {
namespace {

CloseEvent make_close(std::string exe = "Editor.exe", std::string title = "Notes") {
  CloseEvent c;
  c.exe = std::move(exe);
  c.title = std::move(title);
  c.class_name = "EditorClass";
  c.hwnd = 0x2a00b;
  c.rect = WindowRect{100, 50, 900, 650};
  c.scale = 1.0;
  c.cursor = CursorPos{300, 200};
  c.latency_ms = 10;
  return c;
}

class Closes : public ::testing::Test {
 protected:
  void SetUp() override {
    settings = default_settings();
    settings.effect = EffectKind::Portal;
    settings.styles["portal"] = "vortex";
    settings.variant_speed_steps["portal.vortex"] = 4;
    settings.follow_cursor_variants = {"portal.vortex"};
    settings.volume = 0.5f;
    settings.excluded_apps.clear();
    settings.app_skip_rules.clear();
    pipeline.settings = &settings;
    pipeline.close_counter = 1000;
    pipeline.closes = std::make_shared<Channel<CloseEvent>>();
    pipeline.watcher = std::make_shared<WatcherCell>();
    start_diagnostic_capture(pipeline.watcher->state.diagnostics, std::chrono::steady_clock::now());
    pipeline.overlay = overlay.link();
    overlay.start();
    pipeline.sound = &sound;
    pipeline.records = &records;
    pipeline.animations_enabled = [this] { return animations; };
    pipeline.prefers_dark = [] { return true; };
    pipeline.out = &out;
    pipeline.err = &err;
  }

  void handle(CloseEvent c) {
    pipeline.closes->send(std::move(c));
    handle_closes(pipeline);
  }

  void set_meeting(bool active, std::optional<std::string> app) {
    std::lock_guard<std::mutex> lock(pipeline.watcher->mutex);
    auto& st = pipeline.watcher->state;
    apply_runtime_settings(st, settings);
    st.meeting_active = active;
    st.active_meeting_app = std::move(app);
  }

  std::vector<nlohmann::json> app_decisions() {
    std::vector<nlohmann::json> decisions;
    for (const auto& e : pipeline.watcher->state.diagnostics.events) {
      decisions.push_back(*e.app_decision);
    }
    return decisions;
  }

  AppSettings settings;
  FakeOverlay overlay;
  FakeSound sound;
  FakeRecords records;
  ClosePipeline pipeline;
  std::ostringstream out, err;
  bool animations = true;
};

TEST_F(Closes, TheFirstSkipReasonInOrderDecides) {
  // Every condition holds at first; lifting them one by one reveals the next in line.
  AppSettings s = settings;
  s.enabled = false;
  s.play_full_screen_windows = false;
  s.excluded_apps = {"EDITOR.EXE"};
  s.app_skip_rules = {SkipRule{.id = "r1", .exe = "editor.exe", .title_contains = "zz"},
                      SkipRule{.id = "r2", .exe = "editor.exe", .title_contains = "note"}};
  s.skip_late_close = true;
  s.late_close_threshold_ms = 500;
  CloseEvent c = make_close();
  c.full_screen = true;
  c.latency_ms = 501;
  MeetingView meeting{true, true, "zoom.exe"};

  auto next = [&] { return decide_skip(s, c, meeting, true); };
  EXPECT_EQ(next(), (SkipReason{SkipReasonKind::Paused, {}}));
  s.enabled = true;
  EXPECT_EQ(next(), (SkipReason{SkipReasonKind::FullScreen, {}}));
  s.play_full_screen_windows = true;
  EXPECT_EQ(next(), (SkipReason{SkipReasonKind::AppExcluded, {}}));
  s.excluded_apps = {"editor.ex"};  // same letters, other length
  EXPECT_EQ(next(), (SkipReason{SkipReasonKind::Rule, "r2"}));
  s.app_skip_rules.clear();
  EXPECT_EQ(next(), (SkipReason{SkipReasonKind::Delayed, {}}));
  c.latency_ms = 500;
  EXPECT_EQ(next(), (SkipReason{SkipReasonKind::MeetingQuiet, {}}));
  meeting.skip = false;
  EXPECT_EQ(next(), (SkipReason{SkipReasonKind::ReduceMotion, {}}));
  EXPECT_EQ(decide_skip(s, c, meeting, false), std::nullopt);
}

TEST_F(Closes, SkipRuleSizesAreDeviceIndependentWithScaleAtLeastOne) {
  settings.app_skip_rules = {SkipRule{.id = "small", .exe = "editor.exe", .max_width = 400.0}};
  CloseEvent c = make_close();
  c.rect = WindowRect{0, 0, 800, 300};
  c.scale = 2.0;
  EXPECT_EQ(decide_skip(settings, c, {}, false), (SkipReason{SkipReasonKind::Rule, "small"}));
  c.scale = 0.5;  // counts as 1: 800 wide
  EXPECT_EQ(decide_skip(settings, c, {}, false), std::nullopt);
  c.rect = WindowRect{500, 0, 100, 300};  // right < left: width 0
  EXPECT_EQ(decide_skip(settings, c, {}, false), (SkipReason{SkipReasonKind::Rule, "small"}));
}

TEST_F(Closes, ASkippedCloseIsNotedRecordedAndBroadcast) {
  settings.enabled = false;
  handle(make_close());
  EXPECT_TRUE(overlay.plays.empty());
  EXPECT_TRUE(sound.played.empty());
  ASSERT_EQ(records.appended.size(), 1u);
  EXPECT_EQ(records.appended[0].outcome, Outcome(SkippedOutcome{{SkipReasonKind::Paused, {}}}));
  EXPECT_TRUE(records.appended[0].history_enabled);
  EXPECT_EQ(records.broadcasts, 1);
  EXPECT_TRUE(records.theater.empty());
  EXPECT_EQ(pipeline.close_counter, 1000u) << "skips do not advance the counter";
  ASSERT_EQ(app_decisions().size(), 1u);
  EXPECT_EQ(app_decisions()[0].dump(), R"({"kind":"paused"})");
  const DiagnosticEvent& e = pipeline.watcher->state.diagnostics.events.front();
  EXPECT_EQ(e.watcher_decision, "eligible");
  EXPECT_TRUE(e.skipped);
  EXPECT_EQ(out.str(), "");
}

TEST_F(Closes, LateClosesAreSkippedOnlyAboveTheThreshold) {
  settings.skip_late_close = true;
  settings.late_close_threshold_ms = 500;
  CloseEvent on_time = make_close();
  on_time.latency_ms = 500;
  CloseEvent late = make_close();
  late.latency_ms = 501;
  handle(std::move(on_time));
  handle(std::move(late));
  EXPECT_EQ(overlay.plays.size(), 1u);
  EXPECT_EQ(app_decisions()[0].dump(), R"({"kind":"delayed"})");
}

TEST_F(Closes, MeetingsMuteOrSkipByTheQuietMode) {
  settings.skip_rules.skip_meetings = true;
  settings.meeting_quiet_mode = "mute_only";
  set_meeting(true, "zoom.exe");
  handle(make_close());
  EXPECT_EQ(overlay.plays.size(), 1u);
  EXPECT_TRUE(sound.played.empty()) << "mute_only plays without sound";

  settings.meeting_quiet_mode = "pause_all";
  set_meeting(true, "zoom.exe");
  handle(make_close());
  EXPECT_EQ(overlay.plays.size(), 1u);
  EXPECT_EQ(app_decisions()[0].dump(), R"({"app":"Zoom","kind":"meeting_quiet"})");

  set_meeting(true, std::nullopt);
  handle(make_close());
  EXPECT_EQ(app_decisions()[0].dump(), R"({"app":null,"kind":"meeting_quiet"})");
}

TEST_F(Closes, APlayAsksTheOverlayAndRecordsWhatPlayed) {
  CloseEvent c = make_close("Editor.exe", "Notes\nforged");
  c.snapshot = std::make_shared<WindowSnapshot>();
  handle(std::move(c));

  ASSERT_EQ(overlay.plays.size(), 1u);
  const auto& p = overlay.plays[0];
  ASSERT_TRUE(p.standby_key.has_value());
  EXPECT_EQ(*p.standby_key, 0x2a00bu);
  EXPECT_EQ(p.request.kind, EffectKind::Portal);
  EXPECT_EQ(p.request.style_id, "vortex");
  EXPECT_FLOAT_EQ(p.request.speed, 1.2f);
  EXPECT_EQ(p.request.slowdown, 1.0f);
  EXPECT_TRUE(p.request.follow);
  EXPECT_FALSE(p.request.preview);
  EXPECT_FALSE(p.request.play_token.has_value());
  EXPECT_TRUE(p.request.snapshot);
  EXPECT_EQ(p.request.window_rect, (WindowRect{100, 50, 900, 650}));
  EXPECT_EQ(p.request.cursor, (CursorPos{300, 200}));
  EXPECT_EQ(pipeline.close_counter, 1001u);
  EXPECT_EQ(EFFECT_DARK_THEME.load(), 1) << "system appearance, desktop prefers dark";

  ASSERT_EQ(sound.played.size(), 1u);
  EXPECT_EQ(sound.played[0].id, "chime");
  EXPECT_FLOAT_EQ(sound.played[0].gain, 0.5f);
  EXPECT_FLOAT_EQ(sound.played[0].speed, 1.2f);
  EXPECT_FLOAT_EQ(sound.played[0].offset_ms, 40.0f);

  EXPECT_EQ(out.str(),
            "窗口关闭 [Editor.exe hwnd=0x2a00b] \"Notes\\nforged\" (800x600) -> portal(vortex) "
            "复用预备窗，首帧 12.3ms\n");
  EXPECT_EQ(err.str(), "");

  EXPECT_EQ(app_decisions()[0].dump(), R"({"effect":"portal","kind":"played","style":"vortex"})");
  EXPECT_FALSE(pipeline.watcher->state.diagnostics.events.front().skipped);
  ASSERT_EQ(records.appended.size(), 1u);
  EXPECT_EQ(records.appended[0].outcome, Outcome(PlayedOutcome{"portal", "vortex", true}));
  EXPECT_FALSE(records.appended[0].close.snapshot) << "the picture went to the play";
  EXPECT_EQ(records.theater, std::vector<std::string>{"portal"});
  EXPECT_EQ(records.usage, std::vector<std::string>{"portal.vortex"});
  EXPECT_EQ(records.broadcasts, 1);
}

TEST_F(Closes, AClosedWindowsStandbyIsPreparedAfreshForItsReusedId) {
  // X11 hands a closed window's id to the next window, often at the same place: that window must
  // get its own standby surface instead of counting as the old, used-up target.
  const PrepareTarget target = standby_target_for(settings, next_play_choice(pipeline), 0x2a00b,
                                                  WindowRect{100, 50, 900, 650});
  pipeline.last_standby = target;
  CloseEvent other = make_close();
  other.hwnd = 0x3c001;
  handle(std::move(other));
  EXPECT_EQ(pipeline.last_standby, target) << "another window's close leaves the standby alone";

  handle(make_close());
  EXPECT_FALSE(pipeline.last_standby.has_value()) << "the next turn prepares the same id again";
}

// The stand-in keeps a closed window's picture until its play takes it: a close that is skipped
// says so, or the picture would stand over the window's place with nothing to take it.
TEST_F(Closes, ASkippedCloseTakesItsWindowsPictureDown) {
  pipeline.last_standby = standby_target_for(settings, next_play_choice(pipeline), 0x2a00b,
                                             WindowRect{100, 50, 900, 650});
  animations = false;
  handle(make_close());
  animations = true;
  CloseEvent other = make_close();
  other.hwnd = 0x3c001;
  handle(std::move(other));  // played, so served after the skipped close's word
  ASSERT_EQ(overlay.plays.size(), 1u);
  EXPECT_EQ(overlay.closed_unplayed, std::vector<uint64_t>{0x2a00b});
  EXPECT_TRUE(overlay.pictures_taken_down.empty());

  // A window behind the prepared one keeps a picture as well: its skipped close takes that down
  // and leaves the front window's preparation.
  overlay.closed_unplayed.clear();
  const int cancels = overlay.cancels;
  pipeline.last_standby = standby_target_for(settings, next_play_choice(pipeline), 0x3c001,
                                             WindowRect{100, 50, 900, 650});
  animations = false;
  handle(make_close());
  EXPECT_TRUE(test::wait_until(
      [&] { return overlay.served([&] { return !overlay.pictures_taken_down.empty(); }); }));
  EXPECT_EQ(overlay.pictures_taken_down, std::vector<uint64_t>{0x2a00b});
  EXPECT_EQ(overlay.cancels, cancels) << "the front window's preparation was cancelled";
  EXPECT_TRUE(pipeline.last_standby.has_value());
}

// Each window named in front may keep a picture beneath it (the stand-in keeps a few), which only
// its close takes down: its play, or its skip. A window that leaves the watcher's table with no
// close at all (the watcher filtered its close, the sweep found it gone) has none coming, so its
// picture goes at once, also where a new window took its id before the main loop's turn; that of
// a window whose close plays stays for its play.
TEST_F(Closes, APictureWithNoCloseToComeGoesAtOnce) {
  const WindowHandle withdrawn = 0x51, played = 0x52, front = 0x53;
  FakeWindowSystem desktop;
  const WatcherContext watching{pipeline.watcher, pipeline.closes, &desktop, &err};
  const Instant now = Instant{} + std::chrono::hours(1);
  const auto track = [&](WindowHandle w) {
    const FakeWindow& shown = desktop.add(w, FakeWindow{.frame = {0, 0, 800, 600}});
    std::lock_guard<std::mutex> lock(pipeline.watcher->mutex);
    WatcherState& st = pipeline.watcher->state;
    TrackedWindow tracked;
    tracked.exe = shown.exe;
    tracked.rect = shown.frame;
    tracked.last_seen = now;
    st.windows[w] = tracked;
    return tracked;
  };
  {
    std::lock_guard<std::mutex> lock(pipeline.watcher->mutex);
    WatcherState& st = pipeline.watcher->state;
    st.capture_enabled = st.watching_enabled = st.notice_accepted = true;
  }
  for (const WindowHandle w : {withdrawn, played, front}) {
    const TrackedWindow tracked = track(w);
    {
      std::lock_guard<std::mutex> lock(pipeline.watcher->mutex);
      pipeline.watcher->state.foreground = ForegroundWindow{w, tracked.rect};
    }
    run_close_pipeline(pipeline);
  }
  ASSERT_TRUE(test::wait_until([&] {
    return overlay.served([&] {
      return overlay.prepares.size() == 3 &&
             std::all_of(overlay.prepares.begin(), overlay.prepares.end(),
                         [](const PrepareTarget& t) { return t.stand_in; });
    });
  })) << "the windows were not named in front with a picture each";

  // Minimized as it went: the watcher plays nothing for it.
  desktop.windows[withdrawn].minimized = true;
  handle_window_event(watching, WindowEvent{WindowEventKind::Destroy, withdrawn, 0, false}, now);
  // The sweep finds a new window under its id before the main loop's turn.
  desktop.windows.erase(withdrawn);
  track(withdrawn);
  handle_window_event(watching, WindowEvent{WindowEventKind::Destroy, played, 0, false}, now);
  ASSERT_EQ(pipeline.closes->size(), 1u);
  run_close_pipeline(pipeline);
  ASSERT_TRUE(test::wait_until(
      [&] { return overlay.served([&] { return !overlay.pictures_taken_down.empty(); }); }))
      << "the withdrawn window's picture stayed";
  overlay.served([&] {
    EXPECT_EQ(overlay.plays.size(), 1u);
    EXPECT_EQ(overlay.pictures_taken_down, std::vector<uint64_t>{withdrawn})
        << "a played close's picture went before its play";
    EXPECT_EQ(overlay.cancels, 0) << "the front window's preparation was cancelled";
  });

  // The front window's picture goes with its preparation, once.
  desktop.windows[front].minimized = true;
  handle_window_event(watching, WindowEvent{WindowEventKind::Destroy, front, 0, false}, now);
  run_close_pipeline(pipeline);
  run_close_pipeline(pipeline);
  EXPECT_TRUE(test::wait_until(
      [&] { return overlay.served([&] { return !overlay.closed_unplayed.empty(); }); }));
  overlay.served([&] {
    EXPECT_EQ(overlay.closed_unplayed, std::vector<uint64_t>{front});
    EXPECT_EQ(overlay.pictures_taken_down, std::vector<uint64_t>{withdrawn});
  });
}

// Where no picture may stand any more, every window's picture goes, not only the front one's: a
// picture of a window behind would otherwise stay hidden beneath it, in the X server's memory.
TEST_F(Closes, EveryPictureGoesWhereNoneMayStand) {
  struct Case {
    const char* name;
    std::function<void(WatcherState&, bool on)> set;
  };
  const Case cases[] = {
      {"pictures not allowed", [](WatcherState& st, bool on) { st.capture_enabled = on; }},
      {"windows not watched", [](WatcherState& st, bool on) { st.watching_enabled = on; }},
      {"closes paused", [this](WatcherState&, bool on) { settings.enabled = on; }},
      {"animations off", [this](WatcherState&, bool on) { animations = on; }},
  };
  const auto stand_downs = [&] { return overlay.served([&] { return overlay.stand_downs; }); };
  watch_windows(pipeline, {0x51, 0x52});
  run_close_pipeline(pipeline);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = stand_downs();
    {
      std::lock_guard<std::mutex> lock(pipeline.watcher->mutex);
      c.set(pipeline.watcher->state, false);
    }
    run_close_pipeline(pipeline);
    EXPECT_TRUE(test::wait_until([&] { return stand_downs() == before + 1; }))
        << "the pictures of the windows behind stayed";
    {
      std::lock_guard<std::mutex> lock(pipeline.watcher->mutex);
      for (const auto& [w, tracked] : pipeline.watcher->state.windows) {
        EXPECT_FALSE(tracked.picture_may_stand) << "the table still allows a picture of " << w;
      }
    }
    {
      std::lock_guard<std::mutex> lock(pipeline.watcher->mutex);
      c.set(pipeline.watcher->state, true);
      // Another window in front: pictures stand again.
      WatcherState& st = pipeline.watcher->state;
      const WindowHandle next = st.foreground->hwnd == 0x51 ? 0x52 : 0x51;
      st.foreground = ForegroundWindow{next, {0, 0, 800, 600}};
    }
    run_close_pipeline(pipeline);
    EXPECT_TRUE(test::wait_until([&] {
      return overlay.served([&] { return !overlay.prepares.empty() && overlay.prepares.back().stand_in; });
    }));
  }
}

TEST_F(Closes, TvPlayedInPlaceOfTheChoiceSoundsAndCountsAsTv) {
  overlay.respond = [](const PlayRequest&) {
    return Result<PlayReply>(PlayReply{"tv", "default", 30.0f, 0.0f, OverlayPath::Fresh});
  };
  settings.history_enabled = false;
  handle(make_close());
  ASSERT_EQ(sound.played.size(), 1u);
  EXPECT_EQ(sound.played[0].id, "click");
  EXPECT_NE(out.str().find("-> tv(default) 现建，首帧 30.0ms"), std::string::npos) << out.str();
  EXPECT_EQ(records.appended[0].outcome, Outcome(PlayedOutcome{"tv", "default", false}));
  EXPECT_FALSE(records.appended[0].history_enabled);
  EXPECT_TRUE(records.theater.empty()) << "no theater count without history";
  EXPECT_EQ(records.usage, std::vector<std::string>{"tv"});
}

TEST_F(Closes, AFailedPlayRecordsNothing) {
  overlay.respond = [](const PlayRequest&) { return Result<PlayReply>(Err("着色器仍在后台编译")); };
  handle(make_close());
  EXPECT_EQ(err.str(), "窗口关闭 [Editor.exe hwnd=0x2a00b] 起播失败：着色器仍在后台编译\n");
  EXPECT_EQ(out.str(), "");
  EXPECT_TRUE(sound.played.empty());
  EXPECT_TRUE(records.appended.empty());
  EXPECT_TRUE(records.theater.empty());
  EXPECT_TRUE(records.usage.empty());
  EXPECT_EQ(records.broadcasts, 0);
  EXPECT_TRUE(pipeline.watcher->state.diagnostics.events.empty());

  // The overlay thread is gone: the same, in its own words.
  err.str("");
  overlay.queue->close();
  handle(make_close());
  EXPECT_EQ(err.str(), "窗口关闭 [Editor.exe hwnd=0x2a00b] 起播失败：渲染线程已退出\n");
  EXPECT_TRUE(records.appended.empty());
}

TEST_F(Closes, SoundFollowsMuteAndTheSoundSwitch) {
  pipeline.mute = true;
  handle(make_close());
  pipeline.mute = false;
  settings.sound_enabled = false;
  handle(make_close());
  EXPECT_EQ(overlay.plays.size(), 2u);
  EXPECT_TRUE(sound.played.empty());
}

TEST_F(Closes, ClosesAreHandledInArrivalOrderEachWithItsOwnChecks) {
  int queries = 0;
  pipeline.animations_enabled = [&] { return ++queries != 2; };
  pipeline.closes->send(make_close("a.exe"));
  pipeline.closes->send(make_close("b.exe"));
  pipeline.closes->send(make_close("c.exe"));
  handle_closes(pipeline);
  EXPECT_EQ(queries, 3);
  ASSERT_EQ(records.appended.size(), 3u);
  EXPECT_EQ(records.appended[0].close.exe, "a.exe");
  EXPECT_EQ(records.appended[1].outcome,
            Outcome(SkippedOutcome{{SkipReasonKind::ReduceMotion, {}}}));
  EXPECT_EQ(records.appended[2].close.exe, "c.exe");
  EXPECT_EQ(pipeline.close_counter, 1002u);
}

// A burst of closes: every waiting close reaches the overlay thread before the first answer is
// awaited, so the thread starts them back to back; answers are still taken in arrival order.
TEST_F(Closes, WaitingClosesAreAllSentBeforeAnyAnswerIsAwaited) {
  FakeOverlay by_hand;  // never started: served below
  pipeline.overlay = by_hand.link();
  for (const char* exe : {"a.exe", "b.exe", "c.exe"}) pipeline.closes->send(make_close(exe));
  std::atomic<bool> done{false};
  std::thread loop([&] {
    handle_closes(pipeline);
    done = true;
  });

  std::vector<PlayCommand> sent;
  auto take_plays = [&] {
    while (auto command = by_hand.queue->try_receive()) {
      if (auto* play = std::get_if<overlay_command::Play>(&*command)) {
        sent.push_back(std::move(play->command));
      }
    }
  };
  using namespace std::chrono_literals;
  test::wait_until([&] { return sent.size() >= 3; }, test::WAIT_LIMIT, {1ms, take_plays});
  EXPECT_EQ(sent.size(), 3u) << "a close waited for the answer of the one before it";
  // Answered last to first; anything sent later is answered at once.
  auto answer = [](PlayCommand& c) {
    c.reply.send(PlayReply{"tv", "default", 1.0f, 0.0f, OverlayPath::Fresh});
  };
  for (auto it = sent.rbegin(); it != sent.rend(); ++it) answer(*it);
  for (size_t answered = sent.size(); !done; std::this_thread::sleep_for(1ms)) {
    take_plays();
    for (; answered < sent.size(); ++answered) answer(sent[answered]);
  }
  loop.join();
  ASSERT_EQ(records.appended.size(), 3u);
  EXPECT_EQ(records.appended[0].close.exe, "a.exe");
  EXPECT_EQ(records.appended[2].close.exe, "c.exe");
  EXPECT_EQ(sound.played.size(), 3u);
  EXPECT_TRUE(err.str().empty()) << err.str();
}

TEST_F(Closes, AnApplicationRuleChoosesTheEffect) {
  settings.app_rules = {AppEffectRule{.id = "x",
                                      .exe_name = "editor.exe",
                                      .effect = EffectKind::Mower,
                                      .style = "",
                                      .sound = std::nullopt,
                                      .enabled = true}};
  handle(make_close("EDITOR.EXE"));
  ASSERT_EQ(overlay.plays.size(), 1u);
  EXPECT_EQ(overlay.plays[0].request.kind, EffectKind::Mower);
  EXPECT_FALSE(overlay.plays[0].request.follow);
  EXPECT_FLOAT_EQ(overlay.plays[0].request.speed, 1.0f);
  EXPECT_EQ(sound.played.at(0).id, "mowing");
}

TEST_F(Closes, RandomPlaysDrawFromTheShuffleBag) {
  settings.random_enabled = true;
  settings.random_variants = {"tv", "mower", "portal.vortex", "confetti.paper", "dust.siphon"};
  reset_random_pick_state();
  for (int i = 0; i < 6; ++i) handle(make_close());
  ASSERT_EQ(overlay.plays.size(), 6u);
  // One cycle of the bag plays every selected variant once; the next cycle never starts with
  // the variant that ended the last one.
  std::set<std::string> first_cycle;
  for (int i = 0; i < 6; ++i) {
    const PlayRequest& r = overlay.plays[i].request;
    const std::string key = variant_key(r.kind, r.style_id);
    if (i < 5) first_cycle.insert(key);
    EXPECT_EQ(sound.played.at(i).id, sound_for_variant(settings, r.kind, r.style_id)) << i;
  }
  EXPECT_EQ(first_cycle, std::set<std::string>(settings.random_variants.begin(),
                                               settings.random_variants.end()));
  EXPECT_NE(variant_key(overlay.plays[5].request.kind, overlay.plays[5].request.style_id),
            variant_key(overlay.plays[4].request.kind, overlay.plays[4].request.style_id));
  EXPECT_EQ(pipeline.close_counter, 1006u);
}

// With random mode on, the standby over the foreground window is made ready for the pick the
// next close will draw, with its sound rendered ahead; the close then plays exactly that, and the
// picks come in the order they would without the look ahead.
TEST_F(Closes, RandomModesStandbyIsMadeReadyForThePickTheNextCloseDraws) {
  settings.random_enabled = true;
  settings.random_variants = {"tv", "mower", "portal.vortex", "confetti.paper", "dust.siphon"};
  reset_random_pick_state();
  ShuffleBag reference;
  reference.counter = process_shuffle_bag().counter.load();
  {
    std::lock_guard<std::mutex> lock(pipeline.watcher->mutex);
    pipeline.watcher->state.foreground = ForegroundWindow{0x2a00b, {100, 50, 900, 650}};
  }
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    run_close_pipeline(pipeline);
    run_close_pipeline(pipeline);  // nothing changed: nothing more is sent
    test::wait_until([&] { return overlay.prepares.size() >= size_t(i + 1); }, test::WAIT_LIMIT,
                     {std::chrono::milliseconds(1)});
    ASSERT_EQ(overlay.prepares.size(), size_t(i + 1));
    const PrepareTarget named = overlay.prepares.back();
    ASSERT_TRUE(pipeline.last_prerender);
    EXPECT_EQ(pipeline.last_prerender->first,
              sound_for_variant(settings, named.kind, named.style_id));

    handle(make_close());
    ASSERT_EQ(overlay.plays.size(), size_t(i + 1));
    const PlayRequest& played = overlay.plays.back().request;
    EXPECT_EQ(variant_key(played.kind, played.style_id), variant_key(named.kind, named.style_id));
    const std::optional<VariantChoice> expected =
        pick_random_variant(reference, settings, 1001 + uint64_t(i));
    ASSERT_TRUE(expected);
    EXPECT_EQ(variant_key(played.kind, played.style_id),
              variant_key(expected->effect, expected->style));
  }
}

TEST(RequestOverlayPlay, GoneOrStalledOverlayThreads) {
  // Nobody serves the queue: the wait gives up instead of hanging the main loop.
  auto queue = std::make_shared<OverlayCommandQueue>();
  OverlayLink link{queue, std::make_shared<AutoResetEvent>(), nullptr, {}};
  auto stalled =
      request_overlay_play(link, PlayRequest{}, std::nullopt, std::chrono::milliseconds(20));
  ASSERT_FALSE(stalled);
  EXPECT_EQ(stalled.error(), "渲染线程无响应");

  // The thread ends with the request still queued: its reply slot closes unanswered.
  std::thread ender([queue] {
    while (!queue->try_receive()) std::this_thread::yield();
    queue->close();
  });
  auto gone = request_overlay_play(link, PlayRequest{}, std::nullopt);
  ender.join();
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), "渲染线程已退出");

  // A reply from another thread reaches the waiting requester.
  auto live = std::make_shared<OverlayCommandQueue>();
  std::thread replier([live] {
    for (;;) {
      if (auto c = live->try_receive()) {
        std::get<overlay_command::Play>(*c).command.reply.send(
            PlayReply{"tv", "default", 1, 0, OverlayPath::Fresh});
        return;
      }
      std::this_thread::yield();
    }
  });
  auto ok = request_overlay_play(OverlayLink{live, nullptr, nullptr, {}}, PlayRequest{}, 7);
  replier.join();
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->effect_id, "tv");
}

}  // namespace
}  // namespace bw
