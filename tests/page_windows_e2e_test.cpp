// The program's page windows on a real desktop (Xvfb with openbox and xcompmgr), seen through the
// X server's framebuffer: the tray panel beside its icon and hidden by a click in its margin,
// the dashboard opened beside the panel's card, the card alone in its see-through strip under a
// tray at the top with either compositing manager, and the privacy notice with one title bar, a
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
#include "support/guide_screen.h"
#include "support/program_pages.h"
#include "support/program_session.h"
#include "support/subprocess.h"
#include "support/x11_test_env.h"
#include "support/xwd_image.h"
#include "x11/x11_connection.h"
#include "x11/x11_window_queries.h"

namespace bw::page_windows_e2e_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int SCREEN_W = 1280, SCREEN_H = 800;

// Wider than the preview stage's page (320), which the panel's page brings up beside it.
constexpr int PANEL_MIN_WIDTH = 340;

struct Box {
  int left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
  bool empty() const { return right <= left || bottom <= top; }
};

class PageWindowsE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    BW_REQUIRE_X11();
    ASSERT_NO_FATAL_FAILURE(test::start_managed_desktop(SCREEN_W, SCREEN_H, fb_dir_.path().string(),
                                                        display_, conn_, wm_, cm_));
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
    ASSERT_TRUE(program_->wait_for_output(test::PROGRAM_STARTED, test::WAIT_LIMIT)) << output();
  }

  std::string output() { return program_->poll_out() + program_->poll_err(); }

  std::vector<WindowHandle> page_windows() {
    return test::program_page_windows(*conn_, program_->pid());
  }

  // The one shown page window whose frame is at least `min_width` wide.
  std::optional<WindowHandle> wait_for_page(int min_width,
                                            int timeout_ms = int(test::WAIT_LIMIT.count())) {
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

  // The framebuffer, read at a pace that leaves the machine to the pages being watched.
  std::optional<BgraPicture> next_framebuffer() {
    std::this_thread::sleep_for(250ms);
    return framebuffer();
  }

  void keep(const std::string& name, const std::optional<BgraPicture>& p) {
    test::keep_screenshot(name, p);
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
  ASSERT_TRUE(test::wait_until([&] {
    icon = xdotool("search --name '^Brindlewick · '");
    return !icon.empty();
  })) << "the icon never reached the tray\n"
      << output();
  icon = icon.substr(0, icon.find('\n'));
  // Let the tray settle on its size before the click; it may still change its strut as its icon
  // settles, so the panel is judged below against the work area of the moment.
  const auto work_bottom_now = [&] {
    const auto work = conn_->u32_list(conn_->root(), conn_->intern("_NET_WORKAREA"));
    return work.size() >= 4 ? int(work[1] + work[3]) : SCREEN_H;
  };
  int work_bottom = SCREEN_H, steady = 0;
  test::wait_until([&] {
    const int now = work_bottom_now();
    steady = now == work_bottom ? steady + 1 : 0;
    work_bottom = now;
    std::this_thread::sleep_for(200ms);
    return steady >= 5;
  });
  ASSERT_LT(work_bottom, SCREEN_H) << "trayer reserved no room";

  // The icon docks a moment after it is found; click until the panel comes.
  std::optional<WindowHandle> panel;
  for (int attempt = 0; attempt < 3 && !panel; ++attempt) {
    xdotool("mousemove --window " + icon + " 8 8 sleep 0.5 click 1");
    panel = wait_for_page(PANEL_MIN_WIDTH);
  }
  ASSERT_TRUE(panel.has_value()) << "no panel after clicking the icon\n" << output();

  // The card as the user sees it: light pixels in the right half, inside the panel's window,
  // which the window manager moves a moment after it appears. A loaded machine paints the page
  // late and may lay the card out before its window metrics arrive: look again until the card
  // stands in its corner of the window and two pictures in a row agree.
  std::optional<ScreenRect> strip;
  std::optional<BgraPicture> shot;
  Box card, seen;
  const auto in_corner = [&] {
    return card.right >= strip->right - 20 && card.right <= strip->right - 8 &&
           card.bottom >= strip->bottom - 20 && card.bottom <= strip->bottom - 8 &&
           std::abs(card.right - card.left - 308) <= 6 && card.bottom - card.top > 200;
  };
  const auto card_settled = [&] {
    shot = next_framebuffer();
    strip = frame(*panel);
    if (!shot || !strip) return false;
    const Box area{SCREEN_W / 2, 0, SCREEN_W, std::min(strip->bottom, SCREEN_H)};
    card = bright_box(*shot, area, brightness(*shot, 40, SCREEN_H / 2));
    const bool same = card.left == seen.left && card.top == seen.top && card.right == seen.right &&
                      card.bottom == seen.bottom;
    seen = card;
    return same && !card.empty() && in_corner();
  };
  test::wait_until(card_settled);
  keep("panel-beside-tray-icon", shot);
  ASSERT_TRUE(strip.has_value());
  ASSERT_FALSE(card.empty()) << "no card on the screen";
  work_bottom = work_bottom_now();
  EXPECT_GE(strip->top, 0);
  EXPECT_LE(strip->bottom, work_bottom) << "the panel's window reaches over the tray";
  EXPECT_EQ(strip->right, SCREEN_W);
  // Within 12 px of the window's right and bottom edges (the icon's corner), wholly inside.
  EXPECT_TRUE(in_corner()) << "card " << card.left << "," << card.top << " " << card.right << ","
                           << card.bottom << " in window " << strip->left << "," << strip->top
                           << " " << strip->right << "," << strip->bottom << "\n"
                           << output();
  EXPECT_GE(card.top, strip->top) << "the card is cut off at the top";
  // Nothing of it elsewhere: the left half of the screen is the desktop.
  const int desktop = brightness(*shot, 40, SCREEN_H / 2);
  EXPECT_TRUE(bright_box(*shot, {0, 0, SCREEN_W / 2, SCREEN_H}, desktop).empty());

  // The margin beside the card belongs to the panel's window, and a click there closes it.
  xdotool("mousemove " + std::to_string(card.left - 20) + " " + std::to_string(card.bottom - 60) +
          " click 1");
  EXPECT_TRUE(test::wait_until([&] { return page_windows().empty(); }))
      << "the panel stayed after a click in its margin";
  EXPECT_TRUE(program_->running());

  // Opened again, the header's open-in-window button takes the dashboard beside the card.
  std::this_thread::sleep_for(500ms);
  xdotool("mousemove --window " + icon + " 8 8 sleep 0.5 click 1");
  panel = wait_for_page(PANEL_MIN_WIDTH);
  ASSERT_TRUE(panel.has_value()) << "the panel did not open again";
  // Its header is clicked once the card shows in its corner again.
  seen = {};
  EXPECT_TRUE(test::wait_until(card_settled)) << "the card did not show again";
  xdotool("mousemove " + std::to_string(card.right - 66) + " " + std::to_string(card.top + 21) +
          " sleep 0.3 click 1");
  auto dashboard = wait_for_page(700);
  ASSERT_TRUE(dashboard.has_value()) << "no dashboard from the panel\n" << output();
  std::optional<ScreenRect> placed;
  EXPECT_TRUE(test::wait_until([&] {
    placed = frame(*dashboard);
    return placed && std::abs(placed->right - card.right) <= 24 &&
           std::abs(placed->top - card.top) <= 24;
  })) << "the dashboard is not beside the card";
  keep("dashboard-beside-panel", next_framebuffer());
  ASSERT_TRUE(test::send_quit(*conn_));
  auto done = program_->wait(test::WAIT_LIMIT);
  ASSERT_TRUE(done.has_value()) << "the program did not quit";
  EXPECT_EQ(done->exit_code, 0) << done->err;
}

// Rows within columns [x0, x1) where most of the screen is light (the card on the grey
// desktop), as runs [top, bottom).
std::vector<std::pair<int, int>> light_rows(const BgraPicture& p, int x0, int x1, int desktop) {
  std::vector<std::pair<int, int>> runs;
  int start = -1;
  for (int y = 0; y <= int(p.height); ++y) {
    int light = 0, all = 0;
    for (int x = x0; y < int(p.height) && x < x1; x += 3, ++all) {
      const uint8_t* px = &p.pixels[(size_t(y) * p.width + size_t(x)) * 4];
      light += px[0] + px[1] + px[2] > desktop + 150;
    }
    const bool is_light = all > 0 && light * 2 > all;
    if (is_light && start < 0) start = y;
    if (!is_light && start >= 0) {
      runs.emplace_back(start, y);
      start = -1;
    }
  }
  return runs;
}

// A tray along the top: the card hangs from its icon, and the strip under the card is see-through.
// A hover makes the panel ready unseen before the click opens it, and Escape hides it before a
// second click opens it again; under xcompmgr and picom every look at the screen from the click
// until the card has settled shows the card alone, never a second copy of its footer and edge
// below it (the pixels of a card drawn at another place before).
TEST(TrayPanelUnderATopTray, NoStaleCardShowsBelowTheCardUnderEitherCompositor) {
  BW_REQUIRE_X11();
  if (!test::on_path("trayer") || !test::on_path("xdotool") || !test::on_path("picom"))
    GTEST_SKIP() << "needs trayer, xdotool and picom";
  for (const char* compositor : {"xcompmgr", "picom"}) {
    SCOPED_TRACE(compositor);
    test::TempDir fb;
    test::PrivateDisplay display(SCREEN_W, SCREEN_H, fb.path().string());
    ASSERT_TRUE(display.ok()) << "Xvfb did not start";
    std::unique_ptr<X11Connection> conn = display.connect();
    ASSERT_NE(conn, nullptr);
    test::ChildProcess wm = test::start_openbox(display, *conn);
    test::ChildProcess cm = std::string(compositor) == "picom"
                                ? test::start_picom(display, *conn)
                                : test::start_xcompmgr(display, *conn);
    test::ChildProcess trayer = display.spawn(
        {"trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24",
         "--transparent", "false", "--SetDockType", "true", "--SetPartialStrut", "true"});
    test::ProgramSession session(display);
    session.write_settings(R"({"privacy_notice_version": 9, "onboarding_completed": true})");
    test::Child& program = session.start(
        {"--mute"},
        {{"BRINDLEWICK_LANG", "en"},
         {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (session.dir() / "no-bus").string()}});
    const auto output = [&] { return program.poll_out() + program.poll_err(); };
    ASSERT_TRUE(program.wait_for_output(test::PROGRAM_STARTED, test::WAIT_LIMIT)) << output();
    std::string icon;
    ASSERT_TRUE(test::wait_until([&] {
      return !(icon = test::xdotool(display, "search --name '^Brindlewick · '")).empty();
    })) << "the icon never reached the tray\n"
        << output();
    icon = icon.substr(0, icon.find('\n'));

    // Watches the screen from an opening until the card has stood still for a few looks.
    const auto watch_opening = [&](const std::string& name) {
      int looks = 0, stale = 0, still = 0;
      std::optional<BgraPicture> stale_shot, shot;
      std::vector<std::pair<int, int>> last;
      test::wait_until(
          [&] {
            if (!(shot = test::read_xwd(fb.path() / "Xvfb_screen0"))) return false;
            ++looks;
            const int desktop = test::brightness(*shot, 40, SCREEN_H / 2);
            // The card's columns: it stands against the screen's right edge, 308 px wide.
            const auto runs = light_rows(*shot, SCREEN_W - 300, SCREEN_W - 30, desktop);
            for (size_t i = 1; i < runs.size(); ++i) {
              if (runs[i].first - runs[i - 1].second < 4) continue;
              ++stale;
              if (!stale_shot) stale_shot = shot;
              break;
            }
            still = !runs.empty() && runs == last ? still + 1 : 0;
            last = runs;
            return still >= 20;
          },
          40000);
      if (stale_shot) test::keep_screenshot("panel-stale-card-" + name, stale_shot);
      ASSERT_FALSE(last.empty()) << "no card on the screen after the " << name << "\n" << output();
      EXPECT_EQ(stale, 0) << stale << " of " << looks
                          << " looks showed a second card edge below the "
                          << "card after the " << name;
    };

    test::xdotool(display, "mousemove --window " + icon + " 8 8 sleep 3 click 1");
    ASSERT_NO_FATAL_FAILURE(watch_opening("first opening"));
    test::xdotool(display, "key Escape");
    EXPECT_TRUE(test::wait_until(
        [&] { return test::program_page_windows(*conn, program.pid()).empty(); }, 10000))
        << "Escape left the panel open";
    test::xdotool(display, "mousemove --window " + icon + " 8 8 sleep 0.5 click 1");
    ASSERT_NO_FATAL_FAILURE(watch_opening("second opening"));

    ASSERT_TRUE(test::send_quit(*conn));
    auto done = program.wait(20s);
    ASSERT_TRUE(done.has_value()) << "the program did not quit";
  }
}

// The privacy notice at the first start: the page's own caption is the only title bar and moves
// the window; "Agree and Start" saves the consent and closes start to play (a failed save says so
// and the run goes on), "Quit" ends the program cleanly.
TEST_F(PageWindowsE2E, PrivacyNoticeHasOneTitleBarAndItsButtonsStartOrEndTheProgram) {
  if (!test::on_path("xdotool")) GTEST_SKIP() << "needs xdotool";
  enum class Press { Agree, AgreeSaveFails, Quit };
  for (Press press : {Press::Agree, Press::AgreeSaveFails, Press::Quit}) {
    SCOPED_TRACE(static_cast<int>(press));
    session_ = std::make_unique<test::ProgramSession>(*display_);
    const fs::path settings_file = session_->dir() / "data" / "settings.json";
    session_->write_settings(R"({"privacy_notice_version": 0, "onboarding_completed": true})");
    start_program();
    auto notice = wait_for_page(400);
    ASSERT_TRUE(notice.has_value()) << "no privacy notice\n" << output();
    // The window manager draws no frame: the window's frame is the page itself. It says so once
    // it has taken the window in, which a busy machine lets come after the page shows.
    std::vector<uint32_t> extents;
    test::wait_until([&] {
      extents = conn_->u32_list(xcb_window_t(*notice), conn_->intern("_NET_FRAME_EXTENTS"));
      return !extents.empty();
    });
    EXPECT_EQ(extents, (std::vector<uint32_t>{0, 0, 0, 0}));
    std::optional<ScreenRect> at;
    test::wait_until([&] { return (at = frame(*notice)) && at->width() == 484; });
    ASSERT_TRUE(at.has_value());

    // The page has painted once its primary button (amber, on the light page) shows. Where the
    // page is is read from the screen itself: the light box on the grey desktop.
    std::optional<BgraPicture> shot;
    const auto find_page = [&] {
      shot = next_framebuffer();
      if (!shot) return false;
      const int desktop = brightness(*shot, 20, SCREEN_H / 2);
      const Box box = bright_box(*shot, {0, 0, SCREEN_W, SCREEN_H}, desktop);
      if (box.right - box.left < 300 || box.bottom - box.top < 200) return false;
      at = ScreenRect{box.left, box.top, box.right, box.bottom};
      int amber = 0;  // red well above blue, around the button's place
      for (int y = at->bottom - 48; y < at->bottom - 28; ++y) {
        for (int x = at->right - 150; x < at->right - 20; ++x) {
          const uint8_t* px = &shot->pixels[(size_t(y) * shot->width + size_t(x)) * 4];
          if (px[2] > px[0] + 60) ++amber;
        }
      }
      return amber > 500;
    };
    // The pointer over the centred notice, where it does not widen the light box.
    xdotool("mousemove " + std::to_string(SCREEN_W / 2) + " " + std::to_string(SCREEN_H / 2));
    ASSERT_TRUE(test::wait_until(find_page))
        << "the notice never painted" << (keep("privacy-never-painted", shot), "");
    if (press == Press::Agree) {
      keep("privacy-notice-one-title-bar", shot);
      // Dragging the caption moves the window.
      const std::optional<ScreenRect> before = frame(*notice);
      ASSERT_TRUE(before.has_value());
      const int x = at->left + 200, y = at->top + 20;
      xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y) +
              " sleep 0.3 mousedown 1 sleep 0.5 mousemove " + std::to_string(x + 40) + " " +
              std::to_string(y + 30) + " sleep 0.3 mousemove " + std::to_string(x + 120) + " " +
              std::to_string(y + 90) + " sleep 0.5 mouseup 1");
      std::optional<ScreenRect> moved;
      EXPECT_TRUE(test::wait_until([&] {
        moved = frame(*notice);
        return moved && moved->left > before->left + 50 && moved->top > before->top + 40;
      })) << "the caption did not move the window";
    }
    if (press == Press::AgreeSaveFails) {
      // A folder where the file goes: the save's final rename fails.
      fs::remove(settings_file);
      fs::create_directories(settings_file / "in-the-way");
    }
    // The page fits the window's height to its content; click where the buttons are now.
    ASSERT_TRUE(test::wait_until(find_page));
    const int button_x = press == Press::Quit ? at->right - 193 : at->right - 88;
    xdotool("mousemove " + std::to_string(button_x) + " " + std::to_string(at->bottom - 38) +
            " sleep 0.3 click 1");

    if (press == Press::Quit) {
      auto done = program_->wait(test::WAIT_LIMIT);
      ASSERT_TRUE(done.has_value()) << "the program did not end";
      EXPECT_EQ(done->exit_code, 0) << done->err;
      continue;
    }
    ASSERT_TRUE(program_->wait_for_output("已同意隐私说明（第 9 版）。", test::WAIT_LIMIT))
        << output();
    if (press == Press::AgreeSaveFails) {
      EXPECT_TRUE(test::wait_until([&] {
        return program_->poll_err().find("保存隐私同意失败：") != std::string::npos;
      })) << output();
    } else {
      EXPECT_NE(test::read_file(settings_file).find("\"privacy_notice_version\": 9"),
                std::string::npos);
    }
    // Watching has begun: another program's window closing plays.
    test::ChildProcess xterm;
    auto term = test::open_xterm(*display_, *conn_, xterm);
    ASSERT_TRUE(term.has_value()) << "no xterm";
    std::this_thread::sleep_for(1500ms);
    test::request_window_close(*conn_, *term);
    EXPECT_TRUE(program_->wait_for_output("窗口关闭 [", test::WAIT_LIMIT)) << output();
    ASSERT_TRUE(test::send_quit(*conn_));
    auto done = program_->wait(test::WAIT_LIMIT);
    ASSERT_TRUE(done.has_value()) << "the program did not quit";
    EXPECT_EQ(done->exit_code, 0) << done->err;
  }
}

}  // namespace
}  // namespace bw::page_windows_e2e_test
