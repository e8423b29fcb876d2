// The theater in the real program on a composited desktop (Xvfb with openbox, xcompmgr and a
// tray), seen through the X server's framebuffer: the panel's ticket button opens it, the ticket
// comes to rest with the inspector beside it where placement says, clicks on the ticket window's
// transparent margin reach the xterm below while a click on the card does not, and closing the
// inspector takes both windows away.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/composited_desktop.h"
#include "support/program_session.h"
#include "theater_stats/theater_layout.h"
#include "x11/x11_connection.h"
#include "x11/x11_window_queries.h"

namespace bw::theater_e2e_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int SCREEN_W = 1280, SCREEN_H = 800;
// The xterm below the theater takes the screen's left (720 x 650); the panel opens at its right.
constexpr int PANEL_SCAN_LEFT = 760;

struct Box {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool empty() const { return right <= left || bottom <= top; }
};

class TheaterE2E : public test::CompositedDesktopTest {
 protected:
  TheaterE2E() : CompositedDesktopTest(SCREEN_W, SCREEN_H) {}

  void click_at(int x, int y) {
    xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y) + " sleep 0.4 click 1");
  }

  static const uint8_t* pixel(const BgraPicture& p, int x, int y) {
    return &p.pixels[(size_t(y) * p.width + size_t(x)) * 4];
  }
  static int brightness(const BgraPicture& p, int x, int y) {
    const uint8_t* px = pixel(p, x, y);
    return px[0] + px[1] + px[2];
  }
  // The gold face: red well above blue.
  static bool golden(const BgraPicture& p, int x, int y) {
    const uint8_t* px = pixel(p, x, y);
    return px[2] > 180 && px[2] > px[0] + 60;
  }

  // A program window of ours whose frame is `width` wide, shown or (with `waiting`) still parked.
  std::optional<WindowHandle> page_window(int width, bool waiting = false) {
    X11WindowQueries queries(*conn_);
    for (WindowHandle w : test::program_page_windows(*conn_, program_->pid(), waiting)) {
      auto r = queries.window_frame_rect(w);
      if (r && r->width() == width) return w;
    }
    return std::nullopt;
  }
  std::optional<ScreenRect> frame(WindowHandle w) {
    return X11WindowQueries(*conn_).window_frame_rect(w);
  }

  // The panel, opened from the tray icon; its card as the light box on the right of the screen.
  Box open_panel() {
    std::string icon;
    EXPECT_TRUE(test::wait_until([&] {
      icon = xdotool("search --name '^Brindlewick · '");
      return !icon.empty();
    })) << "the icon never reached the tray\n"
        << output();
    icon = icon.substr(0, icon.find('\n'));
    Box card, seen;
    for (int attempt = 0; attempt < 3 && card.empty(); ++attempt) {
      xdotool("mousemove --window " + icon + " 8 8 sleep 0.5 click 1");
      // Settled when two pictures in a row agree on a card of the panel's width.
      test::wait_until([&] {
        auto shot = framebuffer();
        if (!shot) return false;
        const int desktop = brightness(*shot, SCREEN_W - 4, 4);
        Box box{SCREEN_W, SCREEN_H, 0, 0};
        for (int y = 0; y < SCREEN_H - 30; ++y) {
          for (int x = PANEL_SCAN_LEFT; x < SCREEN_W; ++x) {
            if (brightness(*shot, x, y) < desktop + 150) continue;
            box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1),
                   std::max(box.bottom, y + 1)};
          }
        }
        const bool same = box.left == seen.left && box.top == seen.top && box.right == seen.right &&
                          box.bottom == seen.bottom;
        seen = box;
        const bool panel_like =
            std::abs(box.right - box.left - 308) <= 6 && box.bottom - box.top > 200;
        if (same && panel_like) card = box;
        return same && panel_like;
      });
    }
    return card;
  }
};

TEST_F(TheaterE2E, TicketRestsBesideTheInspectorAndItsMarginsClickThrough) {
  // An xterm under the ticket's left margin that reports every button press it gets into a file.
  const fs::path presses = fb_dir_.path() / "presses";
  xterm_ =
      display_->spawn({"xterm", "-geometry", "120x50+0+0", "-e", "sh", "-c",
                       "printf '\\033[?1000h'; stty raw -echo; cat > '" + presses.string() + "'"});
  start_trayer();
  ASSERT_TRUE(test::wait_until([&] { return fs::exists(presses); })) << "no xterm";
  session_->write_settings(R"({"privacy_notice_version": 9, "onboarding_completed": true})");
  program_ = &session_->start({"--mute"}, {{"BRINDLEWICK_LANG", "en"},
                                           {"DBUS_SESSION_BUS_ADDRESS",
                                            "unix:path=" + (session_->dir() / "no-bus").string()}});
  ASSERT_TRUE(program_->wait_for_output(test::PROGRAM_STARTED, test::WAIT_LIMIT)) << output();

  const Box card = open_panel();
  ASSERT_FALSE(card.empty()) << "no panel\n" << output();
  // The footer's ticket button, at the card's bottom left; pressed again should a loaded machine
  // have missed the press.
  std::optional<WindowHandle> ticket, inspector;
  for (int attempt = 0; attempt < 3 && !page_window(900, true); ++attempt) {
    click_at(card.left + 60, card.bottom - 24);
    test::wait_until([&] { return page_window(900, true).has_value(); });
  }
  ASSERT_TRUE(test::wait_until([&] { return (ticket = page_window(900)).has_value(); }))
      << "the ticket window never showed\n"
      << output();
  const auto mapped = std::chrono::steady_clock::now();
  ASSERT_TRUE(test::wait_until([&] { return (inspector = page_window(326)).has_value(); }))
      << "no inspector beside the ticket\n"
      << output();
  std::this_thread::sleep_until(mapped + 1500ms);

  // Where placement puts the pair on the work area the tray leaves.
  const auto work = conn_->u32_list(conn_->root(), conn_->intern("_NET_WORKAREA"));
  ASSERT_GE(work.size(), 4u);
  const ScreenRect area{int32_t(work[0]), int32_t(work[1]), int32_t(work[0] + work[2]),
                        int32_t(work[1] + work[3])};
  const TheaterPlacement placed = place_theater(area, 1.0);
  std::optional<ScreenRect> t, i;
  const auto in_place = [&] {
    t = frame(*ticket);
    i = frame(*inspector);
    return t && i && t->left == placed.ticket.x && t->top == placed.ticket.y &&
           i->left == placed.inspector.x && i->top == placed.inspector.y;
  };
  // A loaded machine's window manager may take longer over the moves.
  test::wait_until(in_place);
  ASSERT_TRUE(t && i);
  EXPECT_EQ(t->left, placed.ticket.x);
  EXPECT_EQ(t->top, placed.ticket.y);
  EXPECT_EQ(i->left, placed.inspector.x);
  EXPECT_EQ(i->top, placed.inspector.y);
  EXPECT_EQ(i->height(), 532);

  // The ticket at rest: its gold face over the xterm, the xterm's white through the margin. A
  // loaded machine may paint the pages late.
  std::optional<BgraPicture> shot;
  const int cx = t->left + 250, cy = t->top + 180;
  test::wait_until([&] { return (shot = framebuffer()) && golden(*shot, cx, cy); });
  ASSERT_TRUE(shot.has_value());
  test::keep_screenshot("theater-at-rest", shot);
  EXPECT_TRUE(golden(*shot, cx, cy)) << "no ticket face at " << cx << "," << cy;
  EXPECT_GT(brightness(*shot, t->left + 30, t->top + 20), 700) << "the margin is not see-through";
  EXPECT_GT(brightness(*shot, i->left + 160, i->bottom - 60), 600) << "no inspector";

  // A click on the margin reaches the xterm; one on the card does not.
  const auto reports = [&] {
    const std::string bytes = test::read_file(presses);
    size_t n = 0;
    for (size_t at = bytes.find("\033[M"); at != std::string::npos;
         at = bytes.find("\033[M", at + 1))
      ++n;
    return n;
  };
  ASSERT_EQ(reports(), 0u);
  click_at(t->left + 30, t->top + 30);
  EXPECT_TRUE(test::wait_until([&] { return reports() == 2; }))
      << "the xterm saw no press through the margin";  // the press and its release
  // A press held a moment, as a person clicks: the card takes it (a press there drags the window,
  // which stays where it was when the pointer does not move).
  xdotool("mousemove " + std::to_string(cx) + " " + std::to_string(cy) +
          " sleep 0.4 mousedown 1 sleep 0.3 mouseup 1");
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(reports(), 2u) << "a click on the card went through";
  EXPECT_EQ(frame(*ticket), t);

  // The inspector's close button closes both windows; nothing of them stays on the screen.
  click_at(i->right - 23, i->top + 21);
  EXPECT_TRUE(test::wait_until([&] { return !page_window(900, true) && !page_window(326, true); }))
      << "the theater's windows stayed\n"
      << output();
  shot = framebuffer();
  ASSERT_TRUE(shot.has_value());
  test::keep_screenshot("theater-closed", shot);
  EXPECT_FALSE(golden(*shot, cx, cy));
  EXPECT_GT(brightness(*shot, cx, cy), 700);  // the xterm again
  const int desktop = brightness(*shot, SCREEN_W - 4, 4);
  EXPECT_NEAR(brightness(*shot, i->left + 160, i->top + 200), desktop, 6);
  EXPECT_NEAR(brightness(*shot, t->right - 60, t->top + 180), desktop, 6);

  ASSERT_TRUE(test::send_quit(*conn_));
  auto done = program_->wait(test::WAIT_LIMIT);
  ASSERT_TRUE(done.has_value()) << "the program did not quit";
  EXPECT_EQ(done->exit_code, 0) << done->err;
}

}  // namespace
}  // namespace bw::theater_e2e_test
