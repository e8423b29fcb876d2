// The tray panel on six desktops as a user sees it: Xvfb's framebuffer read as fast as it can be
// from each click on the tray icon until the screen holds still. An opening shows no picture of
// the card but the one it settles on (not its lower part alone, not the card as it was scrolled
// when closed, no stray footer); a close shows no black region where the card was; the icon's
// tooltip, up before the click, is gone while the panel is open.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "persistence_support.h"
#include "support/program_pages.h"
#include "support/program_session.h"
#include "support/subprocess.h"
#include "support/wallpaper.h"
#include "support/x11_test_env.h"
#include "support/xwd_image.h"
#include "x11/x11_connection.h"

namespace bw::panel_screen_e2e_test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int SCREEN_W = 1280, SCREEN_H = 800;
// Where the card stands: the right of the screen above the bottom tray.
constexpr int STRIP_LEFT = SCREEN_W - 420, STRIP_BOTTOM = SCREEN_H - 24;
// Another program's window, clear of the panel's strip.
constexpr int OTHER_X = 40, OTHER_Y = 40;

struct Desktop {
  const char* name;
  test::ComposedDesktop kind;
  int closes;  // closes watched for a black region
};

void PrintTo(const Desktop& d, std::ostream* os) { *os << d.name; }

// The strip alone, the part of the screen a look keeps.
BgraPicture strip_of(const BgraPicture& screen) {
  BgraPicture p;
  p.width = SCREEN_W - STRIP_LEFT;
  p.height = STRIP_BOTTOM;
  p.pixels.resize(size_t(p.width) * p.height * 4);
  for (uint32_t y = 0; y < p.height; ++y) {
    std::memcpy(&p.pixels[size_t(y) * p.width * 4],
                &screen.pixels[(size_t(y) * screen.width + STRIP_LEFT) * 4], size_t(p.width) * 4);
  }
  return p;
}

// Whether the pixel and the one right of it are light: the card, not a white dot of the bare
// root's weave, which alternates black and white.
bool light_pair(const BgraPicture& p, int x, int y) {
  const uint8_t* px = &p.pixels[(size_t(y) * p.width + size_t(x)) * 4];
  return px[0] + px[1] + px[2] > 600 && px[4] + px[5] + px[6] > 600;
}

// Rows of the strip where most of the card's columns are light.
int light_rows(const BgraPicture& p) {
  int rows = 0;
  for (int y = 0; y < int(p.height); ++y) {
    int light = 0, all = 0;
    for (int x = int(p.width) - 300; x < int(p.width) - 40; x += 4, ++all)
      light += light_pair(p, x, y);
    rows += light * 2 > all;
  }
  return rows;
}

// Rows of the strip with a run of 40 black pixels: a black slab, not text or the root's weave.
int black_rows(const BgraPicture& p) {
  int rows = 0;
  for (int y = 0; y < int(p.height); ++y) {
    int run = 0;
    for (int x = 0; x < int(p.width) && run < 40; ++x) {
      const uint8_t* px = &p.pixels[(size_t(y) * p.width + size_t(x)) * 4];
      run = px[0] + px[1] + px[2] < 24 ? run + 1 : 0;
    }
    rows += run >= 40;
  }
  return rows;
}

// A part of a picture.
BgraPicture crop(const BgraPicture& p, const ScreenRect& r) {
  BgraPicture out;
  out.width = uint32_t(r.width());
  out.height = uint32_t(r.height());
  out.pixels.resize(size_t(out.width) * out.height * 4);
  for (int y = 0; y < r.height(); ++y) {
    std::memcpy(&out.pixels[size_t(y) * out.width * 4],
                &p.pixels[(size_t(y + r.top) * p.width + size_t(r.left)) * 4],
                size_t(out.width) * 4);
  }
  return out;
}

// The picture with `from`'s pixels in `r`.
BgraPicture with_part_of(BgraPicture p, const BgraPicture& from, const ScreenRect& r) {
  for (int y = std::max(r.top, 0); y < std::min(r.bottom, int(p.height)); ++y) {
    std::memcpy(&p.pixels[(size_t(y) * p.width + size_t(r.left)) * 4],
                &from.pixels[(size_t(y) * from.width + size_t(r.left)) * 4], size_t(r.width()) * 4);
  }
  return p;
}

// The share of the pixels that differ clearly between two pictures of one size, looking at every
// `step`th pixel of every `step`th row.
double difference(const BgraPicture& a, const BgraPicture& b, int step = 1) {
  int64_t differ = 0, all = 0;
  for (int y = 0; y < int(a.height); y += step) {
    for (int x = 0; x < int(a.width); x += step, ++all) {
      const size_t i = (size_t(y) * a.width + size_t(x)) * 4;
      const int d = std::abs(a.pixels[i] - b.pixels[i]) +
                    std::abs(a.pixels[i + 1] - b.pixels[i + 1]) +
                    std::abs(a.pixels[i + 2] - b.pixels[i + 2]);
      differ += d > 60;
    }
  }
  return all ? double(differ) / double(all) : 0;
}

// The same for the strip, quickly: every other pixel of every other row.
double strip_difference(const BgraPicture& a, const BgraPicture& b) { return difference(a, b, 2); }

// Where the card's header shows the logo and the word mark beside it, in the strip: found by the
// logo, the first run of 18 pixels that are not light, with light on both sides, in the card's
// left part (the master switch stands at its right, the desktop left of the card).
std::optional<ScreenRect> header_mark(const BgraPicture& strip) {
  const auto light = [&](int x, int y) {
    const uint8_t* px = &strip.pixels[(size_t(y) * strip.width + size_t(x)) * 4];
    return px[0] + px[1] + px[2] > 600;
  };
  for (int y = 0; y + 40 < int(strip.height); ++y) {
    int run = 0;
    for (int x = 1; x < int(strip.width) - 200; ++x) {
      if (!light(x, y)) {
        ++run;
        continue;
      }
      if (run >= 18 && run <= 40 && light(x - run - 1, y)) {
        const int left = x - run;
        return ScreenRect{left - 4, y - 4, left + 120, y + 30};
      }
      run = 0;
    }
  }
  return std::nullopt;
}

// A grey desktop, as the root's picture compositors draw too: the bare root and xfwm4's
// compositor are black, where a black region could not be told from the desktop.
void paint_desktop_grey(X11Connection& c) {
  xcb_connection_t* x = c.xcb();
  xcb_screen_t* s = c.screen();
  const xcb_pixmap_t picture = xcb_generate_id(x);
  xcb_create_pixmap(x, s->root_depth, picture, s->root, 1, 1);
  const xcb_gcontext_t gc = xcb_generate_id(x);
  const uint32_t grey = 0x808080;
  xcb_create_gc(x, gc, picture, XCB_GC_FOREGROUND, &grey);
  const xcb_rectangle_t dot{0, 0, 1, 1};
  xcb_poly_fill_rectangle(x, picture, gc, 1, &dot);
  test::set_root_picture(c, picture);
}

class PanelOnEveryDesktop : public ::testing::TestWithParam<Desktop> {
 protected:
  void SetUp() override {
    BW_REQUIRE_X11();
    const Desktop& d = GetParam();
    for (const char* tool : {"trayer", "xdotool", "xterm"}) {
      if (!test::on_path(tool)) GTEST_SKIP() << "needs " << tool;
    }
    if (const char* needs = test::desktop_needs(d.kind); needs && !test::on_path(needs)) {
      GTEST_SKIP() << "needs " << needs;
    }
    display_ = std::make_unique<test::PrivateDisplay>(SCREEN_W, SCREEN_H, fb_.path().string());
    ASSERT_TRUE(display_->ok()) << "Xvfb did not start";
    conn_ = display_->connect();
    ASSERT_NE(conn_, nullptr);
    paint_desktop_grey(*conn_);
    const std::string wrong = test::start_desktop(*display_, *conn_, wm_, cm_, d.kind);
    ASSERT_TRUE(wrong.empty()) << wrong;
    trayer_ = display_->spawn({"trayer", "--edge", "bottom", "--align", "right", "--widthtype",
                               "request", "--height", "24", "--transparent", "false",
                               "--SetDockType", "true", "--SetPartialStrut", "true"});
    session_ = std::make_unique<test::ProgramSession>(*display_);
    session_->write_settings(
        R"({"privacy_notice_version": 9, "onboarding_completed": true, "appearance": "light"})");
    program_ = &session_->start(
        {"--mute"},
        {{"BRINDLEWICK_LANG", "en"},
         {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (session_->dir() / "no-bus").string()}});
    ASSERT_TRUE(program_->wait_for_output(test::PROGRAM_STARTED, test::WAIT_LIMIT)) << output();
    icon_ = test::wait_for_tray_icon(*display_);
    ASSERT_FALSE(icon_.empty()) << "the icon never reached the tray\n" << output();
  }

  void TearDown() override {
    if (program_ && conn_) {
      test::send_quit(*conn_);
      program_->wait(20s);
    }
    program_ = nullptr;
    session_.reset();
  }

  std::string output() { return program_ ? program_->poll_out() + program_->poll_err() : ""; }
  std::string xdotool(const std::string& args) { return test::xdotool(*display_, args); }
  // Read while the server is held: Xvfb writes its framebuffer file as it runs, and a read
  // beside a compositor's copy of its whole picture would catch the copy half done, a tear no
  // screen shows.
  std::optional<BgraPicture> screen() {
    xcb_grab_server(conn_->xcb());
    conn_->sync();
    const std::vector<uint8_t> bytes = test::read_xwd_bytes(fb_.path() / "Xvfb_screen0");
    xcb_ungrab_server(conn_->xcb());
    xcb_flush(conn_->xcb());
    return test::decode_xwd(bytes);
  }

  // Whether a tooltip window is on the screen.
  bool tooltip_shown() { return tooltip_place().has_value(); }

  // Where a tooltip window shows on the screen, if one does.
  std::optional<ScreenRect> tooltip_place() {
    const xcb_atom_t type = conn_->intern("_NET_WM_WINDOW_TYPE");
    const xcb_atom_t tooltip = conn_->intern("_NET_WM_WINDOW_TYPE_TOOLTIP");
    xcb_query_tree_reply_t* tree =
        xcb_query_tree_reply(conn_->xcb(), xcb_query_tree(conn_->xcb(), conn_->root()), nullptr);
    if (!tree) return std::nullopt;
    std::optional<ScreenRect> shown;
    const xcb_window_t* kids = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && !shown; ++i) {
      xcb_get_window_attributes_reply_t* a = xcb_get_window_attributes_reply(
          conn_->xcb(), xcb_get_window_attributes(conn_->xcb(), kids[i]), nullptr);
      const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
      free(a);
      if (!viewable) continue;
      const std::vector<uint32_t> types = conn_->u32_list(kids[i], type);
      if (std::find(types.begin(), types.end(), tooltip) == types.end()) continue;
      XcbReply<xcb_get_geometry_reply_t> g(
          xcb_get_geometry_reply(conn_->xcb(), xcb_get_geometry(conn_->xcb(), kids[i]), nullptr));
      if (g) shown = ScreenRect{g->x, g->y, g->x + g->width, g->y + g->height};
    }
    free(tree);
    return shown;
  }

  struct Watched {
    std::optional<BgraPicture> settled;
    int looks = 0;
    int stray = 0;  // looks that showed a card unlike the one it settled on
    int black = 0;  // looks with a black slab in the strip
    std::optional<BgraPicture> first_stray, first_black;
    // An opening's every look at the card's header (where header_ says), changed or not.
    std::vector<BgraPicture> headers;
  };

  // Whether the program has a page window mapped for the window manager, one a user may see:
  // the open panel, or a closing one not yet unmapped. A window waiting to be shown is
  // override-redirect.
  bool page_mapped() { return mapped_page().has_value(); }

  // The program's page window mapped for the window manager, if there is one.
  std::optional<xcb_window_t> mapped_page() {
    X11WindowQueries queries(*conn_);
    std::optional<xcb_window_t> mapped;
    std::vector<xcb_window_t> todo{conn_->root()};
    while (!todo.empty() && !mapped) {
      const xcb_window_t parent = todo.back();
      todo.pop_back();
      xcb_query_tree_reply_t* tree =
          xcb_query_tree_reply(conn_->xcb(), xcb_query_tree(conn_->xcb(), parent), nullptr);
      if (!tree) continue;
      const xcb_window_t* kids = xcb_query_tree_children(tree);
      for (int i = 0; i < xcb_query_tree_children_length(tree) && !mapped; ++i) {
        xcb_get_window_attributes_reply_t* a = xcb_get_window_attributes_reply(
            conn_->xcb(), xcb_get_window_attributes(conn_->xcb(), kids[i]), nullptr);
        const bool shown = a && a->map_state == XCB_MAP_STATE_VIEWABLE && !a->override_redirect;
        free(a);
        if (!shown) continue;
        // A window manager's frame holds the page a level or two down.
        if (test::is_program_page(queries, kids[i], program_->pid())) {
          mapped = kids[i];
        } else {
          todo.push_back(kids[i]);
        }
      }
      free(tree);
    }
    return mapped;
  }

  // Reads the screen from now until it shows the card (`opening`, its window mapped) or none (its
  // window unmapped: a black region came as the window went), and has held still for 10 looks and
  // 200 ms, then judges every look against the last: a look showing a card must show that one.
  Watched watch(const std::string& name, bool opening, bool any = false,
                std::chrono::milliseconds limit = test::WAIT_LIMIT) {
    Watched w;
    std::vector<BgraPicture> looks;
    auto still_since = Clock::now();
    int still = 0;
    test::wait_until(
        [&] {
          std::optional<BgraPicture> whole = screen();
          if (!whole) return false;
          BgraPicture now = strip_of(*whole);
          if (opening && header_) w.headers.push_back(crop(now, *header_));
          // A blinking caret or a tile's moving preview is no change of the card.
          if (!looks.empty() && strip_difference(now, looks.back()) < 0.005) {
            ++still;
            if (still < 10 || Clock::now() - still_since < 200ms) return false;
            const int rows = light_rows(looks.back());
            return any || (opening ? rows > 200 && page_mapped() : rows < 20 && !page_mapped());
          }
          // Only pictures that changed are kept: a long wait beside a busy load holds few.
          still = 0;
          still_since = Clock::now();
          looks.push_back(std::move(now));
          return false;
        },
        limit, {2ms, {}});
    w.looks = int(looks.size());
    if (looks.empty()) return w;
    w.settled = looks.back();
    const int settled_rows = light_rows(*w.settled);
    // The header's logo and word mark come in at every opening: that entrance is judged apart
    // (open_panel), the rest of the card here.
    std::optional<ScreenRect> entrance;
    if (opening) entrance = header_mark(*w.settled);
    for (const BgraPicture& p : looks) {
      if (black_rows(outside_tooltip(p)) >= 8) {
        ++w.black;
        if (!w.first_black) w.first_black = p;
      }
      // A look with no card at all is the desktop before the card came, or after it went.
      if (!opening || light_rows(p) < 20) continue;
      const BgraPicture card = entrance ? with_part_of(p, *w.settled, *entrance) : p;
      if (strip_difference(card, *w.settled) > 0.02 ||
          std::abs(light_rows(card) - settled_rows) > 8) {
        ++w.stray;
        if (!w.first_stray) w.first_stray = p;
      }
    }
    if (w.first_stray) test::keep_screenshot(name + "-stray", w.first_stray);
    if (w.first_black) test::keep_screenshot(name + "-black", w.first_black);
    return w;
  }

  // The strip with the icon's tooltip, as it stood when the click came, painted over: the dark
  // tooltip, still up in the looks taken before the program has taken the click, is no black
  // region of the panel's (whether it goes is judged apart).
  BgraPicture outside_tooltip(BgraPicture strip) const {
    if (!tooltip_at_click_) return strip;
    const ScreenRect& r = *tooltip_at_click_;
    const int left = std::max(r.left - STRIP_LEFT, 0);
    const int right = std::min(r.right - STRIP_LEFT, int(strip.width));
    for (int y = std::max(r.top, 0); y < std::min(r.bottom, int(strip.height)); ++y) {
      for (int x = left; x < right; ++x) {
        std::memset(&strip.pixels[(size_t(y) * strip.width + size_t(x)) * 4], 0x80, 4);
      }
    }
    return strip;
  }

  // Opens the panel with a click on the icon and judges the opening. The card's header, once it
  // has come in, stays as it is: an opening that shows it whole and then takes it away showed the
  // last opening's header before its own came in.
  Watched open_panel(const std::string& name) {
    const auto clicked = Clock::now();
    xdotool("mousemove --window " + icon_ + " 8 8 click 1");
    Watched w = watch(name, true);
    EXPECT_TRUE(w.settled && light_rows(*w.settled) > 200) << name << ": no card\n" << output();
    EXPECT_EQ(w.stray, 0) << name << ": " << w.stray << " of " << w.looks
                          << " pictures showed another card than the one it settled on";
    EXPECT_EQ(w.black, 0) << name << ": a black region while opening";
    // The header's entrance (under a second) is too small a change for the card to count as moving.
    std::this_thread::sleep_for(clicked + 1500ms - Clock::now());
    const std::optional<BgraPicture> whole = screen();
    if (!whole || HasFailure()) return w;
    const BgraPicture last = strip_of(*whole);
    if (!header_) {
      header_ = header_mark(last);
      EXPECT_TRUE(header_.has_value()) << name << ": no logo in the card's header";
      return w;
    }
    const BgraPicture header = crop(last, *header_);
    std::optional<size_t> whole_at;
    for (size_t i = 0; i < w.headers.size(); ++i) {
      const double d = difference(w.headers[i], header);
      if (d < 0.01 && !whole_at) whole_at = i;
      if (whole_at && d > 0.08) {
        ++stale_headers_;
        test::keep_screenshot(name + "-stale-header", w.headers[*whole_at]);
        test::keep_screenshot(name + "-header-taken-away", w.headers[i]);
        break;
      }
    }
    ++judged_openings_;
    return w;
  }

  enum Close { Escape, IconClick, BesideTheCard, OnAnotherWindow, OnTheDesktop };

  // A point of the open card in its margin left of its content, 150 px above its foot: the card
  // stands inside the panel's window (44 px in from its left), its foot 52 px above the window's.
  std::optional<ScreenPoint> card_margin() {
    const std::optional<xcb_window_t> page = mapped_page();
    if (!page) return std::nullopt;
    XcbReply<xcb_get_geometry_reply_t> g(
        xcb_get_geometry_reply(conn_->xcb(), xcb_get_geometry(conn_->xcb(), *page), nullptr));
    XcbReply<xcb_translate_coordinates_reply_t> at(xcb_translate_coordinates_reply(
        conn_->xcb(), xcb_translate_coordinates(conn_->xcb(), *page, conn_->root(), 0, 0),
        nullptr));
    if (!g || !at) return std::nullopt;
    return ScreenPoint{at->dst_x + 44 + 6, at->dst_y + g->height - 52 - 150};
  }

  void close_panel(const std::string& name, Close how) {
    const auto click_at = [&](int x, int y) {
      // As a hand does it: onto the place, a rest there, then the button.
      xdotool("mousemove " + std::to_string(x - 30) + " " + std::to_string(y + 20) +
              " sleep 0.1 mousemove " + std::to_string(x) + " " + std::to_string(y) +
              " sleep 0.3 click 1");
    };
    if (how == Escape) xdotool("key Escape");
    if (how == IconClick) xdotool("mousemove --window " + icon_ + " 8 8 click 1");
    // Beside the card, in the panel's see-through margin.
    if (how == BesideTheCard) click_at(SCREEN_W - 340, SCREEN_H - 150);
    // Outside the panel's window: another program's window, or the desktop itself.
    if (how == OnAnotherWindow) click_at(OTHER_X + 120, OTHER_Y + 80);
    if (how == OnTheDesktop) click_at(300, SCREEN_H - 120);
    // A close takes its page's next frame, 1.5 s at most.
    const bool outside = how == OnAnotherWindow || how == OnTheDesktop;
    Watched w = watch(name, false, false, outside ? 20s : test::WAIT_LIMIT);
    EXPECT_TRUE(w.settled && light_rows(*w.settled) < 20)
        << name << ": the card stayed\n" << output();
    EXPECT_EQ(w.black, 0) << name << ": " << w.black << " of " << w.looks
                          << " pictures showed a black region where the card was";
    // The same click that closed it must not count as the next opening's.
    std::this_thread::sleep_for(400ms);
  }

  test::TempDir fb_;
  std::unique_ptr<test::PrivateDisplay> display_;
  std::unique_ptr<X11Connection> conn_;
  test::ChildProcess wm_, cm_, trayer_, other_;
  std::unique_ptr<test::ProgramSession> session_;
  test::Child* program_ = nullptr;
  std::string icon_;
  // Where the card's header shows, found at the first opening, and the later openings judged.
  std::optional<ScreenRect> header_;
  // Where the icon's tooltip stood as the first opening's click came.
  std::optional<ScreenRect> tooltip_at_click_;
  int stale_headers_ = 0, judged_openings_ = 0;
};

TEST_P(PanelOnEveryDesktop, OpensWholeAtItsTopClosesWithoutBlackAndHidesTheTooltip) {
  const std::string name = std::string("panel-") + GetParam().name;
  // The pointer rests on the icon until its tooltip shows, then clicks.
  xdotool("mousemove --window " + icon_ + " 6 6 sleep 0.2 mousemove --window " + icon_ + " 8 8");
  ASSERT_TRUE(test::wait_until([&] { return tooltip_shown(); })) << "no tooltip on the icon";
  tooltip_at_click_ = tooltip_place();
  const Watched first = open_panel(name + "-first");
  tooltip_at_click_.reset();
  EXPECT_FALSE(tooltip_shown()) << "the icon's tooltip stayed over the open panel";

  // Scrolled down, closed and opened again, it shows its top from the first picture on.
  xdotool("mousemove " + std::to_string(SCREEN_W - 190) + " " + std::to_string(SCREEN_H / 2) +
          " click --repeat 12 --delay 30 5");
  // A busy page takes the wheel's steps a while later: a screen still before then is no scroll
  // that settled.
  ASSERT_TRUE(first.settled);
  EXPECT_TRUE(test::wait_until([&] {
    const std::optional<BgraPicture> whole = screen();
    return whole && strip_difference(strip_of(*whole), *first.settled) > 0.02;
  })) << "the card did not scroll";
  const Watched scrolled = watch(name + "-scrolled", false, true);
  ASSERT_TRUE(scrolled.settled);
  ASSERT_GT(strip_difference(*scrolled.settled, *first.settled), 0.02) << "the card did not scroll";
  close_panel(name + "-close-scrolled", Escape);
  const Watched again = open_panel(name + "-again");
  ASSERT_TRUE(again.settled);
  EXPECT_LT(strip_difference(*again.settled, *first.settled), 0.02)
      << "opened again, the card is not at its top";

  for (int i = 1; i < GetParam().closes; ++i) {
    close_panel(name + "-close-" + std::to_string(i), Close(i % 3));
    open_panel(name + "-open-" + std::to_string(i));
    if (HasFailure()) break;
  }
  close_panel(name + "-close-last", Escape);
  std::printf("%s: %d openings after the first, %d showed the last opening's header first\n",
              GetParam().name, judged_openings_, stale_headers_);
  EXPECT_EQ(stale_headers_, 0) << stale_headers_ << " of " << judged_openings_
                               << " openings showed the last opening's header first";
}

// A click anywhere outside the open panel closes it, whether it lands on another program's window
// or on the bare desktop, and the next click on the icon opens it again. So does one while its
// first opening still draws: the panel then never shows.
TEST_P(PanelOnEveryDesktop, AClickOutsideClosesItAndTheNextIconClickOpensIt) {
  const std::string name = std::string("panel-outside-") + GetParam().name;
  // The hover makes the panel's window; the click comes as soon as it is there, long before its
  // page has drawn, and the click outside once the program has taken the first.
  // The icon docks, and the tray may move it as it grows, a moment after it is found: a hover
  // that came too soon ends where the icon no longer is, and the pointer goes over it again.
  const auto made = [&] { return !test::program_page_windows(*conn_, program_->pid(), true).empty(); };
  const auto hover_until = Clock::now() + test::WAIT_LIMIT;
  bool hovered = false;
  while (!hovered && Clock::now() < hover_until) {
    xdotool("mousemove 300 300 mousemove --window " + icon_ + " 6 6 mousemove --window " + icon_ +
            " 8 8");
    hovered = test::wait_until(made, 10s, {2ms, {}});
  }
  ASSERT_TRUE(hovered) << "the hover made no panel";
  xdotool("click 1 sleep 0.2 mousemove 300 " + std::to_string(SCREEN_H - 120) +
          " click 1 sleep 0.6");
  EXPECT_FALSE(page_mapped()) << "the panel showed after a click outside during its opening";
  other_ = display_->spawn(
      {"xterm", "-geometry", "50x12+" + std::to_string(OTHER_X) + "+" + std::to_string(OTHER_Y)});
  ASSERT_TRUE(test::wait_until([&] {
    return !xdotool("search --onlyvisible --class XTerm").empty();
  })) << "the other program's window never showed";
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round + 1));
    for (const Close how : {OnAnotherWindow, OnTheDesktop}) {
      const std::string what = how == OnAnotherWindow ? "-window-" : "-desktop-";
      open_panel(name + what + "open-" + std::to_string(round));
      ASSERT_FALSE(HasFailure()) << output();
      if (round == 0 && how == OnAnotherWindow) {
        // A click on the card itself, in its margin left of its content, keeps it open.
        const std::optional<ScreenPoint> inside = card_margin();
        ASSERT_TRUE(inside.has_value());
        xdotool("mousemove " + std::to_string(inside->x) + " " + std::to_string(inside->y) +
                " sleep 0.3 click 1 sleep 1.5");
        const std::optional<BgraPicture> after = screen();
        EXPECT_TRUE(after && light_rows(strip_of(*after)) > 200 && page_mapped())
            << "a click on the card closed it";
      }
      close_panel(name + what + "close-" + std::to_string(round), how);
      ASSERT_FALSE(HasFailure()) << output();
    }
  }
  // The icon opens it after all that, and Escape still closes it.
  open_panel(name + "-last-open");
  close_panel(name + "-last-close", Escape);
}

INSTANTIATE_TEST_SUITE_P(
    Desktops, PanelOnEveryDesktop,
    ::testing::Values(Desktop{"openbox_xcompmgr", test::ComposedDesktop::OpenboxXcompmgr, 20},
                      Desktop{"openbox_picom", test::ComposedDesktop::OpenboxPicom, 20},
                      Desktop{"openbox", test::ComposedDesktop::Openbox, 8},
                      Desktop{"xfwm4_compositing", test::ComposedDesktop::Xfwm4, 8},
                      Desktop{"xfwm4", test::ComposedDesktop::Xfwm4NoCompositor, 8},
                      Desktop{"no_wm", test::ComposedDesktop::NoWindowManager, 8}),
    [](const ::testing::TestParamInfo<Desktop>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace bw::panel_screen_e2e_test
