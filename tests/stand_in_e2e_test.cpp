// A close as a user sees it, on each desktop the program is tested on (openbox with xcompmgr or
// picom, openbox alone, xfwm4 with and without its compositor, no window manager), over a picture
// wallpaper: from the close until its effect's first picture, the closed window's place shows the
// window or its picture, never a pixel of the desktop. And where the window moves or changes size,
// or the window manager takes it away without a close (a minimize, another workspace, showing the
// desktop), its picture goes with it: the screen shows no copy of the window where it is not.

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "persistence_support.h"
#include "render/png.h"
#include "support/colour_cells.h"
#include "support/framebuffer_file.h"
#include "support/picture_wallpaper.h"
#include "support/place_watch.h"
#include "support/program_pages.h"
#include "support/program_session.h"
#include "support/screen_mark.h"
#include "support/x11_test_env.h"
#include "support/x_event_clock.h"
#include "support/xwd_image.h"
#include "x11/x11_connection.h"
#include "x11/x11_window_queries.h"
#include "x11/x11_window_tree.h"

namespace bw::stand_in_e2e_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int SCREEN_W = 1280, SCREEN_H = 800;
constexpr char STAND_IN_CLASS[] = "BrindlewickStandIn";
constexpr char OVERLAY_CLASS[] = "BrindlewickDCompOverlayClass";
// The closing windows' background, which the wallpaper never shows.
constexpr char WINDOW_BACKGROUND[] = "#1e5aa0";
constexpr test::MarkedColour WINDOW_COLOUR{0xa0, 0x5a, 0x1e};

struct Desktop {
  const char* name;
  test::ComposedDesktop kind;
};

bool viewable(X11Connection& conn, xcb_window_t w) {
  XcbReply<xcb_get_window_attributes_reply_t> a(xcb_get_window_attributes_reply(
      conn.xcb(), xcb_get_window_attributes(conn.xcb(), w), nullptr));
  return a && a->map_state == XCB_MAP_STATE_VIEWABLE;
}

// One line for each kind of figure, for tables over many runs: "figure DESKTOP KIND VALUES".
void print_figure(const char* desktop, const std::string& kind, const std::string& values) {
  std::printf("figure %s %s %s\n", desktop, kind.c_str(), values.c_str());
}

std::string ms_text(double ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", ms);
  return text;
}

// The name of a motion as one word of a figure's kind.
std::string kind_word(std::string name) {
  std::replace(name.begin(), name.end(), ' ', '-');
  return name;
}

// A window of the program's of that class that is on screen; none when none is.
std::optional<xcb_window_t> shown_window_of_class(X11Connection& conn, const char* cls) {
  X11WindowQueries q(conn);
  for (xcb_window_t w : root_children(conn)) {
    if (viewable(conn, w) && q.window_class_name(w) == cls) return w;
  }
  return std::nullopt;
}

class StandInOnEveryDesktop : public ::testing::TestWithParam<Desktop> {
 protected:
  void SetUp() override {
    BW_REQUIRE_X11();
    if (!test::on_path("xterm") || !test::on_path("xdotool"))
      GTEST_SKIP() << "needs xterm, xdotool";
    if (const char* needs = test::desktop_needs(GetParam().kind); needs && !test::on_path(needs)) {
      GTEST_SKIP() << "needs " << needs;
    }
    ASSERT_NO_FATAL_FAILURE(test::start_managed_desktop(
        SCREEN_W, SCREEN_H, fb_dir_.path().string(), display_, conn_, wm_, cm_, GetParam().kind));
    ASSERT_TRUE(test::set_picture_wallpaper(display_->name().c_str()));
    framebuffer_ = std::make_unique<test::FramebufferFile>(fb_dir_.path() / "Xvfb_screen0");
    ASSERT_TRUE(framebuffer_->ok());
    wallpaper_ = std::make_unique<test::Wallpaper>(framebuffer_->width(), framebuffer_->height());
    // Looks that keep up beside a busy machine (real-time where the test may).
    watch_ = std::make_unique<test::PlaceWatch>(*framebuffer_, *wallpaper_, true);
    x_clock_ = std::make_unique<test::XEventClock>(display_->connect(), true);
    x_clock_->watch_top_levels();
    mark_ = std::make_unique<test::ScreenMark>(display_->connect(), *framebuffer_);
  }

  // The program, started on the desktop once its shaders are warm.
  void start_program() {
    session_ = std::make_unique<test::ProgramSession>(*display_);
    session_->write_settings(R"({"privacy_notice_version": 9, "capture_window_content": true,
                         "onboarding_completed": true, "enabled": true, "effect": "tv",
                         "random_enabled": false})");
    program_ = &session_->start({"--mute"});
    ASSERT_TRUE(program_->wait_for_output(test::PROGRAM_STARTED, 60s)) << output();
    ASSERT_TRUE(program_->wait_for_output("着色器预热完成", 180s)) << output();
  }

  void TearDown() override {
    watch_.reset();
    x_clock_.reset();
    program_ = nullptr;
    session_.reset();
    mark_.reset();
  }

  std::string output() { return program_ ? program_->poll_out() + program_->poll_err() : ""; }
  void expect_no_ghost_after_motions();
  void expect_no_desktop_in_closes_in_a_row();
  void expect_no_picture_after_taking_away();
  void expect_a_hidden_window_closes();
  void expect_no_black_round_a_maximized_close();
  // Clicks the window where its frame shows, as a user brings it to the front.
  void click(WindowHandle w) {
    const std::optional<ScreenRect> at = X11WindowQueries(*conn_).window_frame_rect(w);
    ASSERT_TRUE(at);
    (void)test::xdotool(*display_, "mousemove " + std::to_string(at->left + 40) + " " +
                                       std::to_string(at->top + 40) + " click 1");
  }
  // The number of the workspace shown.
  uint32_t workspace() {
    return conn_->cardinal(conn_->root(), conn_->atoms()._NET_CURRENT_DESKTOP).value_or(0);
  }
  void switch_workspace(uint32_t to) {
    test::send_root_message(*conn_, conn_->root(), conn_->atoms()._NET_CURRENT_DESKTOP,
                            {to, XCB_CURRENT_TIME});
    ASSERT_TRUE(test::wait_until([&] { return workspace() == to; }));
  }
  bool window_manager() const { return GetParam().kind != test::ComposedDesktop::NoWindowManager; }

  // An xterm in the window colour, drawn, and pictured beneath it once the program has had the
  // time a user gives it before the close (a stand-in takes some milliseconds; a busy machine
  // may take seconds).
  std::optional<WindowHandle> open_window(test::ChildProcess& xterm,
                                          const char* geometry = "80x24+60+60") {
    const std::optional<WindowHandle> found = show_window(xterm, geometry);
    if (!found) return std::nullopt;
    std::this_thread::sleep_for(1s);
    test::wait_until([&] { return stand_in_beneath(*found).has_value(); }, 10s);
    return found;
  }
  // An xterm in the window colour, once it is drawn.
  std::optional<WindowHandle> show_window(test::ChildProcess& xterm,
                                          const char* geometry = "80x24+60+60") {
    xterm = display_->spawn({"xterm", "-bg", WINDOW_BACKGROUND, "-geometry", geometry});
    X11WindowQueries queries(*conn_);
    std::optional<WindowHandle> found;
    test::wait_until([&] {
      for (WindowHandle w : queries.client_windows()) {
        if (queries.window_pid(w) == uint32_t(xterm.pid()) && queries.is_candidate_window(w)) {
          found = w;
        }
      }
      return found.has_value();
    });
    if (!found) return std::nullopt;
    const std::optional<ScreenRect> frame = queries.window_frame_rect(*found);
    if (!frame) return std::nullopt;
    test::wait_until([&] {
      const int x = (frame->left + frame->right) / 2, y = (frame->top + frame->bottom) / 2;
      const std::array<uint8_t, 3> p = framebuffer_->at(x, y);
      return WINDOW_COLOUR.matches(p.data());
    });
    return found;
  }

  // Ends the xterm of window `w`; when the window showed, waits until its close's play has come
  // and gone, so that no effect over its place is on the screen when the next looks begin.
  void end_window(test::ChildProcess& xterm, WindowHandle w) {
    const bool shown = viewable(*conn_, xcb_window_t(w));
    const size_t from = program_->poll_out().size();
    xterm.stop();
    if (!shown) return;
    char hex[32];
    std::snprintf(hex, sizeof hex, "hwnd=0x%llx]", static_cast<unsigned long long>(w));
    (void)test::wait_until([&] { return program_->poll_out().find(hex, from) != std::string::npos; },
                           30s);
    (void)test::wait_until([&] { return !shown_window_of_class(*conn_, OVERLAY_CLASS); });
  }

  // The program's stand-in when it is the next window on screen beneath the window's top-level
  // window.
  std::optional<xcb_window_t> stand_in_beneath(WindowHandle w) {
    const std::optional<xcb_window_t> top = top_level_of(*conn_, xcb_window_t(w));
    if (!top) return std::nullopt;
    const std::vector<xcb_window_t> order = root_children(*conn_);
    const auto at = std::find(order.begin(), order.end(), *top);
    for (auto below = std::make_reverse_iterator(at); below != order.rend(); ++below) {
      if (!viewable(*conn_, *below)) continue;
      if (X11WindowQueries(*conn_).window_class_name(*below) != STAND_IN_CLASS) break;
      return *below;
    }
    return std::nullopt;
  }

  // When the first play's overlay over the middle of `place` was reported shown since
  // `from_ns`; none before one was.
  std::optional<int64_t> overlay_over_since(const ScreenRect& place, int64_t from_ns) {
    X11WindowQueries q(*conn_);
    const int x = (place.left + place.right) / 2, y = (place.top + place.bottom) / 2;
    std::optional<int64_t> first;
    for (const auto& [window, at] : x_clock_->shown_since(from_ns)) {
      if (q.window_class_name(window) != OVERLAY_CLASS) continue;
      const std::optional<ScreenRect> r = window_root_rect(*conn_, window);
      if (r && x >= r->left && x < r->right && y >= r->top && y < r->bottom &&
          (!first || at < *first)) {
        first = at;
      }
    }
    return first;
  }

  // When the play's overlay was first reported shown since `from_ns`; none before it was.
  std::optional<int64_t> overlay_shown_since(int64_t from_ns) {
    X11WindowQueries q(*conn_);
    std::optional<int64_t> first;
    for (const auto& [window, at] : x_clock_->shown_since(from_ns)) {
      if (q.window_class_name(window) == OVERLAY_CLASS && (!first || at < *first)) first = at;
    }
    return first;
  }

  // A user's close: through the window manager as its close button does, or, without one, the
  // window's own delete request.
  void close(WindowHandle w) {
    if (window_manager()) {
      test::request_window_close(*conn_, w);
      return;
    }
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = xcb_window_t(w);
    ev.type = conn_->intern("WM_PROTOCOLS");
    ev.data.data32[0] = conn_->intern("WM_DELETE_WINDOW");
    ev.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(conn_->xcb(), 0, xcb_window_t(w), XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&ev));
    conn_->sync();
  }

  // Changes the mark, now that the program has answered, and goes on looking until the screen
  // has drawn the change and a while after (a tenth of a second of looks); the change's number.
  uint32_t mark_answered() {
    const uint32_t change = mark_->change();
    look_until_drawn(change);
    return change;
  }
  void look_until_drawn(uint32_t change) {
    EXPECT_TRUE(test::wait_until([&] { return mark_->shown() >= change; }, 10s))
        << "the screen never drew the mark's change";
    std::this_thread::sleep_for(100ms);
  }

  // The whole screen now into BW_STAND_IN_SHOTS, when it names a folder (for looking at).
  void keep_screen(const std::string& name) {
    const char* dir = std::getenv("BW_STAND_IN_SHOTS");
    if (!dir || !*dir) return;
    std::optional<BgraPicture> screen = test::read_xwd(fb_dir_.path() / "Xvfb_screen0");
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (screen) {
      (void)write_png_file(
          in_its_folder(fs::path(dir) / (std::string(GetParam().name) + "-" + name + ".png")),
          screen->width, screen->height, screen->pixels, bw::OwnProof::chosen_by_user());
    }
  }

  // A picture of what the watch saw, under the build folder, for a failure.
  void keep_picture(const std::string& name, const BgraPicture& p) {
    const fs::path dir = fs::path(BW_BINARY_DIR) / "test-output" / "stand_in_e2e";
    std::error_code ec;
    fs::create_directories(dir, ec);
    const fs::path file = dir / (std::string(GetParam().name) + "-" + name + ".png");
    if (write_png_file(in_its_folder(file), p.width, p.height, p.pixels,
                       bw::OwnProof::chosen_by_user())) {
      std::printf("picture kept: %s\n", file.c_str());
    }
  }

  test::TempDir fb_dir_;
  std::unique_ptr<test::PrivateDisplay> display_;
  std::unique_ptr<X11Connection> conn_;
  test::ChildProcess wm_, cm_;
  std::unique_ptr<test::FramebufferFile> framebuffer_;
  std::unique_ptr<test::Wallpaper> wallpaper_;
  std::unique_ptr<test::PlaceWatch> watch_;
  std::unique_ptr<test::XEventClock> x_clock_;
  // Changed once the program has answered a motion: the looks of the screen that show the change
  // are those a compositor, however late, has drawn that far.
  std::unique_ptr<test::ScreenMark> mark_;
  std::unique_ptr<test::ProgramSession> session_;
  test::Child* program_ = nullptr;
};

// Three closes, each looked at over the window's whole place and a margin from the close request
// until its play's overlay has shown the effect: before the stand-in, every close showed the
// desktop there for a few milliseconds (tens on a busy machine) until the program's picture came.
// The first window was open before the program started (without a window manager, nothing
// named it in front, and it went unpictured). The second is closed after the window manager
// restarted itself in place, as a user restarts it after changing its settings, which framed
// every window anew (after xfwm4's, no window was pictured any more). The last comes 100 ms
// after the window was moved, which its picture follows at once.
TEST_P(StandInOnEveryDesktop, AClosedWindowsPlaceShowsNoDesktopBeforeItsEffect) {
  test::ChildProcess early_term;
  const std::optional<WindowHandle> early = show_window(early_term);
  ASSERT_TRUE(early) << "the xterm never showed";
  ASSERT_NO_FATAL_FAILURE(start_program());
  std::ostringstream seen, bare_ms;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("close " + std::to_string(round + 1));
    test::ChildProcess xterm;
    std::optional<WindowHandle> w;
    if (round == 0) {
      xterm = std::move(early_term);
      w = early;
      test::wait_until([&] { return stand_in_beneath(*w).has_value(); }, 10s);
    } else {
      w = open_window(xterm);
    }
    ASSERT_TRUE(w) << "the xterm never showed\n" << output();
    if (round == 1 && window_manager()) {
      ASSERT_NO_FATAL_FAILURE(
          test::replace_window_manager(*display_, *conn_, wm_, GetParam().kind));
      test::wait_until([&] { return stand_in_beneath(*w).has_value(); }, 10s);
    }
    if (round == 2) {
      const std::optional<ScreenRect> before = X11WindowQueries(*conn_).window_frame_rect(*w);
      (void)test::xdotool(*display_, "windowmove " + std::to_string(*w) + " 300 200");
      ASSERT_TRUE(test::wait_until(
          [&] { return X11WindowQueries(*conn_).window_frame_rect(*w) != before; }))
          << "the window was not moved";
      std::this_thread::sleep_for(100ms);
    }
    const std::optional<ScreenRect> frame = X11WindowQueries(*conn_).window_frame_rect(*w);
    ASSERT_TRUE(frame);
    const std::optional<xcb_window_t> stand_in = stand_in_beneath(*w);
    watch_->start(*frame);
    const int64_t asked = test::steady_ns_now();
    close(*w);
    // The play's overlay shows once its first frame is drawn (or, before the stand-in, once the
    // window's picture was put up); the stand-in goes beneath it.
    std::optional<int64_t> overlay_at;
    test::wait_until([&] { return (overlay_at = overlay_shown_since(asked)).has_value(); }, 30s);
    ASSERT_TRUE(overlay_at) << "no play showed\n" << output();
    std::this_thread::sleep_for(100ms);
    if (round == 0) keep_screen("close-mid-play");
    const std::vector<test::PlaceLook> looks = watch_->stop();
    const test::BareSpan span = test::bare_span(looks, asked, *overlay_at);
    seen << " close " << round + 1
         << (round == 0 ? " (open before the program)" : "")
         << (round == 1 && window_manager() ? " (after the window manager replaced itself)" : "")
         << ": " << span.bare_ms << " ms bare (" << span.most_wallpaper
         << " pixels at most, looks up to " << span.look_step_ms << " ms apart, overlay after "
         << (*overlay_at - asked) / 1000000 << " ms" << (stand_in ? ", a stand-in beneath" : "")
         << ");";
    bare_ms << (round ? " " : "") << ms_text(span.bare_ms);
    // One torn look of the framebuffer is allowed for; a close that raced the compositor showed
    // the desktop for several.
    EXPECT_LT(span.bare_ms, 2.0) << "the window's place showed the desktop";
    if (span.bare_ms >= 2.0) {
      if (std::optional<std::pair<int64_t, BgraPicture>> bare = watch_->first_bare()) {
        keep_picture("close" + std::to_string(round + 1), bare->second);
      }
    }
    // The play ends before the next window opens at the same place.
    test::wait_until([&] { return !shown_window_of_class(*conn_, OVERLAY_CLASS); });
  }
  std::printf("%s:%s\n", GetParam().name, seen.str().c_str());
  print_figure(GetParam().name, "bare-ms-front", bare_ms.str());
  ASSERT_NO_FATAL_FAILURE(expect_no_desktop_in_closes_in_a_row());
  expect_no_black_round_a_maximized_close();
}

// Closes in a row: two windows closed a few milliseconds apart (a script, a "close all"), the
// one in front first, and a window closed while another stands in front of it. Each closed
// window's place shows the window or its picture, never the desktop, until its own effect: the
// window named before the front one keeps its picture too.
void StandInOnEveryDesktop::expect_no_desktop_in_closes_in_a_row() {
  struct Row {
    const char* name;
    const char* behind_at;  // opened first
    const char* front_at;   // opened last, in front
    bool front_closes;      // first, a few milliseconds before the window behind
  };
  const Row rows[] = {
      {"two closed back to back", "80x24+60+60", "80x24+640+340", true},
      {"closed behind another", "80x24+60+60", "80x24+300+220", false},
  };
  test::PlaceWatch second_watch(*framebuffer_, *wallpaper_, true);
  std::ostringstream seen;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    test::ChildProcess behind_term, front_term;
    const std::optional<WindowHandle> behind = open_window(behind_term, row.behind_at);
    ASSERT_TRUE(behind) << "the xterm never showed\n" << output();
    const std::optional<WindowHandle> front = open_window(front_term, row.front_at);
    ASSERT_TRUE(front) << "the xterm never showed\n" << output();
    // Both pictured, as each was focused when it opened: no click brought either to the front.
    std::optional<xcb_window_t> behind_stand_in;
    bool behind_pictured = false, front_pictured = false;
    test::wait_until(
        [&] {
          behind_stand_in = stand_in_beneath(*behind);
          behind_pictured = behind_stand_in.has_value();
          front_pictured = stand_in_beneath(*front).has_value();
          return behind_pictured && front_pictured;
        },
        10s);
    const std::optional<ScreenRect> behind_place =
        X11WindowQueries(*conn_).window_frame_rect(*behind);
    const std::optional<ScreenRect> front_place =
        X11WindowQueries(*conn_).window_frame_rect(*front);
    ASSERT_TRUE(behind_place && front_place);
    watch_->start(*behind_place);
    if (row.front_closes) second_watch.start(*front_place);
    const int64_t asked = test::steady_ns_now();
    if (row.front_closes) {
      close(*front);
      std::this_thread::sleep_for(5ms);
    }
    close(*behind);
    std::optional<int64_t> behind_effect, front_effect;
    test::wait_until(
        [&] {
          behind_effect = overlay_over_since(*behind_place, asked);
          if (row.front_closes) front_effect = overlay_over_since(*front_place, asked);
          return behind_effect && (front_effect || !row.front_closes);
        },
        30s);
    ASSERT_TRUE(behind_effect) << "no play showed over the window behind\n" << output();
    std::this_thread::sleep_for(100ms);
    const test::BareSpan span = test::bare_span(watch_->stop(), asked, *behind_effect);
    // Whether the picture went before its effect came, or the compositor drew the two apart.
    const std::optional<int64_t> picture_gone =
        behind_stand_in ? x_clock_->gone_at(*behind_stand_in, asked) : std::nullopt;
    seen << " " << row.name << ": behind " << span.bare_ms << " ms bare (" << span.most_wallpaper
         << " pixels at most, effect after " << (*behind_effect - asked) / 1000000 << " ms"
         << ", its picture gone after "
         << (picture_gone ? std::to_string((*picture_gone - asked) / 1000000) + " ms" : "-")
         << (behind_pictured ? "" : ", the window behind not pictured")
         << (front_pictured ? "" : ", the front window not pictured") << ")";
    print_figure(GetParam().name,
                 row.front_closes ? "bare-ms-second-of-two" : "bare-ms-behind-another",
                 ms_text(span.bare_ms));
    EXPECT_LT(span.bare_ms, 2.0) << "the window behind's place showed the desktop";
    if (span.bare_ms >= 2.0) {
      if (std::optional<std::pair<int64_t, BgraPicture>> bare = watch_->first_bare()) {
        keep_picture(std::string("row-behind-") + (row.front_closes ? "pair" : "covered"),
                     bare->second);
      }
    }
    if (row.front_closes) {
      ASSERT_TRUE(front_effect) << "no play showed over the front window\n" << output();
      const test::BareSpan front_span = test::bare_span(second_watch.stop(), asked, *front_effect);
      seen << ", front " << front_span.bare_ms << " ms bare";
      print_figure(GetParam().name, "bare-ms-first-of-two", ms_text(front_span.bare_ms));
      EXPECT_LT(front_span.bare_ms, 2.0) << "the front window's place showed the desktop";
    }
    seen << ";";
    test::wait_until([&] { return !shown_window_of_class(*conn_, OVERLAY_CLASS); });
    if (!row.front_closes) end_window(front_term, *front);
  }
  std::printf("%s:%s\n", GetParam().name, seen.str().c_str());
}

// A maximized window closed, with a tray's strip along the bottom of the screen: from the close
// until its play has gone the screen shows no more black than before it, round the screen or
// over the strip.
void StandInOnEveryDesktop::expect_no_black_round_a_maximized_close() {
  if (!test::on_path("trayer")) GTEST_SKIP() << "needs trayer";
  test::ChildProcess tray =
      display_->spawn({"trayer", "--edge", "bottom", "--align", "left", "--widthtype", "percent",
                       "--width", "100", "--height", "24", "--transparent", "false",
                       "--SetDockType", "true", "--SetPartialStrut", "true"});
  ASSERT_TRUE(test::wait_until([&] {
    return !test::xdotool(*display_, "search --onlyvisible --class trayer").empty();
  })) << "the tray never showed";
  test::ChildProcess xterm;
  const std::optional<WindowHandle> w = open_window(xterm);
  ASSERT_TRUE(w) << "the xterm never showed\n" << output();
  const std::optional<xcb_window_t> top = top_level_of(*conn_, xcb_window_t(*w));
  ASSERT_TRUE(top);
  const int64_t asked = test::steady_ns_now();
  if (window_manager()) {
    const X11Atoms& a = conn_->atoms();
    test::send_root_message(*conn_, xcb_window_t(*w), a._NET_WM_STATE,
                            {1, a._NET_WM_STATE_MAXIMIZED_VERT, a._NET_WM_STATE_MAXIMIZED_HORZ, 1});
  } else {
    (void)test::xdotool(*display_, "windowmove " + std::to_string(*w) + " 0 0 windowsize " +
                                       std::to_string(*w) + " " + std::to_string(SCREEN_W) + " " +
                                       std::to_string(SCREEN_H - 24));
  }
  // Maximized once the frame spans the screen's width (without a window manager the window's
  // own border lies beyond it) and has been still a while.
  ASSERT_TRUE(test::wait_until([&] {
    const int64_t last = x_clock_->last_change(*top, asked).value_or(0);
    const std::optional<ScreenRect> f = X11WindowQueries(*conn_).window_frame_rect(*w);
    return last != 0 && f && f->left <= 0 && f->right >= SCREEN_W &&
           test::steady_ns_now() - last > 400'000'000;
  })) << "the window was not maximized";
  ASSERT_TRUE(test::wait_until([&] { return stand_in_beneath(*w).has_value(); }, 10s))
      << "no picture stood beneath the maximized window";
  std::this_thread::sleep_for(300ms);
  const size_t before = framebuffer_->black_pixels();
  keep_screen("maximized");
  close(*w);
  // Looked at until the play has come and gone.
  size_t most = 0;
  bool shown = false;
  std::optional<BgraPicture> worst;
  (void)test::wait_until(
      [&] {
        const size_t black = framebuffer_->black_pixels();
        if (black > most) {
          most = black;
          if (black > before + 100) worst = test::read_xwd(fb_dir_.path() / "Xvfb_screen0");
        }
        const bool overlay = shown_window_of_class(*conn_, OVERLAY_CLASS).has_value();
        shown = shown || overlay;
        return shown && !overlay;
      },
      30s);
  EXPECT_TRUE(shown) << "no play showed\n" << output();
  std::printf("%s: a maximized window's close: %zu black pixels at most, %zu before it\n",
              GetParam().name, most, before);
  print_figure(GetParam().name, "black-maximized-close", std::to_string(most));
  // The effect's own dark pixels allowed for: a black frame round the screen is tens of
  // thousands.
  EXPECT_LE(most, before + 100) << "the close showed black where the desktop was";
  if (worst) keep_picture("maximized-close-black", *worst);
  end_window(xterm, *w);
}

// A window moved, shrunk, grown, maximized and restored by a double click on its title, with its
// picture standing beneath it: once the window stands still with its picture back beneath it, in
// every look that shows the test's mark changed at that moment (however late a busy compositor
// draws it) the screen shows the window's colour nowhere outside its place (no picture of it left at the
// old place, none of the old size with the new picture tiled across it), and the picture stands
// beneath the window at its place. How soon the picture followed the window's first change is
// printed.
void StandInOnEveryDesktop::expect_no_ghost_after_motions() {
  struct Motion {
    const char* name;
    bool needs_window_manager;
    std::function<void(WindowHandle)> act;
  };
  const auto double_click_title = [&](WindowHandle w) {
    // Halfway between the frame's top and the client's, a third of the way along.
    const std::optional<ScreenRect> frame = X11WindowQueries(*conn_).window_frame_rect(w);
    const std::optional<ScreenRect> client = window_root_rect(*conn_, xcb_window_t(w));
    ASSERT_TRUE(frame && client);
    ASSERT_LT(frame->top, client->top) << "no title bar";
    (void)test::xdotool(*display_, "mousemove " + std::to_string(frame->left + frame->width() / 3) +
                                       " " + std::to_string((frame->top + client->top) / 2) +
                                       " click --repeat 2 --delay 80 1");
  };
  const auto id = [](WindowHandle w) { return std::to_string(w); };
  const std::vector<Motion> motions = {
      {"moved", false,
       [&](WindowHandle w) { (void)test::xdotool(*display_, "windowmove " + id(w) + " 420 300"); }},
      {"shrunk", false,
       [&](WindowHandle w) { (void)test::xdotool(*display_, "windowsize " + id(w) + " 240 150"); }},
      {"grown", false,
       [&](WindowHandle w) { (void)test::xdotool(*display_, "windowsize " + id(w) + " 700 480"); }},
      {"maximized by a double click", true, double_click_title},
      {"restored by a double click", true, double_click_title},
  };
  test::ChildProcess xterm;
  const std::optional<WindowHandle> w = open_window(xterm);
  ASSERT_TRUE(w) << "the xterm never showed\n" << output();
  const std::optional<xcb_window_t> top = top_level_of(*conn_, xcb_window_t(*w));
  ASSERT_TRUE(top);
  test::ColourCells cells(*framebuffer_, WINDOW_COLOUR, true, mark_.get());
  std::ostringstream seen;
  for (const Motion& motion : motions) {
    if (motion.needs_window_manager && !window_manager()) continue;
    SCOPED_TRACE(motion.name);
    std::optional<xcb_window_t> standing;
    ASSERT_TRUE(test::wait_until([&] { return (standing = stand_in_beneath(*w)).has_value(); }, 10s))
        << "no picture stood beneath the window before it was " << motion.name;
    const std::optional<ScreenRect> before = X11WindowQueries(*conn_).window_frame_rect(*w);
    ASSERT_TRUE(before);
    cells.start();
    const int64_t asked = test::steady_ns_now();
    motion.act(*w);
    // The window manager has done with the window once its frame has been still a while.
    int64_t last = 0;
    ASSERT_TRUE(test::wait_until([&] {
      last = x_clock_->last_change(*top, asked).value_or(0);
      return last != 0 && test::steady_ns_now() - last > 400'000'000;
    })) << "the window was never " << motion.name;
    const std::optional<ScreenRect> after = X11WindowQueries(*conn_).window_frame_rect(*w);
    ASSERT_TRUE(after);
    EXPECT_NE(*after, *before) << "the window was not " << motion.name;
    // The picture comes back beneath the window, at its place.
    std::optional<xcb_window_t> stand_in;
    EXPECT_TRUE(test::wait_until([&] { return (stand_in = stand_in_beneath(*w)).has_value(); }, 10s))
        << "no picture came back beneath the window";
    // The screen is judged once it shows the program's answer, however late a compositor draws.
    const uint32_t answered = mark_answered();
    if (stand_in) {
      EXPECT_EQ(window_root_rect(*conn_, *stand_in), after) << "the picture stands elsewhere";
    }
    const std::vector<test::ColourCells::Look> looks = cells.stop();
    const size_t place = size_t(std::min(before->width() * before->height(),
                                         after->width() * after->height()));
    size_t judged = 0, ghosts = 0;
    uint32_t most = 0;
    int64_t last_ghost = 0;
    for (const test::ColourCells::Look& look : looks) {
      if (!look.shows(answered)) continue;
      ++judged;
      const uint32_t outside = cells.outside(look, *after);
      most = std::max(most, outside);
      if (size_t(outside) * 50 >= place) {
        ++ghosts;
        last_ghost = look.at_ns;
      }
    }
    const int64_t first = x_clock_->at(test::XEventClock::Change::Configured, *top, asked).value_or(0);
    const int64_t hidden = x_clock_->gone_at(*standing, asked).value_or(0);
    const int64_t moved =
        x_clock_->at(test::XEventClock::Change::Configured, *standing, asked).value_or(0);
    // What the picture did first: moved with the window, or went.
    const int64_t followed = hidden && moved ? std::min(hidden, moved) : std::max(hidden, moved);
    seen << " " << motion.name << ": " << ghosts << " of " << judged
         << " looks with a ghost (at most " << most << " pixels of the window's colour outside it"
         << (ghosts ? ", the last " + std::to_string((last_ghost - last) / 1000) + " us after the window's last change" : "")
         << "; the picture followed " << (followed && first ? std::to_string((followed - first) / 1000) : "-")
         << " us after its first change, the last " << (last - first) / 1000 << " us after it);";
    print_figure(GetParam().name, "ghosts-" + kind_word(motion.name),
                 std::to_string(ghosts) + "/" + std::to_string(judged));
    EXPECT_GT(judged, 0u);
    EXPECT_EQ(ghosts, 0u) << "the window's picture showed where the window no longer was";
    if (ghosts != 0) keep_screen(std::string("ghost-") + motion.name);
  }
  end_window(xterm, *w);
  std::printf("%s:%s\n", GetParam().name, seen.str().c_str());
}

// The ways a window manager takes a window away without a close: a taskbar's minimize request
// through the root, the window manager's own keys for a minimize (where it binds one) and for
// the next workspace, showing the desktop (a pager's request, and the key where the window
// manager binds one), and on xfwm4 shading it (a taskbar's request), which unmaps its client
// inside the frame that stays as its title bar. The window's picture must go with the window:
// once its place has shown the desktop, no picture of the window comes back there, and in every
// look that shows the test's mark changed once the picture went (however late a busy compositor
// draws it) the whole screen shows none of it. How long after the window the stand-in went, in
// the server's own order of events, is printed: on a loaded machine the X server may serve the
// program's request tens of milliseconds after the program sent it. None of them is a close:
// nothing plays and nothing is recorded.
void StandInOnEveryDesktop::expect_no_picture_after_taking_away() {
  const bool xfwm4 = GetParam().kind == test::ComposedDesktop::Xfwm4 ||
                     GetParam().kind == test::ComposedDesktop::Xfwm4NoCompositor;
  struct Way {
    const char* name;
    std::function<void(WindowHandle)> take_away;
    std::function<void()> undo;
  };
  const xcb_atom_t current_desktop = conn_->atoms()._NET_CURRENT_DESKTOP;
  const auto desktop = [&] { return conn_->cardinal(conn_->root(), current_desktop).value_or(0); };
  const xcb_atom_t showing_desktop = conn_->intern("_NET_SHOWING_DESKTOP");
  const auto showing = [&] { return conn_->cardinal(conn_->root(), showing_desktop).value_or(0); };
  const auto show_desktop = [&](uint32_t on) {
    test::send_root_message(*conn_, conn_->root(), showing_desktop, {on});
  };
  std::vector<Way> ways = {
      {"minimized by a taskbar", [&](WindowHandle w) { test::request_iconify(*conn_, w); }, {}},
      {"the next workspace by key",
       [&](WindowHandle) { (void)test::xdotool(*display_, "key ctrl+alt+Right"); },
       [&] {
         test::send_root_message(*conn_, conn_->root(), current_desktop, {0, XCB_CURRENT_TIME});
         test::wait_until([&] { return desktop() == 0; });
       }},
      {"the desktop shown by a pager", [&](WindowHandle) { show_desktop(1); },
       [&] {
         show_desktop(0);
         test::wait_until([&] { return showing() == 0; });
       }},
  };
  if (xfwm4) {
    ways.push_back({"minimized by key",
                    [&](WindowHandle) { (void)test::xdotool(*display_, "key alt+F9"); },
                    {}});
    // xfwm4 unmaps a shaded window's client inside its frame, which stays as the title bar.
    ways.push_back({"shaded by a taskbar",
                    [&](WindowHandle w) {
                      const X11Atoms& a = conn_->atoms();
                      test::send_root_message(*conn_, xcb_window_t(w), a._NET_WM_STATE,
                                              {1, a._NET_WM_STATE_SHADED, 0, 1});
                    },
                    {}});
  } else {
    ways.push_back({"the desktop shown by key",
                    [&](WindowHandle) { (void)test::xdotool(*display_, "key super+d"); },
                    [&] {
                      (void)test::xdotool(*display_, "key super+d");
                      test::wait_until([&] { return showing() == 0; });
                    }});
  }
  test::ColourCells cells(*framebuffer_, WINDOW_COLOUR, true, mark_.get());
  std::ostringstream seen;
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    test::ChildProcess xterm;
    const std::optional<WindowHandle> w = open_window(xterm);
    ASSERT_TRUE(w) << "the xterm never showed\n" << output();
    const std::optional<xcb_window_t> stand_in = stand_in_beneath(*w);
    ASSERT_TRUE(stand_in) << "no picture stood beneath the window to begin with";
    const std::optional<ScreenRect> frame = X11WindowQueries(*conn_).window_frame_rect(*w);
    ASSERT_TRUE(frame);
    const size_t place = size_t(frame->width()) * size_t(frame->height());
    x_clock_->watch(xcb_window_t(*w));
    watch_->start(*frame, 0, WINDOW_COLOUR);
    cells.start();
    const uint32_t desktop_before = desktop();
    const size_t out_before = program_->poll_out().size();
    const int64_t asked = test::steady_ns_now();
    way.take_away(*w);
    // When the window manager unmapped the client: its window is then gone from the screen, or
    // (openbox) only its title bar is left, flying to the task bar.
    int64_t gone_at = 0;
    ASSERT_TRUE(test::wait_until(
        [&] {
          gone_at = x_clock_->gone_at(xcb_window_t(*w), asked).value_or(0);
          return gone_at != 0;
        },
        10s))
        << "the window manager did not take the window away";
    // The program has answered once its picture went, as the X server tells it (how soon is
    // judged below): from the screen's drawing of that moment on, no picture of the window shows.
    (void)test::wait_until([&] { return x_clock_->gone_at(*stand_in, asked).has_value(); }, 10s);
    const uint32_t answered = mark_->change();
    std::this_thread::sleep_for(30ms);
    keep_screen(std::string(way.name) + "-30ms-after");
    std::this_thread::sleep_for(370ms);
    look_until_drawn(answered);
    const std::vector<test::PlaceLook> looks = watch_->stop();
    const std::vector<test::ColourCells::Look> screen = cells.stop();
    if (way.undo) {
      if (way.name == std::string("the next workspace by key")) {
        EXPECT_NE(desktop(), desktop_before) << "the key did not switch the workspace";
      }
      way.undo();
    }
    const std::optional<int64_t> stand_in_gone = x_clock_->gone_at(*stand_in, asked);
    ASSERT_TRUE(stand_in_gone) << "the stand-in stayed";
    // The window's picture counts where at least a fiftieth of its place shows it.
    const auto pictured = [&](const test::PlaceLook& look) { return look.marked * 50 >= place; };
    const auto cleared = std::find_if(looks.begin(), looks.end(), [&](const test::PlaceLook& l) {
      return l.at_ns >= gone_at && !pictured(l);
    });
    const auto back = std::find_if(cleared, looks.end(), pictured);
    size_t judged = 0, ghosts = 0;
    for (const test::ColourCells::Look& look : screen) {
      if (!look.shows(answered)) continue;
      ++judged;
      ghosts += size_t(cells.outside(look, ScreenRect{})) * 50 >= place;
    }
    const double stand_in_after_ms = double(*stand_in_gone - gone_at) / 1e6;
    seen << " " << way.name << ": the stand-in went " << stand_in_after_ms
         << " ms after the window, the place showed the desktop "
         << (cleared == looks.end() ? -1.0 : double(cleared->at_ns - gone_at) / 1e6)
         << " ms after it" << (back != looks.end() ? " and the window's picture again" : "")
         << ", " << ghosts << " of " << judged << " looks of the screen with a ghost;";
    print_figure(GetParam().name, "ghosts-" + kind_word(way.name),
                 std::to_string(ghosts) + "/" + std::to_string(judged));
    EXPECT_NE(cleared, looks.end()) << "the window's place never showed the desktop";
    EXPECT_EQ(back, looks.end()) << "the window's picture came back "
                                 << double(back->at_ns - gone_at) / 1e6 << " ms after it went";
    EXPECT_GT(judged, 0u);
    EXPECT_EQ(ghosts, 0u) << "the window's picture showed on the screen after the window went";
    // Taken away, not closed: no play names the window (its id may be an earlier window's).
    char hex[32];
    std::snprintf(hex, sizeof hex, "hwnd=0x%llx]", static_cast<unsigned long long>(*w));
    const std::string& out = program_->poll_out();
    EXPECT_EQ(out.find(hex, out_before), std::string::npos)
        << "the window was taken for closed\n" << out.substr(out_before);
    end_window(xterm, *w);
  }
  std::printf("%s:%s\n", GetParam().name, seen.str().c_str());
}

// A program hiding its window to its tray withdraws it: to the program's watcher that is the
// window's close, which plays, and the window's picture goes with its play, not seconds later.
// Shown again, the window is pictured again as soon as any window is. Three times, each after the
// window was clicked to the front and its workspace switched away and back.
void StandInOnEveryDesktop::expect_a_hidden_window_closes() {
  test::ChildProcess xterm;
  const std::optional<WindowHandle> w = open_window(xterm);
  ASSERT_TRUE(w) << "the xterm never showed\n" << output();
  const std::string id = std::to_string(*w);
  char hex[32];
  std::snprintf(hex, sizeof hex, "hwnd=0x%llx]", static_cast<unsigned long long>(*w));
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("hidden " + std::to_string(round + 1));
    if (window_manager()) {
      ASSERT_NO_FATAL_FAILURE(click(*w));
      ASSERT_NO_FATAL_FAILURE(switch_workspace(1));
      ASSERT_NO_FATAL_FAILURE(switch_workspace(0));
    }
    std::optional<xcb_window_t> stand_in;
    // A picture comes back within the time a window still after a change takes (0.3 s), ten
    // times over.
    ASSERT_TRUE(test::wait_until([&] { return (stand_in = stand_in_beneath(*w)).has_value(); }, 3s))
        << "no picture stood beneath the window\n" << output();
    const size_t out_before = program_->poll_out().size();
    (void)test::xdotool(*display_, "windowunmap " + id);
    ASSERT_TRUE(test::wait_until(
        [&] { return program_->poll_out().find(hex, out_before) != std::string::npos; }, 30s))
        << "the hidden window was not taken for closed\n" << output();
    // Its play has shown its first frame: the picture goes with it.
    EXPECT_TRUE(test::wait_until([&] { return !viewable(*conn_, *stand_in); }, 1s))
        << "the hidden window's picture stayed after its play came";
    (void)test::wait_until([&] { return !shown_window_of_class(*conn_, OVERLAY_CLASS); });
    (void)test::xdotool(*display_, "windowmap " + id);
    ASSERT_TRUE(test::wait_until([&] { return viewable(*conn_, xcb_window_t(*w)); }));
  }
  ASSERT_TRUE(test::wait_until([&] { return stand_in_beneath(*w).has_value(); }, 3s))
      << "the window shown again got no picture";
  end_window(xterm, *w);
}

// All on one desktop and one start of the program, as the desktops take most of the time.
TEST_P(StandInOnEveryDesktop, AWindowMovedResizedOrTakenAwayLeavesNoPictureOfItBehind) {
  ASSERT_NO_FATAL_FAILURE(start_program());
  ASSERT_NO_FATAL_FAILURE(expect_a_hidden_window_closes());
  ASSERT_NO_FATAL_FAILURE(expect_no_ghost_after_motions());
  if (!window_manager()) return;  // without a window manager nothing minimizes a window
  expect_no_picture_after_taking_away();
}

INSTANTIATE_TEST_SUITE_P(
    Desktops, StandInOnEveryDesktop,
    ::testing::Values(Desktop{"xcompmgr", test::ComposedDesktop::OpenboxXcompmgr},
                      Desktop{"picom", test::ComposedDesktop::OpenboxPicom},
                      Desktop{"openbox", test::ComposedDesktop::Openbox},
                      Desktop{"xfwm4", test::ComposedDesktop::Xfwm4},
                      Desktop{"xfwm4_no_compositor", test::ComposedDesktop::Xfwm4NoCompositor},
                      Desktop{"no_window_manager", test::ComposedDesktop::NoWindowManager}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace bw::stand_in_e2e_test
