#include "x11/x11_window_queries.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "support/x11_test_env.h"
#include "x11/x11_connection.h"
#include "x11/x11_text_property.h"

namespace bw {
namespace {

using test::TestWindow;
using test::TestWindowOptions;
using test::wait_until;

TEST(X11MonitorMath, NearestMonitorPrefersLargestOverlapThenDistance) {
  const std::vector<ScreenRect> two = {{0, 0, 1920, 1080}, {1920, 0, 3200, 1024}};
  struct Case {
    ScreenRect rect;
    ScreenRect want;
  } cases[] = {
      {{100, 100, 500, 400}, two[0]},
      {{1800, 100, 2400, 400}, two[1]},    // more of it on the right monitor
      {{1700, 100, 2100, 400}, two[0]},    // more on the left one
      {{4000, 2000, 4100, 2100}, two[1]},  // off screen: the closest
      {{-500, -500, -400, -400}, two[0]},
      {{2000, 50, 2000, 50}, two[1]},  // empty rect inside the right monitor
  };
  for (const Case& c : cases) {
    EXPECT_EQ(nearest_monitor(c.rect, two), c.want) << c.rect.left << "," << c.rect.top;
  }
  EXPECT_EQ(nearest_monitor({0, 0, 10, 10}, {}), FALLBACK_MONITOR_RECT);
}

TEST(X11MonitorMath, CoversMonitorWithinTwoPixels) {
  const ScreenRect m{0, 0, 1280, 800};
  EXPECT_TRUE(covers_monitor({-1, -1, 1281, 801}, m));
  EXPECT_TRUE(covers_monitor({2, 2, 1278, 798}, m));
  EXPECT_FALSE(covers_monitor({3, 0, 1280, 800}, m));
  EXPECT_FALSE(covers_monitor({0, 0, 1280, 797}, m));
  // Without monitor information a window covering the fallback rectangle is full screen.
  EXPECT_TRUE(covers_monitor({0, 0, 7680, 4320}, FALLBACK_MONITOR_RECT));
}

TEST(X11MonitorMath, XftDpiGivesScaleAtLeastOne) {
  EXPECT_EQ(parse_xft_dpi("Xft.antialias:\t1\nXft.dpi:\t144\nXft.hinting:\t1\n"), 144.0);
  EXPECT_EQ(parse_xft_dpi("Xft.dpi: 120.5"), 120.5);
  EXPECT_EQ(parse_xft_dpi("Xft.dpix:\t144\n"), std::nullopt);
  EXPECT_EQ(parse_xft_dpi("Xft.dpi:\tbig\n"), std::nullopt);
  EXPECT_EQ(parse_xft_dpi(""), std::nullopt);
  EXPECT_FLOAT_EQ(scale_for_dpi(144.0), 1.5f);
  EXPECT_FLOAT_EQ(scale_for_dpi(72.0), 1.0f);
  EXPECT_FLOAT_EQ(scale_for_dpi(std::nullopt), 1.0f);
}

TEST(X11TextProperty, CompoundTextDecodesEachDesignatedSet) {
  struct Case {
    std::string bytes;
    std::string want;
  } cases[] = {
      // What xterm sets in a UTF-8 locale: characters outside Latin-1 as UTF-8 segments.
      {"Terminal \x1b%G\xe2\x80\x94\x1b%@ pracownia \x1b%G\xc5\xbc\x1b%@\xf3\x1b%G\xc5\x82\xc4\x87"
       "\x1b%@",
       "Terminal — pracownia żółć"},
      {"Gr\xfc\xdf"
       "e",
       "Grüße"},  // the right half starts as Latin-1
      {"\x1b-B\xbf\xf3\xb3\xe6 \x1b-A\xe9", "żółć é"},
      {"\x1b-L\xbf\xe0\xd8\xd2\xd5\xe2", "Привет"},
      {"\x1b$)B\xc6\xfc\xcb\xdc", "日本"},
      {"\x1b$(B\x46\x7c\x4b\x5c\x1b(B!", "日本!"},  // the same set in the left half
      {"\x1b$)A\xd6\xd0\xce\xc4", "中文"},
      {"\x1b$)C\xc7\xd1\xb1\xdb", "한글"},
      {"\x1b)I\xb1", "ｱ"},
      {"\x1b(J\x5c"
       "1",
       "¥1"},
      {"\x1b%/1\x80\x8akoi8-r\x02\xf0\xd2\xc9!", "При!"},  // an extended segment, then on
      {"\x9b"
       "2]abc\x9b]",
       "abc"},  // direction markers
      {"a\x07"
       "b\tc",
       "ab\tc"},
      // Cut or broken input: no escape bytes shown, the broken character marked.
      {"\x1b$)B\xc6", "\xef\xbf\xbd"},
      {"ab\x1b$", "ab"},
      {"\x1b%G\xc5\xbc", "ż"},
      {"\x1b-B\xa1\x1b%/1\x80\x85nope", "Ą\xef\xbf\xbd"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compound_text_to_utf8(c.bytes), c.want) << escape_controls(c.bytes);
  }
}

TEST(X11TextProperty, ListsAndTypes) {
  using E = TextPropertyEncoding;
  EXPECT_EQ(text_property_utf8(E::Latin1, std::string("caf\xe9\0b\0", 7)), "café b");
  EXPECT_EQ(text_property_utf8(E::Utf8, "caf\xc3\xa9 \xff"), "café \xef\xbf\xbd");
  EXPECT_EQ(text_property_utf8(E::CompoundText, std::string("\x1b-B\xb3\0\xb3", 6)), "ł ³");
  EXPECT_EQ(text_property_utf8(E::Unknown, "plain"), "plain");
}

class X11QueriesTest : public test::PrivateDisplayTest {
 protected:
  void SetUp() override {
    PrivateDisplayTest::SetUp();
    if (!display_ready()) return;
    q_ = std::make_unique<X11WindowQueries>(*conn_);
  }

  std::unique_ptr<X11WindowQueries> q_;
};

TEST_F(X11QueriesTest, CandidateFilterWithoutWindowManager) {
  TestWindow normal(*display_, {.x = 50, .y = 60, .width = 300, .height = 200});
  TestWindow dock(*display_, {.type = "_NET_WM_WINDOW_TYPE_DOCK"});
  TestWindow tooltip(*display_, {.type = "_NET_WM_WINDOW_TYPE_TOOLTIP"});
  TestWindow popup(*display_, {.override_redirect = true});
  TestWindow hidden(*display_, {});
  for (TestWindow* w : {&normal, &dock, &tooltip, &popup}) ASSERT_TRUE(w->show());

  EXPECT_TRUE(q_->is_candidate_window(normal.id()));
  // Panels, tooltips and popups (a menu) are seen, and left out; unmapped windows and the root
  // are none.
  EXPECT_EQ(q_->window_standing(dock.id()), WindowStanding::Subrole);
  EXPECT_EQ(q_->window_standing(tooltip.id()), WindowStanding::Subrole);
  EXPECT_EQ(q_->window_standing(popup.id()), WindowStanding::Subrole);
  EXPECT_EQ(q_->window_standing(hidden.id()), WindowStanding::Unseen);
  EXPECT_EQ(q_->window_standing(conn_->root()), WindowStanding::Unseen);
  EXPECT_EQ(q_->window_standing(0x7ffffff), WindowStanding::Unseen);  // no such window

  EXPECT_EQ(q_->window_frame_rect(normal.id()), (ScreenRect{50, 60, 350, 260}));
  EXPECT_EQ(q_->window_frame_rect(0x7ffffff), std::nullopt);
  EXPECT_FALSE(q_->window_manager_running());

  // Without a window manager the mapped top-level windows are the list, newest on top.
  std::vector<WindowHandle> list = q_->client_windows();
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(list.front(), WindowHandle(popup.id()));
  EXPECT_NE(std::find(list.begin(), list.end(), WindowHandle(normal.id())), list.end());
  EXPECT_EQ(std::find(list.begin(), list.end(), WindowHandle(hidden.id())), list.end());

  EXPECT_EQ(q_->window_title(normal.id()), "bw test window");
  EXPECT_EQ(q_->window_class_name(normal.id()), "BwTestWindow");
  EXPECT_EQ(q_->window_title(0x7ffffff), "");
  // The test's own windows carry its own pid (X-Resource knows it without _NET_WM_PID).
  EXPECT_EQ(q_->window_pid(normal.id()), uint32_t(getpid()));
}

TEST_F(X11QueriesTest, MonitorScaleAndCursor) {
  MonitorInfo m = q_->monitor_for_rect({10, 10, 100, 100});
  EXPECT_EQ(m.rect, (ScreenRect{0, 0, 1280, 800}));
  EXPECT_FLOAT_EQ(m.scale, 1.0f);
  EXPECT_EQ(q_->monitor_rects().size(), 1u);
  EXPECT_GE(q_->refresh_rate_hz({0, 0, 10, 10}), 1.0);

  const std::string res = "Xft.dpi:\t144\n";
  xcb_change_property(conn_->xcb(), XCB_PROP_MODE_REPLACE, conn_->root(), XCB_ATOM_RESOURCE_MANAGER,
                      XCB_ATOM_STRING, 8, uint32_t(res.size()), res.data());
  EXPECT_FLOAT_EQ(q_->monitor_for_rect({10, 10, 100, 100}).scale, 1.5f);

  xcb_warp_pointer(conn_->xcb(), XCB_WINDOW_NONE, conn_->root(), 0, 0, 0, 0, 321, 123);
  EXPECT_EQ(q_->cursor_position(), (ScreenPoint{321, 123}));

  uint32_t t1 = q_->server_time();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  uint32_t t2 = q_->server_time();
  EXPECT_GE(t2 - t1, 20u);
  EXPECT_LT(t2 - t1, 2000u);
  // The estimate follows the server clock closely.
  EXPECT_LT(int32_t(conn_->estimated_server_time() - q_->server_time()) + 50, 100);
}

TEST_F(X11QueriesTest, FullScreenWithoutWindowManager) {
  // Borderless and one pixel beyond every edge of the 1280 x 800 monitor.
  TestWindow cover(*display_, {.x = -1, .y = -1, .width = 1282, .height = 802});
  TestWindow small(*display_, {});
  ASSERT_TRUE(cover.show());
  ASSERT_TRUE(small.show());
  auto rect = q_->window_frame_rect(cover.id());
  ASSERT_TRUE(rect);
  EXPECT_TRUE(q_->is_full_screen_window(cover.id(), *rect, "BwTestWindow"));
  EXPECT_FALSE(
      q_->is_full_screen_window(small.id(), *q_->window_frame_rect(small.id()), "BwTestWindow"));
  EXPECT_FALSE(q_->is_full_screen_window(conn_->root(), {0, 0, 1280, 800}, ""));
  // The program in front covers the monitor only while it is on top; nobody names it active.
  cover.raise();
  EXPECT_TRUE(test::wait_until([&] { return q_->full_screen_app_active(); }));
  small.raise();
  EXPECT_TRUE(test::wait_until([&] { return !q_->full_screen_app_active(); }));
}

TEST_F(X11QueriesTest, ShadowMarginOfSelfDecoratedWindowIsNotPartOfFrame) {
  TestWindow csd(*display_, {.x = 50, .y = 60, .width = 300, .height = 200});
  const uint32_t margins[] = {10, 12, 8, 14};  // left, right, top, bottom
  xcb_change_property(conn_->xcb(), XCB_PROP_MODE_REPLACE, csd.id(),
                      conn_->atoms()._GTK_FRAME_EXTENTS, XCB_ATOM_CARDINAL, 32, 4, margins);
  ASSERT_TRUE(csd.show());
  EXPECT_EQ(q_->window_frame_rect(csd.id()), (ScreenRect{60, 68, 338, 246}));
}

TEST_F(X11QueriesTest, UnderOpenbox) {
  auto wm = test::start_openbox(*display_, *conn_);
  ASSERT_TRUE(q_->window_manager_running());
  TestWindow normal(*display_, {.x = 200, .y = 150, .width = 320, .height = 240});
  TestWindow dock(*display_, {.type = "_NET_WM_WINDOW_TYPE_DOCK"});
  TestWindow tooltip(*display_, {.type = "_NET_WM_WINDOW_TYPE_TOOLTIP"});
  ASSERT_TRUE(normal.show());
  ASSERT_TRUE(dock.show());
  ASSERT_TRUE(tooltip.show());
  ASSERT_TRUE(wait_until(
      [&] { return conn_->property(normal.id(), conn_->atoms()._NET_FRAME_EXTENTS).has_value(); }));

  EXPECT_TRUE(q_->is_candidate_window(normal.id()));
  EXPECT_EQ(q_->window_standing(dock.id()), WindowStanding::Subrole);
  EXPECT_EQ(q_->window_standing(tooltip.id()), WindowStanding::Subrole);

  // The frame is the client grown by the extents the window manager reports.
  std::vector<uint32_t> ext = conn_->u32_list(normal.id(), conn_->atoms()._NET_FRAME_EXTENTS);
  ASSERT_EQ(ext.size(), 4u);
  ASSERT_TRUE(ext[2] > 0);  // a title bar
  xcb_translate_coordinates_reply_t* t = xcb_translate_coordinates_reply(
      conn_->xcb(), xcb_translate_coordinates(conn_->xcb(), normal.id(), conn_->root(), 0, 0),
      nullptr);
  ASSERT_NE(t, nullptr);
  const ScreenRect client{t->dst_x, t->dst_y, t->dst_x + 320, t->dst_y + 240};
  std::free(t);
  const ScreenRect want{client.left - int32_t(ext[0]), client.top - int32_t(ext[2]),
                        client.right + int32_t(ext[1]), client.bottom + int32_t(ext[3])};
  EXPECT_EQ(q_->window_frame_rect(normal.id()), want);

  // Clients, not frames, are listed; the newest mapped normal window is on top.
  std::vector<WindowHandle> list = q_->client_windows();
  EXPECT_NE(std::find(list.begin(), list.end(), WindowHandle(normal.id())), list.end());

  normal.request_activate();
  EXPECT_TRUE(wait_until([&] { return q_->active_window() == WindowHandle(normal.id()); }));

  // Full screen by state; a maximized decorated window covering the monitor is not.
  normal.request_state("_NET_WM_STATE_MAXIMIZED_VERT", true);
  normal.request_state("_NET_WM_STATE_MAXIMIZED_HORZ", true);
  ASSERT_TRUE(wait_until([&] {
    auto r = q_->window_frame_rect(normal.id());
    return r && covers_monitor(*r, {0, 0, 1280, 800});
  }));
  EXPECT_FALSE(q_->is_full_screen_window(normal.id(), *q_->window_frame_rect(normal.id()), ""));
  normal.request_state("_NET_WM_STATE_MAXIMIZED_VERT", false);
  normal.request_state("_NET_WM_STATE_MAXIMIZED_HORZ", false);
  normal.request_state("_NET_WM_STATE_FULLSCREEN", true);
  EXPECT_TRUE(wait_until([&] {
    auto r = q_->window_frame_rect(normal.id());
    return r && q_->is_full_screen_window(normal.id(), *r, "");
  }));
  // It has the focus. openbox may give the frame its full-screen size before it sets the state
  // property that full_screen_app_active() reads, so this waits as well.
  EXPECT_TRUE(wait_until([&] { return q_->full_screen_app_active(); }));
  normal.request_state("_NET_WM_STATE_FULLSCREEN", false);
  EXPECT_TRUE(wait_until([&] { return !q_->full_screen_app_active(); }));

  // Another desktop: cloaked and no candidate; back: neither.
  normal.request_desktop(1);
  EXPECT_TRUE(wait_until([&] { return q_->is_cloaked(normal.id()); }));
  EXPECT_EQ(q_->window_standing(normal.id()), WindowStanding::OtherDesktop);
  normal.request_desktop(0);
  EXPECT_TRUE(wait_until([&] { return q_->is_candidate_window(normal.id()); }));
  EXPECT_FALSE(q_->is_cloaked(normal.id()));

  // Minimized: no candidate either.
  normal.request_iconify();
  EXPECT_TRUE(wait_until([&] { return q_->is_minimized(normal.id()); }));
  EXPECT_EQ(q_->window_standing(normal.id()), WindowStanding::Minimized);
}

TEST_F(X11QueriesTest, PidExeAndTitleOfXterm) {
  auto xterm = display_->spawn({"xterm", "-fa", "Monospace", "-fs", "10", "-T", "Grüße aus xterm",
                                "-geometry", "60x10+30+40", "-e", "sleep", "30"});
  std::optional<WindowHandle> win;
  ASSERT_TRUE(wait_until([&] {
    for (WindowHandle w : q_->client_windows()) {
      if (q_->window_class_name(w) == "XTerm") win = w;
    }
    return win.has_value();
  }));
  EXPECT_EQ(q_->window_pid(*win), uint32_t(xterm.pid()));
  EXPECT_EQ(exe_name_for_pid(q_->window_pid(*win)), "xterm");
  EXPECT_TRUE(wait_until([&] { return q_->window_title(*win) == "Grüße aus xterm"; }));
  EXPECT_TRUE(q_->is_candidate_window(*win));
}

// Older programs name their windows in WM_NAME alone, typed COMPOUND_TEXT or STRING.
TEST_F(X11QueriesTest, TitleDecodedByTheTypeOfWmName) {
  TestWindow window(*display_, {.title = "unused"});
  X11Connection& c = window.conn();
  xcb_delete_property(c.xcb(), window.id(), c.atoms()._NET_WM_NAME);
  struct Case {
    xcb_atom_t type;
    std::string bytes;
    std::string want;
  } cases[] = {
      {c.atoms().COMPOUND_TEXT, "\x1b-B\xbf\xf3\xb3\xe6 \x1b%G\xe2\x80\x94\x1b%@ x", "żółć — x"},
      {XCB_ATOM_STRING,
       "Gr\xfc\xdf"
       "e",
       "Grüße"},
      {c.atoms().UTF8_STRING, "żółć", "żółć"},
  };
  for (const Case& k : cases) {
    xcb_change_property(c.xcb(), XCB_PROP_MODE_REPLACE, window.id(), XCB_ATOM_WM_NAME, k.type, 8,
                        uint32_t(k.bytes.size()), k.bytes.data());
    c.sync();
    EXPECT_EQ(q_->window_title(window.id()), k.want);
  }
}

TEST_F(X11QueriesTest, XtermTitleOutsideLatin1) {
  // In a UTF-8 locale xterm sets its title as COMPOUND_TEXT WM_NAME and no _NET_WM_NAME.
  auto xterm = display_->spawn({"env", "LC_ALL=C.UTF-8", "xterm", "-fa", "Monospace", "-T",
                                "Terminal — pracownia żółć", "-e", "sleep", "30"});
  std::optional<WindowHandle> win;
  ASSERT_TRUE(wait_until([&] {
    for (WindowHandle w : q_->client_windows()) {
      if (q_->window_class_name(w) == "XTerm") win = w;
    }
    return win.has_value();
  }));
  EXPECT_TRUE(wait_until([&] { return q_->window_title(*win) == "Terminal — pracownia żółć"; }))
      << escape_controls(q_->window_title(*win));
}

TEST(X11ExeName, FailuresGiveEmptyNames) {
  EXPECT_EQ(exe_name_for_pid(0), "");
  EXPECT_EQ(exe_name_for_pid(0x7ffffff0), "");
  EXPECT_FALSE(exe_name_for_pid(uint32_t(getpid())).empty());
}

}  // namespace
}  // namespace bw
