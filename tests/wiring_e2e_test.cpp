// The whole road of a window close in the real program: started on a private desktop with a
// window manager, it sees another program's window close and hands the close to its pipeline.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "overlay/watcher.h"
#include "overlay/x11_connection.h"
#include "overlay/x11_window_queries.h"
#include "persistence_support.h"
#include "settings/app_settings.h"
#include "settings/write_queue.h"
#include "shell/app_command.h"
#include "shell/desktop_probe.h"
#include "shell/live_services.h"
#include "shell/x11_host_window.h"
#include "support/fake_tray_backend.h"
#include "support/subprocess.h"
#include "support/x11_test_env.h"

namespace bw {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const char* const STARTED = "Brindlewick Windows 已启动";

class WiringE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    BW_REQUIRE_X11();
    display_ = std::make_unique<test::PrivateDisplay>();
    ASSERT_TRUE(display_->ok()) << "Xvfb did not start";
    conn_ = display_->connect();
    ASSERT_NE(conn_, nullptr);
    wm_ = test::start_openbox(*display_, *conn_);

    char tmpl[] = "/tmp/bw-wiring-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    for (const char* sub : {"data", "run", "cache", "config"}) fs::create_directories(dir_ / sub);
    fs::permissions(dir_ / "run", fs::perms::owner_all);
    // The notice accepted and pictures allowed; the guide done, so no page opens.
    test::write_file(dir_ / "data" / "settings.json",
                     R"({"privacy_notice_version": 9, "capture_window_content": true,
                         "onboarding_completed": true, "enabled": true})");
  }

  void TearDown() override {
    program_.reset();
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  void start_program() {
    program_ =
        std::make_unique<test::Child>(std::vector<std::string>{test::program_path(), "--mute"},
                                      std::map<std::string, std::optional<std::string>>{
                                          {"DISPLAY", display_->name()},
                                          {"BRINDLEWICK_DATA_DIR", (dir_ / "data").string()},
                                          {"XDG_RUNTIME_DIR", (dir_ / "run").string()},
                                          {"XDG_CACHE_HOME", (dir_ / "cache").string()},
                                          {"XDG_CONFIG_HOME", (dir_ / "config").string()},
                                          {"NO_AT_BRIDGE", "1"}});
    ASSERT_TRUE(program_->wait_for_output(STARTED, 20s))
        << program_->poll_out() << program_->poll_err();
  }

  // Starts an xterm and waits until the window manager shows it; its client window.
  std::optional<WindowHandle> open_xterm(test::ChildProcess& xterm) {
    xterm = display_->spawn({"xterm", "-geometry", "80x24+60+60"});
    X11WindowQueries queries(*conn_);
    std::optional<WindowHandle> found;
    test::wait_until(
        [&] {
          for (WindowHandle w : queries.client_windows()) {
            if (queries.window_pid(w) == uint32_t(xterm.pid()) && queries.is_candidate_window(w))
              found = w;
          }
          return found.has_value();
        },
        10000);
    return found;
  }

  // The start of the program's line about the close of `w`, on either output.
  static std::string close_line_head(WindowHandle w) {
    char hex[24];
    std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(w));
    return std::string("窗口关闭 [xterm hwnd=0x") + hex + "]";
  }

  // The program's line about the close of `w`; empty while there is none.
  std::string close_line(WindowHandle w) {
    const std::string head = close_line_head(w);
    for (const std::string* text : {&program_->poll_out(), &program_->poll_err()}) {
      const size_t at = text->find(head);
      if (at == std::string::npos) continue;
      return text->substr(at, text->find('\n', at) - at);
    }
    return {};
  }

  void iconify(WindowHandle w) {
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = xcb_window_t(w);
    ev.type = conn_->atoms().WM_CHANGE_STATE;
    ev.data.data32[0] = 3;  // IconicState
    xcb_send_event(conn_->xcb(), 0, conn_->root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&ev));
    conn_->sync();
  }

  void quit_program() {
    auto hosts = find_tray_host_windows(conn_->xcb(), conn_->root());
    ASSERT_EQ(hosts.size(), 1u);
    ASSERT_TRUE(send_app_command_message(conn_->xcb(), hosts[0], MENU_ID_QUIT).ok());
  }

  std::unique_ptr<test::PrivateDisplay> display_;
  std::unique_ptr<X11Connection> conn_;
  test::ChildProcess wm_;
  fs::path dir_;
  std::unique_ptr<test::Child> program_;
};

TEST_F(WiringE2ETest, AnotherProgramsCloseReachesThePipeline) {
  start_program();

  // Both windows open at once: X reuses the ids of a client that left for the next one.
  test::ChildProcess first, second;
  auto closed = open_xterm(first);
  ASSERT_TRUE(closed.has_value()) << "xterm never appeared";
  auto minimized = open_xterm(second);
  ASSERT_TRUE(minimized.has_value()) << "second xterm never appeared";
  ASSERT_NE(*closed, *minimized);
  // Long enough for the sweep to know them and picture them.
  std::this_thread::sleep_for(1s);

  first.stop();
  ASSERT_TRUE(test::wait_until([&] { return !close_line(*closed).empty(); }, 10000))
      << "no line about the close\nout: " << program_->poll_out()
      << "\nerr: " << program_->poll_err();
  // The overlay thread runs: the close plays and its line names the effect, or, while tv's
  // shaders still compile on a cold shader cache, the play fails at once and never hangs.
  const std::string line = close_line(*closed);
  const bool failed = line.find("起播失败：tv：着色器仍在后台编译") != std::string::npos;
  const bool played = line.find(" -> ") != std::string::npos;
  EXPECT_TRUE(failed || played) << line;

  // Minimized, and closed well within 650 ms of the minimize: nothing plays.
  iconify(*minimized);
  X11WindowQueries queries(*conn_);
  ASSERT_TRUE(test::wait_until([&] { return queries.is_minimized(*minimized); }, 2000));
  std::this_thread::sleep_for(100ms);
  second.stop();
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(close_line(*minimized), "");

  quit_program();
  auto done = program_->wait(15s);
  ASSERT_TRUE(done.has_value()) << "the program did not quit";
  EXPECT_EQ(done->exit_code, 0) << done->err;
  // One close line in all, and no start-up step of the watcher failed.
  const std::string all = done->out + done->err;
  size_t lines = 0;
  for (size_t at = all.find("窗口关闭 ["); at != std::string::npos;
       at = all.find("窗口关闭 [", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 1u) << all;
  EXPECT_EQ(done->err.find("初始化失败"), std::string::npos) << done->err;
}

// The watcher seam of the running program, driven turn by turn in this process: the pause
// toggle reaches the watcher at once, and a close made while paused is recorded as skipped.
TEST_F(WiringE2ETest, PauseToggleSteersTheLiveWatcher) {
  test::ScopedEnv env;
  env.set("DISPLAY", display_->name());
  env.set("BRINDLEWICK_DATA_DIR", (dir_ / "data").string());
  env.set("BRINDLEWICK_CACHE_DIR", (dir_ / "cache").string());
  DesktopProbeOverride probe(true, false);
  testing::FakeTrayBackend::State tray;
  LiveServices live(testing::fake_factory(tray));
  ShellServices services = live.services();
  LoopContext ctx;
  ctx.services = &services;
  ctx.mute = true;
  live.load_state(ctx);
  ASSERT_NE(ctx.settings, nullptr);
  ASSERT_EQ(ctx.settings->privacy_notice_version, 9u);

  live.create_watcher(ctx);
  ASSERT_NE(ctx.watcher, nullptr);
  live.start_window_sweep();
  ASSERT_TRUE(live.hook_window_events().ok());
  auto state = [&] {
    std::lock_guard<std::mutex> lock(ctx.watcher->mutex);
    return std::make_tuple(ctx.watcher->state.watching_enabled, ctx.watcher->state.capture_enabled,
                           ctx.watcher->state.diagnostics.events.size());
  };
  EXPECT_TRUE(std::get<0>(state()));
  EXPECT_TRUE(std::get<1>(state()));
  {
    std::lock_guard<std::mutex> lock(ctx.watcher->mutex);
    start_diagnostic_capture(ctx.watcher->state.diagnostics, std::chrono::steady_clock::now());
  }
  auto turns_for = [&](std::chrono::milliseconds length) {
    const auto end = std::chrono::steady_clock::now() + length;
    while (std::chrono::steady_clock::now() < end) {
      live.pump_window_events();
      live.run_close_pipeline(ctx);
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

  live.toggle_pause(ctx);
  EXPECT_FALSE(ctx.settings->enabled);
  EXPECT_FALSE(std::get<0>(state()));
  WindowHandle paused = 0;
  EXPECT_EQ(close_an_xterm(&paused), "");
  {
    std::lock_guard<std::mutex> lock(ctx.watcher->mutex);
    const auto& events = ctx.watcher->state.diagnostics.events;
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].exe, "xterm");
    EXPECT_TRUE(events[0].skipped);
    ASSERT_TRUE(events[0].app_decision.has_value());
    EXPECT_EQ((*events[0].app_decision)["kind"], "paused");
  }

  live.toggle_pause(ctx);
  EXPECT_TRUE(ctx.settings->enabled);
  EXPECT_TRUE(std::get<0>(state()));
  WindowHandle played = 0;
  const std::string err = close_an_xterm(&played);
  EXPECT_NE(err.find(close_line_head(played) + " 起播失败：渲染线程已退出\n"), std::string::npos)
      << err;

  live.unhook_window_events();
  live.drop_watcher();
  wait_all_writes();
}

}  // namespace
}  // namespace bw
