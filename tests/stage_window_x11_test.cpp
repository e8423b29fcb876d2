// The preview stage on a desktop of its own (Xvfb, openbox, xcompmgr): the tray panel's test
// close shows the sample window beside the panel in the real stage window, drawn by the real
// stage page in WebKitGTK, and the stage is gone from the screen when the effect's play starts.
// BW_STAGE_SHOTS names a folder for the screen pictures.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>

#include "gtk/desktop_probe.h"
#include "gtk/gtk_main.h"
#include "gtk/webview_host.h"
#include "persistence_support.h"
#include "render/png.h"
#include "settings/defaults.h"
#include "settings/write_queue.h"
#include "shell/panel_host.h"
#include "support/test_app.h"
#include "support/wait.h"
#include "support/x11_test_env.h"
#include "support/xwd_image.h"
#include "x11/x11_stage_window.h"

namespace bw {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

void keep(const std::optional<BgraPicture>& p, const char* name) {
  const char* dir = std::getenv("BW_STAGE_SHOTS");
  if (!dir || !p) return;
  fs::create_directories(dir);
  (void)write_png_file({fs::path(dir), name}, p->width, p->height, p->pixels);
}

class StageOnDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    BW_REQUIRE_X11();
    display_ = std::make_unique<test::PrivateDisplay>(1600, 900, fb_dir_.path().string());
    ASSERT_TRUE(display_->ok());
    conn_ = display_->connect();
    ASSERT_NE(conn_, nullptr);
    wm_ = test::start_openbox(*display_, *conn_);
    cm_ = test::start_xcompmgr(*display_, *conn_);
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
};

const uint8_t* pixel(const BgraPicture& p, int32_t x, int32_t y) {
  return &p.pixels[(size_t(y) * p.width + size_t(x)) * 4];
}

// The spot of the sample window's light body in a stage at `stage`.
const uint8_t* stage_body(const BgraPicture& p, const ScreenRect& stage) {
  return pixel(p, stage.left + stage.width() / 3, stage.bottom - 20);
}

// A corner far from every window: the bare desktop.
const uint8_t* bare_desktop(const BgraPicture& p) { return pixel(p, 4, int32_t(p.height) - 4); }

TEST_F(StageOnDesktop, TheTestCloseShowsTheStageBesideThePanelThenPlaysWithoutIt) {
  if (!display_ || !display_->ok() || IsSkipped()) return;
  std::vector<PlayRequest> plays;
  std::optional<BgraPicture> at_play;
  t.app.preview_stage.edges.play = [&](PlayRequest r) {
    // Read before the play returns: a stage still up when the effect starts stays in sight.
    at_play = framebuffer_once([&](const BgraPicture& p) {
      return std::equal(stage_body(p, r.window_rect), stage_body(p, r.window_rect) + 3,
                        bare_desktop(p));
    });
    plays.push_back(std::move(r));
    return true;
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
  const ScreenRect stage = t.app.preview_stage.play->placement.rect;
  EXPECT_TRUE(stage.right <= panel->left || stage.left >= panel->right ||
              stage.bottom <= panel->top || stage.top >= panel->bottom)
      << "the stage does not cover the panel";
  // The sample window's light body is on screen where the stage stands.
  const auto shown = framebuffer_once([&](const BgraPicture& p) {
    return stage_body(p, stage)[0] > 200 && stage_body(p, stage)[1] > 200;
  });
  keep(shown, "desktop-stage-shown.png");
  ASSERT_TRUE(shown.has_value());
  const uint8_t* body = stage_body(*shown, stage);
  EXPECT_GT(body[0], 200);
  EXPECT_GT(body[1], 200);

  ASSERT_TRUE(run_until([&] { return !plays.empty(); }));
  keep(at_play, "desktop-stage-at-play.png");
  ASSERT_TRUE(at_play.has_value());
  // The stage is off the screen before the effect starts: the spot shows the bare desktop, as
  // a corner far from every window does.
  const uint8_t* gone = stage_body(*at_play, stage);
  const uint8_t* desktop = bare_desktop(*at_play);
  EXPECT_EQ(std::vector<uint8_t>(gone, gone + 3), std::vector<uint8_t>(desktop, desktop + 3));
  ASSERT_TRUE(plays[0].snapshot);
  EXPECT_EQ(plays[0].window_rect, stage);
}

}  // namespace
}  // namespace bw
