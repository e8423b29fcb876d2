#include "x11/x11_window_events.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/subprocess.h"
#include "support/x11_test_env.h"
#include "x11/x11_connection.h"
#include "x11/x11_window_queries.h"
#include "x11/x11_window_tree.h"

namespace bw {

// Kinds by name in test failures.
void PrintTo(X11WindowEventKind kind, std::ostream* os) { *os << window_event_kind_name(kind); }

namespace {

using test::TestWindow;
using test::wait_until;

std::string describe(const std::vector<X11WindowEvent>& evs) {
  std::string s;
  for (const auto& e : evs) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s 0x%llx%s; ", window_event_kind_name(e.kind),
                  static_cast<unsigned long long>(e.window), e.own ? " own" : "");
    s += buf;
  }
  return s;
}

class X11EventsTest : public test::PrivateDisplayTest {
 protected:
  void SetUp() override {
    PrivateDisplayTest::SetUp();
    if (!display_ready()) return;
    // The test's own queries go through a second connection, so they never take the source's
    // events.
    probe_ = display_->connect();
    queries_ = std::make_unique<X11WindowQueries>(*probe_);
  }

  void start_source() {
    auto s = X11WindowEvents::create(*conn_);
    ASSERT_TRUE(s.ok()) << s.error();
    source_ = std::move(s).value();
  }

  // Records before this point are not looked at by expect().
  void mark() {
    source_->drain(seen_);
    mark_ = seen_.size();
  }

  // Drains until a record of that kind for that window is there after the mark; returns it.
  std::optional<X11WindowEvent> expect(X11WindowEventKind kind, WindowHandle w,
                                       int timeout_ms = int(test::WAIT_LIMIT.count())) {
    std::optional<X11WindowEvent> found = find(kind, w, timeout_ms);
    if (!found)
      ADD_FAILURE() << "no " << window_event_kind_name(kind) << " for 0x" << std::hex << w
                    << "; seen: " << describe(seen_);
    return found;
  }

  std::optional<X11WindowEvent> find(X11WindowEventKind kind, WindowHandle w, int timeout_ms) {
    std::optional<X11WindowEvent> found;
    wait_until(
        [&] {
          source_->drain(seen_);
          for (size_t i = mark_; i < seen_.size() && !found; ++i) {
            if (seen_[i].kind == kind && seen_[i].window == w) found = seen_[i];
          }
          return found.has_value();
        },
        timeout_ms);
    return found;
  }

  // The record's time lies within the server times read before and after the action.
  static void expect_time_between(const std::optional<X11WindowEvent>& e, uint32_t before,
                                  uint32_t after) {
    if (!e) return;
    EXPECT_GE(int32_t(e->time_ms - before), -20) << window_event_kind_name(e->kind);
    EXPECT_LE(int32_t(e->time_ms - after), 20) << window_event_kind_name(e->kind);
  }

  // Drains until an xterm's window is shown; that window.
  // An xterm's menu, held open with Ctrl and the left button: a popup that bypasses any window
  // manager, followed from showing to hiding. Without a manager it is never taken for the window
  // a user goes on with.
  void open_menu_and_follow_it(bool with_window_manager) {
    std::optional<test::ChildProcess> wm;
    if (with_window_manager) wm.emplace(test::start_openbox(*display_, *conn_));
    start_source();
    auto xterm = display_->spawn(
        {"xterm", "-fa", "Monospace", "-geometry", "40x8+10+10", "-e", "sleep", "60"});
    const std::optional<WindowHandle> xw = wait_for_xterm();
    ASSERT_TRUE(xw.has_value());
    const auto xdotool = [&](std::vector<std::string> args) {
      args.insert(args.begin(), "/usr/bin/xdotool");
      return test::run_program(args, {{"DISPLAY", display_->name()}}).exit_code == 0;
    };
    const uint32_t pid = queries_->window_pid(*xw);
    ASSERT_NE(pid, 0u);
    mark();
    ASSERT_TRUE(xdotool({"mousemove", "--window", std::to_string(*xw), "40", "40"}));
    ASSERT_TRUE(xdotool({"keydown", "ctrl", "mousedown", "1"}));
    std::optional<X11WindowEvent> menu;
    ASSERT_TRUE(wait_until([&] {
      source_->drain(seen_);
      for (size_t i = mark_; i < seen_.size() && !menu; ++i) {
        const X11WindowEvent& e = seen_[i];
        if (e.kind == X11WindowEventKind::Show && e.window != *xw &&
            queries_->window_pid(e.window) == pid)
          menu = e;
      }
      return menu.has_value();
    })) << "no menu was shown; seen: "
        << describe(seen_);
    EXPECT_FALSE(menu->own);
    EXPECT_EQ(queries_->window_standing(menu->window), WindowStanding::Subrole);
    const std::vector<WindowHandle> listed = queries_->client_windows();
    ASSERT_FALSE(listed.empty());
    EXPECT_EQ(listed.front(), menu->window);
    EXPECT_NE(std::find(listed.begin(), listed.end(), *xw), listed.end());

    mark();
    ASSERT_TRUE(xdotool({"mouseup", "1", "keyup", "ctrl"}));
    expect(X11WindowEventKind::Hide, menu->window);
    EXPECT_EQ(queries_->window_standing(menu->window), WindowStanding::Unseen);
    EXPECT_FALSE(std::any_of(seen_.begin(), seen_.end(), [&](const X11WindowEvent& e) {
      return e.kind == X11WindowEventKind::Foreground && e.window == menu->window;
    }));
  }

  std::optional<WindowHandle> wait_for_xterm() {
    std::optional<WindowHandle> xw;
    const bool shown = wait_until([&] {
      source_->drain(seen_);
      for (const auto& e : seen_)
        if (e.kind == X11WindowEventKind::Show && queries_->window_class_name(e.window) == "XTerm")
          xw = e.window;
      return xw.has_value();
    });
    if (!shown) ADD_FAILURE() << "no xterm was shown; seen: " << describe(seen_);
    return xw;
  }

  std::unique_ptr<X11Connection> probe_;
  std::unique_ptr<X11WindowQueries> queries_;
  std::unique_ptr<X11WindowEvents> source_;
  std::vector<X11WindowEvent> seen_;
  size_t mark_ = 0;
};

TEST_F(X11EventsTest, StructureEventsWithoutWindowManager) {
  start_source();
  TestWindow w(*display_, {});
  uint32_t before = queries_->server_time();
  ASSERT_TRUE(w.show());
  auto show = expect(X11WindowEventKind::Show, w.id());
  expect_time_between(show, before, queries_->server_time());
  ASSERT_TRUE(show);
  EXPECT_TRUE(show->own);  // made by this test process

  before = queries_->server_time();
  mark();
  w.move(300, 200);
  auto e1 = expect(X11WindowEventKind::Location, w.id());
  expect_time_between(e1, before, queries_->server_time());
  before = queries_->server_time();
  mark();
  w.unmap();
  auto e2 = expect(X11WindowEventKind::Hide, w.id());
  expect_time_between(e2, before, queries_->server_time());
  mark();
  w.map();
  expect(X11WindowEventKind::Show, w.id());
  before = queries_->server_time();
  mark();
  w.destroy();
  auto e3 = expect(X11WindowEventKind::Destroy, w.id());
  expect_time_between(e3, before, queries_->server_time());
  // Each happening once.
  EXPECT_EQ(
      std::count_if(seen_.begin(), seen_.end(),
                    [](const X11WindowEvent& e) { return e.kind == X11WindowEventKind::Destroy; }),
      1);

  // Another program's window is not our own.
  auto xterm = display_->spawn(
      {"xterm", "-fa", "Monospace", "-geometry", "40x8+10+10", "-e", "sleep", "30"});
  const std::optional<WindowHandle> xw = wait_for_xterm();
  ASSERT_TRUE(xw.has_value());
  // Without a window manager nobody names an active window: another program's window just mapped
  // is the foreground, our own never is.
  const auto foreground_of = [&](WindowHandle window) {
    return std::any_of(seen_.begin(), seen_.end(), [&](const X11WindowEvent& e) {
      return e.kind == X11WindowEventKind::Foreground && e.window == window;
    });
  };
  EXPECT_TRUE(foreground_of(*xw));
  EXPECT_FALSE(foreground_of(w.id()));
  mark();
  xterm.stop();
  auto gone = expect(X11WindowEventKind::Destroy, *xw);
  ASSERT_TRUE(gone);
  EXPECT_FALSE(gone->own);
}

// Starting the window manager puts none of the windows its start needed in front: a test that
// watches the windows once it has started sees its own windows alone, however late a busy
// manager gets to what it was asked.
TEST_F(X11EventsTest, AWindowManagerStartedForATestLeavesNoWindowInFront) {
  start_source();
  // Started on a connection of its own while the source is read all along, so that a window
  // named active for a moment is seen.
  std::unique_ptr<X11Connection> starter = display_->connect();
  ASSERT_NE(starter, nullptr);
  std::optional<test::ChildProcess> wm;
  std::atomic<bool> started{false};
  std::thread start([&] {
    wm.emplace(test::start_openbox(*display_, *starter));
    started = true;
  });
  while (!started) {
    source_->drain(seen_);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  start.join();
  // The manager's word on the active window after everything it was asked before now.
  TestWindow after(*display_, {});
  ASSERT_TRUE(after.show());
  expect(X11WindowEventKind::Show, after.id());
  for (const X11WindowEvent& e : seen_) {
    if (e.window == after.id()) continue;
    EXPECT_NE(e.kind, X11WindowEventKind::Foreground) << describe(seen_);
  }
}

TEST_F(X11EventsTest, ReparentedClientsUnderOpenbox) {
  auto wm = test::start_openbox(*display_, *conn_);
  // One window exists before the source starts, one comes after.
  TestWindow early(*display_, {.x = 400, .y = 300});
  ASSERT_TRUE(early.show());
  start_source();
  TestWindow w(*display_, {.x = 100, .y = 100, .width = 240, .height = 160});
  ASSERT_TRUE(w.show());
  expect(X11WindowEventKind::Show, w.id());

  // openbox may focus the new window by itself, at a moment of its choosing: activate the other
  // window, then this one, until the change to this one is seen.
  std::optional<X11WindowEvent> e4;
  uint32_t before = 0;
  const auto give_up = std::chrono::steady_clock::now() + test::WAIT_LIMIT;
  for (int patience = 2000; !e4 && std::chrono::steady_clock::now() < give_up; patience *= 2) {
    early.request_activate();
    wait_until([&] { return queries_->active_window() == WindowHandle(early.id()); });
    before = queries_->server_time();
    mark();
    w.request_activate();
    e4 = find(X11WindowEventKind::Foreground, w.id(), patience);
  }
  ASSERT_TRUE(e4) << describe(seen_);
  expect_time_between(e4, before, queries_->server_time());

  mark();
  w.move(500, 400);  // the manager moves the frame and tells the client
  expect(X11WindowEventKind::Location, w.id());

  mark();
  w.request_desktop(2);
  expect(X11WindowEventKind::Cloak, w.id());
  mark();
  w.request_desktop(0);
  expect(X11WindowEventKind::Uncloak, w.id());

  before = queries_->server_time();
  mark();
  w.request_iconify();
  auto minimize = expect(X11WindowEventKind::Minimize, w.id());
  expect(X11WindowEventKind::Hide, w.id());
  expect_time_between(minimize, before, queries_->server_time());
  // Minimize is reported before the hide it causes.
  auto pos = [&](X11WindowEventKind k) {
    return std::find_if(seen_.begin() + std::ptrdiff_t(mark_), seen_.end(),
                        [&](const X11WindowEvent& e) { return e.kind == k && e.window == w.id(); });
  };
  EXPECT_LT(pos(X11WindowEventKind::Minimize), pos(X11WindowEventKind::Hide)) << describe(seen_);

  mark();
  early.destroy();
  expect(X11WindowEventKind::Destroy, early.id());
  mark();
  w.destroy();
  expect(X11WindowEventKind::Destroy, w.id());

  // Every record names a client, never a frame of the manager.
  for (const X11WindowEvent& e : seen_) {
    EXPECT_TRUE(e.window == w.id() || e.window == early.id()) << describe(seen_);
  }
}

// A window manager may go on naming the window it last focused once that window is gone (openbox
// does until the focus moves again, as after a test's probe window): a window that no longer
// exists is no foreground, whether named when the watch starts or later.
TEST_F(X11EventsTest, AnActiveWindowThatIsGoneIsNoForeground) {
  const auto name_active = [&](xcb_window_t w) {
    xcb_change_property(conn_->xcb(), XCB_PROP_MODE_REPLACE, conn_->root(),
                        conn_->atoms()._NET_ACTIVE_WINDOW, XCB_ATOM_WINDOW, 32, 1, &w);
    conn_->sync();
  };
  TestWindow gone_before(*display_, {});
  const xcb_window_t before = gone_before.id();
  gone_before.destroy();
  name_active(before);
  start_source();
  TestWindow gone_later(*display_, {});
  const xcb_window_t later = gone_later.id();
  gone_later.destroy();
  name_active(later);
  source_->drain(seen_);
  // The record of a window that exists tells that the source has read the names before it.
  TestWindow w(*display_, {});
  name_active(w.id());
  expect(X11WindowEventKind::Foreground, w.id());
  for (const X11WindowEvent& e : seen_) {
    EXPECT_TRUE(e.window != before && e.window != later) << describe(seen_);
  }
}

// The server gives a gone window's id to the next program's window. A window manager that names
// a window active as it goes, or just after (openbox does when the window in front closes and it
// focuses the next one, itself closing), names that id again when it focuses the new window as it
// maps: the new window is in front, though the name did not change.
TEST_F(X11EventsTest, AWindowFocusedUnderAGoneActiveWindowsIdIsTheForeground) {
  const auto name_active = [&](xcb_window_t w) {
    xcb_change_property(conn_->xcb(), XCB_PROP_MODE_REPLACE, conn_->root(),
                        conn_->atoms()._NET_ACTIVE_WINDOW, XCB_ATOM_WINDOW, 32, 1, &w);
    conn_->sync();
  };
  start_source();
  for (const bool named_before_it_went : {true, false}) {
    SCOPED_TRACE(named_before_it_went ? "named as it went" : "named once it had gone");
    auto gone = std::make_unique<TestWindow>(*display_, test::TestWindowOptions{});
    const xcb_window_t id = gone->id();
    mark();
    if (named_before_it_went) {
      name_active(id);
      expect(X11WindowEventKind::Foreground, id);
    }
    // Its program ends: the window goes with its connection, and its id is free.
    gone.reset();
    expect(X11WindowEventKind::Destroy, id);
    if (!named_before_it_went) name_active(id);
    source_->drain(seen_);
    TestWindow next(*display_, {});
    ASSERT_EQ(next.id(), id) << "the server gave the new window another id";
    mark();
    name_active(next.id());
    expect(X11WindowEventKind::Foreground, next.id());
    // Another window in front between the rounds.
    TestWindow other(*display_, {});
    name_active(other.id());
    expect(X11WindowEventKind::Foreground, other.id());
  }
}

// An xterm's menu, held open with Ctrl and the left button as a user does: a popup the window
// manager never sees, followed as a window of xterm's from its showing to its hiding as it closes,
// and listed above the managed windows as no ordinary program window.
TEST_F(X11EventsTest, AnOpenMenuIsFollowedUntilItCloses) {
  if (!std::filesystem::exists("/usr/bin/xdotool")) GTEST_SKIP() << "needs xdotool";
  open_menu_and_follow_it(/*with_window_manager=*/true);
}

TEST_F(X11EventsTest, AnOpenMenuWithoutAWindowManagerIsNoForeground) {
  if (!std::filesystem::exists("/usr/bin/xdotool")) GTEST_SKIP() << "needs xdotool";
  open_menu_and_follow_it(/*with_window_manager=*/false);
}

TEST_F(X11EventsTest, WindowManagerStartingOrQuittingHidesNothing) {
  start_source();
  TestWindow w(*display_, {});
  ASSERT_TRUE(w.show());
  expect(X11WindowEventKind::Show, w.id());
  mark();
  {
    auto wm = test::start_openbox(*display_, *probe_);
    // Adopted: reparented into a frame.
    ASSERT_TRUE(wait_until([&] {
      source_->drain(seen_);
      return probe_->property(w.id(), probe_->atoms()._NET_FRAME_EXTENTS).has_value();
    }));
    w.move(200, 200);
    expect(X11WindowEventKind::Location, w.id());
  }  // openbox ends: the window goes back to the root
  ASSERT_TRUE(wait_until([&] {
    source_->drain(seen_);
    XcbReply<xcb_query_tree_reply_t> t(
        xcb_query_tree_reply(probe_->xcb(), xcb_query_tree(probe_->xcb(), w.id()), nullptr));
    return t && t->parent == probe_->root();
  }));
  w.move(300, 300);
  expect(X11WindowEventKind::Location, w.id());
  // The manager's own popups come and go with it; the window stays.
  for (size_t i = mark_; i < seen_.size(); ++i) {
    if (seen_[i].window != w.id()) continue;
    EXPECT_NE(seen_[i].kind, X11WindowEventKind::Hide) << describe(seen_);
    EXPECT_NE(seen_[i].kind, X11WindowEventKind::Destroy) << describe(seen_);
  }
  // Still followed as the same window.
  mark();
  w.destroy();
  expect(X11WindowEventKind::Destroy, w.id());
}

TEST_F(X11EventsTest, DesktopSwitchCloaksWindowsLeftBehind) {
  auto wm = test::start_openbox(*display_, *conn_);
  start_source();
  TestWindow w(*display_, {});
  ASSERT_TRUE(w.show());
  expect(X11WindowEventKind::Show, w.id());
  ASSERT_TRUE(
      wait_until([&] { return probe_->cardinal(w.id(), probe_->atoms()._NET_WM_DESKTOP) == 0u; }));

  auto switch_to = [&](uint32_t desktop) {
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = probe_->root();
    ev.type = probe_->atoms()._NET_CURRENT_DESKTOP;
    ev.data.data32[0] = desktop;
    xcb_send_event(probe_->xcb(), 0, probe_->root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&ev));
    probe_->sync();
  };
  mark();
  switch_to(1);
  expect(X11WindowEventKind::Cloak, w.id());
  EXPECT_TRUE(queries_->is_cloaked(w.id()));
  // The manager's unmap of the window is a hide that says where the window was as it went: the
  // watcher judges it later, when the desktop may have been switched back already.
  const std::optional<X11WindowEvent> hidden = expect(X11WindowEventKind::Hide, w.id());
  ASSERT_TRUE(hidden);
  EXPECT_TRUE(hidden->elsewhere);
  mark();
  switch_to(0);
  expect(X11WindowEventKind::Uncloak, w.id());
}

// openbox shows the desktop by unmapping every window and says so on the root once they are
// gone: none of them closed, whether a pager asked for it or the user pressed its key. They come
// back when the desktop is no longer shown.
TEST_F(X11EventsTest, ShowingTheDesktopClosesNoWindow) {
  if (!std::filesystem::exists("/usr/bin/xdotool")) GTEST_SKIP() << "needs xdotool";
  auto wm = test::start_openbox(*display_, *conn_);
  start_source();
  TestWindow a(*display_, {.x = 40, .y = 40, .width = 240, .height = 160});
  TestWindow b(*display_, {.x = 300, .y = 200, .width = 240, .height = 160});
  ASSERT_TRUE(a.show());
  ASSERT_TRUE(b.show());
  expect(X11WindowEventKind::Show, a.id());
  expect(X11WindowEventKind::Show, b.id());
  const xcb_atom_t showing = probe_->intern("_NET_SHOWING_DESKTOP");
  const auto ask = [&](uint32_t on) {
    test::send_root_message(*probe_, probe_->root(), showing, {on});
  };
  const auto key = [&](uint32_t) {
    ASSERT_EQ(test::run_program({"/usr/bin/xdotool", "key", "super+d"},
                                {{"DISPLAY", display_->name()}})
                  .exit_code,
              0);
  };
  struct Way {
    const char* name;
    std::function<void(uint32_t)> toggle;
  };
  const std::vector<Way> ways = {{"a pager's request", ask}, {"the key", key}};
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    const auto shown = [&](uint32_t value) {
      return probe_->cardinal(probe_->root(), showing).value_or(0) == value;
    };
    mark();
    way.toggle(1);
    ASSERT_TRUE(wait_until([&] {
      source_->drain(seen_);
      return shown(1) && !window_attributes(*probe_, a.id())->viewable &&
             !window_attributes(*probe_, b.id())->viewable;
    })) << "the desktop was not shown";
    source_->drain(seen_);
    for (size_t i = mark_; i < seen_.size(); ++i) {
      const X11WindowEvent& e = seen_[i];
      EXPECT_TRUE(e.kind != X11WindowEventKind::Hide && e.kind != X11WindowEventKind::Destroy)
          << "a window hidden for the desktop was taken for closed; seen: " << describe(seen_);
    }
    mark();
    way.toggle(0);
    expect(X11WindowEventKind::Show, a.id());
    expect(X11WindowEventKind::Show, b.id());
    ASSERT_TRUE(wait_until([&] { return shown(0); }));
  }
  // A window closed once the desktop is back is closed.
  mark();
  a.destroy();
  expect(X11WindowEventKind::Destroy, a.id());
}

// The test as a window manager that hides a window as window managers do, its frame first and
// then the client, in reads of its own: whatever it says about the window afterwards, or if it
// says nothing, the client did not go. A hide is told once the window is known minimized, and
// never for a window hidden for no reason it gives (the desktop shown). A shaded window's client
// goes out of sight inside its frame: no hide either.
TEST_F(X11EventsTest, AWindowItsManagerHidesIsToldHiddenOnlyWithItsReason) {
  xcb_connection_t* x = probe_->xcb();
  const xcb_atom_t check = probe_->atoms()._NET_SUPPORTING_WM_CHECK;
  const xcb_window_t check_window = xcb_generate_id(x);
  xcb_create_window(x, XCB_COPY_FROM_PARENT, check_window, probe_->root(), 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
  for (xcb_window_t on : {probe_->root(), check_window}) {
    xcb_change_property(x, XCB_PROP_MODE_REPLACE, on, check, XCB_ATOM_WINDOW, 32, 1,
                        &check_window);
  }
  probe_->sync();
  start_source();
  const auto set_wm_state = [&](xcb_window_t w, uint32_t state) {
    const uint32_t value[] = {state, 0};
    xcb_change_property(x, XCB_PROP_MODE_REPLACE, w, probe_->atoms().WM_STATE,
                        probe_->atoms().WM_STATE, 32, 2, value);
  };
  const xcb_window_t frame = xcb_generate_id(x);
  xcb_create_window(x, XCB_COPY_FROM_PARENT, frame, probe_->root(), 50, 50, 260, 200, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
  TestWindow w(*display_, {.width = 240, .height = 160});
  xcb_reparent_window(x, w.id(), frame, 10, 20);
  set_wm_state(w.id(), 1);  // normal
  xcb_map_window(x, w.id());
  xcb_map_window(x, frame);
  probe_->sync();
  expect(X11WindowEventKind::Show, w.id());

  const auto hide = [&] {
    xcb_unmap_window(x, frame);
    probe_->sync();
    source_->drain(seen_);
    xcb_unmap_window(x, w.id());
    probe_->sync();
    source_->drain(seen_);
  };
  const auto show = [&] {
    set_wm_state(w.id(), 1);
    xcb_map_window(x, w.id());
    xcb_map_window(x, frame);
    probe_->sync();
    expect(X11WindowEventKind::Show, w.id());
  };
  const auto hides = [&] {
    return std::count_if(seen_.begin() + std::ptrdiff_t(mark_), seen_.end(),
                         [&](const X11WindowEvent& e) {
                           return e.kind == X11WindowEventKind::Hide && e.window == w.id();
                         });
  };

  mark();
  hide();  // the desktop shown: nothing said about the window
  probe_->sync();
  source_->drain(seen_);
  EXPECT_EQ(hides(), 0) << describe(seen_);
  show();

  mark();
  hide();
  set_wm_state(w.id(), 3);  // iconic: minimized, said after the hide
  probe_->sync();
  expect(X11WindowEventKind::Minimize, w.id());
  EXPECT_EQ(hides(), 1) << describe(seen_);
  show();

  // Shaded as xfwm4 shades: the client unmapped inside its frame, which stays, and its state
  // said in the same breath. No hide, and no show when it is unshaded.
  const auto set_shaded = [&](bool on) {
    const xcb_atom_t shaded = probe_->atoms()._NET_WM_STATE_SHADED;
    xcb_change_property(x, XCB_PROP_MODE_REPLACE, w.id(), probe_->atoms()._NET_WM_STATE,
                        XCB_ATOM_ATOM, 32, on ? 1 : 0, &shaded);
  };
  mark();
  xcb_unmap_window(x, w.id());
  set_shaded(true);
  probe_->sync();
  source_->drain(seen_);
  xcb_map_window(x, w.id());
  set_shaded(false);
  probe_->sync();
  source_->drain(seen_);
  EXPECT_EQ(hides(), 0) << describe(seen_);
  EXPECT_EQ(std::count_if(seen_.begin() + std::ptrdiff_t(mark_), seen_.end(),
                          [&](const X11WindowEvent& e) { return e.kind == X11WindowEventKind::Show; }),
            0)
      << describe(seen_);

  // The client going by itself is a hide at once.
  mark();
  xcb_unmap_window(x, w.id());
  probe_->sync();
  expect(X11WindowEventKind::Hide, w.id());
  xcb_destroy_window(x, frame);
  xcb_destroy_window(x, check_window);
  probe_->sync();
}

// The window that had the focus when the watch began is the one the user goes on with: it is
// named at the first look, not only once the focus moves.
TEST_F(X11EventsTest, TheWindowFocusedBeforeTheWatchIsNamedAtOnce) {
  auto wm = test::start_openbox(*display_, *conn_);
  TestWindow w(*display_, {.x = 100, .y = 100, .width = 240, .height = 160});
  ASSERT_TRUE(w.show());
  w.request_activate();
  ASSERT_TRUE(wait_until([&] { return queries_->active_window() == WindowHandle(w.id()); }));
  start_source();
  source_->drain(seen_);
  EXPECT_TRUE(std::any_of(seen_.begin(), seen_.end(), [&](const X11WindowEvent& e) {
    return e.kind == X11WindowEventKind::Foreground && e.window == w.id();
  })) << describe(seen_);
}

// Without a window manager nobody names a window active, and a window shown before the watch
// began has no map left to tell: the windows shown then are named in front in their stacking
// order, as their maps would have named them, so the one on top is named last. A window raised
// since its map counts where it lies now; a window not shown, a menu over them and a window of
// this process are never named.
TEST_F(X11EventsTest, WithoutAWindowManagerTheWindowsShownBeforeTheWatchAreNamedInTheirOrder) {
  auto hidden = display_->spawn({"xterm", "-geometry", "40x8+30+30", "-e", "sleep", "60"});
  auto first = display_->spawn({"xterm", "-geometry", "40x8+10+10", "-e", "sleep", "60"});
  auto second = display_->spawn({"xterm", "-geometry", "40x8+60+60", "-e", "sleep", "60"});
  const auto shown_of = [&](const test::ChildProcess& p) -> WindowHandle {
    for (WindowHandle w : queries_->client_windows()) {
      if (queries_->window_pid(w) == uint32_t(p.pid())) return w;
    }
    return 0;
  };
  WindowHandle below = 0, above = 0, unshown = 0;
  ASSERT_TRUE(wait_until([&] {
    below = shown_of(second);  // mapped last, then lowered beneath the first
    above = shown_of(first);
    unshown = shown_of(hidden);
    return below != 0 && above != 0 && unshown != 0;
  })) << "the xterms never showed";
  xcb_unmap_window(probe_->xcb(), xcb_window_t(unshown));
  const uint32_t to_bottom = XCB_STACK_MODE_BELOW;
  xcb_configure_window(probe_->xcb(), xcb_window_t(below), XCB_CONFIG_WINDOW_STACK_MODE,
                       &to_bottom);
  TestWindow own(*display_, {.x = 30, .y = 30});
  TestWindow menu(*display_, {.x = 60, .y = 60, .width = 80, .height = 80, .override_redirect = true});
  ASSERT_TRUE(own.show());
  ASSERT_TRUE(menu.show());
  probe_->sync();
  start_source();
  source_->drain(seen_);
  std::vector<WindowHandle> named;
  for (const X11WindowEvent& e : seen_) {
    if (e.kind == X11WindowEventKind::Foreground) named.push_back(e.window);
  }
  EXPECT_EQ(named, (std::vector<WindowHandle>{below, above})) << describe(seen_);
  // Told once: later looks name nothing more.
  mark();
  own.move(50, 50);
  expect(X11WindowEventKind::Location, own.id());
  for (size_t i = mark_; i < seen_.size(); ++i) {
    EXPECT_NE(seen_[i].kind, X11WindowEventKind::Foreground) << describe(seen_);
  }
}

TEST_F(X11EventsTest, VanishingWindowsAreHarmless) {
  start_source();
  // Popups that exist already (helper windows of the connections) stay followed.
  const size_t followed = source_->tracked_count();
  // Windows created and destroyed faster than the source can look at them.
  for (int i = 0; i < 20; ++i) {
    xcb_window_t id = xcb_generate_id(probe_->xcb());
    xcb_create_window(probe_->xcb(), XCB_COPY_FROM_PARENT, id, probe_->root(), 0, 0, 50, 50, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_map_window(probe_->xcb(), id);
    xcb_destroy_window(probe_->xcb(), id);
  }
  // A window the source does see, made after them: once its destruction is drained, so are
  // theirs.
  const xcb_window_t marker = xcb_generate_id(probe_->xcb());
  xcb_create_window(probe_->xcb(), XCB_COPY_FROM_PARENT, marker, probe_->root(), 0, 0, 50, 50, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
  xcb_map_window(probe_->xcb(), marker);
  probe_->sync();
  std::vector<X11WindowEvent> out;
  const auto drained = [&](X11WindowEventKind kind) {
    return wait_until([&] {
             source_->drain(out);
             return std::any_of(out.begin(), out.end(), [&](const X11WindowEvent& e) {
               return e.kind == kind && e.window == WindowHandle(marker);
             });
           })
           << describe(out);
  };
  ASSERT_TRUE(drained(X11WindowEventKind::Show));
  xcb_destroy_window(probe_->xcb(), marker);
  probe_->sync();
  ASSERT_TRUE(drained(X11WindowEventKind::Destroy));
  EXPECT_EQ(source_->tracked_count(), followed);
  for (const X11WindowEvent& e : out) {
    EXPECT_TRUE(e.kind == X11WindowEventKind::Show || e.kind == X11WindowEventKind::Hide ||
                e.kind == X11WindowEventKind::Destroy)
        << describe(out);
  }
}

}  // namespace
}  // namespace bw
