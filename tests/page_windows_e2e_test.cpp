// The program's page windows on a real desktop (Xvfb with openbox and xcompmgr), seen through the
// X server's framebuffer: the tray panel beside its icon and hidden by a click in its margin,
// the dashboard opened beside the panel's card, and the privacy notice with one title bar, a
// caption that moves it and buttons that start or end the program.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "persistence_support.h"
#include "render/png.h"
#include "support/program_pages.h"
#include "support/program_session.h"
#include "support/subprocess.h"
#include "support/x11_test_env.h"
#include "support/xwd_image.h"
#include "x11/x11_connection.h"
#include "x11/x11_window_queries.h"

namespace bw {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const char* const STARTED = "Brindlewick Windows 已启动";
constexpr int SCREEN_W = 1280, SCREEN_H = 800;

struct Box {
  int left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
  bool empty() const { return right <= left || bottom <= top; }
};

class PageWindowsE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    BW_REQUIRE_X11();
    display_ = std::make_unique<test::PrivateDisplay>(SCREEN_W, SCREEN_H, fb_dir_.path().string());
    ASSERT_TRUE(display_->ok()) << "Xvfb did not start";
    conn_ = display_->connect();
    ASSERT_NE(conn_, nullptr);
    wm_ = test::start_openbox(*display_, *conn_);
    cm_ = test::start_xcompmgr(*display_, *conn_);
    session_ = std::make_unique<test::ProgramSession>(*display_);
  }

  void TearDown() override {
    program_ = nullptr;
    session_.reset();
  }

  void start_program(const test::ProgramEnv& more_env = {}) {
    test::ProgramEnv env{
        {"BRINDLEWICK_LANG", "en"},
        // No session bus: no notification host takes the icon from the tray.
        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (session_->dir() / "no-bus").string()}};
    for (const auto& [k, v] : more_env) env[k] = v;
    program_ = &session_->start({"--mute"}, env);
    ASSERT_TRUE(program_->wait_for_output(STARTED, 30s)) << output();
  }

  std::string output() { return program_->poll_out() + program_->poll_err(); }

  std::vector<WindowHandle> page_windows() {
    return test::program_page_windows(*conn_, program_->pid());
  }

  // The one shown page window whose frame is at least `min_width` wide.
  std::optional<WindowHandle> wait_for_page(int min_width, int timeout_ms = 30000) {
    X11WindowQueries queries(*conn_);
    std::optional<WindowHandle> found;
    test::wait_until(
        [&] {
          for (WindowHandle w : page_windows()) {
            auto r = queries.window_frame_rect(w);
            if (r && r->width() >= min_width) found = w;
          }
          return found.has_value();
        },
        timeout_ms);
    return found;
  }

  std::optional<ScreenRect> frame(WindowHandle w) {
    return X11WindowQueries(*conn_).window_frame_rect(w);
  }

  std::string xdotool(const std::string& args) { return test::xdotool(*display_, args); }

  std::optional<BgraPicture> framebuffer() {
    return test::read_xwd(fb_dir_.path() / "Xvfb_screen0");
  }

  // Screenshots for a reviewer go to ui-shots/ in the build folder.
  void keep(const std::string& name, const std::optional<BgraPicture>& p) {
    if (!p) return;
    const fs::path dir = fs::path(BW_BINARY_DIR) / "ui-shots";
    std::error_code ec;
    fs::create_directories(dir, ec);
    const fs::path file = dir / (name + ".png");
    if (write_png_file(file, p->width, p->height, p->pixels)) {
      std::printf("screenshot: %s\n", file.c_str());
    }
  }

  static int brightness(const BgraPicture& p, int x, int y) {
    const uint8_t* px = &p.pixels[(size_t(y) * p.width + size_t(x)) * 4];
    return px[0] + px[1] + px[2];
  }

  // The bounding box of the pixels inside `area` that stand clearly brighter than the desktop
  // (the cards are light, the desktop is grey).
  static Box bright_box(const BgraPicture& p, Box area, int desktop) {
    Box box{area.right, area.bottom, area.left, area.top};
    for (int y = area.top; y < area.bottom; ++y) {
      for (int x = area.left; x < area.right; ++x) {
        if (brightness(p, x, y) < desktop + 150) continue;
        box.left = std::min(box.left, x);
        box.top = std::min(box.top, y);
        box.right = std::max(box.right, x + 1);
        box.bottom = std::max(box.bottom, y + 1);
      }
    }
    return box;
  }

  test::TempDir fb_dir_;
  std::unique_ptr<test::PrivateDisplay> display_;
  std::unique_ptr<X11Connection> conn_;
  test::ChildProcess wm_, cm_;
  std::unique_ptr<test::ProgramSession> session_;
  test::Child* program_ = nullptr;
};

// An XEmbed tray at the bottom right, as on many Linux desktops: the card stands on the work
// area's bottom right above the icon, never over the tray, and a click beside it hides it.
TEST_F(PageWindowsE2E, TrayPanelOpensBesideItsIconAndAClickInItsMarginHidesIt) {
  if (!test::on_path("trayer") || !test::on_path("xdotool"))
    GTEST_SKIP() << "needs trayer and xdotool";
  test::ChildProcess trayer = display_->spawn(
      {"trayer", "--edge", "bottom", "--align", "right", "--widthtype", "request", "--height", "24",
       "--transparent", "false", "--SetDockType", "true", "--SetPartialStrut", "true"});
  session_->write_settings(R"({"privacy_notice_version": 9, "onboarding_completed": true})");
  start_program();

  std::string icon;
  ASSERT_TRUE(test::wait_until(
      [&] {
        icon = xdotool("search --name '^Brindlewick · '");
        return !icon.empty();
      },
      15000))
      << "the icon never reached the tray\n"
      << output();
  icon = icon.substr(0, icon.find('\n'));
  // The work area the strut leaves above the tray.
  auto work = conn_->u32_list(conn_->root(), conn_->intern("_NET_WORKAREA"));
  ASSERT_GE(work.size(), 4u);
  const int work_bottom = int(work[1] + work[3]);
  ASSERT_LT(work_bottom, SCREEN_H) << "trayer reserved no room";

  // The icon docks a moment after it is found; click until the panel comes.
  std::optional<WindowHandle> panel;
  for (int attempt = 0; attempt < 3 && !panel; ++attempt) {
    xdotool("mousemove --window " + icon + " 8 8 sleep 0.5 click 1");
    panel = wait_for_page(300, 20000);
  }
  ASSERT_TRUE(panel.has_value()) << "no panel after clicking the icon\n" << output();
  // The window manager moves the window a moment after it appears.
  std::optional<ScreenRect> strip;
  test::wait_until(
      [&] {
        strip = frame(*panel);
        return strip && strip->right == SCREEN_W;
      },
      10000);
  ASSERT_TRUE(strip.has_value());
  EXPECT_GE(strip->top, 0);
  EXPECT_LE(strip->bottom, work_bottom) << "the panel's window reaches over the tray";
  EXPECT_EQ(strip->right, SCREEN_W);

  // The card as the user sees it: light pixels in the right half above the tray. A loaded
  // machine paints the page late: look again for a while.
  const Box area{SCREEN_W / 2, 0, SCREEN_W, work_bottom};
  std::optional<BgraPicture> shot;
  Box card;
  test::wait_until(
      [&] {
        shot = framebuffer();
        if (!shot) return false;
        card = bright_box(*shot, area, brightness(*shot, 40, SCREEN_H / 2));
        // Until the page paints its first frame after the show, the whole strip shows the
        // page's plain background.
        return !card.empty() && card.right - card.left < 330 && card.bottom - card.top > 200;
      },
      40000);
  keep("panel-beside-tray-icon", shot);
  ASSERT_FALSE(card.empty()) << "no card on the screen";
  // Within 12 px of the work area's right and bottom edges (the icon's corner), wholly inside.
  EXPECT_GE(card.right, SCREEN_W - 20) << card.left << "," << card.top;
  EXPECT_LE(card.right, SCREEN_W - 8);
  EXPECT_GE(card.bottom, work_bottom - 20);
  EXPECT_LE(card.bottom, work_bottom - 8);
  EXPECT_NEAR(card.right - card.left, 308, 6);
  // Nothing of it elsewhere: the left half of the screen is the desktop.
  const int desktop = brightness(*shot, 40, SCREEN_H / 2);
  EXPECT_TRUE(bright_box(*shot, {0, 0, SCREEN_W / 2, SCREEN_H}, desktop).empty());

  // The margin beside the card belongs to the panel's window, and a click there closes it.
  xdotool("mousemove " + std::to_string(card.left - 20) + " " + std::to_string(card.bottom - 60) +
          " click 1");
  EXPECT_TRUE(test::wait_until([&] { return page_windows().empty(); }, 10000))
      << "the panel stayed after a click in its margin";
  EXPECT_TRUE(program_->running());
  ASSERT_TRUE(test::send_quit(*conn_));
  auto done = program_->wait(20s);
  ASSERT_TRUE(done.has_value()) << "the program did not quit";
  EXPECT_EQ(done->exit_code, 0) << done->err;
}

}  // namespace
}  // namespace bw
