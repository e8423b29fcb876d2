// Page windows that wait unseen, on the desktops users have: openbox with and without xcompmgr,
// xfwm4 and no window manager at all, seen through the X server's framebuffer. Without a compositor
// the first start's guide draws its card over a black surround, answers a click and Esc; then on
// every desktop a tray panel prepared by a hover over the icon takes no click meant for a window
// beneath it and opens on a click on the icon.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "persistence_support.h"
#include "support/guide_screen.h"
#include "support/program_pages.h"
#include "support/program_session.h"
#include "support/subprocess.h"
#include "support/x11_test_env.h"
#include "support/xwd_image.h"
#include "x11/x11_connection.h"
#include "x11/x11_window_queries.h"

namespace bw::webview_host_e2e_test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int SCREEN_W = 1280, SCREEN_H = 800;
// Wider than the preview stage's page (320), which the panel's page brings up beside it.
constexpr int PANEL_MIN_WIDTH = 340;

enum class WindowManager { None, Openbox, Xfwm4 };

struct Desktop {
  const char* name;
  WindowManager wm;
  bool compositor;
};

std::string desktop_name(const ::testing::TestParamInfo<Desktop>& info) { return info.param.name; }

void PrintTo(const Desktop& d, std::ostream* os) { *os << d.name; }

using test::brightness;

// How many pixels of column `x` between `top` and `bottom` are light (a page's card).
int light_rows(const BgraPicture& p, int x, int top, int bottom) {
  int n = 0;
  for (int y = std::max(top, 0); y < std::min<int>(bottom, p.height); ++y) {
    if (brightness(p, x, y) > 600) ++n;
  }
  return n;
}

// The button presses another client's window receives, read on a connection of the test's own
// (a window takes button presses for one client only; the window's own client selects none).
class ClickWatch {
 public:
  ClickWatch(const test::PrivateDisplay& display, xcb_window_t w) : conn_(display.connect()) {
    if (!conn_) return;
    const uint32_t mask = XCB_EVENT_MASK_BUTTON_PRESS;
    xcb_change_window_attributes(conn_->xcb(), w, XCB_CW_EVENT_MASK, &mask);
    conn_->sync();
  }
  void forget() {
    while (conn_ && XcbEvent{xcb_poll_for_event(conn_->xcb())}) {
    }
  }
  // Whether a press came within `timeout_ms`.
  bool pressed(int timeout_ms = int(test::WAIT_LIMIT.count())) {
    return conn_ && test::wait_until(
                        [&] {
                          bool seen = false;
                          while (XcbEvent ev{xcb_poll_for_event(conn_->xcb())}) {
                            if ((ev->response_type & 0x7f) == XCB_BUTTON_PRESS) seen = true;
                          }
                          return seen;
                        },
                        timeout_ms);
  }

 private:
  std::unique_ptr<X11Connection> conn_;
};

class WaitingPagesE2E : public ::testing::TestWithParam<Desktop> {
 protected:
  void SetUp() override {
    BW_REQUIRE_X11();
    if (!test::on_path("trayer") || !test::on_path("xdotool")) {
      GTEST_SKIP() << "needs trayer and xdotool";
    }
    if (GetParam().wm == WindowManager::Xfwm4 && !test::on_path("xfwm4")) {
      GTEST_SKIP() << "needs xfwm4";
    }
    display_ = std::make_unique<test::PrivateDisplay>(SCREEN_W, SCREEN_H, fb_dir_.path().string());
    ASSERT_TRUE(display_->ok()) << "Xvfb did not start";
    conn_ = display_->connect();
    ASSERT_NE(conn_, nullptr);
    if (GetParam().wm == WindowManager::Openbox) wm_ = test::start_openbox(*display_, *conn_);
    if (GetParam().wm == WindowManager::Xfwm4) wm_ = test::start_xfwm4(*display_, *conn_);
    if (GetParam().compositor) cm_ = test::start_xcompmgr(*display_, *conn_);
    trayer_ = display_->spawn({"trayer", "--edge", "bottom", "--align", "right", "--widthtype",
                               "request", "--height", "24", "--transparent", "false",
                               "--SetDockType", "true", "--SetPartialStrut", "true"});
    session_ = std::make_unique<test::ProgramSession>(*display_);
  }

  void TearDown() override {
    program_ = nullptr;
    session_.reset();
  }

  void start_program() {
    program_ = &session_->start(
        {"--mute"},
        {{"BRINDLEWICK_LANG", "en"},
         // No session bus: no notification host takes the icon from the tray.
         {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (session_->dir() / "no-bus").string()}});
    ASSERT_TRUE(program_->wait_for_output(test::PROGRAM_STARTED, 60s)) << output();
  }

  std::string output() { return program_ ? program_->poll_out() + program_->poll_err() : ""; }
  std::string xdotool(const std::string& args) { return test::xdotool(*display_, args); }
  void click_at(int x, int y) {
    xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y) + " sleep 0.3 click 1");
  }

  std::optional<BgraPicture> framebuffer() {
    std::this_thread::sleep_for(250ms);
    return test::read_xwd(fb_dir_.path() / "Xvfb_screen0");
  }
  std::string shot_name(const std::string& what) {
    return std::string("waiting-") + GetParam().name + "-" + what;
  }

  // The first start opens the guide over the whole screen: its card drawn where the page puts
  // it over a black surround (no compositor makes the dim see-through), Esc moves it on, a click
  // on its button answers and Esc at the end leaves it.
  void first_start_guide() {
    std::optional<WindowHandle> page;
    ASSERT_TRUE(test::wait_until([&] {
      page = shown_page(SCREEN_W);
      return page.has_value();
    })) << "no guide page\n"
        << output();
    // Step one: the card stands right of the sample window, light over a black screen.
    const auto work = conn_->u32_list(conn_->root(), conn_->intern("_NET_WORKAREA"));
    const ScreenRect work_area =
        work.size() >= 4
            ? ScreenRect{int(work[0]), int(work[1]), int(work[0] + work[2]), int(work[1] + work[3])}
            : ScreenRect{0, 0, SCREEN_W, SCREEN_H};
    // At the top left, over the whole work area at least (openbox may leave the tray's strip to
    // the dim beneath).
    auto frame = X11WindowQueries(*conn_).window_frame_rect(*page);
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->left, 0);
    EXPECT_EQ(frame->top, 0);
    EXPECT_EQ(frame->right, SCREEN_W);
    EXPECT_GE(frame->bottom, work_area.bottom);
    const int card_x = test::guide_stage_in(work_area).card_x;
    std::optional<BgraPicture> shot;
    const bool card(test::wait_until(
        [&] {
          shot = framebuffer();
          return shot && light_rows(*shot, card_x + 170, 0, SCREEN_H) > 120 &&
                 brightness(*shot, 30, 400) < 40 && brightness(*shot, SCREEN_W - 30, 30) < 40;
        },
        90000));
    test::keep_screenshot(shot_name(card ? "guide" : "no-guide-card"), shot);
    ASSERT_TRUE(card) << "no guide card over a black screen\n" << output();

    // Esc skips the demo: the consent step's amber button comes up on the card.
    xdotool("mousemove " + std::to_string(SCREEN_W / 2) + " " + std::to_string(SCREEN_H / 2) +
            " sleep 0.3 key Escape");
    std::optional<ScreenPoint> agree, seen;
    int same = 0;
    test::wait_until([&] {
      shot = framebuffer();
      agree = shot ? test::amber_button(*shot, {card_x - 60, 0, card_x + 400, SCREEN_H}, 60)
                   : std::nullopt;
      same = agree && seen && *agree == *seen ? same + 1 : 0;
      seen = agree;
      return same >= 3;
    });
    test::keep_screenshot(shot_name(agree ? "guide-consent" : "guide-no-consent"), shot);
    ASSERT_TRUE(agree.has_value()) << "Esc did not move the guide on\n" << output();
    click_at(agree->x, agree->y);
    EXPECT_TRUE(program_->wait_for_output("已同意隐私说明（第 9 版）。", test::WAIT_LIMIT))
        << output();

    // Esc on the last step ends the guide: page and dim go.
    std::this_thread::sleep_for(1s);
    test::keep_screenshot(shot_name("guide-done"), framebuffer());
    xdotool("key Escape");
    EXPECT_TRUE(program_->wait_for_output("首次设置引导已完成。", test::WAIT_LIMIT)) << output();
    EXPECT_TRUE(test::wait_until([&] { return !shown_page(SCREEN_W); })) << "the guide stayed";
    test::keep_screenshot(shot_name("guide-left"), framebuffer());
  }

  // The pointer rests on the icon long enough for the panel to be prepared beside it; the window
  // beneath the panel's place still gets its clicks, and a click on the icon opens the panel.
  // Once the panel is closed again, the window beneath it takes clicks as before.
  void hover_then_click_the_icon() {
    // Under the right edge, where the panel's strip goes over the tray.
    test::TestWindowOptions beneath;
    beneath.x = SCREEN_W - 330;
    beneath.y = 200;
    beneath.width = 300;
    beneath.height = 300;
    beneath.title = "beneath the panel";
    test::TestWindow target(*display_, beneath);
    ASSERT_TRUE(target.ok());
    ASSERT_TRUE(target.show());
    ClickWatch clicks(*display_, target.id());
    const int target_x = beneath.x + 150, target_y = beneath.y + 150;

    const std::string icon = test::wait_for_tray_icon(*display_);
    ASSERT_FALSE(icon.empty()) << "the icon never reached the tray\n" << output();
    // The icon docks and the tray settles on its size a moment after the icon is found: the same
    // size in two looks half a second apart.
    const auto icon_size = [&] {
      XcbReply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(
          conn_->xcb(), xcb_get_geometry(conn_->xcb(), xcb_window_t(std::stoul(icon))), nullptr));
      return g ? std::pair{int(g->width), int(g->height)} : std::pair{0, 0};
    };
    std::pair<int, int> size_before{0, 0};
    EXPECT_TRUE(test::wait_until(
        [&] {
          const auto now = icon_size();
          const bool settled = now == size_before && now.first >= 16;
          size_before = now;
          return settled;
        },
        test::WAIT_LIMIT, {500ms}))
        << "the icon never settled on a size";

    // The pointer rests on the icon until the panel is prepared (6 s where the machine is free).
    xdotool("mousemove --window " + icon + " 8 8");
    EXPECT_TRUE(test::wait_until([&] {
      return !test::program_page_windows(*conn_, program_->pid(), true).empty();
    })) << "the hover prepared no panel\n"
        << output();
    // A moment more under the pointer, in which the prepared panel must stay unseen.
    std::this_thread::sleep_for(1s);
    test::keep_screenshot(shot_name("after-hover"), framebuffer());
    EXPECT_FALSE(shown_page(PANEL_MIN_WIDTH).has_value()) << "the hover showed the panel";

    click_at(target_x, target_y);
    EXPECT_TRUE(clicks.pressed())
        << "the prepared panel took the click meant for the window beneath";

    // A click on the icon: the panel comes and draws its card at the right edge. Closed by a
    // second click, it leaves the window beneath its clicks; opened again, it draws again.
    for (const char* opening : {"first", "later"}) {
      ASSERT_NO_FATAL_FAILURE(click_icon_for_drawn_panel(icon, opening));
      xdotool("mousemove --window " + icon + " 8 8 sleep 0.3 click 1");
      EXPECT_TRUE(test::wait_until([&] { return !shown_page(PANEL_MIN_WIDTH); }))
          << "the panel stayed open\n"
          << output();
      std::this_thread::sleep_for(1s);
      clicks.forget();
      click_at(target_x, target_y);
      EXPECT_TRUE(clicks.pressed())
          << "the closed panel took the click meant for the window beneath";
    }
    test::keep_screenshot(shot_name("panel-closed"), framebuffer());
  }

  // Clicks the tray icon and waits for the panel's card drawn at the right edge.
  void click_icon_for_drawn_panel(const std::string& icon, const char* opening) {
    xdotool("mousemove --window " + icon + " 8 8 sleep 0.3");
    const auto clicked = Clock::now();
    xdotool("click 1");
    std::optional<WindowHandle> panel;
    std::optional<BgraPicture> shot;
    const bool drawn(test::wait_until([&] {
      if (!panel) panel = shown_page(PANEL_MIN_WIDTH);
      if (!panel) return false;
      shot = test::read_xwd(fb_dir_.path() / "Xvfb_screen0");
      // The card's column, 160 pixels in from the right edge, light over most of its height,
      // and the amber switch in its header: a card drawn, not only its window's colour.
      return shot && light_rows(*shot, SCREEN_W - 160, 0, SCREEN_H) > 200 &&
             test::amber_button(*shot, {SCREEN_W - 364, 0, SCREEN_W, SCREEN_H}, 10).has_value();
    }));
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - clicked).count();
    test::keep_screenshot(shot_name(std::string(drawn ? "panel-" : "no-panel-") + opening), shot);
    ASSERT_TRUE(drawn) << "no drawn panel after the click on the icon (" << opening << " opening)\n"
                       << output();
    std::printf("%s: tray click to drawn panel, %s opening: %lld ms\n", GetParam().name, opening,
                static_cast<long long>(took));
  }

  // A shown page window of the program whose client area is at least `min_width` wide.
  std::optional<WindowHandle> shown_page(int min_width) {
    X11WindowQueries queries(*conn_);
    for (WindowHandle w : test::program_page_windows(*conn_, program_->pid())) {
      auto r = queries.window_frame_rect(w);
      if (r && r->width() >= min_width) return w;
    }
    return std::nullopt;
  }

  test::TempDir fb_dir_;
  std::unique_ptr<test::PrivateDisplay> display_;
  std::unique_ptr<X11Connection> conn_;
  test::ChildProcess wm_, cm_, trayer_;
  std::unique_ptr<test::ProgramSession> session_;
  test::Child* program_ = nullptr;
};

// A user's first minute: without a compositor the first start's guide, then on every desktop a
// hover over the tray icon and clicks beside and on it.
TEST_P(WaitingPagesE2E, PagesWaitingUnseenTakeNoInputAndShowWhenAsked) {
  const bool guide = !GetParam().compositor;
  if (!guide) {
    session_->write_settings(R"({"privacy_notice_version": 9, "onboarding_completed": true})");
  }
  ASSERT_NO_FATAL_FAILURE(start_program());
  if (guide) {
    ASSERT_NO_FATAL_FAILURE(first_start_guide());
  }
  ASSERT_NO_FATAL_FAILURE(hover_then_click_the_icon());
  ASSERT_TRUE(test::send_quit(*conn_));
  EXPECT_TRUE(program_->wait(test::WAIT_LIMIT).has_value()) << "the program did not quit";
}

INSTANTIATE_TEST_SUITE_P(Desktops, WaitingPagesE2E,
                         ::testing::Values(Desktop{"openbox_xcompmgr", WindowManager::Openbox,
                                                   true},
                                           Desktop{"openbox", WindowManager::Openbox, false},
                                           Desktop{"xfwm4", WindowManager::Xfwm4, false},
                                           Desktop{"bare", WindowManager::None, false}),
                         desktop_name);

}  // namespace
}  // namespace bw::webview_host_e2e_test
