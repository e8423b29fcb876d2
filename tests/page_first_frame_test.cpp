// What a page window shows before its page's first frame, on desktops without a compositing
// manager (openbox, xfwm4 with its own compositor off, no window manager), read from the X
// server's framebuffer while it opens: the guide's window covers the whole screen the moment it
// is shown, long before its page has drawn anything. It shows the page's own colour (black, as
// the guide's dim does without a compositor), never the light theme colour of an empty window,
// nor the light page colour of a page that has nothing to draw yet.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "gtk/webview_host.h"
#include "shell/app.h"
#include "support/program_pages.h"
#include "support/webkit_desktop.h"
#include "support/x11_test_env.h"
#include "support/xwd_image.h"
#include "ui/page_table.h"
#include "ui/page_window.h"

namespace bw {
namespace {

using namespace std::chrono_literals;

constexpr int FIRST_FRAME_SCREEN_W = 1024, FIRST_FRAME_SCREEN_H = 640;
constexpr uint32_t DESKTOP = 0x556677;

struct Shares {
  int light = 0;  // percent of the screen near white
  int dark = 0;   // percent of the screen near black
};

Shares shares_of(const BgraPicture& p) {
  int light = 0, dark = 0, all = 0;
  for (uint32_t y = 0; y < p.height; y += 4) {
    for (uint32_t x = 0; x < p.width; x += 4) {
      const uint8_t* px = &p.pixels[(size_t(y) * p.width + x) * 4];
      ++all;
      light += px[0] > 200 && px[1] > 200 && px[2] > 200;
      dark += px[0] < 24 && px[1] < 24 && px[2] < 24;
    }
  }
  return {light * 100 / all, dark * 100 / all};
}

class PageFirstFrame : public test::WebKitPagesTest,
                       public ::testing::WithParamInterface<const char*> {
 protected:
  void start_display() override {
    BW_REQUIRE_X11();
    const std::string kind = GetParam();
    if (kind != "none" && !test::on_path(GetParam())) GTEST_SKIP() << kind << " is not installed";
    display_ = std::make_unique<test::PrivateDisplay>(FIRST_FRAME_SCREEN_W, FIRST_FRAME_SCREEN_H,
                                                      fb_dir_.path().string());
    ASSERT_TRUE(display_->ok()) << "Xvfb did not start";
    conn_ = display_->connect();
    ASSERT_NE(conn_, nullptr);
    if (kind == "openbox") wm_ = test::start_openbox(*display_, *conn_);
    if (kind == "xfwm4") wm_ = test::start_xfwm4(*display_, *conn_);
    // The desktop's colour on the root window: under every window, whoever stacks them.
    const uint32_t pixel = DESKTOP;
    xcb_change_window_attributes(conn_->xcb(), conn_->root(), XCB_CW_BACK_PIXEL, &pixel);
    xcb_clear_area(conn_->xcb(), 0, conn_->root(), 0, 0, 0, 0);
    conn_->sync();
    env_.set("DISPLAY", display_->name());
  }

  std::optional<BgraPicture> framebuffer() const {
    return test::read_xwd(fb_dir_.path() / "Xvfb_screen0");
  }

  test::TempDir fb_dir_;
  std::unique_ptr<test::PrivateDisplay> display_;
  std::unique_ptr<X11Connection> conn_;
  test::ChildProcess wm_;
};

// The guide's page opened as a first start opens it, with no guide behind it to give the page its
// data: its window shows at once over the screen and the page never has anything to draw.
TEST_P(PageFirstFrame, TheGuidesWindowShowsItsOwnColourUntilItsPageDraws) {
  PageHost& host = pages(t_->app);
  ASSERT_FALSE(gdk_screen_is_composited(gdk_screen_get_default()));
  ASSERT_TRUE(host.open_or_show_window(PAGE_ONBOARDING, "", false).ok());
  const PageWindowId id = *host.find_window(PAGE_ONBOARDING);
  host.platform().set_client_rect(id, {0, 0, FIRST_FRAME_SCREEN_W, FIRST_FRAME_SCREEN_H});

  int samples = 0, light_samples = 0, most_light = 0, covered = 0;
  std::optional<BgraPicture> light_shot;
  // Until its page has drawn a frame, and a second longer.
  std::optional<std::chrono::steady_clock::time_point> drawn_at;
  const auto watch = [&] {
    const std::optional<BgraPicture> shot = framebuffer();
    if (!shot) return false;
    const Shares s = shares_of(*shot);
    ++samples;
    if (s.light > 20) {
      ++light_samples;
      if (!light_shot) light_shot = shot;
    }
    most_light = std::max(most_light, s.light);
    covered += s.dark > 90;
    const UiWindow* w = host.record(PAGE_ONBOARDING);
    if (!drawn_at && w && w->painted) drawn_at = std::chrono::steady_clock::now();
    return drawn_at && std::chrono::steady_clock::now() - *drawn_at > 1s;
  };
  EXPECT_TRUE(run_until(watch, 60s)) << "the guide's page never drew";
  if (light_shot)
    test::keep_screenshot(std::string("guide-first-frame-light-") + GetParam(), light_shot);
  EXPECT_EQ(light_samples, 0) << light_samples << " of " << samples
                              << " looks at the screen showed a light window (at most "
                              << most_light << "% of the screen)";
  EXPECT_GT(covered, 0) << "the guide's window never covered the screen in " << samples << " looks";
}

INSTANTIATE_TEST_SUITE_P(WithoutCompositor, PageFirstFrame,
                         ::testing::Values("openbox", "xfwm4", "none"),
                         [](const auto& p) { return std::string(p.param); });

}  // namespace
}  // namespace bw
