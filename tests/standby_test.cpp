#include "shell/standby.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "audio/audio_engine.h"
#include "audio/render_worker.h"
#include "overlay/window_sweep.h"
#include "random/random_pick.h"
#include "settings/app_settings.h"
#include "settings/defaults.h"
#include "support/fake_overlay.h"
#include "support/fake_window_system.h"

namespace bw {
namespace {

class Standby : public ::testing::Test {
 protected:
  void SetUp() override {
    settings = default_settings();
    settings.effect = EffectKind::Portal;
    settings.styles["portal"] = "vortex";
    settings.follow_cursor_variants = {"portal.vortex"};
    pipeline.settings = &settings;
    pipeline.watcher = std::make_shared<WatcherCell>();
    pipeline.overlay = overlay.link();
    pipeline.sound = &sound;
    // The watcher allows no picture until a test does: none stands for a first turn to take down.
    pipeline.pictures_allowed = false;
  }

  void track(std::optional<ForegroundWindow> fg) {
    std::lock_guard<std::mutex> lock(pipeline.watcher->mutex);
    pipeline.watcher->state.foreground = fg;
  }
  // The watcher hears `w` close as it is minimized: its close is filtered and nothing plays.
  void close_minimized(WindowHandle w) {
    desktop.add(w, FakeWindow{.minimized = true});
    const WatcherContext watching{pipeline.watcher, nullptr, &desktop, nullptr};
    handle_window_event(watching, WindowEvent{WindowEventKind::Destroy, w, 0, false}, Instant{});
  }
  // The main loop's turns, with no close waiting.
  void turns(int n) {
    for (int i = 0; i < n; ++i) {
      run_close_pipeline(pipeline);
      overlay.settle();
    }
  }

  AppSettings settings;
  bw::FakeOverlay overlay;
  FakeSound sound;
  FakeWindowSystem desktop;
  ClosePipeline pipeline;
};

TEST_F(Standby, OnePreparePerUnchangedTarget) {
  track(ForegroundWindow{0x77, {10, 20, 810, 620}});
  turns(50);
  ASSERT_EQ(overlay.prepares.size(), 1u);
  const PrepareTarget& t = overlay.prepares[0];
  EXPECT_EQ(t.window_key, 0x77u);
  EXPECT_EQ(t.window_rect, (WindowRect{10, 20, 810, 620}));
  EXPECT_EQ(t.kind, EffectKind::Portal);
  EXPECT_EQ(t.style_id, "vortex");
  EXPECT_TRUE(t.follow);
  EXPECT_EQ(overlay.wakes, 1);
  ASSERT_EQ(sound.prerendered.size(), 1u);
  EXPECT_EQ(sound.prerendered[0].first, "chime");

  // One pixel of movement, another style, another follow choice: each a new target.
  track(ForegroundWindow{0x77, {10, 20, 811, 620}});
  turns(3);
  settings.follow_cursor_variants.clear();
  turns(3);
  settings.styles["portal"] = "astral";
  turns(3);
  ASSERT_EQ(overlay.prepares.size(), 4u);
  EXPECT_FALSE(overlay.prepares[2].follow);
  EXPECT_EQ(overlay.prepares[3].style_id, "astral");

  // A speed change alone leaves the target as it is: nothing is sent.
  settings.variant_speed_steps["portal.astral"] = 5;
  turns(2);
  EXPECT_EQ(overlay.prepares.size(), 4u);
}

TEST_F(Standby, CancelOnceWhenTheWindowGoes) {
  turns(3);
  EXPECT_TRUE(overlay.order.empty()) << "nothing to cancel before anything was sent";
  track(ForegroundWindow{1, {0, 0, 300, 200}});
  turns(1);
  track(std::nullopt);
  turns(5);
  track(ForegroundWindow{1, {0, 0, 300, 200}});
  turns(2);
  EXPECT_EQ(overlay.order, (std::vector<std::string>{"prepare", "cancel", "prepare"}));
}

// A close the watcher itself filters (a minimized window, one on another workspace, too many
// from one program) takes the window out of its table and plays nothing: the picture left where
// the window closed, which waits for a play, is taken down at once.
TEST_F(Standby, AWindowStoodInForThatLeavesWithoutAPlayTakesItsPictureDown) {
  pipeline.animations_enabled = [] { return true; };
  watch_windows(pipeline, {0x77, 0x78});
  turns(2);
  ASSERT_EQ(overlay.prepares.size(), 1u);
  ASSERT_TRUE(overlay.prepares[0].stand_in);
  close_minimized(0x78);
  turns(2);
  EXPECT_TRUE(overlay.closed_unplayed.empty()) << "another window's going takes nothing down";
  EXPECT_TRUE(overlay.pictures_taken_down.empty()) << "another window's going takes nothing down";
  close_minimized(0x77);
  turns(3);
  EXPECT_EQ(overlay.closed_unplayed, std::vector<uint64_t>{0x77});
}

// The main loop asks whether the desktop animates with the watcher's lock released, also between
// its look at the front window's record and the word it writes there: a sweep passing then may
// let the window go (gone from the server without a close heard) before any picture of it was
// noted. No picture of it may be left standing, wherever in the turn the sweep passes.
TEST_F(Standby, AWindowTheSweepLetsGoWhileItsCloseIsJudgedKeepsNoPicture) {
  for (int sweep_at = 1; sweep_at <= 3; ++sweep_at) {
    SCOPED_TRACE(sweep_at);
    const WindowHandle w = 0x80 + sweep_at;
    watch_windows(pipeline, {w});
    int asks = 0;
    pipeline.animations_enabled = [&] {
      if (++asks == sweep_at) {
        watcher_sweep(*pipeline.watcher, desktop, 1, Instant{} + TRACKED_WINDOW_EXPIRY);
      }
      return true;
    };
    turns(3);
    {
      std::lock_guard<std::mutex> lock(pipeline.watcher->mutex);
      ASSERT_FALSE(pipeline.watcher->state.windows.contains(w)) << "the sweep kept the window";
    }
    const bool stood =
        std::any_of(overlay.prepares.begin(), overlay.prepares.end(),
                    [&](const PrepareTarget& t) { return t.window_key == w && t.stand_in; });
    const auto taken_down =
        std::count(overlay.closed_unplayed.begin(), overlay.closed_unplayed.end(), w) +
        std::count(overlay.pictures_taken_down.begin(), overlay.pictures_taken_down.end(), w);
    EXPECT_EQ(taken_down, stood ? 1 : 0) << "a picture of the window gone was left standing";
  }
}

TEST_F(Standby, TheStandbyNamesTheNextVariantWithoutApplicationRules) {
  settings.app_rules = {AppEffectRule{.id = "r", .exe_name = "x.exe", .effect = EffectKind::Tv}};
  settings.enabled = false;  // paused still mirrors the foreground
  track(ForegroundWindow{5, {0, 0, 300, 200}});
  turns(1);
  ASSERT_EQ(overlay.prepares.size(), 1u);
  EXPECT_EQ(overlay.prepares[0].kind, EffectKind::Portal);

  // Random mode: the pick the next close draws, its sound rendered ahead; looking does not pick.
  settings.random_enabled = true;
  settings.random_variants = {"mower"};
  const uint64_t picks = process_shuffle_bag().counter.load();
  turns(3);
  ASSERT_EQ(overlay.prepares.size(), 2u);
  EXPECT_EQ(overlay.prepares[1].kind, EffectKind::Mower);
  EXPECT_EQ(sound.prerendered.back().first, "mowing");
  EXPECT_EQ(process_shuffle_bag().counter.load(), picks);
}

TEST_F(Standby, MutedOrSilentPreparesWithoutRenderingAhead) {
  pipeline.mute = true;
  track(ForegroundWindow{5, {0, 0, 300, 200}});
  turns(1);
  pipeline.mute = false;
  settings.sound_enabled = false;
  track(ForegroundWindow{6, {0, 0, 300, 200}});
  turns(1);
  EXPECT_EQ(overlay.prepares.size(), 2u);
  EXPECT_TRUE(sound.prerendered.empty());
}

TEST_F(Standby, AnEndedOverlayThreadStillCountsTheTargetAsSent) {
  overlay.queue->close();
  track(ForegroundWindow{5, {0, 0, 300, 200}});
  turns(4);
  EXPECT_TRUE(overlay.prepares.empty());
  EXPECT_EQ(overlay.wakes, 1) << "sent once, dropped, not retried every turn";
  ASSERT_TRUE(pipeline.last_standby.has_value());
}

TEST_F(Standby, RenderingAheadSkipsSoundsAlreadyQueuedAtThatSpeed) {
  AudioEngineOptions options;
  options.start_threads = false;
  auto engine = start_audio(options);
  {
    std::lock_guard<std::mutex> lock(engine->queue_mutex);
    engine->background.clear();
  }
  auto engine_sound = make_engine_sound(engine);
  pipeline.sound = engine_sound.get();

  settings.variant_speed_steps["portal.vortex"] = 3;
  track(ForegroundWindow{5, {0, 0, 300, 200}});
  turns(1);
  track(ForegroundWindow{5, {0, 0, 301, 200}});  // a new target, the same sound and speed
  turns(1);
  settings.variant_speed_steps["portal.vortex"] = 6;
  track(ForegroundWindow{5, {0, 0, 302, 200}});
  turns(1);
  settings.sounds["portal.vortex"] = "not-a-sound";  // not offered: the style's default sound
  settings.variant_speed_steps["portal.vortex"] = 6;
  track(ForegroundWindow{5, {0, 0, 303, 200}});
  turns(1);

  std::lock_guard<std::mutex> lock(engine->queue_mutex);
  ASSERT_EQ(engine->urgent.size(), 2u);
  EXPECT_EQ(engine->urgent[0].id, "chime");
  EXPECT_EQ(engine->urgent[0].speed_step, 3u);
  EXPECT_FALSE(engine->urgent[0].requested_at.has_value()) << "render only";
  EXPECT_EQ(engine->urgent[1].speed_step, 6u);
  EXPECT_EQ(overlay.prepares.size(), 4u);
}

TEST_F(Standby, ASpeedChangeRendersAheadWithOrWithoutAWindow) {
  turns(2);
  settings.variant_speed_steps["portal.vortex"] = 10;
  turns(3);
  track(ForegroundWindow{5, {0, 0, 300, 200}});
  turns(2);  // a new target with the same sound and speed asks nothing more
  settings.sound_enabled = false;
  turns(1);
  settings.sound_enabled = true;
  turns(2);
  EXPECT_EQ(sound.prerendered, (std::vector<std::pair<std::string, float>>{
                                   {"chime", 1.0f}, {"chime", 1.5f}, {"chime", 1.5f}}));
  EXPECT_EQ(overlay.prepares.size(), 1u);
}

TEST_F(Standby, ACloseAtTheNewSpeedFindsItsVersionMade) {
  AudioEngineOptions options;
  options.start_threads = false;
  options.synthesize = [](std::string_view) {
    return std::optional<std::vector<float>>(std::vector<float>(8000, 0.25f));
  };
  auto engine = start_audio(options);
  while (auto request = take_sound_request(*engine, false)) serve_sound_request(*engine, *request);
  auto engine_sound = make_engine_sound(engine);
  pipeline.sound = engine_sound.get();

  settings.variant_speed_steps["portal.vortex"] = 10;
  turns(1);
  while (auto request = take_sound_request(*engine, false)) serve_sound_request(*engine, *request);
  const uint64_t renders = engine->render_count;
  engine_sound->play("chime", 0.5f, 1.5f, 0.0f);
  std::lock_guard<std::mutex> lock(engine->queue_mutex);
  EXPECT_TRUE(engine->urgent.empty()) << "played from the bank, nothing stretched on the close";
  EXPECT_EQ(engine->render_count, renders);
}

// A picture of the foreground window stands beneath it only where its close would play: the
// picture would otherwise show for a close that plays nothing, and only where pictures of windows
// are allowed at all.
TEST_F(Standby, APictureStandsBeneathTheForegroundOnlyWhenItsCloseWouldPlay) {
  struct Case {
    const char* name;
    std::function<void(AppSettings&, WatcherState&, TrackedWindow&)> change;
    bool stands;
  };
  const std::vector<Case> cases = {
      {"an ordinary window", [](AppSettings&, WatcherState&, TrackedWindow&) {}, true},
      {"pictures not allowed",
       [](AppSettings& s, WatcherState&, TrackedWindow&) { s.capture_window_content = false; },
       false},
      {"paused", [](AppSettings& s, WatcherState&, TrackedWindow&) { s.enabled = false; }, false},
      {"notice not accepted",
       [](AppSettings& s, WatcherState&, TrackedWindow&) { s.privacy_notice_version = 0; }, false},
      {"a menu",
       [](AppSettings&, WatcherState&, TrackedWindow& w) { w.standing = WindowStanding::Subrole; },
       false},
      {"smaller than 120 x 80",
       [](AppSettings&, WatcherState&, TrackedWindow& w) {
         w.rect = {0, 0, 119, 300};
       },
       false},
      {"an excluded program",
       [](AppSettings& s, WatcherState&, TrackedWindow&) { s.excluded_apps = {"Notes.exe"}; },
       false},
      {"a program the skip rules exclude",
       [](AppSettings& s, WatcherState&, TrackedWindow&) {
         s.skip_rules.excluded_exes = {"notes"};
       },
       false},
      {"an excluded title",
       [](AppSettings& s, WatcherState&, TrackedWindow&) {
         s.skip_rules.excluded_title_keywords = {"draft"};
       },
       false},
      {"a rule for this program's small windows",
       [](AppSettings& s, WatcherState&, TrackedWindow&) {
         s.app_skip_rules = {SkipRule{.id = "r", .exe = "notes", .max_width = 900}};
       },
       false},
      {"a meeting in progress",
       [](AppSettings& s, WatcherState& st, TrackedWindow&) {
         s.skip_rules.skip_meetings = true;
         st.meeting_active = true;
       },
       false},
      {"another window full screen",
       [](AppSettings& s, WatcherState& st, TrackedWindow&) {
         s.skip_rules.skip_fullscreen_games = true;
         st.full_screen_busy = true;
       },
       false},
  };
  bool animations = true;
  pipeline.animations_enabled = [&] { return animations; };
  WindowHandle window = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppSettings s = default_settings();
    s.privacy_notice_version = CURRENT_PRIVACY_NOTICE_VERSION;
    s.capture_window_content = true;
    s.enabled = true;
    TrackedWindow w;
    w.exe = "notes";
    w.title = "draft of a letter";
    w.rect = {0, 0, 800, 600};
    {
      std::lock_guard<std::mutex> lock(pipeline.watcher->mutex);
      WatcherState& st = pipeline.watcher->state;
      st = initial_watcher_state();
      c.change(s, st, w);
      apply_runtime_settings(st, s);
      st.windows[++window] = w;
      st.foreground = ForegroundWindow{window, w.rect};
    }
    settings = s;
    turns(1);
    ASSERT_FALSE(overlay.prepares.empty());
    EXPECT_EQ(overlay.prepares.back().window_key, window);
    EXPECT_EQ(overlay.prepares.back().stand_in, c.stands);
  }
  // The desktop's animations switched off: nothing plays, nothing stands.
  animations = false;
  turns(1);
  EXPECT_FALSE(overlay.prepares.back().stand_in);
}

}  // namespace
}  // namespace bw
