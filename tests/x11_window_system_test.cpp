#include "x11/x11_window_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "overlay/watcher.h"
#include "overlay/window_sweep.h"
#include "settings/app_settings.h"
#include "settings/defaults.h"
#include "support/x11_test_env.h"
#include "x11/x11_connection.h"

namespace bw {
namespace {

using test::ChildProcess;
using test::PrivateDisplay;
using test::TestWindow;
using test::wait_until;

X11WindowEvent x11_event(X11WindowEventKind kind, WindowHandle w, uint32_t t, bool own = false) {
  return {kind, w, t, own};
}

std::string describe(const std::vector<WindowEvent>& events) {
  std::string s;
  for (const WindowEvent& e : events) {
    s += std::to_string(int(e.kind)) + "@" + std::to_string(e.window) + ":" +
         std::to_string(e.time_ms) + (e.own ? " own" : "") + "; ";
  }
  return s;
}

TEST(TranslateWindowEvents, KindsTimesAndOwnershipCarryOver) {
  using K = X11WindowEventKind;
  using W = WindowEventKind;
  const std::pair<K, W> kinds[] = {
      {K::Destroy, W::Destroy},
      {K::Hide, W::Hide},
      {K::Show, W::Show},
      {K::Location, W::Location},
      {K::Foreground, W::Foreground},
      {K::Minimize, W::MinimizeStart},
      {K::Cloak, W::Cloaked},
      {K::Uncloak, W::Uncloaked},
  };
  for (const auto& [from, to] : kinds) {
    std::unordered_map<WindowHandle, uint32_t> cloaks;
    std::vector<WindowEvent> out;
    translate_window_events({x11_event(from, 0x400001, 777, true)}, cloaks, out);
    ASSERT_EQ(out.size(), 1u) << window_event_kind_name(from);
    EXPECT_EQ(out[0].kind, to) << window_event_kind_name(from);
    EXPECT_EQ(out[0].window, 0x400001u);
    EXPECT_EQ(out[0].time_ms, 777u);
    EXPECT_TRUE(out[0].own);
  }
}

// A hide that comes with a desktop switch is judged by where the window is at the hide: the cloak
// that went just before it is withdrawn.
TEST(TranslateWindowEvents, CloakJustBeforeAHideIsWithdrawn) {
  using K = X11WindowEventKind;
  using W = WindowEventKind;
  struct Case {
    const char* name;
    std::vector<std::vector<X11WindowEvent>> batches;
    std::vector<W> expected;
  };
  const WindowHandle w = 0x600003;
  const Case cases[] = {
      {"same batch",
       {{x11_event(K::Cloak, w, 1000), x11_event(K::Hide, w, 1100)}},
       {W::Cloaked, W::Uncloaked, W::Hide}},
      {"next batch",
       {{x11_event(K::Cloak, w, 1000)}, {x11_event(K::Hide, w, 1299)}},
       {W::Cloaked, W::Uncloaked, W::Hide}},
      {"cloak long before",
       {{x11_event(K::Cloak, w, 1000)}, {x11_event(K::Hide, w, 1300)}},
       {W::Cloaked, W::Hide}},
      {"clock wraps",
       {{x11_event(K::Cloak, w, 0xFFFFFF00u)}, {x11_event(K::Hide, w, 0x20)}},
       {W::Cloaked, W::Uncloaked, W::Hide}},
      {"uncloaked first",
       {{x11_event(K::Cloak, w, 1000), x11_event(K::Uncloak, w, 1050),
         x11_event(K::Hide, w, 1100)}},
       {W::Cloaked, W::Uncloaked, W::Hide}},
      {"another window's hide",
       {{x11_event(K::Cloak, w, 1000), x11_event(K::Hide, w + 1, 1100)}},
       {W::Cloaked, W::Hide}},
      {"hidden twice",
       {{x11_event(K::Cloak, w, 1000), x11_event(K::Hide, w, 1100)}, {x11_event(K::Hide, w, 1150)}},
       {W::Cloaked, W::Uncloaked, W::Hide, W::Hide}},
  };
  for (const Case& c : cases) {
    std::unordered_map<WindowHandle, uint32_t> cloaks;
    std::vector<WindowEvent> out;
    for (const auto& batch : c.batches) translate_window_events(batch, cloaks, out);
    std::vector<W> kinds;
    for (const WindowEvent& e : out) kinds.push_back(e.kind);
    EXPECT_EQ(kinds, c.expected) << c.name << ": " << describe(out);
  }
}

// The watcher on a real desktop: a private Xvfb with openbox, the watch and the sweep of this
// process, and the close decision of the watcher.
// The sweep's own window system reports the desktop's changes: windows appearing, the watched
// windows' titles and contents; nothing while nothing changes.
class DesktopChanges : public test::PrivateDisplayTest {};

TEST_F(DesktopChanges, TheSweepHearsOfChangesAndOfNothingElse) {
  if (!display_ready()) return;
  auto opened = X11WindowSystem::open(display_->name().c_str());
  ASSERT_TRUE(opened) << opened.error();
  X11WindowSystem& ws = **opened;
  ASSERT_GE(ws.change_fd(), 0) << "Xvfb offers DAMAGE";
  // Whatever arrives after every request so far has been handled.
  auto changed = [&](test::TestWindow* from) {
    if (from) from->conn().sync();
    ws.connection().sync();
    return ws.take_changes();
  };
  (void)changed(nullptr);
  EXPECT_FALSE(changed(nullptr));

  test::TestWindow window(*display_, {.x = 50, .y = 50, .width = 200, .height = 150});
  ASSERT_TRUE(window.show());
  EXPECT_TRUE(changed(&window)) << "a window was mapped";
  ws.watch_changes({window.id()});
  (void)changed(&window);
  (void)ws.event_clock_ms();  // the connection's own clock window is no news
  EXPECT_FALSE(changed(&window));

  window.draw();
  EXPECT_TRUE(changed(&window)) << "its contents changed";
  EXPECT_FALSE(changed(&window));
  xcb_change_property(window.conn().xcb(), XCB_PROP_MODE_REPLACE, window.id(),
                      window.conn().atoms()._NET_WM_NAME, window.conn().atoms().UTF8_STRING, 8, 3,
                      "new");
  EXPECT_TRUE(changed(&window)) << "its title changed";

  // Watched no more: its contents are its own business again.
  ws.watch_changes({});
  (void)changed(&window);
  window.draw();
  EXPECT_FALSE(changed(&window));
}

class X11WatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BW_REQUIRE_X11();
    display_ = std::make_unique<PrivateDisplay>();
    ASSERT_TRUE(display_->ok()) << "Xvfb did not start";
    conn_ = display_->connect();
    ASSERT_NE(conn_, nullptr);
    wm_ = test::start_openbox(*display_, *conn_);

    auto watch = X11WindowWatch::open(display_->name().c_str());
    ASSERT_TRUE(watch.ok()) << watch.error();
    watch_ = std::move(watch).value();
    ASSERT_TRUE(watch_->select_events().ok());
    ASSERT_TRUE(watch_->selected());

    AppSettings settings = default_settings();
    settings.privacy_notice_version = CURRENT_PRIVACY_NOTICE_VERSION;
    settings.capture_window_content = true;
    apply_runtime_settings(cell_->state, settings);
    ctx_ = WatcherContext{cell_, closes_, &watch_->windows(), &err_};

    auto sweep = X11WindowSystem::open(display_->name().c_str());
    ASSERT_TRUE(sweep.ok()) << sweep.error();
    sweep_windows_ = std::move(sweep).value();
    sweep_ = std::jthread([cell = cell_, sys = sweep_windows_](std::stop_token stop) {
      snapshot_thread_main(cell, sys, stop);
    });
  }

  void TearDown() override {
    if (sweep_.joinable()) {
      sweep_.request_stop();
      sweep_.join();
    }
  }

  // Hands the window events to the watcher as the main loop does, for `ms`; the closes sent.
  std::vector<CloseEvent> pump_for(int ms) {
    std::vector<CloseEvent> sent;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
      std::vector<WindowEvent> events;
      watch_->drain(events);
      seen_.insert(seen_.end(), events.begin(), events.end());
      for (const WindowEvent& e : events) {
        handle_window_event(ctx_, e, std::chrono::steady_clock::now());
      }
      while (auto close = closes_->try_recv()) sent.push_back(std::move(*close));
      std::this_thread::sleep_for(std::chrono::milliseconds(8));
    } while (std::chrono::steady_clock::now() < end);
    return sent;
  }

  // Pumps until `done` holds; the closes sent meanwhile go to `sent`.
  ::testing::AssertionResult pump_until(const std::function<bool()>& done,
                                        std::vector<CloseEvent>& sent) {
    return wait_until(done, test::WAIT_LIMIT,
                      {std::chrono::milliseconds(0),
                       [&] {
                         for (auto& c : pump_for(20)) sent.push_back(std::move(c));
                       }})
           << "; events seen: " << describe(seen_);
  }

  // Whether the watcher has been handed the destruction of `w`.
  bool destroyed(xcb_window_t w) const {
    return std::any_of(seen_.begin(), seen_.end(), [&](const WindowEvent& e) {
      return e.window == w && e.kind == WindowEventKind::Destroy;
    });
  }

  bool tracked(WindowHandle w) {
    std::lock_guard<std::mutex> lock(cell_->mutex);
    return cell_->state.windows.contains(w);
  }

  std::optional<WindowStanding> standing_of(WindowHandle w) {
    std::lock_guard<std::mutex> lock(cell_->mutex);
    auto it = cell_->state.windows.find(w);
    if (it == cell_->state.windows.end()) return std::nullopt;
    return it->second.standing;
  }

  // Starts an xterm and waits until the window manager manages it; its client window.
  std::optional<WindowHandle> open_xterm(ChildProcess& xterm, int x = 80, int y = 60,
                                         const std::string& size = "80x24",
                                         const std::string& window_class = "XTerm") {
    xterm = display_->spawn({"xterm", "-class", window_class, "-geometry",
                             size + "+" + std::to_string(x) + "+" + std::to_string(y)});
    X11WindowQueries queries(*conn_);
    std::optional<WindowHandle> found;
    wait_until([&] {
      for (WindowHandle w : queries.client_windows()) {
        if (queries.window_pid(w) == uint32_t(xterm.pid()) && queries.is_candidate_window(w)) {
          found = w;
        }
      }
      return found.has_value();
    });
    return found;
  }

  void switch_desktop(uint32_t desktop) {
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = conn_->root();
    ev.type = conn_->atoms()._NET_CURRENT_DESKTOP;
    ev.data.data32[0] = desktop;
    xcb_send_event(conn_->xcb(), 0, conn_->root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&ev));
    conn_->sync();
  }

  std::optional<uint32_t> current_desktop() {
    return conn_->cardinal(conn_->root(), conn_->atoms()._NET_CURRENT_DESKTOP);
  }

  std::unique_ptr<PrivateDisplay> display_;
  std::unique_ptr<X11Connection> conn_;
  ChildProcess wm_;
  std::unique_ptr<X11WindowWatch> watch_;
  std::shared_ptr<WatcherCell> cell_ = std::make_shared<WatcherCell>();
  std::shared_ptr<Channel<CloseEvent>> closes_ = std::make_shared<Channel<CloseEvent>>();
  std::ostringstream err_;
  WatcherContext ctx_;
  std::shared_ptr<X11WindowSystem> sweep_windows_;
  std::vector<WindowEvent> seen_;  // every event handed to the watcher
  std::jthread sweep_;
};

TEST_F(X11WatchTest, QueriesAnswerForAManagedWindow) {
  ChildProcess xterm;
  auto w = open_xterm(xterm);
  ASSERT_TRUE(w.has_value()) << "xterm never appeared";
  X11WindowSystem windows(*conn_);
  EXPECT_TRUE(windows.is_candidate_window(*w));
  EXPECT_EQ(windows.window_pid(*w), uint32_t(xterm.pid()));
  EXPECT_EQ(windows.exe_name_for_pid(windows.window_pid(*w)), "xterm");
  EXPECT_EQ(windows.window_class_name(*w), "XTerm");
  EXPECT_FALSE(windows.window_title(*w).empty());
  EXPECT_FALSE(windows.is_minimized(*w));
  EXPECT_FALSE(windows.is_cloaked(*w));
  EXPECT_FALSE(windows.full_screen_busy());
  EXPECT_EQ(windows.monitor_scale(WindowRect{0, 0, 100, 100}), 1.0);

  auto frame = windows.window_frame_rect(*w);
  auto outer = windows.window_outer_rect(*w);
  ASSERT_TRUE(frame && outer);
  // openbox's frame holds the client and its decorations.
  EXPECT_GT(outer->width(), 300);
  EXPECT_GT(outer->height(), 200);
  EXPECT_LE(outer->left, frame->left);
  EXPECT_GE(outer->right, frame->right);
  // xterm draws its contents a moment after it is mapped.
  ASSERT_TRUE(wait_until([&] { return windows.capture_window(*w).has_value(); }))
      << "the xterm could not be pictured";
  auto shot = windows.capture_window(*w);
  ASSERT_TRUE(shot.has_value());
  EXPECT_EQ(int32_t(shot->width), outer->width());
  EXPECT_EQ(int32_t(shot->height), outer->height());
  EXPECT_EQ(shot->pixels.size(), size_t(shot->width) * shot->height * 4);

  const auto clients = windows.client_windows();
  EXPECT_NE(std::find(clients.begin(), clients.end(), *w), clients.end());
  EXPECT_TRUE(windows.cursor_position().has_value());
  const uint32_t t0 = windows.event_clock_ms();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_GE(windows.event_clock_ms() - t0, 20u);

  xterm.stop();
  EXPECT_TRUE(wait_until([&] { return !windows.window_frame_rect(*w).has_value(); }));
  EXPECT_FALSE(windows.window_outer_rect(*w).has_value());
  EXPECT_FALSE(windows.capture_window(*w).has_value());
  EXPECT_FALSE(windows.is_candidate_window(*w));
}

TEST_F(X11WatchTest, AnotherProgramsCloseIsSentAndOurOwnIsNot) {
  TestWindow own(*display_, {.x = 600, .y = 300, .width = 300, .height = 200});
  ASSERT_TRUE(own.ok());
  own.show();
  ChildProcess xterm;
  auto w = open_xterm(xterm);
  ASSERT_TRUE(w.has_value()) << "xterm never appeared";
  std::vector<CloseEvent> sent;
  // Tracked, and pictured as one of the two top-most windows.
  ASSERT_TRUE(pump_until(
      [&] {
        std::lock_guard<std::mutex> lock(cell_->mutex);
        auto it = cell_->state.windows.find(*w);
        return it != cell_->state.windows.end() && it->second.snapshot != nullptr;
      },
      sent));
  EXPECT_FALSE(tracked(own.id()));

  own.destroy();
  EXPECT_TRUE(pump_until([&] { return destroyed(own.id()); }, sent));
  EXPECT_TRUE(sent.empty()) << sent.front().exe;
  // Its events come marked as ours, down to its destruction.
  bool own_destroyed = false;
  for (const WindowEvent& e : seen_) {
    if (e.window != own.id()) continue;
    EXPECT_TRUE(e.own) << describe({e});
    own_destroyed = own_destroyed || e.kind == WindowEventKind::Destroy;
  }
  EXPECT_TRUE(own_destroyed) << describe(seen_);

  xterm.stop();
  ASSERT_TRUE(pump_until([&] { return !sent.empty(); }, sent)) << err_.str();
  ASSERT_EQ(sent.size(), 1u);
  const CloseEvent& close = sent[0];
  EXPECT_EQ(close.exe, "xterm");
  EXPECT_EQ(close.class_name, "XTerm");
  EXPECT_EQ(close.hwnd, *w);
  EXPECT_GT(close.rect.width(), 300);
  EXPECT_GT(close.rect.height(), 200);
  ASSERT_NE(close.snapshot, nullptr);
  EXPECT_EQ(int32_t(close.snapshot->width), close.rect.width());
  EXPECT_EQ(int32_t(close.snapshot->height), close.rect.height());
  EXPECT_GE(close.scale, 1.0);
  EXPECT_LT(close.latency_ms, 5000u);
  // Hidden, then destroyed: one close only.
  EXPECT_TRUE(pump_for(400).empty());
}

TEST_F(X11WatchTest, DesktopSwitchAndMinimizeAreNoCloses) {
  auto desktops = conn_->cardinal(conn_->root(), conn_->intern("_NET_NUMBER_OF_DESKTOPS"));
  ASSERT_TRUE(desktops && *desktops >= 2) << "openbox offers one desktop";
  ChildProcess xterm;
  auto w = open_xterm(xterm);
  ASSERT_TRUE(w.has_value()) << "xterm never appeared";
  std::vector<CloseEvent> sent;
  ASSERT_TRUE(pump_until([&] { return tracked(*w); }, sent));

  // Away and back: the window manager unmaps the window and maps it again.
  switch_desktop(1);
  ASSERT_TRUE(pump_until([&] { return current_desktop() == 1u && !tracked(*w); }, sent));
  for (auto& c : pump_for(500)) sent.push_back(std::move(c));
  EXPECT_TRUE(sent.empty()) << "the desktop switch played for " << sent.front().exe;
  switch_desktop(0);
  ASSERT_TRUE(pump_until([&] { return tracked(*w); }, sent));
  EXPECT_TRUE(sent.empty());

  // Minimized, then closed once the watcher has seen it minimized (a user's hand is slower than
  // the watcher; on a busy machine the test's is not).
  test::request_iconify(*conn_, *w);
  X11WindowQueries queries(*conn_);
  ASSERT_TRUE(pump_until(
      [&] {
        return queries.is_minimized(*w) &&
               (!tracked(*w) || standing_of(*w) == WindowStanding::Minimized);
      },
      sent));
  xterm.stop();
  EXPECT_TRUE(pump_until([&] { return destroyed(xcb_window_t(*w)); }, sent));
  for (auto& c : pump_for(400)) sent.push_back(std::move(c));
  EXPECT_TRUE(sent.empty()) << "the minimized window played for " << sent.front().exe;
}

// The diagnostics list every close the watcher sees and leaves out, with its reason: a window too
// small to play for, a minimized one and one on another desktop, each closed by its program.
TEST_F(X11WatchTest, ClosesLeftOutAreListedWithTheirReasons) {
  auto desktops = conn_->cardinal(conn_->root(), conn_->intern("_NET_NUMBER_OF_DESKTOPS"));
  ASSERT_TRUE(desktops && *desktops >= 2) << "openbox offers one desktop";
  std::vector<CloseEvent> sent;
  ChildProcess away, small, minimized;
  auto away_w = open_xterm(away, 80, 60, "80x24", "AwayTerm");
  ASSERT_TRUE(away_w.has_value()) << "xterm never appeared";
  switch_desktop(1);
  ASSERT_TRUE(pump_until([&] { return standing_of(*away_w) == WindowStanding::OtherDesktop; },
                         sent));
  auto small_w = open_xterm(small, 300, 300, "2x2", "SmallTerm");
  auto min_w = open_xterm(minimized, 400, 100, "80x24", "MinTerm");
  ASSERT_TRUE(small_w && min_w) << "xterm never appeared";
  X11WindowQueries queries(*conn_);
  const auto small_frame = queries.window_frame_rect(*small_w);
  ASSERT_TRUE(small_frame.has_value());
  ASSERT_LT(small_frame->width(), 120) << "the small xterm is " << small_frame->width() << " wide";
  test::request_iconify(*conn_, *min_w);
  ASSERT_TRUE(pump_until(
      [&] {
        return standing_of(*small_w) == WindowStanding::Candidate &&
               standing_of(*min_w) == WindowStanding::Minimized;
      },
      sent))
      << "the small and the minimized xterm are not both tracked: small "
      << (standing_of(*small_w) ? int(*standing_of(*small_w)) : -1) << ", minimized "
      << (standing_of(*min_w) ? int(*standing_of(*min_w)) : -1) << " (the server "
      << (queries.is_minimized(*min_w) ? "has" : "has not") << " minimized it)";

  {
    std::lock_guard<std::mutex> lock(cell_->mutex);
    start_diagnostic_capture(cell_->state.diagnostics, std::chrono::steady_clock::now());
  }
  away.stop();
  small.stop();
  minimized.stop();
  // The window manager's own popups (openbox names the desktop it switches to) are listed too;
  // only the three xterms are this test's.
  const std::vector<std::string> ours = {"AwayTerm", "SmallTerm", "MinTerm"};
  std::map<std::string, DiagnosticEvent> noted;  // by window class
  const auto all_noted = [&] {
    std::lock_guard<std::mutex> lock(cell_->mutex);
    for (const DiagnosticEvent& e : cell_->state.diagnostics.events) {
      if (std::find(ours.begin(), ours.end(), e.class_name) != ours.end()) {
        noted.emplace(e.class_name, e);
      }
    }
    return noted.size() == ours.size();
  };
  const bool listed = pump_until(all_noted, sent);
  std::string seen;
  for (const auto& [name, e] : noted) seen += name + ":" + e.watcher_decision + " ";
  ASSERT_TRUE(listed) << "listed: " << seen;
  EXPECT_TRUE(sent.empty()) << "played for " << sent.front().class_name;

  EXPECT_EQ(noted["SmallTerm"].watcher_decision, "too_small") << seen;
  EXPECT_LT(noted["SmallTerm"].width, 120);
  EXPECT_EQ(noted["MinTerm"].watcher_decision, "minimized") << seen;
  EXPECT_TRUE(noted["MinTerm"].minimized);
  EXPECT_EQ(noted["AwayTerm"].watcher_decision, "other_space") << seen;
  for (const auto& [name, e] : noted) {
    EXPECT_EQ(e.exe, "xterm") << name;
    EXPECT_TRUE(e.skipped) << name;
  }
}

}  // namespace
}  // namespace bw
