// The preview stage on a desktop of its own (Xvfb with a picture wallpaper, openbox with xcompmgr
// or alone): the tray panel's test close shows the sample window beside the panel in the real
// stage window, drawn by the real stage page in WebKitGTK, and the sample stays on the screen
// until the real overlay's play shows its effect's first frame over it. BW_STAGE_SHOTS names a
// folder for the screen pictures.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>

#include "gpu_test_support.h"
#include "gtk/desktop_probe.h"
#include "gtk/gtk_main.h"
#include "gtk/webview_host.h"
#include "overlay/overlay_thread.h"
#include "persistence_support.h"
#include "render/png.h"
#include "settings/defaults.h"
#include "settings/write_queue.h"
#include "shell/panel_host.h"
#include "support/framebuffer_file.h"
#include "support/picture_wallpaper.h"
#include "support/place_watch.h"
#include "support/test_app.h"
#include "support/wait.h"
#include "support/x11_test_env.h"
#include "support/x_event_clock.h"
#include "support/xwd_image.h"
#include "x11/x11_overlay_host.h"
#include "x11/x11_stage_window.h"
#include "x11/x11_window_queries.h"

namespace bw {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

void keep(const std::optional<BgraPicture>& p, const char* name) {
  const char* dir = std::getenv("BW_STAGE_SHOTS");
  if (!dir || !p) return;
  fs::create_directories(dir);
  (void)write_png_file({fs::path(dir), name}, p->width, p->height, p->pixels,
                       bw::OwnProof::chosen_by_user());
}

// With a compositing manager (xcompmgr) or without one.
class StageOnDesktop : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    BW_REQUIRE_X11();
    test::use_test_shader_cache();
    display_ = std::make_unique<test::PrivateDisplay>(1600, 900, fb_dir_.path().string());
    ASSERT_TRUE(display_->ok());
    conn_ = display_->connect();
    ASSERT_NE(conn_, nullptr);
    wm_ = test::start_openbox(*display_, *conn_);
    if (GetParam()) cm_ = test::start_xcompmgr(*display_, *conn_);
    ASSERT_TRUE(test::set_picture_wallpaper(display_->name().c_str()));
    // GTK, the pages and the stage window all open the display named here.
    env_.set("DISPLAY", display_->name());
    test::use_private_folders(env_, dir_.path(), false);
    env_.set("XDG_CONFIG_HOME", (dir_.path() / "config").string());
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    AppSettings s = default_settings();
    s.onboarding_completed = true;
    s.privacy_notice_version = 9;
    s.language = "en";
    s.appearance = Appearance::Light;
    t.load(std::move(s));
    t.app.edges.pages = make_webkit_page_platform;
    t.app.edges.stage_window = open_x11_stage_window;
    pages(t.app).set_ui_event_sender(t.app.ui_events);
  }
  void TearDown() override {
    if (t.app.page_host) t.app.page_host->close_all_windows();
    t.app.preview_stage.window.reset();
    pump_main_context();
    wait_all_writes();
    shutdown_overlay_thread(overlay_);
  }

  ::testing::AssertionResult run_until(const std::function<bool()>& done) {
    return test::wait_until(done, test::WAIT_LIMIT, {2ms, [&] {
                                                       pump_main_context();
                                                       t.drain();
                                                       tick_preview_stage(t.app);
                                                     }});
  }

  // The screen once the compositor has drawn what `shows` looks for; the last picture read
  // when it never does.
  std::optional<BgraPicture> framebuffer_once(
      const std::function<bool(const BgraPicture&)>& shows) {
    conn_->sync();
    std::optional<BgraPicture> p;
    test::wait_until([&] { return (p = framebuffer()) && shows(*p); }, test::WAIT_LIMIT, {20ms});
    return p;
  }

  std::optional<BgraPicture> framebuffer() {
    return test::read_xwd(fb_dir_.path() / "Xvfb_screen0");
  }

  test::TempDir fb_dir_;
  test::TempDir dir_;
  std::unique_ptr<test::PrivateDisplay> display_;
  std::unique_ptr<X11Connection> conn_;
  test::ChildProcess wm_;
  test::ChildProcess cm_;
  test::ScopedEnv env_;
  DesktopProbeOverride probe_{true, false};
  test::TestApp t;
  OverlayThreadHandle overlay_;
};

const uint8_t* pixel(const BgraPicture& p, int32_t x, int32_t y) {
  return &p.pixels[(size_t(y) * p.width + size_t(x)) * 4];
}

// The spot of the sample window's light body in a stage at `stage`.
const uint8_t* stage_body(const BgraPicture& p, const ScreenRect& stage) {
  return pixel(p, stage.left + stage.width() / 3, stage.bottom - 20);
}

// The sample's place is looked at over its whole body and its shadow margin from the moment the
// sample shows until the overlay shows the effect's first frame: it never shows the wallpaper
// (before, the stage went before the play and the place showed the desktop until the effect
// came), and without a compositor its margin is never black.
TEST_P(StageOnDesktop, TheTestCloseShowsTheStageBesideThePanelUntilTheEffectCoversIt) {
  if (!display_ || !display_->ok() || IsSkipped()) return;
  Result<OverlayThreadHandle> started = start_overlay_thread(
      GpuQuality::High, {x11_overlay_host_factory(display_->name(), nullptr), true});
  ASSERT_TRUE(started) << started.error();
  overlay_ = std::move(started).value();
  test::FramebufferFile fb(fb_dir_.path() / "Xvfb_screen0");
  ASSERT_TRUE(fb.ok());
  const test::Wallpaper wallpaper(fb.width(), fb.height());
  test::PlaceWatch watch(fb, wallpaper, true);
  test::XEventClock x_clock(display_->connect(), true);
  x_clock.watch_top_levels();

  std::vector<PlayRequest> plays;
  std::optional<BgraPicture> at_play;
  bool stage_shown_at_play = false;
  t.app.preview_stage.edges.play = [&](PlayRequest r) {
    stage_shown_at_play = t.app.preview_stage.window && t.app.preview_stage.window->visible();
    at_play = framebuffer();
    plays.push_back(r);
    return request_overlay_play(*overlay_.link, std::move(r), std::nullopt,
                                std::chrono::seconds(120))
        .ok();
  };
  ASSERT_TRUE(pages(t.app).toggle_panel(std::nullopt, false).ok());
  // The panel is placed once it has drawn, and settles its height meanwhile: frames are drawn
  // ahead until they fit the placement beside the panel where it ends.
  const PreviewStageContext ctx{t.app.preview_stage, *t.app.settings, pages(t.app), true};
  ASSERT_TRUE(run_until([&] {
    const UiWindow* panel = t.app.page_host->record("panel");
    if (!panel || !panel->placed_rect) return false;
    const auto& frames = t.app.preview_stage.frames;
    if (frames && draws_same_frames(frames->key, place_preview_stage(ctx))) return true;
    t.dispatch("panel", {{"type", "panel_shown"}});
    return false;
  }));
  const auto panel = t.app.page_host->record("panel")->placed_rect;
  ASSERT_TRUE(panel.has_value());

  t.dispatch("panel", {{"type", "play_test"}});
  // Frames drawn ahead show at once.
  const PreviewStageState& st = t.app.preview_stage;
  ASSERT_TRUE(st.play && st.play->shown);
  const ScreenRect stage = st.play->placement.rect;
  const int32_t margin = st.play->placement.margin;
  EXPECT_TRUE(stage.right <= panel->left || stage.left >= panel->right ||
              stage.bottom <= panel->top || stage.top >= panel->bottom)
      << "the stage does not cover the panel";
  // The sample window's light body is on screen where the stage stands.
  const auto shown = framebuffer_once([&](const BgraPicture& p) {
    return stage_body(p, stage)[0] > 200 && stage_body(p, stage)[1] > 200;
  });
  keep(shown, GetParam() ? "desktop-stage-shown.png" : "desktop-stage-shown-no-compositor.png");
  ASSERT_TRUE(shown.has_value());
  watch.start(stage, margin);
  const int64_t watched = test::steady_ns_now();

  ASSERT_TRUE(run_until([&] { return !plays.empty(); }));
  EXPECT_TRUE(stage_shown_at_play) << "the stage went before the play";
  keep(at_play,
       GetParam() ? "desktop-stage-at-play.png" : "desktop-stage-at-play-no-compositor.png");
  std::optional<int64_t> overlay_at;
  ASSERT_TRUE(test::wait_until([&] {
    X11WindowQueries q(*conn_);
    for (const auto& [window, at] : x_clock.shown_since(watched)) {
      if (q.window_class_name(window) == OVERLAY_WINDOW_CLASS) overlay_at = at;
    }
    return overlay_at.has_value();
  })) << "the play's overlay never showed";
  std::this_thread::sleep_for(100ms);
  const std::vector<test::PlaceLook> looks = watch.stop();
  // The sample's rounded corners move a little as it is pressed: a few pixels there are its own.
  const uint32_t least = uint32_t(stage.width() * stage.height() / 1000);
  const test::BareSpan span = test::bare_span(looks, watched, *overlay_at, 50.0, least);
  EXPECT_EQ(span.bare_ms, 0.0) << "the sample's place showed the desktop for " << span.bare_ms
                               << " ms before the effect (" << span.most_wallpaper
                               << " pixels at most)";
  EXPECT_EQ(span.most_black, 0u) << "the sample's margin showed black (" << span.most_black
                                 << " pixels at most)";
  if (std::optional<std::pair<int64_t, BgraPicture>> bare = watch.first_bare();
      bare && bare->first < *overlay_at) {
    keep(bare->second,
         GetParam() ? "desktop-stage-bare.png" : "desktop-stage-bare-no-compositor.png");
  }
  ASSERT_TRUE(plays[0].snapshot);
  EXPECT_EQ(plays[0].window_rect, stage);
  EXPECT_TRUE(plays[0].window_still_shown);
  // Once the effect covers it, the stage is gone.
  EXPECT_FALSE(t.app.preview_stage.window && t.app.preview_stage.window->visible());
}

INSTANTIATE_TEST_SUITE_P(Compositor, StageOnDesktop, ::testing::Values(true, false),
                         [](const auto& p) { return p.param ? "Xcompmgr" : "None"; });

}  // namespace
}  // namespace bw
