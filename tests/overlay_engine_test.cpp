#include "overlay/overlay_engine.h"

#include <gtest/gtest.h>

#include <cmath>

#include "overlay/window_picture.h"
#include "support/overlay_fakes.h"

namespace bw {
namespace {

using test::FakeOverlay;

TEST(OverlayTimelineTest, SpeedTwoRunsTheOpeningGentlerAndEndsAtHalfTheDuration) {
  const PlayTimeline t = make_play_timeline(2.0f, 1.0f, 1000.0);
  EXPECT_DOUBLE_EQ(t.k, 1.3);
  EXPECT_DOUBLE_EQ(t.knee, 280.0);
  EXPECT_NEAR(t.effect_ms(215.4), 280.0, 0.05);
  EXPECT_NEAR(t.wall_ms_for(280.0), 215.38, 0.01);
  EXPECT_NEAR(t.effect_ms(500.0), 1000.0, 1e-9);
  EXPECT_NEAR(t.wall_ms_for(1000.0), 500.0, 1e-9);
  // Monotonic across the knee.
  EXPECT_LT(t.effect_ms(215.0), t.effect_ms(216.0));
}

TEST(OverlayTimelineTest, SpeedAndSlowdownAreClampedAndNormalSpeedFollowsTheWallClock) {
  struct Case {
    float speed, slowdown;
    double scale;
  };
  for (const Case& c : {Case{5.0f, 1.0f, 1 / 2.5}, Case{0.1f, 1.0f, 2.0}, Case{1.0f, 0.0f, 0.25},
                        Case{NAN, NAN, 1.0}, Case{1.0f, 1.0f, 1.0}}) {
    EXPECT_NEAR(make_play_timeline(c.speed, c.slowdown, 680).time_scale, c.scale, 1e-6)
        << c.speed << " " << c.slowdown;
  }
  const PlayTimeline t = make_play_timeline(1.0f, 1.0f, 680);
  EXPECT_DOUBLE_EQ(t.effect_ms(123.5), 123.5);
  EXPECT_DOUBLE_EQ(t.wall_ms_for(20), 20);
  // A slowed play (rate below 1) stretches evenly.
  EXPECT_DOUBLE_EQ(make_play_timeline(1.0f, 2.0f, 680).effect_ms(100), 50);
}

TEST(OverlaySurfaceTest, BuffersAreClampedAndStretchedToTheWindow) {
  EXPECT_EQ(surface_buffer_for({0, 0, 30, 20}, 1.0f), (BufferSize{64, 64}));
  const SurfaceScale small = surface_stretch({0, 0, 30, 20}, {64, 64});
  EXPECT_FLOAT_EQ(small.x, 30.0f / 64);
  EXPECT_FLOAT_EQ(small.y, 20.0f / 64);
  EXPECT_EQ(surface_buffer_for({0, 0, 12000, 500}, 1.0f), (BufferSize{8192, 500}));
  EXPECT_FLOAT_EQ(surface_stretch({0, 0, 12000, 500}, {8192, 500}).x, 12000.0f / 8192);
  EXPECT_EQ(surface_buffer_for({0, 0, 1000, 500}, 0.72f), (BufferSize{720, 360}));
  EXPECT_EQ(surface_buffer_for({10, 10, 0, 0}, 1.0f), (BufferSize{64, 64}));  // negative size
}

TEST(OverlaySurfaceTest, PlacingAgainOverTheSameRectangleKeepsTheTarget) {
  FakeOverlay o;
  OverlaySurface s = std::move(o.engine->pool.back());
  o.engine->pool.pop_back();
  ASSERT_TRUE(place_surface(*o.engine->device, s, {10, 10, 510, 310}, 0.85f));
  EXPECT_EQ(s.buffer, (BufferSize{425, 255}));
  const uint32_t target = s.target;
  const int places = o.windows->places;
  ASSERT_TRUE(place_surface(*o.engine->device, s, {10, 10, 510, 310}, 0.85f));
  EXPECT_EQ(s.target, target);
  EXPECT_EQ(o.windows->places, places + 1);  // the window is still moved into place
  EXPECT_FALSE(s.window->visible());         // placing never shows it
  ASSERT_TRUE(place_surface(*o.engine->device, s, {10, 10, 610, 310}, 0.85f));
  EXPECT_NE(s.target, target);
  EXPECT_FALSE(o.device().fake.textures.contains(target));  // the old target is released
  release_surface_textures(*o.engine->device, s);
}

TEST(OverlayEngineTest, PlayDrawsAtTheLeadInAndRepliesWithItsSetup) {
  FakeOverlay o;
  ASSERT_TRUE(o.engine);
  EXPECT_EQ(o.engine->pool.size(), 2u);
  PlayResult r = start_play(*o.engine, FakeOverlay::request(), std::nullopt);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->effect_id, "tv");
  EXPECT_EQ(r->style_id, "default");
  EXPECT_EQ(r->path, OverlayPath::Fresh);
  EXPECT_FLOAT_EQ(r->sound_lead_ms, 12.0f);
  EXPECT_GE(r->setup_ms, 0.0f);
  ASSERT_EQ(o.engine->plays.size(), 1u);
  const ActivePlay& play = o.engine->plays[0];
  EXPECT_DOUBLE_EQ(play.time_ms, 20.0);
  EXPECT_TRUE(play.surface.window->visible());
  EXPECT_EQ(o.windows->presents, 1);
  EXPECT_EQ(o.windows->hidden_presents, 0);  // the first frame is copied in once shown
  EXPECT_EQ(o.windows->last_present_width, 400u);
  EXPECT_EQ(o.engine->pool.size(), 1u);
  ASSERT_TRUE(test::fake_effect().last_params);
  const EffectParams& p = *test::fake_effect().last_params;
  EXPECT_FLOAT_EQ(p.window_rect.width, 400);
  EXPECT_FLOAT_EQ(p.cursor->x, 200);
  EXPECT_FLOAT_EQ(p.render_scale, 1.0f);
  // A compositor shows the desktop behind the overlay: a close without backdrop needs no ghost.
  EXPECT_FALSE(play.ghost.has_value());

  PlayRequest preview = FakeOverlay::request();
  preview.preview = true;
  PlayResult pr = start_play(*o.engine, preview, std::nullopt);
  ASSERT_TRUE(pr);
  EXPECT_FLOAT_EQ(pr->sound_lead_ms, 0.0f);
  EXPECT_DOUBLE_EQ(o.engine->plays[1].time_ms, 0.0);
  EXPECT_FALSE(o.engine->plays[1].ghost.has_value());
}

TEST(OverlayEngineTest, TickCountsAtMostFiftyMillisecondsPerFrame) {
  FakeOverlay o;
  ASSERT_TRUE(start_play(*o.engine, FakeOverlay::request(), std::nullopt));
  o.clock += 0.3;  // a stall
  EXPECT_TRUE(tick_overlay(*o.engine));
  EXPECT_NEAR(o.engine->plays[0].time_ms, 70.0, 1e-9);
  o.clock += 0.016;
  tick_overlay(*o.engine);
  EXPECT_NEAR(o.engine->plays[0].time_ms, 86.0, 1e-6);
  o.clock -= 1.0;  // a clock that runs backwards adds nothing
  tick_overlay(*o.engine);
  EXPECT_NEAR(o.engine->plays[0].time_ms, 86.0, 1e-6);
}

TEST(OverlayEngineTest, FinishedPlayStaysThirtyFiveMillisecondsThenIsHiddenAndPooled) {
  FakeOverlay o;
  test::fake_effect().duration_ms = 100;
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(start_play(*o.engine, FakeOverlay::request(), std::nullopt));
  EXPECT_EQ(o.windows->created, 3);  // two from the pool, one new
  EXPECT_TRUE(o.engine->pool.empty());
  for (int i = 0; i < 2; ++i) {  // 20 ms lead-in + 2 x 40 ms reach the 100 ms duration
    o.clock += 0.04;
    tick_overlay(*o.engine);
  }
  ASSERT_EQ(o.engine->plays.size(), 3u);
  ASSERT_TRUE(o.engine->plays[0].finished);
  const double finished = *o.engine->plays[0].finished;
  const int presents = o.windows->presents;
  o.clock = finished + 0.034;
  EXPECT_TRUE(tick_overlay(*o.engine));
  EXPECT_EQ(o.engine->plays.size(), 3u);
  EXPECT_EQ(o.windows->presents, presents);  // the last frame stays as it is
  EXPECT_EQ(o.windows->hides, 0);
  o.clock = finished + 0.035;
  EXPECT_FALSE(tick_overlay(*o.engine));
  EXPECT_TRUE(o.engine->plays.empty());
  EXPECT_EQ(o.windows->hides, 3);
  EXPECT_EQ(o.engine->pool.size(), 2u);  // the third surface is destroyed
  EXPECT_EQ(o.windows->destroyed, 1);
  for (const OverlaySurface& s : o.engine->pool) {
    EXPECT_FALSE(s.window->visible());
    EXPECT_EQ(s.buffer, (BufferSize{64, 64}));
  }
}

TEST(OverlayEngineTest, SmallOverlaysStretchTheirMinimumBuffersToTheWindow) {
  FakeOverlay o;
  ASSERT_TRUE(
      start_play(*o.engine, FakeOverlay::request(EffectKind::Tv, {10, 10, 40, 30}), std::nullopt));
  EXPECT_EQ(o.engine->plays[0].surface.buffer, (BufferSize{64, 64}));
  EXPECT_EQ(o.windows->last_present_width, 30u);
  EXPECT_EQ(o.windows->last_present_height, 20u);
  const auto& drawn = o.device().fake.drawn_pipelines;
  EXPECT_NE(std::find(drawn.begin(), drawn.end(), "overlay.backdrop_fill"), drawn.end());
}

TEST(OverlayEngineTest, WithoutCompositorFramesAreComposedOverTheCapturedScreen) {
  FakeOverlay o;
  o.compositor = false;
  ASSERT_TRUE(start_play(*o.engine, FakeOverlay::request(), std::nullopt));
  const ActivePlay& play = o.engine->plays[0];
  EXPECT_NE(play.under_texture, 0u);
  const auto& drawn = o.device().fake.drawn_pipelines;
  EXPECT_NE(std::find(drawn.begin(), drawn.end(), "overlay.present_over"), drawn.end());
  EXPECT_EQ(o.windows->last_present_width, 400u);
}

std::shared_ptr<const WindowSnapshot> solid_snapshot(uint32_t w, uint32_t h) {
  auto s = std::make_shared<WindowSnapshot>();
  s->width = w;
  s->height = h;
  s->pixels.resize(size_t(w) * h * 4);
  for (size_t i = 0; i < s->pixels.size(); i += 4) {
    s->pixels[i] = 10;
    s->pixels[i + 1] = 20;
    s->pixels[i + 2] = 30;
    s->pixels[i + 3] = 255;
  }
  return s;
}

// What a close shows before its effect is prepared: the window's picture at its place, alone
// under a compositor and over the screen read before the show without one; a play without a
// picture shows nothing early. The screen is never read once the overlay shows, and the first
// frame follows the picture as soon as it is drawn.
TEST(OverlayEngineTest, TheWindowsPictureIsShownBeforeTheEffectIsPrepared) {
  struct Case {
    const char* name;
    bool compositor, backdrop, snapshot;
    int presents_before;  // at prepare
    ScreenPoint at;
    uint32_t width, height;
    int reads_before, reads_after;
  };
  // The window (400 x 300) lies 20 pixels inside its overlay on every side.
  const Case cases[] = {
      {"compositor", true, false, true, 1, {20, 20}, 400, 300, 0, 0},
      {"compositor, backdrop", true, true, true, 1, {20, 20}, 400, 300, 1, 1},
      {"no compositor", false, false, true, 1, {0, 0}, 440, 340, 1, 1},
      {"placeholder", true, false, false, 0, {}, 0, 0, 0, 0},
      {"placeholder, no compositor", false, false, false, 0, {}, 0, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeOverlay o;
    o.compositor = c.compositor;
    o.windows->keep_pictures = true;
    test::fake_effect().needs_backdrop = c.backdrop;
    test::fake_effect().margin = 20;
    test::WindowLog at_prepare;
    int reads_before = -1;
    test::fake_effect().on_prepare = [&] {
      at_prepare = *o.windows;
      reads_before = o.capture.reads;
    };
    PlayRequest request = FakeOverlay::request();
    if (c.snapshot) request.snapshot = solid_snapshot(400, 300);
    PlayResult r = start_play(*o.engine, request, std::nullopt);
    ASSERT_TRUE(r) << r.error();

    EXPECT_EQ(at_prepare.presents, c.presents_before);
    EXPECT_EQ(at_prepare.shows, c.presents_before);
    EXPECT_EQ(reads_before, c.reads_before);
    EXPECT_EQ(o.capture.reads, c.reads_after);
    EXPECT_EQ(o.windows->presents, c.presents_before + 1);
    EXPECT_EQ(r->picture_ms.has_value(), c.snapshot);
    if (!c.snapshot) continue;
    EXPECT_LE(*r->picture_ms, r->setup_ms);
    EXPECT_EQ(at_prepare.last_present_at, c.at);
    ASSERT_EQ(at_prepare.last_present_width, c.width);
    ASSERT_EQ(at_prepare.last_present_height, c.height);
    const std::vector<uint8_t>& shown = at_prepare.last_picture;
    // The window's own pixel at its top-left corner, and the screen read before at the overlay's.
    const size_t window_px = (size_t(20 - c.at.y) * c.width + size_t(20 - c.at.x)) * 4;
    EXPECT_EQ(shown[window_px + 2], 30);
    if (!c.compositor) {
      EXPECT_EQ(shown[0], 0x80);
    }
  }
}

TEST(WindowPictureTest, ThePictureIsStretchedToTheWindowAndCroppedToTheOverlay) {
  BgraPicture screen{std::vector<uint8_t>(100 * 80 * 4, 7), 100, 80};
  struct Case {
    const char* name;
    uint32_t picture_w, picture_h;
    ScreenRect window;
    bool over_screen;
    std::optional<ScreenPoint> at;
    uint32_t width, height;
  };
  // The overlay is (0, 0) to (100, 80).
  const Case cases[] = {
      {"inside", 40, 30, {10, 20, 50, 50}, false, ScreenPoint{10, 20}, 40, 30},
      {"stretched twice", 20, 15, {10, 20, 50, 50}, false, ScreenPoint{10, 20}, 40, 30},
      {"partly outside", 40, 30, {-10, 60, 30, 90}, false, ScreenPoint{0, 60}, 30, 20},
      {"outside", 40, 30, {200, 200, 240, 230}, false, std::nullopt, 0, 0},
      {"over the screen", 40, 30, {10, 20, 50, 50}, true, ScreenPoint{0, 0}, 100, 80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Columns numbered in the blue byte, rows in the green one.
    BgraPicture picture{{}, c.picture_w, c.picture_h};
    for (uint32_t y = 0; y < c.picture_h; ++y) {
      for (uint32_t x = 0; x < c.picture_w; ++x) {
        picture.pixels.insert(picture.pixels.end(), {uint8_t(x), uint8_t(y), 99, 255});
      }
    }
    std::optional<PlacedPicture> placed = window_picture_in_overlay(
        picture, c.window, {0, 0, 100, 80}, c.over_screen ? &screen : nullptr);
    ASSERT_EQ(placed.has_value(), c.at.has_value());
    if (!placed) continue;
    EXPECT_EQ(placed->at, *c.at);
    ASSERT_EQ(placed->width, c.width);
    ASSERT_EQ(placed->height, c.height);
    ASSERT_EQ(placed->pixels.size(), size_t(c.width) * c.height * 4);
    // The window's pixel at overlay (x, y).
    auto pixel = [&](int32_t x, int32_t y) {
      return &placed->pixels[(size_t(y - placed->at.y) * c.width + size_t(x - placed->at.x)) * 4];
    };
    const int32_t wx = std::max(c.window.left, 0), wy = std::max(c.window.top, 0);
    const double sx = double(c.picture_w) / c.window.width();
    const double sy = double(c.picture_h) / c.window.height();
    const uint8_t* last =
        pixel(std::min(c.window.right, 100) - 1, std::min(c.window.bottom, 80) - 1);
    EXPECT_EQ(pixel(wx, wy)[0], uint8_t((wx - c.window.left) * sx));
    EXPECT_EQ(pixel(wx, wy)[1], uint8_t((wy - c.window.top) * sy));
    EXPECT_EQ(last[2], 99);
    if (c.over_screen) {
      EXPECT_EQ(placed->pixels[0], 7);
    }
  }
  // A screen of another size than the overlay is no screen to draw over.
  BgraPicture small{std::vector<uint8_t>(10 * 10 * 4, 7), 10, 10};
  EXPECT_FALSE(window_picture_in_overlay(screen, {0, 0, 10, 10}, {0, 0, 100, 80}, &small));
}

TEST(OverlayEngineTest, TvPlaysWhileAnEffectsShadersCompile) {
  FakeOverlay o;
  o.ready = {EffectKind::Tv};
  PlayResult r = start_play(*o.engine, FakeOverlay::request(EffectKind::Bloom), std::nullopt);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->effect_id, "tv");
  EXPECT_EQ(r->style_id, "default");
  ASSERT_EQ(o.out.size(), 1u);
  EXPECT_EQ(o.out[0], "bloom 的着色器仍在后台编译，这次关窗先播老电视");
  ASSERT_FALSE(o.queued.empty());
  EXPECT_EQ(o.queued.back()[0].source, "bloom");
  EXPECT_FALSE(test::fake_effect().last_params->follow);

  // A preview never falls back.
  PlayRequest preview = FakeOverlay::request(EffectKind::Bloom);
  preview.preview = true;
  PlayResult p = start_play(*o.engine, preview, std::nullopt);
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error(), "bloom：着色器仍在后台编译");

  // Once the compile is done the effect itself plays, and stays known as ready.
  o.ready.insert(EffectKind::Bloom);
  PlayResult b = start_play(*o.engine, FakeOverlay::request(EffectKind::Bloom), std::nullopt);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->effect_id, "bloom");
  EXPECT_TRUE(o.engine->ready_kinds.contains(EffectKind::Bloom));
}

TEST(OverlayEngineTest, StillCompilingWhenTvIsNotReadyEither) {
  FakeOverlay o;
  o.ready.clear();
  prepare_standby(*o.engine, {"", 7, {100, 100, 500, 400}, false, EffectKind::Bloom});
  ASSERT_TRUE(o.engine->standby);
  for (EffectKind k : {EffectKind::Bloom, EffectKind::Tv}) {
    PlayResult r = start_play(*o.engine, FakeOverlay::request(k), 7);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), std::string(effect_id(k)) + "：着色器仍在后台编译");
  }
  EXPECT_FALSE(o.engine->standby);  // the closing window's standby went back to the pool
  EXPECT_TRUE(o.engine->plays.empty());
  EXPECT_TRUE(o.out.empty());
  EXPECT_EQ(o.waits, 2);  // each close waited for the compiles until its time ran out
}

TEST(OverlayEngineTest, CloseWaitsForCompilesWhenNothingIsReady) {
  struct Case {
    const char* name;
    std::vector<std::set<EffectKind>> compiled;  // by each wait, in turn
    const char* played;
    int waits;
  };
  const Case cases[] = {
      {"its own effect comes first", {{}, {EffectKind::Bloom}}, "bloom", 2},
      {"tv comes first and stands in", {{EffectKind::Tv}, {EffectKind::Bloom}}, "tv", 1},
      {"both at once: its own effect", {{EffectKind::Tv, EffectKind::Bloom}}, "bloom", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeOverlay o;
    o.ready.clear();
    o.compiled_while_waiting = c.compiled;
    PlayResult r = start_play(*o.engine, FakeOverlay::request(EffectKind::Bloom), std::nullopt);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->effect_id, c.played);
    EXPECT_EQ(o.waits, c.waits);
    ASSERT_FALSE(o.queued.empty());  // its own shaders were handed to the compiler at once
    EXPECT_EQ(o.queued.front()[0].source, "bloom");
    EXPECT_EQ(o.engine->plays.size(), 1u);
  }

  // A preview never waits: it reports at once that its shaders still compile.
  FakeOverlay o;
  o.ready.clear();
  o.compiled_while_waiting = {{EffectKind::Bloom}};
  PlayRequest preview = FakeOverlay::request(EffectKind::Bloom);
  preview.preview = true;
  PlayResult p = start_play(*o.engine, preview, std::nullopt);
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error(), "bloom：着色器仍在后台编译");
  EXPECT_EQ(o.waits, 0);
}

TEST(OverlayEngineTest, StandbyPathOnlyWhenAlreadyPlacedExactly) {
  FakeOverlay o;
  prepare_standby(*o.engine, {"", 7, {100, 100, 500, 400}, false, EffectKind::Tv});
  ASSERT_TRUE(o.engine->standby);
  PlayResult r = start_play(*o.engine, FakeOverlay::request(), 7);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->path, OverlayPath::Standby);

  prepare_standby(*o.engine, {"", 8, {0, 0, 200, 100}, false, EffectKind::Tv});
  PlayResult moved = start_play(*o.engine, FakeOverlay::request(), 8);
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->path, OverlayPath::Fresh);

  // Another window's standby is left in place.
  prepare_standby(*o.engine, {"", 9, {100, 100, 500, 400}, false, EffectKind::Tv});
  PlayResult other = start_play(*o.engine, FakeOverlay::request(), 10);
  ASSERT_TRUE(other);
  EXPECT_EQ(other->path, OverlayPath::Fresh);
  EXPECT_TRUE(o.engine->standby);
  EXPECT_EQ(o.engine->standby_key, 9u);
}

// A close where its standby was placed asks the window system nothing more before its picture: on
// a busy machine every question waits for the X server. Elsewhere, or once the standby is
// dropped, the monitor is asked for; each prepare asks afresh (the window may have moved).
TEST(OverlayEngineTest, ACloseWhereItsStandbyWasPlacedAsksForNoMonitor) {
  FakeOverlay o;
  std::vector<ScreenRect> asked;
  o.engine->env.monitor_for_rect = [&](ScreenRect r) {
    asked.push_back(r);
    return MonitorInfo{{0, 0, 1920, 1080}, 1.0f};
  };
  const ScreenRect place{100, 100, 500, 400}, elsewhere{0, 0, 200, 100};
  prepare_standby(*o.engine, {"", 7, place, false, EffectKind::Tv});
  ASSERT_EQ(asked, std::vector<ScreenRect>{place});
  PlayResult played = start_play(*o.engine, FakeOverlay::request(EffectKind::Tv, place), 7);
  ASSERT_TRUE(played);
  EXPECT_EQ(played->path, OverlayPath::Standby);
  EXPECT_EQ(asked.size(), 1u);

  ASSERT_TRUE(start_play(*o.engine, FakeOverlay::request(EffectKind::Tv, elsewhere), std::nullopt));
  EXPECT_EQ(asked, (std::vector<ScreenRect>{place, elsewhere}));
  prepare_standby(*o.engine, {"", 8, place, false, EffectKind::Tv});
  EXPECT_EQ(asked.size(), 3u);
  cancel_standby(*o.engine);
  ASSERT_TRUE(start_play(*o.engine, FakeOverlay::request(EffectKind::Tv, place), std::nullopt));
  EXPECT_EQ(asked.size(), 4u);
}

TEST(OverlayEngineTest, TheStandbysSeedAndRandomInputsServeOnlyItsOwnCloseInItsStyle) {
  const ScreenRect place{100, 100, 500, 400};
  const PrepareTarget target{"anemone", 7, place, false, EffectKind::Bloom};
  struct Case {
    const char* what;
    uint64_t key;
    ScreenRect rect;
    EffectKind kind;
    const char* style;
    bool used;
  };
  for (const Case& c : {Case{"its own close", 7, place, EffectKind::Bloom, "anemone", true},
                        Case{"another window", 10, place, EffectKind::Bloom, "anemone", false},
                        Case{"moved", 7, {120, 100, 520, 400}, EffectKind::Bloom, "anemone", false},
                        Case{"another style", 7, place, EffectKind::Bloom, "bouquet", false},
                        Case{"another effect", 7, place, EffectKind::Tv, "", false}}) {
    SCOPED_TRACE(c.what);
    FakeOverlay o;
    o.ready.insert(EffectKind::Bloom);
    prepare_standby(*o.engine, target);
    ASSERT_TRUE(o.engine->standby_play);
    const uint64_t seed = o.engine->standby_play->seed;
    const std::shared_ptr<const PlayRandomInputs> inputs = o.engine->standby_play->random_inputs;
    ASSERT_TRUE(inputs);
    // The same target again draws nothing anew, later as well.
    o.clock += 0.25;
    prepare_standby(*o.engine, target);
    EXPECT_EQ(o.engine->standby_play->seed, seed);
    EXPECT_EQ(test::fake_effect().inputs_made, 1);

    o.clock += 0.25;
    PlayRequest request = FakeOverlay::request(c.kind, c.rect);
    request.style_id = c.style;
    ASSERT_TRUE(start_play(*o.engine, request, c.key));
    const EffectParams& p = *test::fake_effect().last_params;
    EXPECT_EQ(p.seed == seed, c.used);
    EXPECT_EQ(p.random_inputs, c.used ? inputs : nullptr);
    EXPECT_EQ(test::fake_effect().inputs_made, 1);  // a close never makes them itself
    // Another window's close leaves the standby and what was made with it for a later close.
    EXPECT_EQ(o.engine->standby.has_value(), c.key != 7);
    EXPECT_EQ(o.engine->standby_play.has_value(), c.key != 7);
    if (c.key != 7) {
      EXPECT_EQ(o.engine->standby_play->random_inputs, inputs);
    }
  }
}

TEST(OverlayEngineTest, AStandbyRetargetedToAnotherStyleMakesItsInputsAnew) {
  FakeOverlay o;
  o.ready.insert(EffectKind::Bloom);
  prepare_standby(*o.engine, {"anemone", 7, {100, 100, 500, 400}, false, EffectKind::Bloom});
  ASSERT_TRUE(o.engine->standby_play);
  const std::shared_ptr<const PlayRandomInputs> first = o.engine->standby_play->random_inputs;
  o.clock += 1;
  prepare_standby(*o.engine, {"bouquet", 7, {100, 100, 500, 400}, false, EffectKind::Bloom});
  ASSERT_TRUE(o.engine->standby_play);
  EXPECT_EQ(test::fake_effect().inputs_made, 2);
  EXPECT_NE(o.engine->standby_play->random_inputs, first);
  EXPECT_EQ(o.engine->standby_play->style->id, "bouquet");
  const uint64_t seed = o.engine->standby_play->seed;
  PlayRequest request = FakeOverlay::request(EffectKind::Bloom);
  request.style_id = "bouquet";
  PlayResult r = start_play(*o.engine, request, 7);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->path, OverlayPath::Standby);
  EXPECT_EQ(test::fake_effect().last_params->seed, seed);
  // Taken down with the standby.
  prepare_standby(*o.engine, {"bouquet", 8, {0, 0, 300, 200}, false, EffectKind::Bloom});
  ASSERT_TRUE(o.engine->standby_play);
  cancel_standby(*o.engine);
  EXPECT_FALSE(o.engine->standby_play);
}

TEST(OverlayEngineTest, AnimationsOffRefusesThePlayAndDropsTheStandby) {
  FakeOverlay o;
  prepare_standby(*o.engine, {"", 7, {100, 100, 500, 400}, false, EffectKind::Tv});
  o.animations = false;
  PlayResult r = start_play(*o.engine, FakeOverlay::request(), 7);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "系统已关闭动画效果");
  EXPECT_FALSE(o.engine->standby);
  prepare_standby(*o.engine, {"", 7, {100, 100, 500, 400}, false, EffectKind::Tv});
  EXPECT_FALSE(o.engine->standby);
}

TEST(OverlayEngineTest, TokenPlaysAreExclusiveAndStopTokenPlaysSparesCloses) {
  FakeOverlay o;
  PlayRequest demo = FakeOverlay::request();
  demo.play_token = 5;
  ASSERT_TRUE(start_play(*o.engine, demo, std::nullopt));
  ASSERT_TRUE(start_play(*o.engine, FakeOverlay::request(), std::nullopt));
  EXPECT_EQ(current_play_token(*o.engine), 5u);
  demo.play_token = 6;
  ASSERT_TRUE(start_play(*o.engine, demo, std::nullopt));
  ASSERT_EQ(o.engine->plays.size(), 2u);  // the first demo ended when the second showed
  EXPECT_FALSE(o.engine->plays[0].play_token);
  EXPECT_EQ(current_play_token(*o.engine), 6u);

  EXPECT_TRUE(stop_token_plays(*o.engine));
  ASSERT_EQ(o.engine->plays.size(), 1u);
  EXPECT_FALSE(o.engine->plays[0].play_token);
  EXPECT_EQ(current_play_token(*o.engine), 0u);
  EXPECT_FALSE(stop_token_plays(*o.engine));
}

TEST(OverlayEngineTest, RebuildRejectsSoftwareOnlyDevicesThreeTimesWithBackoff) {
  FakeOverlay o;
  o.next_devices = {{true, false}, {true, false}, {true, false}, {true, false}};
  o.device().lost = true;
  PlayResult r = play_with_recovery(*o.engine, FakeOverlay::request(), std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "显卡设备已丢失，渲染设备稍后重建");
  ASSERT_EQ(o.err.size(), 1u);
  EXPECT_EQ(o.err[0],
            "显卡设备已丢失（VK_ERROR_DEVICE_LOST），重建渲染设备失败：只建出了 WARP 软件设备，"
            "显卡可能还在重置，1 秒后再试");
  // Before the retry time nothing is tried.
  EXPECT_FALSE(rebuild_overlay_device(*o.engine));
  EXPECT_EQ(o.devices_made, 2);

  o.clock += 1.0;
  EXPECT_FALSE(rebuild_overlay_device(*o.engine));
  EXPECT_NE(o.err.back().find("，2 秒后再试"), std::string::npos);
  o.clock += 2.0;
  EXPECT_FALSE(rebuild_overlay_device(*o.engine));
  EXPECT_NE(o.err.back().find("，4 秒后再试"), std::string::npos);
  o.clock += 4.0;
  PlayResult after = play_with_recovery(*o.engine, FakeOverlay::request(), std::nullopt);
  ASSERT_TRUE(after) << after.error();
  EXPECT_EQ(o.engine->rebuild_count, 1u);
  EXPECT_EQ(o.engine->rebuild_failures, 0u);
  ASSERT_FALSE(o.out.empty());
  EXPECT_EQ(o.out.back(),
            "显卡设备已丢失（VK_ERROR_DEVICE_LOST），渲染设备已重建（第 1 次，llvmpipe，WARP）");
  EXPECT_TRUE(o.engine->device->info().is_warp);
  EXPECT_EQ(o.engine->plays.size(), 1u);
}

TEST(OverlayEngineTest, RebuildBackoffDoublesUpToSixtySeconds) {
  FakeOverlay o;
  for (int i = 0; i < 9; ++i) o.next_devices.push_back({false, true});
  o.device().lost = true;
  std::vector<std::string> delays;
  for (int i = 0; i < 8; ++i) {
    EXPECT_FALSE(rebuild_overlay_device(*o.engine));
    ASSERT_TRUE(o.engine->retry_after_s);
    delays.push_back(std::to_string(int(std::lround(*o.engine->retry_after_s - o.clock))));
    o.clock = *o.engine->retry_after_s;
  }
  EXPECT_EQ(delays, (std::vector<std::string>{"1", "2", "4", "8", "16", "32", "60", "60"}));
  EXPECT_TRUE(o.engine->plays.empty());
  EXPECT_TRUE(o.engine->pool.empty());
}

TEST(OverlayEngineTest, DeviceLossDuringAStartRebuildsOnceAndStartsAgain) {
  FakeOverlay o;
  o.next_devices = {{false, false}};
  prepare_standby(*o.engine, {"", 7, {100, 100, 500, 400}, false, EffectKind::Tv});
  // The loss shows at the first frame's read-back: the start fails and leaves nothing behind.
  o.device().lost = true;
  PlayResult r = start_play(*o.engine, FakeOverlay::request(), 7);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Present 失败：设备已丢失 (VK_ERROR_DEVICE_LOST (0xFFFFFFFC))");
  EXPECT_TRUE(o.engine->plays.empty());

  // With recovery: one rebuild, then a start without the (destroyed) standby.
  o.engine->standby.reset();
  o.device().lost = false;
  prepare_standby(*o.engine, {"", 7, {100, 100, 500, 400}, false, EffectKind::Tv});
  o.device().lost = true;
  o.engine->retry_after_s.reset();
  PlayResult again = play_with_recovery(*o.engine, FakeOverlay::request(), 7);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(o.engine->rebuild_count, 1u);
  EXPECT_EQ(again->path, OverlayPath::Fresh);
}

TEST(CloseGhostTest, FadesBetween110And190Milliseconds) {
  EXPECT_FLOAT_EQ(close_ghost_mix(100), 1.0f);
  EXPECT_FLOAT_EQ(close_ghost_mix(150), 0.5f);
  EXPECT_LE(close_ghost_mix(190), 0.0f);
}

TEST(CloseGhostTest, MaxLodFollowsTheMarginAndScale) {
  // Overlay with 120 px on every side around the window.
  const FillUniforms s2 = close_ghost_uniforms({0, 0, 640, 480}, {120, 120, 520, 360}, 2.0f);
  EXPECT_FLOAT_EQ(s2.max_lod, 6.0f);
  const FillUniforms s1 = close_ghost_uniforms({0, 0, 640, 480}, {60, 60, 580, 420}, 1.0f);
  EXPECT_FLOAT_EQ(s1.max_lod, 5.0f);
  EXPECT_FLOAT_EQ(s1.hole[0], (60.0f - 24.0f) / 640.0f);
  EXPECT_FLOAT_EQ(s1.border[3], (420.0f + 56.0f) / 480.0f);
  EXPECT_FLOAT_EQ(s1.feather[1], 12.0f / 480.0f);
  EXPECT_FLOAT_EQ(s1.texel[0], 1.0f / 640.0f);
  EXPECT_FLOAT_EQ(s1.mix_amount, 1.0f);
}

TEST(CloseGhostTest, GhostEndsAt190MsAndHandsItsLastCaptureOver) {
  FakeOverlay o;
  o.compositor = false;
  ASSERT_TRUE(start_play(*o.engine, FakeOverlay::request(), std::nullopt));
  ActivePlay& play = o.engine->plays[0];
  ASSERT_TRUE(play.ghost);
  o.clock += 0.15;
  tick_overlay(*o.engine);
  ASSERT_TRUE(play.ghost);
  EXPECT_FLOAT_EQ(play.ghost->uniforms.mix_amount, 0.5f);
  o.clock += 0.04;
  tick_overlay(*o.engine);
  EXPECT_FALSE(o.engine->plays[0].ghost);
}

TEST(CloseGhostTest, BackdropGetsTheFillThenTheLastRawCapture) {
  FakeOverlay o;
  test::fake_effect().needs_backdrop = true;
  ASSERT_TRUE(start_play(*o.engine, FakeOverlay::request(), std::nullopt));
  ActivePlay& play = o.engine->plays[0];
  ASSERT_NE(play.backdrop_texture, 0u);
  ASSERT_TRUE(play.ghost);
  EXPECT_EQ(o.capture.reads, 1);  // the first capture goes into the ghost texture
  EXPECT_EQ(o.device().fake.writes[play.ghost->texture], 1);
  const auto& drawn = o.device().fake.drawn_pipelines;
  EXPECT_NE(std::find(drawn.begin(), drawn.end(), "overlay.backdrop_fill"), drawn.end());
  // Our overlay is on screen now: X11 cannot leave it out, so no refresh is read.
  o.clock += 0.2;
  tick_overlay(*o.engine);
  EXPECT_EQ(o.capture.reads, 1);
  EXPECT_FALSE(o.engine->plays[0].ghost);
  EXPECT_EQ(o.device().fake.writes[o.engine->plays[0].backdrop_texture], 1);
}

// The device reads frame N back while frame N + 1 is drawn: a tick takes what is finished and
// never waits, except for the play's last frame.
TEST(OverlayEngineTest, TicksOverlapReadBackWithTheNextFrame) {
  FakeOverlay o;
  test::FakeOverlayDevice& device = o.device();
  device.hold_read_backs = true;
  ASSERT_TRUE(start_play(*o.engine, FakeOverlay::request(), std::nullopt));
  EXPECT_EQ(o.windows->presents, 1);  // the first frame is shown before the reply
  ActivePlay& play = o.engine->plays[0];
  auto tick = [&] {
    o.clock += 0.016;
    return tick_overlay(*o.engine);
  };
  tick();
  tick();
  EXPECT_EQ(play.pending_frames.size(), MAX_PENDING_FRAMES);
  EXPECT_EQ(o.windows->presents, 1);
  EXPECT_EQ(o.engine->frame_counter, 3u);
  tick();  // two frames behind: this tick draws nothing
  EXPECT_EQ(o.engine->frame_counter, 3u);
  EXPECT_EQ(o.windows->presents, 1);
  device.finished_through = device.held.rbegin()->first;  // both done: only the newer is shown
  tick();
  EXPECT_EQ(o.windows->presents, 2);
  EXPECT_EQ(o.engine->frame_counter, 4u);
  EXPECT_EQ(play.pending_frames.size(), 1u);
  // Up to the last frame the device stays behind; that frame is waited for, not skipped.
  for (int i = 0; i < 200 && !o.engine->plays[0].finished; ++i) tick();
  ASSERT_TRUE(o.engine->plays[0].finished);
  EXPECT_GE(o.engine->plays[0].time_ms, double(o.engine->plays[0].renderer->duration_ms()));
  const int presents = o.windows->presents;
  device.finished_through = device.held.empty() ? 0 : device.held.rbegin()->first;
  tick();  // within the grace time the last frame reaches the window
  EXPECT_GT(o.windows->presents, presents);
  o.clock += 0.05;
  EXPECT_FALSE(tick());
  EXPECT_EQ(device.read_backs_in_flight(), 0u);
}

// Closes get the ghost, previews do not; under a compositor only for the backdrop an effect
// reads, and the underlay only without one (the compositor shows the desktop behind anyway). A
// close whose stand-in still shows the window's picture keeps the fill for the whole play where
// the screen is read, and reads nothing more than a close without it where it is not.
TEST(CloseGhostTest, CompositorKeepsTheGhostOnlyForTheBackdrop) {
  struct StandingPicture final : StandIn {
    void stand_for(WindowHandle) override {}
    void stand_down() override {}
    void no_picture_of(WindowHandle) override {}
    bool shows_for(WindowHandle window) override { return window == 7; }
    void take_down(WindowHandle) override {}
  } stand_in;
  struct Case {
    bool compositor, backdrop, preview, stood_in;
    bool ghost, underlay;
  };
  const Case cases[] = {
      {false, false, false, false, true, true}, {false, true, false, false, true, true},
      {true, false, false, false, false, false}, {true, true, false, false, true, false},
      {false, false, true, false, false, false}, {true, true, true, false, false, false},
      {true, false, false, true, false, false}, {true, true, false, true, true, false},
      {false, false, false, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "compositor " << c.compositor << " backdrop " << c.backdrop
                                    << " preview " << c.preview << " stood in " << c.stood_in);
    FakeOverlay o;
    o.compositor = c.compositor;
    o.engine->env.stand_in = &stand_in;
    test::fake_effect().needs_backdrop = c.backdrop;
    PlayRequest request = FakeOverlay::request();
    request.preview = c.preview;
    const PlayResult played = start_play(*o.engine, request, c.stood_in ? std::optional<uint64_t>(7)
                                                                        : std::nullopt);
    ASSERT_TRUE(played);
    EXPECT_EQ(played->stood_in, c.stood_in);
    EXPECT_EQ(o.engine->plays[0].ghost.has_value(), c.ghost);
    if (c.stood_in && c.ghost) {
      EXPECT_TRUE(o.engine->plays[0].ghost->lasting);
    }
    const auto& drawn = o.device().fake.drawn_pipelines;
    EXPECT_EQ(std::find(drawn.begin(), drawn.end(), "overlay.close_underlay") != drawn.end(),
              c.underlay);
    EXPECT_EQ(o.capture.reads, c.ghost || c.backdrop || !c.compositor ? 1 : 0);
  }
}

TEST(CloseGhostTest, MissingFillPassEndsTheGhostWithOneLine) {
  FakeOverlay o;
  test::fake_effect().needs_backdrop = true;
  o.device().fake.missing_pipelines.insert("overlay.backdrop_fill");
  ASSERT_TRUE(start_play(*o.engine, FakeOverlay::request(), std::nullopt));
  ASSERT_EQ(o.err.size(), 1u);
  EXPECT_EQ(o.err[0], "背景去残影通道不可用：着色器仍在后台编译：x");
  const ActivePlay& play = o.engine->plays[0];
  EXPECT_FALSE(play.ghost);
  EXPECT_EQ(o.device().fake.writes[play.backdrop_texture], 1);
}

}  // namespace
}  // namespace bw
