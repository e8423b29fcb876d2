// The stand-in on a private X server without a window manager, driven as its own thread
// drives it (its connection's events, then what is due): where it stands and what it takes in
// (nothing of the input, nothing of the window's see-through or shaped-off parts), and that it
// shows only where a window closed.
#include "x11/x11_stand_in.h"

#include <gtest/gtest.h>
#include <xcb/shape.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "support/x11_test_env.h"
#include "support/xwd_image.h"
#include "x11/x11_connection.h"
#include "x11/x11_window_queries.h"
#include "x11/x11_window_tree.h"

namespace bw {
namespace {

using namespace std::chrono_literals;

constexpr uint32_t WINDOW_COLOUR = 0x3366cc;

bool viewable(X11Connection& c, xcb_window_t w) {
  const std::optional<WindowAttributes> a = window_attributes(c, w);
  return a && a->viewable;
}

std::vector<xcb_rectangle_t> shape_rectangles(X11Connection& c, xcb_window_t w,
                                              xcb_shape_kind_t kind) {
  XcbReply<xcb_shape_get_rectangles_reply_t> r(
      xcb_shape_get_rectangles_reply(c.xcb(), xcb_shape_get_rectangles(c.xcb(), w, kind), nullptr));
  if (!r) return {};
  const xcb_rectangle_t* first = xcb_shape_get_rectangles_rectangles(r.get());
  return {first, first + xcb_shape_get_rectangles_rectangles_length(r.get())};
}

// The real clock, moved on by hand where a test would otherwise wait for seconds.
class MovableClock final : public Clock {
 public:
  Instant steady_now() const override { return std::chrono::steady_clock::now() + moved_; }
  int64_t utc_now_ms() const override { return system_clock().utc_now_ms(); }
  void advance(std::chrono::milliseconds d) { moved_ += d; }

 private:
  std::chrono::milliseconds moved_{0};
};

class StandInTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BW_REQUIRE_X11();
    display_ = std::make_unique<test::PrivateDisplay>(640, 480, fb_dir_.path().string());
    ASSERT_TRUE(display_->ok()) << "Xvfb did not start";
    conn_ = display_->connect();
    own_ = display_->connect();
    ASSERT_TRUE(conn_ && own_);
    stand_in_ = std::make_unique<X11StandIn>(*own_, X11StandIn::EventReader{}, clock_);
  }
  void TearDown() override { stand_in_.reset(); }
  bool display_ready() const { return !IsSkipped() && !HasFailure(); }

  // Turns of the stand-in thread's loop until `done` holds (false when it did not in time).
  bool turns_until(const std::function<bool()>& done,
                   std::chrono::milliseconds limit = test::WAIT_LIMIT) {
    return bool(test::wait_until(
        [&] {
          stand_in_->handle_events(pending_events());
          (void)stand_in_->run_due();
          conn_->sync();
          return done();
        },
        limit, {2ms}));
  }
  // What the stand-in's connection has received so far, once the test's requests are done.
  std::vector<XcbEvent> pending_events() {
    conn_->sync();
    own_->sync();
    std::vector<XcbEvent> events;
    while (XcbEvent ev = own_->next_event()) events.push_back(std::move(ev));
    return events;
  }
  // Whether the server shows a stand-in's window once it has done every request sent on the
  // stand-ins' own connection: asked on the test's connection alone, a busy server may answer
  // before it read their last map or unmap.
  bool server_shows(xcb_window_t window) {
    own_->sync();
    return window && viewable(*conn_, window);
  }
  bool shown() { return server_shows(stand_in_->window()); }
  // A window shown at (100, 80), 300×200, with the stand-in's picture beneath it; none when the
  // picture never showed.
  std::unique_ptr<test::TestWindow> stood_for_window() {
    auto window = std::make_unique<test::TestWindow>(
        *display_, test::TestWindowOptions{
                       .x = 100, .y = 80, .width = 300, .height = 200, .color = WINDOW_COLOUR});
    if (!window->show()) return nullptr;
    stand_in_->stand_for(window->id());
    if (!turns_until([&] { return shown(); })) return nullptr;
    return window;
  }

  // A stand-in that does `meanwhile_`, once, the next time it reads what came in while it waited
  // for the server: after the server's answer, before the stand-in has read its events.
  void stand_in_acting_meanwhile() {
    stand_in_ = std::make_unique<X11StandIn>(
        *own_,
        [this] {
          if (meanwhile_) std::exchange(meanwhile_, {})();
          return pending_events();
        },
        clock_);
  }

  MovableClock clock_;
  std::function<void()> meanwhile_;
  test::TempDir fb_dir_;
  std::unique_ptr<test::PrivateDisplay> display_;
  std::unique_ptr<X11Connection> conn_;
  std::unique_ptr<X11Connection> own_;  // the overlay thread's
  std::unique_ptr<X11StandIn> stand_in_;
};

TEST_F(StandInTest, ItStandsRightBeneathTheWindowWithItsPictureTakesNoInputAndStaysOnlyForAClose) {
  if (!display_ready()) return;
  // A desktop the server repaints by itself where a window goes.
  const uint32_t desktop = 0x204080;
  xcb_change_window_attributes(conn_->xcb(), conn_->root(), XCB_CW_BACK_PIXEL, &desktop);
  xcb_clear_area(conn_->xcb(), 0, conn_->root(), 0, 0, 0, 0);
  const std::unique_ptr<test::TestWindow> stood = stood_for_window();
  ASSERT_TRUE(stood);
  test::TestWindow& window = *stood;
  const xcb_window_t picture = stand_in_->window();
  EXPECT_EQ(window_root_rect(*conn_, picture), window_root_rect(*conn_, window.id()));
  const std::vector<xcb_window_t> order = root_children(*conn_);
  const auto at = std::find(order.begin(), order.end(), window.id());
  ASSERT_NE(at, order.begin());
  EXPECT_EQ(*(at - 1), picture) << "not directly beneath the window";
  EXPECT_TRUE(window_attributes(*conn_, picture)->override_redirect);
  EXPECT_TRUE(shape_rectangles(*conn_, picture, XCB_SHAPE_SK_INPUT).empty())
      << "clicks there would not reach what lies beneath";
  EXPECT_EQ(X11WindowQueries(*conn_).window_class_name(picture), STAND_IN_WINDOW_CLASS);
  // Beneath a maximized window it is an opaque window as large as the screen, which a compositor
  // may stop compositing (xfwm4 does): the server would then draw the picture straight to the
  // screen, where it stayed after the window was restored.
  EXPECT_EQ(conn_->cardinal(picture, conn_->intern("_NET_WM_BYPASS_COMPOSITOR")), 2u)
      << "a compositor may take the picture out of compositing";

  // The window closes: the server itself shows its picture at its place (the stand-in is given
  // no turn meanwhile), and it stays until the play takes it down.
  const auto shows_window = [&] {
    std::optional<BgraPicture> screen = test::read_xwd(fb_dir_.path() / "Xvfb_screen0");
    if (!screen) return false;
    const uint8_t* p = &screen->pixels[(size_t(180) * screen->width + 250) * 4];
    return p[2] == 0x33 && p[1] == 0x66 && p[0] == 0xcc;
  };
  window.unmap();
  EXPECT_TRUE(test::wait_until(shows_window, 2s))
      << "the place did not show the window's picture once it went";
  ASSERT_TRUE(turns_until([] { return true; }));
  EXPECT_TRUE(stand_in_->shows_for(window.id()));
  stand_in_->take_down(window.id());
  own_->sync();
  EXPECT_FALSE(shown());
  EXPECT_TRUE(test::wait_until([&] { return !shows_window(); }, 2s));

  // Shown again and closed again, with a play that is late (a busy machine takes seconds for a
  // first frame): the picture waits for it, and goes when the play takes it.
  window.map();
  window.draw();
  ASSERT_TRUE(turns_until([&] { return shown(); }));
  window.destroy();
  const auto closed = std::chrono::steady_clock::now();
  ASSERT_TRUE(turns_until([&] { return std::chrono::steady_clock::now() - closed > 1500ms; }));
  EXPECT_TRUE(shown()) << "the picture went before the play came";
  stand_in_->take_down(window.id());
  ASSERT_TRUE(turns_until([&] { return !shown(); }, 1s));
}

// A close that no play takes (one the program knows to play none of, or whose word got lost)
// leaves its picture only for a while.
TEST_F(StandInTest, APictureNoPlayTakesGoesAfterAWhile) {
  if (!display_ready()) return;
  const std::unique_ptr<test::TestWindow> stood = stood_for_window();
  ASSERT_TRUE(stood);
  test::TestWindow& window = *stood;
  window.destroy();
  ASSERT_TRUE(turns_until([&] { return stand_in_->left(); }));
  clock_.advance(X11StandIn::LEFT_AT_MOST - 100ms);
  ASSERT_TRUE(turns_until([] { return true; }));
  EXPECT_TRUE(shown()) << "the picture went before its play could come";
  clock_.advance(100ms);
  EXPECT_TRUE(turns_until([&] { return !shown(); }));
}

// A window that hides (a program going to its tray) has closed as far as the program's watcher
// judges; where that close plays nothing its word comes at once, even before the stand-in has
// seen the window go, and no picture stays where the window was. Shown again, the window is
// pictured afresh, whatever became of the picture of its last showing.
TEST_F(StandInTest, AHiddenWindowsPictureGoesWithItsCloseAndComesBackWhenItShowsAgain) {
  if (!display_ready()) return;
  struct Case {
    const char* name;
    bool told_before_seen;  // the word of its close comes before the stand-in sees it go
    bool told;              // any word comes
  };
  const Case cases[] = {
      {"the close told before the window is seen hiding", true, true},
      {"the close told after the window was seen hiding", false, true},
      {"no word of the close", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::unique_ptr<test::TestWindow> stood = stood_for_window();
    ASSERT_TRUE(stood);
    test::TestWindow& window = *stood;
    if (c.told_before_seen) {
      stand_in_->take_down(window.id());
      // The stand-in's thread goes on turning meanwhile.
      ASSERT_TRUE(turns_until([] { return true; }));
    }
    window.unmap();
    ASSERT_TRUE(turns_until([] { return true; }));
    if (c.told && !c.told_before_seen) {
      EXPECT_TRUE(shown()) << "the picture went before the word of the close";
      stand_in_->take_down(window.id());
      ASSERT_TRUE(turns_until([] { return true; }));
    }
    if (c.told) {
      EXPECT_FALSE(shown()) << "the picture stayed where the window hid";
    }

    window.map();
    window.draw();
    EXPECT_TRUE(turns_until([&] { return shown() && !stand_in_->left(); }))
        << "the window shown again got no picture";
    EXPECT_EQ(window_root_rect(*conn_, stand_in_->window()), window_root_rect(*conn_, window.id()));
    window.destroy();
    stand_in_->take_down(window.id());
    ASSERT_TRUE(turns_until([&] { return !shown(); }));
  }
}

// The program names the next front window (or none) as soon as a window has closed, often before
// the close's play has its first frame: the closed window's picture stays until the play takes
// it down, and only then does the stand-in go beneath the window named.
TEST_F(StandInTest, AClosedWindowsPictureStaysForItsPlayWhenTheNextWindowIsNamed) {
  if (!display_ready()) return;
  test::TestWindow next(*display_,
                        {.x = 20, .y = 20, .width = 200, .height = 150, .color = 0x22aa44});
  ASSERT_TRUE(next.show());
  const std::unique_ptr<test::TestWindow> stood = stood_for_window();
  ASSERT_TRUE(stood);
  test::TestWindow& closing = *stood;

  closing.destroy();
  conn_->sync();
  own_->sync();
  ASSERT_TRUE(turns_until([] { return true; }));
  for (WindowHandle named : {WindowHandle(0), WindowHandle(next.id())}) {
    stand_in_->stand_for(named);
    ASSERT_TRUE(turns_until([] { return true; }));
    EXPECT_TRUE(shown()) << "the closed window's picture went before its play took it";
    EXPECT_TRUE(stand_in_->shows_for(closing.id()));
  }

  stand_in_->take_down(closing.id());
  ASSERT_TRUE(turns_until([&] { return shown() && stand_in_->client() == next.id(); }));
  EXPECT_EQ(window_root_rect(*conn_, stand_in_->window()), window_root_rect(*conn_, next.id()));
}

// Windows named front one after another keep their pictures while they stay, run by the
// stand-in's own thread as the program runs it: two windows closed back to back (a script, a
// "close all") both show their pictures at their places, and a window closed behind another
// shows its picture where it was visible, never the desktop, each until its play takes it down.
TEST_F(StandInTest, WindowsNamedBeforeTheFrontOneKeepTheirPicturesForTheirCloses) {
  if (!display_ready()) return;
  const uint32_t desktop = 0x204080;
  xcb_change_window_attributes(conn_->xcb(), conn_->root(), XCB_CW_BACK_PIXEL, &desktop);
  xcb_clear_area(conn_->xcb(), 0, conn_->root(), 0, 0, 0, 0);
  conn_->sync();
  const std::unique_ptr<X11StandInThread> stand_in = X11StandInThread::start(display_->name());
  ASSERT_TRUE(stand_in);
  const auto colour_at = [&](int x, int y) -> std::optional<uint32_t> {
    std::optional<BgraPicture> screen = test::read_xwd(fb_dir_.path() / "Xvfb_screen0");
    if (!screen) return std::nullopt;
    const uint8_t* p = &screen->pixels[(size_t(y) * screen->width + size_t(x)) * 4];
    return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
  };
  struct Spot {
    int x, y;
    uint32_t colour;
  };
  // Each spot shows its colour in every look for a while (the closed windows' places never
  // show the desktop while their plays have not come).
  const auto holds = [&](const std::vector<Spot>& spots) {
    const auto until = std::chrono::steady_clock::now() + 300ms;
    do {
      for (const Spot& s : spots) {
        const std::optional<uint32_t> seen = colour_at(s.x, s.y);
        if (seen != s.colour) {
          ADD_FAILURE() << "at " << s.x << "," << s.y << ": " << std::hex << seen.value_or(0)
                        << " where " << s.colour << " was to be";
          return false;
        }
      }
    } while (std::chrono::steady_clock::now() < until);
    return true;
  };
  const auto named_in_turn = [&](std::initializer_list<const test::TestWindow*> windows) {
    for (const test::TestWindow* w : windows) {
      stand_in->stand_for(w->id());
      if (!test::wait_until([&] { return stand_in->shows_for(w->id()); })) return false;
    }
    return std::all_of(windows.begin(), windows.end(),
                       [&](const test::TestWindow* w) { return stand_in->shows_for(w->id()); });
  };

  {
    SCOPED_TRACE("two closed back to back");
    test::TestWindow first(*display_,
                           {.x = 20, .y = 20, .width = 200, .height = 150, .color = 0x22aa44});
    test::TestWindow second(*display_,
                            {.x = 300, .y = 200, .width = 200, .height = 150, .color = 0xaa3322});
    ASSERT_TRUE(first.show() && second.show());
    ASSERT_TRUE(named_in_turn({&first, &second})) << "the first window's picture went";
    first.destroy();
    second.destroy();
    conn_->sync();
    EXPECT_TRUE(holds({{120, 95, 0x22aa44}, {400, 275, 0xaa3322}}));
    EXPECT_TRUE(stand_in->shows_for(first.id()) && stand_in->shows_for(second.id()));
    // Each play takes its own picture.
    stand_in->take_down(second.id());
    EXPECT_TRUE(test::wait_until([&] { return colour_at(400, 275) == desktop; }));
    EXPECT_TRUE(holds({{120, 95, 0x22aa44}}));
    stand_in->take_down(first.id());
    EXPECT_TRUE(test::wait_until([&] { return colour_at(120, 95) == desktop; }));
  }
  {
    SCOPED_TRACE("closed behind another");
    test::TestWindow behind(*display_,
                            {.x = 20, .y = 20, .width = 260, .height = 180, .color = 0x22aa44});
    test::TestWindow front(
        *display_, {.x = 150, .y = 120, .width = 260, .height = 180, .color = WINDOW_COLOUR});
    ASSERT_TRUE(behind.show() && front.show());
    ASSERT_TRUE(named_in_turn({&behind, &front})) << "the window behind lost its picture";
    behind.destroy();
    conn_->sync();
    EXPECT_TRUE(holds({{60, 60, 0x22aa44}, {200, 150, WINDOW_COLOUR}}));
    stand_in->take_down(behind.id());
    EXPECT_TRUE(test::wait_until([&] { return colour_at(60, 60) == desktop; }));
    EXPECT_TRUE(stand_in->shows_for(front.id()));
  }
}

// The pool on one connection, driven as its thread drives it: each picture follows its own
// window (a window moved behind the front one takes only its own picture along), what the window
// manager announces reaches every one, the window named longest ago gives way to a fourth, the
// front one's goes when its close would play none, and where no play will come none stays, not
// even one left where its window closed.
TEST_F(StandInTest, EachPictureOfThePoolFollowsItsOwnWindowWithinTheBudget) {
  if (!display_ready()) return;
  X11StandInPool pool(*own_);
  pool.prepare();
  const auto turns = [&](const std::function<bool()>& done,
                         std::chrono::milliseconds limit = test::WAIT_LIMIT) {
    return bool(test::wait_until(
        [&] {
          pool.handle_events(pending_events());
          (void)pool.run_due();
          conn_->sync();
          return done();
        },
        limit, {2ms}));
  };
  const auto stand_in_of = [&](const test::TestWindow& w) -> const X11StandIn* {
    for (const X11StandIn* s : pool.stand_ins()) {
      if (s->client() == w.id()) return s;
    }
    return nullptr;
  };
  const auto shows = [&](const test::TestWindow& w) {
    const X11StandIn* s = stand_in_of(w);
    return s && server_shows(s->window()) &&
           window_root_rect(*conn_, s->window()) == window_root_rect(*conn_, w.id());
  };
  std::vector<std::unique_ptr<test::TestWindow>> windows;
  for (int i = 0; i < 4; ++i) {
    windows.push_back(std::make_unique<test::TestWindow>(
        *display_,
        test::TestWindowOptions{.x = 10 + 150 * i, .y = 40, .width = 140, .height = 100 + 10 * i}));
    ASSERT_TRUE(windows.back()->show());
  }
  test::TestWindow &a = *windows[0], &b = *windows[1], &c = *windows[2], &d = *windows[3];
  for (const test::TestWindow* w : {&a, &b, &c}) pool.stand_for(w->id());
  ASSERT_TRUE(turns([&] { return shows(a) && shows(b) && shows(c); }));

  a.move(40, 300);
  ASSERT_TRUE(turns([] { return true; }));
  EXPECT_TRUE(shows(a)) << "the moved window's picture did not go with it";
  EXPECT_TRUE(shows(b) && shows(c));

  const uint32_t next_desktop = 1;
  xcb_change_property(conn_->xcb(), XCB_PROP_MODE_REPLACE, conn_->root(),
                      conn_->atoms()._NET_CURRENT_DESKTOP, XCB_ATOM_CARDINAL, 32, 1, &next_desktop);
  ASSERT_TRUE(turns([] { return true; }));
  EXPECT_TRUE(pool.shown().empty()) << "a picture stayed through a switch of workspace";
  ASSERT_TRUE(turns([&] { return shows(a) && shows(b) && shows(c); }));

  pool.stand_for(d.id());
  ASSERT_TRUE(turns([&] { return shows(d); }));
  EXPECT_FALSE(stand_in_of(a)) << "the window named longest ago kept its picture";
  EXPECT_TRUE(shows(b) && shows(c));
  uint64_t bytes = 0;
  for (const test::TestWindow* w : {&b, &c, &d}) {
    const ScreenRect r = *window_root_rect(*conn_, w->id());
    bytes += 2 * uint64_t(r.width()) * uint64_t(r.height()) * 4;
  }
  EXPECT_EQ(pool.picture_bytes(), bytes);

  // None in front (the desktop clicked): every picture stays. The front window's close would
  // play none after all (its program left out): its picture goes, the others stay.
  pool.stand_for(0);
  ASSERT_TRUE(turns([] { return true; }));
  EXPECT_TRUE(shows(b) && shows(c) && shows(d));
  pool.no_picture_of(d.id());
  ASSERT_TRUE(turns([] { return true; }));
  EXPECT_FALSE(stand_in_of(d) && stand_in_of(d)->mapped());
  EXPECT_TRUE(shows(b) && shows(c));

  c.destroy();
  ASSERT_TRUE(turns([&] { return stand_in_of(c) && stand_in_of(c)->left(); }));
  pool.stand_down();
  ASSERT_TRUE(turns([] { return true; }));
  EXPECT_TRUE(pool.shown().empty());
  EXPECT_EQ(pool.picture_bytes(), 0u);
}

// An id is not a window: the server gives a closed program's window ids to the next program
// that connects. Two windows closed back to back, then a new program's window under the second
// one's id, at another place: it is pictured as any new window, whether the closed window's play
// came before it was named or after.
TEST_F(StandInTest, AWindowGivenAClosedWindowsIdIsPicturedAsANewWindow) {
  if (!display_ready()) return;
  X11StandInPool pool(*own_, clock_);
  pool.prepare();
  const auto turns = [&](const std::function<bool()>& done) {
    return bool(test::wait_until(
        [&] {
          pool.handle_events(pending_events());
          (void)pool.run_due();
          conn_->sync();
          return done();
        },
        test::WAIT_LIMIT, {2ms}));
  };
  const auto shows = [&](xcb_window_t w) {
    for (const X11StandIn* s : pool.stand_ins()) {
      if (s->client() == w && server_shows(s->window()) && !s->left() &&
          window_root_rect(*conn_, s->window()) == window_root_rect(*conn_, w)) {
        return true;
      }
    }
    return false;
  };
  const auto left = [&](xcb_window_t w) {
    const std::vector<const X11StandIn*> all = pool.stand_ins();
    return std::any_of(all.begin(), all.end(),
                       [&](const X11StandIn* s) { return s->client() == w && s->left(); });
  };
  for (const bool played_first : {true, false}) {
    SCOPED_TRACE(played_first ? "the closed window's play came first" : "its play came after");
    auto first = std::make_unique<test::TestWindow>(
        *display_, test::TestWindowOptions{.x = 20, .y = 20, .width = 200, .height = 150});
    auto second = std::make_unique<test::TestWindow>(
        *display_, test::TestWindowOptions{.x = 300, .y = 40, .width = 200, .height = 150});
    ASSERT_TRUE(first->show() && second->show());
    const xcb_window_t first_id = first->id(), second_id = second->id();
    pool.stand_for(second_id);
    pool.stand_for(first_id);
    ASSERT_TRUE(turns([&] { return shows(first_id) && shows(second_id); }));
    // Both programs end: their connections close and their windows go.
    first.reset();
    second.reset();
    ASSERT_TRUE(turns([&] { return left(first_id) && left(second_id); }));
    pool.stand_for(0);
    if (played_first) {
      pool.take_down(first_id);
      pool.take_down(second_id);
      ASSERT_TRUE(turns([] { return true; }));
    }
    // A new program gets the lowest free ids: the first one's, then its window the second's.
    test::TestWindow other(*display_, {.x = 0, .y = 0, .width = 50, .height = 50});
    test::TestWindow next(*display_, {.x = 120, .y = 250, .width = 260, .height = 180});
    ASSERT_EQ(next.id(), second_id) << "the server gave the new window another id";
    ASSERT_TRUE(next.show());
    pool.stand_for(next.id());
    ASSERT_TRUE(turns([] { return true; }));
    if (!played_first) {
      pool.take_down(first_id);
      pool.take_down(second_id);
    }
    EXPECT_TRUE(turns([&] { return shows(next.id()); }))
        << "the window under the closed one's id got no picture";
    ASSERT_TRUE(turns([] { return true; }));
    EXPECT_TRUE(shows(next.id())) << "the closed window's play took the new window's picture";
    pool.stand_down();
  }
}

// A window moved takes its picture along in the turn that saw it change, so that a close right
// after finds the picture at the window's place; a window resized has its picture taken down in
// that turn (a compositor may draw it at its old size a while) and put up at the new size once
// the window stands still. No picture shows where the window no longer is.
TEST_F(StandInTest, AMovedOrResizedWindowsPictureGoesWithItAtOnce) {
  if (!display_ready()) return;
  struct Case {
    const char* name;
    int x, y, width, height;
    bool resized;
  };
  const Case cases[] = {
      {"moved", 160, 120, 300, 200, false},
      {"shrunk", 160, 120, 200, 120, true},
      {"grown and moved", 40, 30, 420, 300, true},
      {"moved again", 60, 50, 420, 300, false},
  };
  for (const bool closes : {false, true}) {
    SCOPED_TRACE(closes ? "closed at once" : "left standing");
    test::TestWindow window(*display_, {.x = 100, .y = 80, .width = 300, .height = 200});
    ASSERT_TRUE(window.show());
    stand_in_->stand_for(window.id());
    ASSERT_TRUE(turns_until([&] { return shown(); }));
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const uint32_t place[] = {uint32_t(c.x), uint32_t(c.y), uint32_t(c.width),
                                uint32_t(c.height)};
      xcb_configure_window(conn_->xcb(), window.id(),
                           XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                               XCB_CONFIG_WINDOW_HEIGHT,
                           place);
      window.draw();
      // One turn of the stand-in's thread.
      stand_in_->handle_events(pending_events());
      (void)stand_in_->run_due();
      conn_->sync();
      const ScreenRect now{c.x, c.y, c.x + c.width, c.y + c.height};
      if (c.resized) {
        EXPECT_FALSE(shown()) << "the picture stood on at another size than the window's";
        clock_.advance(X11StandIn::STILL_FOR);
        EXPECT_TRUE(turns_until([&] { return shown(); })) << "no picture once the window was still";
      } else {
        EXPECT_TRUE(shown()) << "the picture went with the move";
      }
      EXPECT_EQ(window_root_rect(*conn_, stand_in_->window()), now);
    }
    window.destroy();
    stand_in_->handle_events(pending_events());
    (void)stand_in_->run_due();
    if (closes) {
      EXPECT_TRUE(shown() && stand_in_->left()) << "the closed window's place showed the desktop";
    }
    stand_in_->take_down(window.id());
    ASSERT_TRUE(turns_until([&] { return !shown(); }));
  }
}

// The retake after a window drew and shrank reads the new size from the server before the
// frame's ConfigureNotify is handled (the stand-in's connection is behind the server): the mapped
// stand-in must not keep the old size with the smaller picture tiled across it, nor come back
// at any size but the window's.
TEST_F(StandInTest, AShrunkWindowsPictureNeverTilesTheOldPlace) {
  if (!display_ready()) return;
  const std::unique_ptr<test::TestWindow> stood = stood_for_window();
  ASSERT_TRUE(stood);
  test::TestWindow& window = *stood;

  const uint32_t size[] = {120, 90};
  xcb_configure_window(conn_->xcb(), window.id(),
                       XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
  window.draw();
  // The contents' change is taken in, the frame's change not yet when the retake is due.
  std::vector<XcbEvent> held, damage;
  for (XcbEvent& ev : pending_events()) {
    ((ev->response_type & 0x7f) == XCB_CONFIGURE_NOTIFY ? held : damage).push_back(std::move(ev));
  }
  ASSERT_FALSE(held.empty());
  stand_in_->handle_events(damage);
  std::this_thread::sleep_for(X11StandIn::RETAKE_EVERY + 10ms);
  (void)stand_in_->run_due();
  stand_in_->handle_events(held);
  (void)stand_in_->run_due();
  const ScreenRect now{100, 80, 220, 170};
  const auto right_or_hidden = [&] {
    return !shown() || window_root_rect(*conn_, stand_in_->window()) == now;
  };
  EXPECT_TRUE(right_or_hidden()) << "the stand-in kept the old place with a smaller picture";
  ASSERT_TRUE(turns_until([&] {
    EXPECT_TRUE(right_or_hidden());
    return shown();
  }));
  EXPECT_EQ(window_root_rect(*conn_, stand_in_->window()), now);
}

// A picture is taken from the window's place as the server answers it; a window manager may change
// the window right after that answer (a restore by a double click, a move), and the frame's report
// of it comes in while the picture is being taken. That report is the newer: the picture never
// stands at the place the server answered, where the window no longer is, and comes back at the
// window's place once it is still.
TEST_F(StandInTest, AWindowChangedAsItsPictureIsTakenIsPicturedWhereItWent) {
  if (!display_ready()) return;
  struct Case {
    const char* name;
    ScreenRect stood;  // where the picture first stood beneath the window
    ScreenRect taken;  // where the window stood still to be pictured (again)
    ScreenRect after;  // where the window went as its picture was taken
  };
  const ScreenRect whole_screen{0, 0, 640, 480}, small{100, 80, 400, 280};
  const Case cases[] = {
      {"restored as the maximized window is pictured again", whole_screen, whole_screen, small},
      {"restored as the maximized window is first pictured", small, whole_screen, small},
      {"moved as it is pictured again", small, small, {160, 120, 460, 320}},
  };
  stand_in_acting_meanwhile();
  const auto configure = [&](xcb_window_t w, const ScreenRect& r) {
    const uint32_t place[] = {uint32_t(r.left), uint32_t(r.top), uint32_t(r.width()),
                              uint32_t(r.height())};
    xcb_configure_window(conn_->xcb(), w,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                             XCB_CONFIG_WINDOW_HEIGHT,
                         place);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TestWindow window(*display_, {.x = c.stood.left,
                                        .y = c.stood.top,
                                        .width = c.stood.width(),
                                        .height = c.stood.height(),
                                        .color = WINDOW_COLOUR});
    ASSERT_TRUE(window.show());
    stand_in_->stand_for(window.id());
    ASSERT_TRUE(turns_until([&] { return shown(); }));
    if (c.taken != c.stood) {
      // Resized: the picture waits for the window to stand still at its new size.
      configure(window.id(), c.taken);
      stand_in_->handle_events(pending_events());
      (void)stand_in_->run_due();
      ASSERT_FALSE(shown());
      clock_.advance(X11StandIn::STILL_FOR);
    } else {
      // Drawn: pictured again.
      window.draw();
      stand_in_->handle_events(pending_events());
      clock_.advance(X11StandIn::RETAKE_EVERY);
    }
    meanwhile_ = [&] { configure(window.id(), c.after); };
    (void)stand_in_->run_due();
    ASSERT_FALSE(meanwhile_) << "no picture was taken";
    const auto right_or_hidden = [&] {
      return !shown() || window_root_rect(*conn_, stand_in_->window()) == c.after;
    };
    EXPECT_TRUE(right_or_hidden()) << "the picture stood where the window had been";
    clock_.advance(X11StandIn::STILL_FOR);
    EXPECT_TRUE(turns_until([&] {
      EXPECT_TRUE(right_or_hidden());
      return shown();
    })) << "no picture came back beneath the window";
    EXPECT_EQ(window_root_rect(*conn_, stand_in_->window()), c.after);
    stand_in_->stand_for(0);
  }
}

// A window its window manager is asked to take away (a taskbar's minimize) while its picture is
// taken again: the request comes in during the take, and the new picture is not put up, however
// the take itself ends. A picture put up then would stand where the window no longer shows.
TEST_F(StandInTest, AWindowAskedAwayAsItsPictureIsTakenIsNotPutUp) {
  if (!display_ready()) return;
  stand_in_acting_meanwhile();
  const std::unique_ptr<test::TestWindow> window = stood_for_window();
  ASSERT_TRUE(window) << "no picture stood beneath the window";
  window->draw();
  stand_in_->handle_events(pending_events());
  clock_.advance(X11StandIn::RETAKE_EVERY);
  meanwhile_ = [&] { test::request_iconify(*conn_, window->id()); };
  (void)stand_in_->run_due();
  ASSERT_FALSE(meanwhile_) << "no picture was taken";
  EXPECT_FALSE(shown()) << "the picture was put up as the window was asked away";
}

// A window manager letting a client go changes the frame in the same burst (a last resize, the
// client taken out of it), before or after the client's own going in one read, or in a read
// after it: none of that is a move, and the closed window's place never shows the desktop. Nor
// does the window named in front again between its client's going and its frame's (a window
// manager slow to let it go focuses it as the window in front of it closes).
TEST_F(StandInTest, AFramesChangesAsItsClientGoesAreTheCloseNotAMove) {
  if (!display_ready()) return;
  enum Step { Resize, Destroy, UnmapClient, TakeOut, UnmapFrame };
  struct Case {
    const char* name;
    std::vector<Step> burst;
    size_t first_read;  // how many of the steps' events the first read brings
    bool named_after_first_read = false;
  };
  const std::vector<Case> cases = {
      {"resized, destroyed: one read", {Resize, Destroy, UnmapFrame}, 3},
      {"destroyed, resized: the resize read after", {Destroy, Resize, UnmapFrame}, 1},
      {"taken out, resized: one read", {UnmapClient, TakeOut, Resize, UnmapFrame}, 4},
      {"resized, taken out: one read", {Resize, UnmapClient, TakeOut, UnmapFrame}, 4},
      {"taken out, resized: the resize read after", {UnmapClient, TakeOut, Resize, UnmapFrame}, 2},
      {"destroyed, named again, the frame unmapped after", {Destroy, UnmapFrame}, 1, true},
      {"taken out, named again, the frame unmapped after",
       {UnmapClient, TakeOut, UnmapFrame},
       2,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The last case's windows are gone before this one's come (the server hands out their ids
    // again).
    ASSERT_TRUE(turns_until([] { return true; }));
    xcb_connection_t* x = conn_->xcb();
    const xcb_window_t frame = xcb_generate_id(x);
    const uint32_t grey = 0x808080;
    xcb_create_window(x, XCB_COPY_FROM_PARENT, frame, conn_->root(), 100, 80, 320, 230, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL,
                      &grey);
    test::TestWindow client(*display_, {.width = 300, .height = 200, .color = WINDOW_COLOUR});
    xcb_reparent_window(x, client.id(), frame, 10, 20);
    xcb_map_window(x, frame);
    conn_->sync();
    ASSERT_TRUE(client.show());
    stand_in_->stand_for(client.id());
    ASSERT_TRUE(turns_until([&] { return shown(); }));
    const ScreenRect place{100, 80, 420, 310};
    ASSERT_EQ(window_root_rect(*conn_, stand_in_->window()), place);

    const auto step = [&](Step s) {
      const uint32_t smaller[] = {318, 228};
      switch (s) {
        case Resize:
          xcb_configure_window(x, frame, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                               smaller);
          break;
        case Destroy:
          xcb_destroy_window(x, client.id());
          break;
        case UnmapClient:
          xcb_unmap_window(x, client.id());
          break;
        case TakeOut:
          xcb_reparent_window(x, client.id(), conn_->root(), 0, 0);
          break;
        case UnmapFrame:
          xcb_unmap_window(x, frame);
          break;
      }
    };
    for (size_t i = 0; i < c.first_read; ++i) step(c.burst[i]);
    const std::vector<XcbEvent> first = pending_events();
    // The rest has reached the stand-in's connection, unread, when the first read is judged.
    for (size_t i = c.first_read; i < c.burst.size(); ++i) step(c.burst[i]);
    conn_->sync();
    stand_in_->handle_events(first);
    EXPECT_TRUE(shown()) << "the picture went before the burst was read";
    if (c.named_after_first_read) {
      stand_in_->stand_for(client.id());
      EXPECT_TRUE(shown()) << "the picture went as its closing window was named again";
    }
    stand_in_->handle_events(pending_events());
    (void)stand_in_->run_due();
    EXPECT_TRUE(shown()) << "the closed window's place showed the desktop";
    EXPECT_TRUE(stand_in_->left());
    EXPECT_EQ(window_root_rect(*conn_, stand_in_->window()), place);
    stand_in_->take_down(client.id());
    xcb_destroy_window(x, frame);
    conn_->sync();
    ASSERT_TRUE(turns_until([&] { return !shown(); }));
  }
}

// A window manager that starts frames the windows standing alone, and one that restarts in place
// (as a user restarts it after changing its settings) first lets them go, its frame unmapped
// before the client is taken out of it, then frames them anew: the client is unmapped by each
// move (the server does that in the same request) and mapped again. None of it is a close, nor
// a window taken away for good: the picture stands beneath the new frame once the window is still,
// and a close afterwards leaves it where the window was. The new frame may come in the same read
// as the old one's going, or in a later one.
TEST_F(StandInTest, AWindowFramedAnewIsPicturedBeneathItsNewFrame) {
  if (!display_ready()) return;
  enum Step { UnmapFrame, UnmapClient, ToRoot, MapClient, DestroyFrame, NewFrame };
  struct Case {
    const char* name;
    bool framed;                           // at first, in a frame of its own
    std::vector<std::vector<Step>> reads;  // what each read brings
  };
  const std::vector<Case> cases = {
      {"a window manager started", false, {{NewFrame}}},
      {"restarted as xfwm4 restarts: the new frame in a later read",
       true,
       {{UnmapFrame, ToRoot, DestroyFrame}, {NewFrame}}},
      {"restarted as openbox restarts: the new frame in a later read",
       true,
       {{UnmapFrame, UnmapClient, ToRoot, DestroyFrame, MapClient}, {NewFrame}}},
      {"restarted: all in one read", true, {{UnmapFrame, ToRoot, DestroyFrame, NewFrame}}},
  };
  xcb_connection_t* x = conn_->xcb();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(turns_until([] { return true; }));
    const auto make_frame = [&] {
      const xcb_window_t frame = xcb_generate_id(x);
      xcb_create_window(x, XCB_COPY_FROM_PARENT, frame, conn_->root(), 100, 80, 320, 230, 0,
                        XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
      return frame;
    };
    test::TestWindow client(
        *display_, {.x = 110, .y = 100, .width = 300, .height = 200, .color = WINDOW_COLOUR});
    xcb_window_t frame = 0;
    if (c.framed) {
      frame = make_frame();
      xcb_reparent_window(x, client.id(), frame, 10, 20);
      xcb_map_window(x, frame);
      conn_->sync();
    }
    ASSERT_TRUE(client.show());
    stand_in_->stand_for(client.id());
    ASSERT_TRUE(turns_until([&] { return shown(); }));

    xcb_window_t new_frame = 0;
    const auto step = [&](Step s) {
      switch (s) {
        case UnmapFrame:
          xcb_unmap_window(x, frame);
          break;
        case UnmapClient:
          xcb_unmap_window(x, client.id());
          break;
        case ToRoot:
          xcb_reparent_window(x, client.id(), conn_->root(), 110, 100);
          break;
        case MapClient:
          xcb_map_window(x, client.id());
          break;
        case DestroyFrame:
          xcb_destroy_window(x, frame);
          break;
        case NewFrame:
          new_frame = make_frame();
          xcb_reparent_window(x, client.id(), new_frame, 10, 20);
          xcb_map_window(x, new_frame);
          break;
      }
    };
    for (const std::vector<Step>& read : c.reads) {
      for (Step s : read) step(s);
      stand_in_->handle_events(pending_events());
      (void)stand_in_->run_due();
    }
    client.draw();
    const auto beneath_new_frame = [&] {
      const std::vector<xcb_window_t> order = root_children(*conn_);
      const auto at = std::find(order.begin(), order.end(), new_frame);
      return shown() && at != order.begin() && at != order.end() &&
             *(at - 1) == stand_in_->window() &&
             window_root_rect(*conn_, stand_in_->window()) == window_root_rect(*conn_, new_frame);
    };
    EXPECT_TRUE(turns_until(beneath_new_frame, 3s)) << "no picture beneath the new frame";
    EXPECT_FALSE(stand_in_->left()) << "the window framed anew was taken for closed";

    // Closed in its new frame: the picture stays for the play.
    client.destroy();
    xcb_unmap_window(x, new_frame);
    conn_->sync();
    EXPECT_TRUE(turns_until([&] { return stand_in_->left(); }, 3s));
    EXPECT_TRUE(shown()) << "the closed window's place showed the desktop";
    stand_in_->take_down(client.id());
    stand_in_->stand_down();
    xcb_destroy_window(x, new_frame);
    conn_->sync();
    ASSERT_TRUE(turns_until([&] { return !shown(); }));
  }
}

// A compositing manager that starts while the picture's window is mapped never draws that window
// (xfwm4 replacing itself does not, even once it is mapped again): the stand-in makes its window
// anew when one starts, and puts the picture up in it, beneath the window, once it is still.
TEST_F(StandInTest, APictureIsPutUpInAWindowMadeAfterACompositingManagerStarted) {
  if (!display_ready()) return;
  const std::unique_ptr<test::TestWindow> stood = stood_for_window();
  ASSERT_TRUE(stood);
  const xcb_window_t before = stand_in_->window();
  // A compositing manager takes its selection.
  xcb_connection_t* x = conn_->xcb();
  const xcb_window_t manager = xcb_generate_id(x);
  xcb_create_window(x, XCB_COPY_FROM_PARENT, manager, conn_->root(), -10, -10, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
  xcb_set_selection_owner(x, manager, conn_->atoms()._NET_WM_CM, XCB_CURRENT_TIME);
  conn_->sync();
  const auto beneath_window = [&] {
    const std::vector<xcb_window_t> order = root_children(*conn_);
    const auto at = std::find(order.begin(), order.end(), stood->id());
    return shown() && at != order.begin() && at != order.end() &&
           *(at - 1) == stand_in_->window() &&
           window_root_rect(*conn_, stand_in_->window()) == window_root_rect(*conn_, stood->id());
  };
  EXPECT_TRUE(turns_until([&] { return stand_in_->window() != before && beneath_window(); }, 3s))
      << "the picture stayed in the window made before the compositing manager started";
  EXPECT_FALSE(window_attributes(*conn_, before).has_value()) << "the old window was left";
  // A close leaves the picture in the new window.
  stood->destroy();
  EXPECT_TRUE(turns_until([&] { return stand_in_->left(); }, 3s));
  EXPECT_TRUE(shown()) << "the closed window's place showed the desktop";
  stand_in_->take_down(stood->id());
  xcb_destroy_window(x, manager);
  conn_->sync();
}

// A window shaded as xfwm4 shades one: its client unmapped inside the frame, which shrinks to its
// title bar, and its state saying so in the same breath or in a later read. That is no close: the
// picture goes (it would show beneath the title bar), and comes back once the window is whole.
TEST_F(StandInTest, AShadedWindowIsNoClose) {
  if (!display_ready()) return;
  xcb_connection_t* x = conn_->xcb();
  const auto set_shaded = [&](xcb_window_t w, bool on) {
    const xcb_atom_t shaded = conn_->atoms()._NET_WM_STATE_SHADED;
    xcb_change_property(x, XCB_PROP_MODE_REPLACE, w, conn_->atoms()._NET_WM_STATE, XCB_ATOM_ATOM,
                        32, on ? 1 : 0, &shaded);
  };
  for (const bool state_later : {false, true}) {
    SCOPED_TRACE(state_later ? "its state in a later read" : "its state with the unmap");
    const xcb_window_t frame = xcb_generate_id(x);
    xcb_create_window(x, XCB_COPY_FROM_PARENT, frame, conn_->root(), 100, 80, 320, 230, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    test::TestWindow client(*display_, {.width = 300, .height = 200, .color = WINDOW_COLOUR});
    xcb_reparent_window(x, client.id(), frame, 10, 20);
    xcb_map_window(x, frame);
    conn_->sync();
    ASSERT_TRUE(client.show());
    stand_in_->stand_for(client.id());
    ASSERT_TRUE(turns_until([&] { return shown(); }));

    const uint32_t title_bar[] = {320, 20}, whole[] = {320, 230};
    xcb_unmap_window(x, client.id());
    if (!state_later) set_shaded(client.id(), true);
    xcb_configure_window(x, frame, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, title_bar);
    stand_in_->handle_events(pending_events());
    if (state_later) {
      set_shaded(client.id(), true);
      stand_in_->handle_events(pending_events());
    }
    (void)stand_in_->run_due();
    conn_->sync();
    EXPECT_FALSE(shown()) << "the picture showed beneath the shaded window's title bar";
    EXPECT_FALSE(stand_in_->left()) << "the shaded window was taken for closed";

    set_shaded(client.id(), false);
    xcb_configure_window(x, frame, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, whole);
    xcb_map_window(x, client.id());
    client.draw();
    EXPECT_TRUE(turns_until([&] { return shown(); })) << "no picture once the window was whole";
    EXPECT_EQ(window_root_rect(*conn_, stand_in_->window()), (ScreenRect{100, 80, 420, 310}));
    stand_in_->stand_for(0);
    xcb_destroy_window(x, frame);
    conn_->sync();
  }
}

// A window minimized by its window manager's own key, as xfwm4 does it: no request anyone hears,
// its state says hidden, then the frame is unmapped and the client inside it, all in one read
// or with the state in a later one. The frame went before the client: no close, and the picture
// goes in that read, not left standing where the window was.
TEST_F(StandInTest, AFrameThatGoesBeforeItsClientIsTakenAwayNotClosed) {
  if (!display_ready()) return;
  xcb_connection_t* x = conn_->xcb();
  const X11Atoms& a = conn_->atoms();
  const auto set_state = [&](xcb_window_t w, bool hidden) {
    const uint32_t wm_state[] = {hidden ? 3u : 1u, 0};
    xcb_change_property(x, XCB_PROP_MODE_REPLACE, w, a._NET_WM_STATE, XCB_ATOM_ATOM, 32,
                        hidden ? 1 : 0, &a._NET_WM_STATE_HIDDEN);
    xcb_change_property(x, XCB_PROP_MODE_REPLACE, w, a.WM_STATE, a.WM_STATE, 32, 2, wm_state);
  };
  for (const bool state_later : {false, true}) {
    SCOPED_TRACE(state_later ? "its state in a later read" : "its state first, in the same read");
    const xcb_window_t frame = xcb_generate_id(x);
    xcb_create_window(x, XCB_COPY_FROM_PARENT, frame, conn_->root(), 100, 80, 320, 230, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    test::TestWindow client(*display_, {.width = 300, .height = 200, .color = WINDOW_COLOUR});
    xcb_reparent_window(x, client.id(), frame, 10, 20);
    xcb_map_window(x, frame);
    conn_->sync();
    ASSERT_TRUE(client.show());
    set_state(client.id(), false);
    stand_in_->stand_for(client.id());
    ASSERT_TRUE(turns_until([&] { return shown(); }));

    if (!state_later) set_state(client.id(), true);
    xcb_unmap_window(x, frame);
    xcb_unmap_window(x, client.id());
    stand_in_->handle_events(pending_events());
    conn_->sync();
    EXPECT_FALSE(shown()) << "the picture stayed where the minimized window was";
    EXPECT_FALSE(stand_in_->left()) << "the minimized window was taken for closed";
    if (state_later) {
      set_state(client.id(), true);
      stand_in_->handle_events(pending_events());
    }
    (void)stand_in_->run_due();
    conn_->sync();
    EXPECT_FALSE(shown());
    EXPECT_FALSE(stand_in_->left());

    set_state(client.id(), false);
    xcb_map_window(x, client.id());
    xcb_map_window(x, frame);
    client.draw();
    EXPECT_TRUE(turns_until([&] { return shown(); })) << "no picture once the window was back";
    stand_in_->stand_for(0);
    xcb_destroy_window(x, frame);
    conn_->sync();
  }
}

// Showing the desktop hides every window, its client first, and says so once they are hidden,
// perhaps in a later read: that is no close, and no picture stays where the window was.
TEST_F(StandInTest, ShowingTheDesktopLeavesNoPictureWhereTheWindowWas) {
  if (!display_ready()) return;
  xcb_connection_t* x = conn_->xcb();
  const xcb_atom_t showing = conn_->intern("_NET_SHOWING_DESKTOP");
  const xcb_window_t frame = xcb_generate_id(x);
  xcb_create_window(x, XCB_COPY_FROM_PARENT, frame, conn_->root(), 100, 80, 320, 230, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
  test::TestWindow client(*display_, {.width = 300, .height = 200, .color = WINDOW_COLOUR});
  xcb_reparent_window(x, client.id(), frame, 10, 20);
  xcb_map_window(x, frame);
  conn_->sync();
  ASSERT_TRUE(client.show());
  stand_in_->stand_for(client.id());
  ASSERT_TRUE(turns_until([&] { return shown(); }));

  xcb_unmap_window(x, client.id());
  xcb_unmap_window(x, frame);
  stand_in_->handle_events(pending_events());
  const uint32_t on = 1;
  xcb_change_property(x, XCB_PROP_MODE_REPLACE, conn_->root(), showing, XCB_ATOM_CARDINAL, 32, 1,
                      &on);
  ASSERT_TRUE(turns_until([] { return true; }));
  EXPECT_FALSE(shown()) << "the window's picture stayed on the desktop shown";
  EXPECT_FALSE(stand_in_->left());
}

// A window with an alpha channel (a shadow around it, rounded corners) would show the picture
// beneath through its see-through parts while it is open: the picture is shaped to where the
// window is opaque. A shaped window's picture takes its shape.
TEST_F(StandInTest, ThePictureTakesOnlyTheWindowsOpaqueAndShapedPart) {
  if (!display_ready()) return;
  ASSERT_TRUE(conn_->extensions().shape);
  xcb_connection_t* c = conn_->xcb();
  xcb_visualid_t argb = 0;
  for (auto d = xcb_screen_allowed_depths_iterator(conn_->screen()); d.rem && !argb;
       xcb_depth_next(&d)) {
    if (d.data->depth != 32) continue;
    for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
      if (v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR) argb = v.data->visual_id;
    }
  }
  ASSERT_NE(argb, 0u);
  // 200 x 100 with a see-through margin of 10 and an opaque middle.
  const xcb_colormap_t colormap = xcb_generate_id(c);
  xcb_create_colormap(c, XCB_COLORMAP_ALLOC_NONE, colormap, conn_->root(), argb);
  const xcb_window_t glass = xcb_generate_id(c);
  const uint32_t values[] = {0, 0, 1, colormap};
  xcb_create_window(
      c, 32, glass, conn_->root(), 50, 50, 200, 100, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, argb,
      XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_COLORMAP, values);
  xcb_map_window(c, glass);
  std::vector<uint8_t> pixels(200 * 100 * 4, 0);
  for (int y = 10; y < 90; ++y) {
    for (int x = 10; x < 190; ++x) {
      uint8_t* p = &pixels[(size_t(y) * 200 + size_t(x)) * 4];
      p[0] = 0xcc, p[1] = 0x66, p[2] = 0x33, p[3] = 0xff;
    }
  }
  const xcb_gcontext_t gc = xcb_generate_id(c);
  xcb_create_gc(c, gc, glass, 0, nullptr);
  xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, glass, gc, 200, 100, 0, 0, 0, 32,
                uint32_t(pixels.size()), pixels.data());
  conn_->sync();

  stand_in_->stand_for(glass);
  ASSERT_TRUE(turns_until([&] { return shown(); }));
  const std::vector<xcb_rectangle_t> opaque =
      shape_rectangles(*conn_, stand_in_->window(), XCB_SHAPE_SK_BOUNDING);
  ASSERT_EQ(opaque.size(), 1u);
  EXPECT_EQ(opaque[0].x, 10);
  EXPECT_EQ(opaque[0].y, 10);
  EXPECT_EQ(opaque[0].width, 180);
  EXPECT_EQ(opaque[0].height, 80);

  // A plain window shaped to two pieces.
  test::TestWindow pieces(*display_, {.x = 300, .y = 50, .width = 200, .height = 100});
  const xcb_rectangle_t halves[] = {{0, 0, 80, 100}, {120, 0, 80, 100}};
  xcb_shape_rectangles(pieces.conn().xcb(), XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING,
                       XCB_CLIP_ORDERING_UNSORTED, pieces.id(), 0, 0, 2, halves);
  ASSERT_TRUE(pieces.show());
  stand_in_->stand_for(pieces.id());
  ASSERT_TRUE(turns_until([&] {
    return shown() &&
           shape_rectangles(*conn_, stand_in_->window(), XCB_SHAPE_SK_BOUNDING).size() == 2;
  })) << "the picture did not take the window's shape";
  xcb_destroy_window(c, glass);
  xcb_free_colormap(c, colormap);
  conn_->sync();
}

}  // namespace
}  // namespace bw
