// The whole road of a window close in the real program: started on a private desktop with a
// window manager and a compositor, it sees another program's window close and plays the effect
// over the place where the window was.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "gpu_test_support.h"
#include "gtk/desktop_probe.h"
#include "overlay/overlay_thread.h"
#include "overlay/watcher.h"
#include "overlay/window_sweep.h"
#include "persistence_support.h"
#include "render/png.h"
#include "settings/app_settings.h"
#include "settings/defaults.h"
#include "settings/write_queue.h"
#include "shell/app.h"
#include "shell/close_handling.h"
#include "support/fake_overlay.h"
#include "support/program_session.h"
#include "support/subprocess.h"
#include "support/test_app.h"
#include "support/x11_test_env.h"
#include "support/xwd_image.h"
#include "ui/app_command.h"
#include "x11/x11_capture.h"
#include "x11/x11_connection.h"
#include "x11/x11_host_window.h"
#include "x11/x11_overlay_host.h"
#include "x11/x11_overlay_window.h"
#include "x11/x11_window_queries.h"
#include "x11/x11_window_system.h"
#include "x11/x11_window_tree.h"

namespace bw::wiring_e2e_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::window_tag;
using Clock = std::chrono::steady_clock;

const char* const WARMED = "着色器预热完成";
constexpr ScreenRect SCREEN{0, 0, 1280, 800};
constexpr char OVERLAY_CLASS[] = "BrindlewickDCompOverlayClass";

bool viewable(X11Connection& conn, xcb_window_t w) {
  XcbReply<xcb_get_window_attributes_reply_t> a(xcb_get_window_attributes_reply(
      conn.xcb(), xcb_get_window_attributes(conn.xcb(), w), nullptr));
  return a && a->map_state == XCB_MAP_STATE_VIEWABLE;
}

// One of the program's overlay windows that is on screen; none when none is.
std::optional<xcb_window_t> shown_overlay_window(X11Connection& conn) {
  X11WindowQueries q(conn);
  XcbReply<xcb_query_tree_reply_t> tree(
      xcb_query_tree_reply(conn.xcb(), xcb_query_tree(conn.xcb(), conn.root()), nullptr));
  if (!tree) return std::nullopt;
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
    if (viewable(conn, children[i]) && q.window_class_name(children[i]) == OVERLAY_CLASS) {
      return children[i];
    }
  }
  return std::nullopt;
}

// The overlay window of one play: looked for among the root's children until it shows, then
// asked about alone, so that looks keep up with the play on a busy server.
class PlayOverlay {
 public:
  explicit PlayOverlay(X11Connection& conn) : conn_(conn) {}

  // Where it is on screen while it shows; none before it showed and once it is hidden.
  std::optional<ScreenRect> shown_rect() {
    if (window_ == XCB_NONE) window_ = shown_overlay_window(conn_).value_or(XCB_NONE);
    if (window_ == XCB_NONE || !viewable(conn_, window_)) return std::nullopt;
    return window_root_rect(conn_, window_);
  }

  bool showed() const { return window_ != XCB_NONE; }

 private:
  X11Connection& conn_;
  xcb_window_t window_ = XCB_NONE;
};

// Whole milliseconds from `from` to `to`, for messages.
long long ms_after(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

bool contains(ScreenRect r, int32_t x, int32_t y) {
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// The share of the pixels of two full-screen pictures that differ clearly, among those where
// `counted(x, y)` holds.
template <class Counted>
double changed_share_where(const BgraPicture& a, const BgraPicture& b, Counted counted) {
  size_t changed = 0, total = 0;
  for (int32_t y = 0; y < int32_t(a.height); ++y) {
    for (int32_t x = 0; x < int32_t(a.width); ++x) {
      if (!counted(x, y)) continue;
      const size_t i = (size_t(y) * a.width + size_t(x)) * 4;
      const int d = std::abs(a.pixels[i] - b.pixels[i]) +
                    std::abs(a.pixels[i + 1] - b.pixels[i + 1]) +
                    std::abs(a.pixels[i + 2] - b.pixels[i + 2]);
      changed += d > 48;
      ++total;
    }
  }
  return total ? double(changed) / double(total) : 0.0;
}

// The share of the pixels of `area` (screen coordinates, clipped to the screen) that differ
// clearly between two full-screen pictures; `outside` counts those not in `area` instead.
double changed_share(const BgraPicture& a, const BgraPicture& b, ScreenRect area,
                     bool outside = false) {
  return changed_share_where(a, b,
                             [&](int32_t x, int32_t y) { return contains(area, x, y) != outside; });
}

// The same within `ring` but outside `hole`: the margin of an overlay around a window's place.
double changed_share(const BgraPicture& a, const BgraPicture& b, ScreenRect ring, ScreenRect hole) {
  return changed_share_where(
      a, b, [&](int32_t x, int32_t y) { return contains(ring, x, y) && !contains(hole, x, y); });
}

// The part of a full-screen picture within `r` (clipped to it).
BgraPicture cropped(const BgraPicture& p, ScreenRect r) {
  const ScreenRect in = intersect(r, {0, 0, int32_t(p.width), int32_t(p.height)});
  BgraPicture out;
  out.width = uint32_t(std::max(in.width(), 0));
  out.height = uint32_t(std::max(in.height(), 0));
  out.pixels.resize(size_t(out.width) * out.height * 4);
  for (uint32_t y = 0; y < out.height; ++y) {
    std::copy_n(p.pixels.data() + ((size_t(in.top) + y) * p.width + size_t(in.left)) * 4,
                size_t(out.width) * 4, out.pixels.data() + size_t(y) * out.width * 4);
  }
  return out;
}

ScreenRect grown(ScreenRect r, int32_t by) {
  return {r.left - by, r.top - by, r.right + by, r.bottom + by};
}

class WiringE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    BW_REQUIRE_X11();
    display_ = std::make_unique<test::PrivateDisplay>(SCREEN.width(), SCREEN.height(),
                                                      fb_dir_.path().string());
    ASSERT_TRUE(display_->ok()) << "Xvfb did not start";
    conn_ = display_->connect();
    ASSERT_NE(conn_, nullptr);
    wm_ = test::start_openbox(*display_, *conn_);

    session_ = std::make_unique<test::ProgramSession>(*display_);
    dir_ = session_->dir();
    // The notice accepted and pictures allowed; the guide done, so no page opens. Old TV by name,
    // whatever the default effect is.
    session_->write_settings(R"({"privacy_notice_version": 9, "capture_window_content": true,
                         "onboarding_completed": true, "enabled": true, "effect": "tv",
                         "random_enabled": false})");
  }

  void TearDown() override {
    program_ = nullptr;
    session_.reset();
  }

  // Starts the program and waits until its shader warm-up has finished, so the first close
  // finds tv's shaders ready.
  void start_program() {
    program_ = &session_->start({"--mute"});
    ASSERT_TRUE(program_->wait_for_output(test::PROGRAM_STARTED, 60s))
        << program_->poll_out() << program_->poll_err();
    // A cold cache compiles everything; a loaded machine takes its time over that.
    ASSERT_TRUE(program_->wait_for_output(WARMED, 150s))
        << program_->poll_out() << program_->poll_err();
  }

  std::optional<WindowHandle> open_xterm(test::ChildProcess& xterm) {
    return test::open_xterm(*display_, *conn_, xterm);
  }

  // The program's complete lines about closes of `w` (X hands a closed window's id to the next
  // client, so one id may have several), in order.
  std::vector<std::string> close_lines(WindowHandle w) {
    const std::string tag = window_tag(w);
    std::vector<std::string> lines;
    for (const std::string* text : {&program_->poll_out(), &program_->poll_err()}) {
      for (size_t at = text->find(tag); at != std::string::npos; at = text->find(tag, at + 1)) {
        const size_t end = text->find('\n', at);
        if (end == std::string::npos) break;
        const size_t before = text->rfind('\n', at);
        const size_t from = before == std::string::npos ? 0 : before + 1;
        const std::string line = text->substr(from, end - from);
        if (line.starts_with("窗口关闭 [")) lines.push_back(line);
      }
    }
    return lines;
  }

  // Waits for the `n`th line about `w`; empty when it did not come.
  std::string wait_close_line(WindowHandle w, size_t n,
                              int timeout_ms = int(test::WAIT_LIMIT.count())) {
    std::vector<std::string> lines;
    test::wait_until(
        [&] {
          lines = close_lines(w);
          return lines.size() >= n;
        },
        timeout_ms);
    return lines.size() >= n ? lines[n - 1] : std::string();
  }

  // A played close names tv, the surface and the time to the first frame.
  static void expect_played(const std::string& line, WindowHandle w) {
    EXPECT_NE(line.find(window_tag(w) + " \""), std::string::npos) << line;
    EXPECT_NE(line.find(") -> tv(default) "), std::string::npos) << line;
    const bool standby = line.find(" 复用预备窗，首帧 ") != std::string::npos;
    const bool fresh = line.find(" 现建，首帧 ") != std::string::npos;
    EXPECT_TRUE(standby || fresh) << line;
    EXPECT_TRUE(line.ends_with("ms")) << line;
  }

  void request_close(WindowHandle w) { test::request_window_close(*conn_, w); }

  void iconify(WindowHandle w) { test::request_iconify(*conn_, w); }

  void quit_program() { ASSERT_TRUE(test::send_quit(*conn_)); }

  // The screen as it is shown, see-through overlays blended by the compositor.
  std::optional<BgraPicture> framebuffer() {
    return test::read_xwd(fb_dir_.path() / "Xvfb_screen0");
  }

  // Pictures of a failed test go under the build folder, never into the sources.
  void keep_picture_on_failure(const std::string& name, const std::optional<BgraPicture>& p) {
    if (!HasFailure() || !p) return;
    const fs::path dir = fs::path(BW_BINARY_DIR) / "test-output" / "wiring_e2e";
    std::error_code ec;
    fs::create_directories(dir, ec);
    const fs::path file = dir / (name + ".png");
    if (write_png_file(in_its_folder(file), p->width, p->height, p->pixels,
                       bw::OwnProof::chosen_by_user())) {
      std::printf("picture kept: %s\n", file.c_str());
    }
  }

  test::TempDir fb_dir_;
  std::unique_ptr<test::PrivateDisplay> display_;
  std::unique_ptr<X11Connection> conn_;
  test::ChildProcess wm_;
  std::unique_ptr<test::ProgramSession> session_;
  fs::path dir_;
  test::Child* program_ = nullptr;
};

TEST_F(WiringE2ETest, AnotherProgramsClosePlaysOverItsPlace) {
  test::ChildProcess compositor = test::start_xcompmgr(*display_, *conn_);
  ASSERT_TRUE(compositor_running(*conn_));
  start_program();
  // Pictures of the screen as it is shown, read from the server's framebuffer: a picture asked
  // of a server busy with the play's frames can take longer than the play itself.
  const std::optional<BgraPicture> before = framebuffer();
  ASSERT_TRUE(before);

  test::ChildProcess first;
  const std::optional<WindowHandle> closed = open_xterm(first);
  ASSERT_TRUE(closed.has_value()) << "xterm never appeared";
  X11WindowQueries queries(*conn_);
  const std::optional<ScreenRect> frame = queries.window_frame_rect(*closed);
  ASSERT_TRUE(frame.has_value());
  // Drawn, and long enough for the sweep to know it and picture it.
  std::optional<BgraPicture> open;
  ASSERT_TRUE(test::wait_until([&] {
    open = framebuffer();
    return open && changed_share(*open, *before, *frame) > 0.5;
  }));
  std::this_thread::sleep_for(1s);
  open = framebuffer();
  ASSERT_TRUE(open);

  // Mid-play pictures, taken while the play's overlay is on screen before and after the read.
  // The best one differs most from both the empty desktop and the open window.
  const Clock::time_point asked = Clock::now();
  request_close(*closed);
  PlayOverlay overlay(*conn_);
  std::optional<BgraPicture> during;
  double during_inside = 0, during_outside = 1;
  // When each mid-play picture was taken (ms after the close) and how much it showed.
  std::ostringstream shots;
  std::string line;
  const auto deadline = Clock::now() + 60s;
  while (Clock::now() < deadline) {
    const bool shown = overlay.shown_rect().has_value();
    if (shown) {
      const Clock::time_point at = Clock::now();
      std::optional<BgraPicture> shot = framebuffer();
      if (shot && overlay.shown_rect()) {
        const double inside =
            std::min(changed_share(*shot, *before, *frame), changed_share(*shot, *open, *frame));
        shots << " " << ms_after(asked, at) << "ms:" << inside;
        if (!during || inside > during_inside) {
          during = std::move(shot);
          during_inside = inside;
          // The effect stays near the window: the overlay reaches 60 px beyond its frame.
          during_outside = changed_share(*during, *before, grown(*frame, 90), true);
        }
      }
    }
    if (line.empty()) {
      std::vector<std::string> lines = close_lines(*closed);
      if (!lines.empty()) line = lines.front();
    }
    if (!line.empty() && (line.find(" -> ") == std::string::npos || (overlay.showed() && !shown))) {
      break;
    }
  }
  ASSERT_FALSE(line.empty()) << "no line about the close\nout: " << program_->poll_out()
                             << "\nerr: " << program_->poll_err();
  expect_played(line, *closed);
  EXPECT_TRUE(overlay.showed()) << "the overlay never showed";
  EXPECT_GT(during_inside, 0.25) << "the effect did not show where the window was; pictures:"
                                 << shots.str();
  EXPECT_LT(during_outside, 0.02) << "the effect spilled over the desktop";

  // Afterwards the desktop shows again where the window was.
  std::optional<BgraPicture> after;
  EXPECT_TRUE(test::wait_until([&] {
    after = framebuffer();
    return !shown_overlay_window(*conn_) && after && changed_share(*after, *before, *frame) < 0.02;
  }));
  keep_picture_on_failure("before", before);
  keep_picture_on_failure("open", open);
  keep_picture_on_failure("during", during);
  keep_picture_on_failure("after", after);

  // A client that is killed plays too, also when X gave its window the id just closed.
  test::ChildProcess second;
  const std::optional<WindowHandle> killed = open_xterm(second);
  ASSERT_TRUE(killed.has_value()) << "second xterm never appeared";
  std::this_thread::sleep_for(1s);
  const size_t earlier = close_lines(*killed).size();
  second.stop();
  line = wait_close_line(*killed, earlier + 1);
  ASSERT_FALSE(line.empty()) << "no line about the killed xterm\nout: " << program_->poll_out()
                             << "\nerr: " << program_->poll_err();
  expect_played(line, *killed);

  // Minimized, and closed well within 650 ms of the minimize: nothing plays.
  test::ChildProcess third;
  const std::optional<WindowHandle> minimized = open_xterm(third);
  ASSERT_TRUE(minimized.has_value()) << "third xterm never appeared";
  std::this_thread::sleep_for(1s);
  const size_t lines_before = close_lines(*minimized).size();
  iconify(*minimized);
  ASSERT_TRUE(test::wait_until([&] { return queries.is_minimized(*minimized); }));
  std::this_thread::sleep_for(100ms);
  third.stop();
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(close_lines(*minimized).size(), lines_before);

  quit_program();
  auto done = program_->wait(test::WAIT_LIMIT);
  ASSERT_TRUE(done.has_value()) << "the program did not quit";
  EXPECT_EQ(done->exit_code, 0) << done->err;
  // Two close lines in all, and no start-up step of the watcher failed.
  const std::string all = done->out + done->err;
  size_t lines = 0;
  for (size_t at = all.find("窗口关闭 ["); at != std::string::npos;
       at = all.find("窗口关闭 [", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 2u) << all;
  EXPECT_EQ(done->err.find("初始化失败"), std::string::npos) << done->err;
}

// Mid-play, the overlay's margin around the closed window's place shows the desktop behind it
// as the screen shows it (the compositor blends the overlay's alpha): a box drawn over the
// margin, or see-through pixels shown black, would hide it. Four effects, one close each, all
// four drawn from the shuffle bag.
TEST_F(WiringE2ETest, MidPlayTheMarginAroundTheWindowShowsTheDesktop) {
  // A patterned desktop under everything, which no plain box can pass for.
  test::TestWindow desktop(*display_, {.x = 0,
                                       .y = 0,
                                       .width = SCREEN.width(),
                                       .height = SCREEN.height(),
                                       .override_redirect = true});
  desktop.set_pixels(
      [](int x, int y) { return (x / 16 + y / 16) % 2 ? 0xff3a6ea5u : 0xffc8a050u; });
  ASSERT_TRUE(desktop.show());
  test::ChildProcess compositor = test::start_xcompmgr(*display_, *conn_);
  ASSERT_TRUE(compositor_running(*conn_));
  session_->write_settings(R"({"privacy_notice_version": 9, "capture_window_content": true,
      "onboarding_completed": true, "enabled": true, "random_enabled": true,
      "random_variants": ["tv", "portal.vortex", "bloom.dandelion", "confetti.paper"],
      "follow_cursor_variants": []})");
  start_program();
  std::optional<BgraPicture> before;
  ASSERT_TRUE(test::wait_until([&] { return (before = framebuffer()).has_value(); }))
      << "no framebuffer file";

  X11WindowQueries queries(*conn_);
  std::set<std::string> effects;
  for (int n = 0; n < 4; ++n) {
    test::ChildProcess xterm;
    xterm = display_->spawn({"xterm", "-geometry", "40x10+480+300"});
    std::optional<WindowHandle> w;
    ASSERT_TRUE(test::wait_until([&] {
      for (WindowHandle c : queries.client_windows()) {
        if (queries.window_pid(c) == uint32_t(xterm.pid()) && queries.is_candidate_window(c)) w = c;
      }
      return w.has_value();
    })) << "xterm never appeared";
    std::this_thread::sleep_for(1s);  // swept and pictured
    const std::optional<ScreenRect> frame = queries.window_frame_rect(*w);
    ASSERT_TRUE(frame.has_value());

    // Every picture taken while the overlay shows (its part around the overlay), with the share
    // of the overlay's margin that shows the desktop as it was before.
    struct Frame {
      Clock::time_point at;
      ScreenRect overlay;
      double desktop = 0;
      BgraPicture picture;
    };
    std::vector<Frame> frames;
    const size_t lines_before = close_lines(*w).size();
    const Clock::time_point asked = Clock::now();
    request_close(*w);
    PlayOverlay play(*conn_);
    std::string line;
    const auto deadline = Clock::now() + 30s;
    while (Clock::now() < deadline) {
      const std::optional<ScreenRect> overlay = play.shown_rect();
      if (overlay) {
        const Clock::time_point at = Clock::now();
        std::optional<BgraPicture> shot = framebuffer();
        if (shot && play.shown_rect() == overlay) {
          frames.push_back({at, *overlay, 1.0 - changed_share(*shot, *before, *overlay, *frame),
                            cropped(*shot, grown(*overlay, 40))});
        }
      }
      if (line.empty() && close_lines(*w).size() > lines_before) line = close_lines(*w).back();
      if (!line.empty() &&
          (line.find(" -> ") == std::string::npos || (!frames.empty() && !overlay))) {
        break;
      }
    }
    ASSERT_FALSE(line.empty()) << "no line about the close\nerr: " << program_->poll_err();
    const size_t arrow = line.find(" -> ");
    ASSERT_NE(arrow, std::string::npos) << line << "\nerr: " << program_->poll_err();
    const std::string effect = line.substr(arrow + 4, line.find('(', arrow) - arrow - 4);
    effects.insert(effect);
    std::ostringstream taken;  // when each picture was taken, in ms after the close
    for (const Frame& f : frames) {
      taken << " " << ms_after(asked, f.at);
    }
    ASSERT_GE(frames.size(), 3u) << effect << ": too few pictures of the play, at" << taken.str();

    // The middle third of the time the overlay showed.
    const auto first = frames.front().at, last = frames.back().at;
    const auto from = first + (last - first) / 3, to = first + 2 * (last - first) / 3;
    size_t middle = 0;
    for (const Frame& f : frames) {
      if (f.at < from || f.at > to) continue;
      ++middle;
      EXPECT_GT(f.overlay.width() * f.overlay.height(), frame->width() * frame->height())
          << effect << ": the overlay has no margin around the window";
      EXPECT_GT(f.desktop, 0.75) << effect << ": the margin hides the desktop";
    }
    EXPECT_GT(middle, 0u) << effect;
    if (HasFailure()) {
      for (size_t i = 0; i < frames.size(); ++i) {
        keep_picture_on_failure("see_through_" + effect + "_" + std::to_string(i),
                                frames[i].picture);
      }
      keep_picture_on_failure("see_through_before", before);
    }
  }
  EXPECT_EQ(effects, (std::set<std::string>{"tv", "portal", "bloom", "confetti"}));
}

// The server hands the id of a window that closed to the next client's window. The watcher,
// fed by the real event source, takes that window's close for a close of its own, also within
// the two seconds in which a repeated close of one window is ignored.
TEST_F(WiringE2ETest, AWindowUnderAReusedIdClosesInItsOwnRight) {
  auto watch = X11WindowWatch::open(display_->name().c_str());
  ASSERT_TRUE(watch) << watch.error();
  ASSERT_TRUE((*watch)->select_events());
  auto sweep_windows = X11WindowSystem::open(display_->name().c_str());
  ASSERT_TRUE(sweep_windows) << sweep_windows.error();
  AppSettings settings = default_settings();
  settings.privacy_notice_version = CURRENT_PRIVACY_NOTICE_VERSION;
  auto cell = std::make_shared<WatcherCell>();
  apply_runtime_settings(cell->state, settings);
  auto closes = std::make_shared<Channel<CloseEvent>>();
  const WatcherContext ctx{cell, closes, &(*watch)->windows(), nullptr};

  // The watcher's clock is the test's: both closes fall well within two seconds, however
  // slowly the machine runs.
  Instant now = Instant{} + std::chrono::hours(1);
  std::vector<WindowEvent> events;
  auto pump = [&] {
    events.clear();
    (*watch)->drain(events);
    for (const WindowEvent& e : events) handle_window_event(ctx, e, now);
  };
  auto sweep = [&] { watcher_sweep(*cell, **sweep_windows, uint32_t(getpid()), now); };
  auto close_of = [&](test::ChildProcess& xterm) -> std::optional<CloseEvent> {
    xterm.stop();
    std::optional<CloseEvent> got;
    test::wait_until([&] {
      pump();
      got = closes->try_recv();
      return got.has_value();
    });
    return got;
  };

  test::ChildProcess first;
  const std::optional<WindowHandle> id = open_xterm(first);
  ASSERT_TRUE(id.has_value()) << "xterm never appeared";
  pump();
  sweep();
  const std::optional<CloseEvent> closed = close_of(first);
  ASSERT_TRUE(closed.has_value());
  EXPECT_EQ(closed->hwnd, *id);

  now += 500ms;
  test::ChildProcess second;
  const std::optional<WindowHandle> reused = open_xterm(second);
  ASSERT_TRUE(reused.has_value()) << "second xterm never appeared";
  if (*reused != *id) GTEST_SKIP() << "the server gave the new window another id";
  pump();
  sweep();
  now += 500ms;
  const std::optional<CloseEvent> again = close_of(second);
  ASSERT_TRUE(again.has_value()) << "the close of the new window was taken for the old one's";
  EXPECT_EQ(again->hwnd, *id);
  (*watch)->unselect_events();
}

// Five windows of other programs killed together, as a user quitting a group of terminals does:
// each close plays, and each play has the picture of its own window, also the windows below the
// two top-most. The watcher, the sweep, the close pipeline and the overlay thread run in this
// process as the program runs them.
TEST_F(WiringE2ETest, EveryWindowOfABurstOfClosesPlaysWithItsOwnPicture) {
  test::ChildProcess compositor = test::start_xcompmgr(*display_, *conn_);
  test::use_test_shader_cache();
  AppSettings settings = default_settings();
  settings.privacy_notice_version = CURRENT_PRIVACY_NOTICE_VERSION;
  settings.capture_window_content = true;
  settings.effect = EffectKind::Tv;
  settings.random_enabled = false;
  auto overlay = start_overlay_thread(settings.gpu_quality,
                                      {x11_overlay_host_factory(display_->name(), nullptr), true});
  ASSERT_TRUE(overlay) << overlay.error();
  auto watch = X11WindowWatch::open(display_->name().c_str());
  ASSERT_TRUE(watch) << watch.error();
  ASSERT_TRUE((*watch)->select_events());
  auto sweep_windows = X11WindowSystem::open(display_->name().c_str());
  ASSERT_TRUE(sweep_windows) << sweep_windows.error();
  auto cell = std::make_shared<WatcherCell>();
  apply_runtime_settings(cell->state, settings);
  auto closes = std::make_shared<Channel<CloseEvent>>();
  const WatcherContext watcher{cell, closes, &(*watch)->windows(), nullptr};
  std::jthread sweep([cell, sys = std::move(sweep_windows).value()](std::stop_token stop) {
    snapshot_thread_main(cell, sys, stop);
  });

  FakeRecords records;
  std::ostringstream out, err;
  ClosePipeline pipeline;
  pipeline.closes = std::make_shared<Channel<CloseEvent>>();
  pipeline.watcher = cell;
  pipeline.overlay = *overlay->link;
  pipeline.records = &records;
  pipeline.animations_enabled = [] { return true; };
  pipeline.prefers_dark = [] { return false; };
  pipeline.out = &out;
  pipeline.err = &err;
  pipeline.settings = &settings;
  pipeline.mute = true;

  // Overlapping like windows on a desktop, each filled with a colour of its own (B, G, R).
  struct Colour {
    const char* name;
    uint8_t b, g, r;
  };
  const Colour colours[] = {{"#d01010", 0x10, 0x10, 0xd0},
                            {"#10c020", 0x20, 0xc0, 0x10},
                            {"#2040e0", 0xe0, 0x40, 0x20},
                            {"#e0d010", 0x10, 0xd0, 0xe0},
                            {"#c020c0", 0xc0, 0x20, 0xc0}};
  constexpr size_t N = std::size(colours);
  std::vector<test::ChildProcess> xterms;
  for (size_t i = 0; i < N; ++i) {
    const std::string at = "+" + std::to_string(40 + 110 * i) + "+" + std::to_string(40 + 70 * i);
    xterms.push_back(display_->spawn(
        {"xterm", "-bg", colours[i].name, "-geometry", "30x8" + at, "-e", "sleep", "600"}));
  }
  std::map<WindowHandle, const Colour*> colour_of;
  X11WindowQueries queries(*conn_);
  std::vector<WindowEvent> events;
  auto pump = [&] {
    events.clear();
    (*watch)->drain(events);
    for (const WindowEvent& e : events) handle_window_event(watcher, e, Clock::now());
  };
  ASSERT_TRUE(test::wait_until([&] {
    pump();
    for (WindowHandle w : queries.client_windows()) {
      for (size_t i = 0; i < N; ++i) {
        if (queries.window_pid(w) == uint32_t(xterms[i].pid())) colour_of[w] = &colours[i];
      }
    }
    std::lock_guard lock(cell->mutex);
    return colour_of.size() == N && std::all_of(colour_of.begin(), colour_of.end(), [&](auto& c) {
             return cell->state.windows.contains(c.first);
           });
  })) << "the xterms were not all tracked";
  // On screen for a second: several sweeps have seen every window.
  test::wait_until(
      [&] {
        pump();
        return false;
      },
      1000);

  for (test::ChildProcess& x : xterms) ::kill(x.pid(), SIGKILL);
  std::map<WindowHandle, size_t> pictured;  // pixels of the window's colour in its close's picture
  test::wait_until([&] {
    pump();
    while (auto close = closes->try_recv()) {
      size_t same = 0;
      if (close->snapshot && colour_of.contains(close->hwnd)) {
        const Colour& c = *colour_of[close->hwnd];
        const std::vector<uint8_t>& px = close->snapshot->pixels;
        for (size_t i = 0; i + 3 < px.size(); i += 4) {
          same += px[i] == c.b && px[i + 1] == c.g && px[i + 2] == c.r;
        }
        same = same * 100 / (px.size() / 4);
      }
      pictured[close->hwnd] = same;
      pipeline.closes->send(std::move(*close));
    }
    run_close_pipeline(pipeline);
    return records.appended.size() >= N;
  });

  EXPECT_EQ(pictured.size(), N) << "closes seen";
  for (const auto& [w, c] : colour_of) {
    // The frame's title bar and the terminal's cursor aside, the picture is the window's colour.
    EXPECT_GT(pictured[w], 50u) << "window " << c->name << ": % of its picture in its colour";
  }
  ASSERT_EQ(records.appended.size(), N) << out.str() << err.str();
  for (const auto& a : records.appended) {
    const auto* played = std::get_if<PlayedOutcome>(&a.outcome);
    ASSERT_NE(played, nullptr);
    EXPECT_TRUE(played->snapshot) << "a placeholder played for " << colour_of[a.close.hwnd]->name;
  }
  EXPECT_EQ(err.str(), "");
  (*watch)->unselect_events();
  shutdown_overlay_thread(*overlay);
}

// Played closes reach history.jsonl and theater-stats.json on their own once the closes go
// quiet; a close made just before Quit is on disk when the program has ended.
TEST_F(WiringE2ETest, ClosesAreRecordedAndCountedOnDisk) {
  start_program();
  const fs::path data = dir_ / "data";
  auto history_lines = [&] {
    const std::string text = test::read_file(data / "history.jsonl");
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
  };
  auto total_played = [&] {
    const auto stats =
        nlohmann::json::parse(test::read_file(data / "theater-stats.json"), nullptr, false);
    uint64_t n = 0;
    if (!stats.is_object() || !stats.contains("days")) return n;
    for (const auto& [day, counts] : stats["days"].items()) n += counts.value("totalPlayed", 0u);
    return n;
  };
  auto close_an_xterm = [&] {
    test::ChildProcess xterm;
    const std::optional<WindowHandle> w = open_xterm(xterm);
    ASSERT_TRUE(w.has_value()) << "xterm never appeared";
    std::this_thread::sleep_for(1s);
    const size_t before = close_lines(*w).size();
    request_close(*w);
    const std::string line = wait_close_line(*w, before + 1);
    ASSERT_FALSE(line.empty()) << "no line about the close\nout: " << program_->poll_out()
                               << "\nerr: " << program_->poll_err();
    expect_played(line, *w);
  };
  for (int i = 0; i < 3; ++i) ASSERT_NO_FATAL_FAILURE(close_an_xterm());
  const auto quiet_from = std::chrono::steady_clock::now();
  EXPECT_TRUE(test::wait_until([&] { return history_lines() == 3 && total_played() == 3; }))
      << "history lines " << history_lines() << ", plays " << total_played();
  std::printf("history and statistics on disk %.1f s after the last close\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - quiet_from).count());

  ASSERT_NO_FATAL_FAILURE(close_an_xterm());
  quit_program();
  auto done = program_->wait(test::WAIT_LIMIT);
  ASSERT_TRUE(done.has_value()) << "the program did not quit";
  EXPECT_EQ(done->exit_code, 0) << done->err;
  EXPECT_EQ(history_lines(), 4u);
  EXPECT_EQ(total_played(), 4u);
  EXPECT_EQ(test::read_file(data / "history.jsonl").find("\"title\""), std::string::npos);
}

// The running program's watcher, driven turn by turn in this process on the display's real window
// events: the pause toggle reaches the watcher at once, and a close made while paused is
// recorded as skipped.
TEST_F(WiringE2ETest, PauseToggleSteersTheLiveWatcher) {
  test::ScopedEnv env;
  env.set("DISPLAY", display_->name());
  env.set("BRINDLEWICK_DATA_DIR", (dir_ / "data").string());
  env.set("BRINDLEWICK_CACHE_DIR", (dir_ / "cache").string());
  DesktopProbeOverride probe(true, false);
  test::TestApp t;
  t.app.edges.window_watch = [&]() -> Result<std::unique_ptr<WindowWatch>> {
    auto watch = X11WindowWatch::open(display_->name().c_str());
    if (!watch) return Err(watch.error());
    return std::unique_ptr<WindowWatch>(std::move(watch).value());
  };
  t.app.edges.sweep_windows = [&]() -> Result<std::shared_ptr<WindowSystem>> {
    auto windows = X11WindowSystem::open(display_->name().c_str());
    if (!windows) return Err(windows.error());
    return std::shared_ptr<WindowSystem>(std::move(windows).value());
  };
  t.app.mute = true;
  AppSettings settings = default_settings();
  settings.privacy_notice_version = CURRENT_PRIVACY_NOTICE_VERSION;
  settings.onboarding_completed = true;
  t.load(settings);

  create_watcher(t.app);
  ASSERT_NE(t.app.watcher.cell, nullptr);
  start_window_sweep(t.app);
  ASSERT_TRUE(t.app.watch->select_events().ok());
  const std::shared_ptr<WatcherCell> cell = t.app.watcher.cell;
  auto state = [&] {
    std::lock_guard<std::mutex> lock(cell->mutex);
    return std::make_tuple(cell->state.watching_enabled, cell->state.capture_enabled,
                           cell->state.diagnostics.events.size());
  };
  EXPECT_TRUE(std::get<0>(state()));
  EXPECT_TRUE(std::get<1>(state()));
  {
    std::lock_guard<std::mutex> lock(cell->mutex);
    start_diagnostic_capture(cell->state.diagnostics, std::chrono::steady_clock::now());
  }
  auto turns_for = [&](std::chrono::milliseconds length) {
    const auto end = std::chrono::steady_clock::now() + length;
    while (std::chrono::steady_clock::now() < end) {
      pump_window_events(t.app);
      run_close_pipeline(t.app.closing);
      std::this_thread::sleep_for(8ms);
    }
  };
  // Opens an xterm, lets the sweep know it, closes it and runs the loop on; the loop's error text.
  auto close_an_xterm = [&](WindowHandle* id) {
    test::ChildProcess xterm;
    auto w = open_xterm(xterm);
    if (!w) return std::string("no xterm");
    *id = *w;
    ::testing::internal::CaptureStderr();
    turns_for(1s);
    xterm.stop();
    turns_for(1s);
    return ::testing::internal::GetCapturedStderr();
  };

  toggle_pause(t.app);
  EXPECT_FALSE(t.app.settings->enabled);
  EXPECT_FALSE(std::get<0>(state()));
  WindowHandle paused = 0;
  EXPECT_EQ(close_an_xterm(&paused), "");
  {
    std::lock_guard<std::mutex> lock(cell->mutex);
    const auto& events = cell->state.diagnostics.events;
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].exe, "xterm");
    EXPECT_TRUE(events[0].skipped);
    ASSERT_TRUE(events[0].app_decision.has_value());
    EXPECT_EQ((*events[0].app_decision)["kind"], "paused");
  }

  // Without an overlay thread every play fails at once as the thread being gone.
  toggle_pause(t.app);
  EXPECT_TRUE(t.app.settings->enabled);
  EXPECT_TRUE(std::get<0>(state()));
  WindowHandle played = 0;
  const std::string err = close_an_xterm(&played);
  EXPECT_NE(err.find(window_tag(played) + " 起播失败：渲染线程已退出\n"), std::string::npos) << err;

  t.app.watch->unselect_events();
  drop_watcher(t.app);
  wait_all_writes();
}

}  // namespace
}  // namespace bw::wiring_e2e_test
