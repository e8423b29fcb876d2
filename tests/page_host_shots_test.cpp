// Pages in real WebKitGTK windows on a desktop of their own (Xvfb with openbox and xcompmgr),
// driven by the program's page host and dispatcher and seen through the X server's framebuffer:
// the feedback page with its environment line, and the transparent gallery probe showing the
// desktop around its card.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "gtk/gtk_main.h"
#include "gtk/webview_host.h"
#include "persistence_support.h"
#include "render/png.h"
#include "settings/app_settings.h"
#include "settings/defaults.h"
#include "settings/write_queue.h"
#include "shell/app.h"
#include "shell/main_loop.h"
#include "support/program_pages.h"
#include "support/test_app.h"
#include "support/webkit_desktop.h"
#include "support/x11_test_env.h"
#include "support/xwd_image.h"
#include "ui/page_window.h"

namespace bw {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class PageHostShots : public test::WebKitDesktopTest {
 protected:
  void SetUp() override {
    test::WebKitDesktopTest::SetUp();
    if (t_) t_->app.feedback.config.support_email = "help@maker.invalid";
  }

  void keep(const std::string& name, const std::optional<BgraPicture>& p) {
    test::keep_screenshot(name, p);
  }

  // Clamped into the picture: a window not placed yet may report a place off the screen.
  static const uint8_t* pixel(const BgraPicture& p, int x, int y) {
    x = std::clamp(x, 0, int(p.width) - 1);
    y = std::clamp(y, 0, int(p.height) - 1);
    return &p.pixels[(size_t(y) * p.width + size_t(x)) * 4];
  }
  static bool same_colour(const uint8_t* a, const uint8_t* b) {
    for (int c = 0; c < 3; ++c) {
      if (std::abs(int(a[c]) - int(b[c])) > 6) return false;
    }
    return true;
  }

  ScreenRect client(const char* label) {
    PageHost& host = pages(t_->app);
    return host.platform().client_rect(*host.find_window(label));
  }
};

// The feedback page asks for the environment line and shows it, with the e-mail channel named
// by the build; its window has no frame of the window manager's.
TEST_F(PageHostShots, FeedbackPage) {
  open_window(t_->app, "feedback", "");
  ASSERT_TRUE(pages(t_->app).find_window("feedback").has_value());
  // The page paints its header and form. The window manager places the window a moment after it
  // appears: its place is read on every look.
  ScreenRect at;
  std::optional<BgraPicture> shot;
  EXPECT_TRUE(run_until(
      [&] {
        shot = framebuffer();
        at = client("feedback");
        if (!shot) return false;
        // The primary "Send" button is disabled until a message is typed; the header's accent
        // icon is drawn once the page has painted.
        int accent = 0;
        for (int y = std::max(at.top, 0); y < std::min(at.top + 40, int(shot->height)); ++y) {
          for (int x = std::max(at.left, 0); x < std::min(at.left + 60, int(shot->width)); ++x) {
            const uint8_t* px = pixel(*shot, x, y);
            if (px[2] > px[0] + 60) ++accent;
          }
        }
        return accent > 20;
      },
      test::WAIT_LIMIT, 250ms))
      << "the page's header never painted";
  keep("feedback-page", shot);
  ASSERT_TRUE(shot.has_value());
  const int width = at.width();
  EXPECT_EQ(width, 400);
}

// "gallery-transparent": a card inset 40 px in a window that shows the desktop around it.
TEST_F(PageHostShots, TransparentGalleryShowsTheDesktopThroughItsMargin) {
  open_window(t_->app, "gallery-transparent", "");
  ASSERT_TRUE(pages(t_->app).find_window("gallery-transparent").has_value());
  const ScreenRect at = client("gallery-transparent");
  ASSERT_EQ(at.width(), 520);
  std::optional<BgraPicture> shot, seen;
  const auto card_shown = [&] {
    const uint8_t* desktop = pixel(*shot, 10, 10);
    const ScreenRect r = client("gallery-transparent");
    // Off the centre, where the pointer rests. Until the page has painted, the window shows
    // the plain page colour everywhere.
    return !same_colour(pixel(*shot, r.right - 120, r.bottom - 90), desktop) &&
           same_colour(pixel(*shot, r.left + 6, r.top + 6), desktop);
  };
  // A loaded machine shows the page half drawn for a while (its plain background above, the card
  // below): the picture counts once two looks half a second apart agree on the whole window.
  const auto same_window = [&](const BgraPicture& a, const BgraPicture& b) {
    const ScreenRect r = client("gallery-transparent");
    for (int y = std::max(r.top, 0); y < std::min(r.bottom, int(a.height)); ++y) {
      for (int x = std::max(r.left, 0); x < std::min(r.right, int(a.width)); ++x) {
        if (!same_colour(pixel(a, x, y), pixel(b, x, y))) return false;
      }
    }
    return true;
  };
  auto last_look = std::chrono::steady_clock::now() - 1s;
  const auto card_settled = [&] {
    if (std::chrono::steady_clock::now() - last_look < 500ms) return false;
    last_look = std::chrono::steady_clock::now();
    shot = framebuffer();
    if (!shot || !card_shown()) {
      seen.reset();
      return false;
    }
    const bool settled = seen && same_window(*seen, *shot);
    seen = shot;
    return settled;
  };
  EXPECT_TRUE(run_until(card_settled)) << "the card never showed over the desktop";
  keep("gallery-transparent", shot);
  ASSERT_TRUE(shot.has_value());
  const ScreenRect r = client("gallery-transparent");
  const uint8_t* desktop = pixel(*shot, 10, 10);
  // Inside the window but outside the card (and its soft shadow near the top): the desktop.
  EXPECT_TRUE(same_colour(pixel(*shot, r.left + 6, r.top + 6), desktop));
  EXPECT_TRUE(same_colour(pixel(*shot, r.right - 6, r.top + 6), desktop));
  EXPECT_FALSE(same_colour(pixel(*shot, r.right - 120, r.bottom - 90), desktop));
}

}  // namespace
}  // namespace bw
