// The program's own page windows in the running program: they open for real, closing one the way
// a user does is never taken for another program's close, closing the privacy notice without
// agreeing ends the program, and Ctrl+C in the terminal that started it ends the program and the
// web engine's processes behind its pages in order.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>
#include <xcb/shape.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

#include "persistence_support.h"
#include "support/processes.h"
#include "support/program_pages.h"
#include "support/program_session.h"
#include "support/session_bus.h"
#include "support/status_notifier_item.h"
#include "support/subprocess.h"
#include "support/x11_test_env.h"
#include "ui/app_command.h"
#include "x11/x11_connection.h"
#include "x11/x11_host_window.h"
#include "x11/x11_window_queries.h"

namespace bw {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class OwnWindowCloseTest : public test::PrivateDisplayTest {
 protected:
  void SetUp() override {
    test::PrivateDisplayTest::SetUp();
    if (!display_ready()) return;
    wm_ = test::start_openbox(*display_, *conn_);

    session_ = std::make_unique<test::ProgramSession>(*display_);
    dir_ = session_->dir();
  }

  void TearDown() override {
    program_ = nullptr;
    session_.reset();
  }

  void write_settings(const std::string& json) { session_->write_settings(json); }

  // `own_session`: as a terminal's job, leading a process group of its own.
  void start_program(std::vector<std::string> args, const test::ProgramEnv& more_env = {},
                     bool own_session = false) {
    args.insert(args.begin(), "--mute");
    program_ = &session_->start(args, more_env, own_session);
    ASSERT_TRUE(program_->wait_for_output(test::PROGRAM_STARTED, test::WAIT_LIMIT))
        << program_->poll_out() << program_->poll_err();
  }

  std::vector<WindowHandle> page_windows(bool waiting = false) {
    return test::program_page_windows(*conn_, program_->pid(), waiting);
  }

  std::optional<WindowHandle> wait_for_page_window() {
    std::vector<WindowHandle> found;
    test::wait_until([&] {
      found = page_windows();
      return !found.empty();
    });
    if (found.size() != 1) return std::nullopt;
    return found[0];
  }

  void close_like_a_user(WindowHandle w) { test::request_window_close(*conn_, w); }

  ::testing::AssertionResult gone_from_screen(WindowHandle w) {
    return test::wait_until([&] {
      for (WindowHandle left : page_windows()) {
        if (left == w) return false;
      }
      return true;
    });
  }

  std::optional<WindowHandle> open_xterm(test::ChildProcess& xterm) {
    return test::open_xterm(*display_, *conn_, xterm);
  }

  std::string xdotool(const std::string& args) { return test::xdotool(*display_, args); }

  // Everything the program said about handled closes.
  static size_t close_lines(const std::string& text) { return test::close_line_count(text); }

  std::string output() { return program_->poll_out() + program_->poll_err(); }

  void quit_program() { ASSERT_TRUE(test::send_quit(*conn_)); }

  test::ChildProcess wm_;
  std::unique_ptr<test::ProgramSession> session_;
  fs::path dir_;
  test::Child* program_ = nullptr;
};

TEST_F(OwnWindowCloseTest, ClosingTheProgramsPageIsNotAnotherProgramsClose) {
  // The notice accepted and pictures allowed, so another program's close is handled; the
  // dashboard asked for at start-up.
  write_settings(R"({"privacy_notice_version": 9, "capture_window_content": true,
                     "onboarding_completed": true, "enabled": true})");
  start_program({"--dashboard"});

  auto page = wait_for_page_window();
  ASSERT_TRUE(page.has_value()) << "no page window of the program\n" << output();
  // Long enough for the sweep to have seen it, were it to look at its own windows.
  std::this_thread::sleep_for(1s);
  close_like_a_user(*page);
  ASSERT_TRUE(gone_from_screen(*page)) << "the page window stayed\n" << output();
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(close_lines(output()), 0u) << output();
  EXPECT_TRUE(program_->running());

  // The same road for another program's window is heard.
  test::ChildProcess xterm;
  auto other = open_xterm(xterm);
  ASSERT_TRUE(other.has_value()) << "xterm never appeared";
  std::this_thread::sleep_for(1s);
  xterm.stop();
  ASSERT_TRUE(test::wait_until([&] { return close_lines(output()) == 1; }))
      << "no line about the xterm's close\n"
      << output();
  EXPECT_NE(output().find("窗口关闭 [xterm" + test::window_tag(*other)), std::string::npos)
      << output();

  quit_program();
  auto done = program_->wait(test::WAIT_LIMIT);
  ASSERT_TRUE(done.has_value()) << "the program did not quit";
  EXPECT_EQ(done->exit_code, 0) << done->err;
  EXPECT_EQ(close_lines(done->out + done->err), 1u) << done->out << done->err;
}

TEST_F(OwnWindowCloseTest, ClosingThePrivacyNoticeWithoutAgreeingQuits) {
  // The guide done but the notice never accepted: start-up opens the notice on top.
  write_settings(R"({"privacy_notice_version": 0, "capture_window_content": true,
                     "onboarding_completed": true, "enabled": true})");
  start_program({});

  auto page = wait_for_page_window();
  ASSERT_TRUE(page.has_value()) << "the privacy notice never appeared\n" << output();
  X11WindowQueries queries(*conn_);
  EXPECT_TRUE(test::wait_until([&] { return queries.is_topmost(*page); }));
  close_like_a_user(*page);

  auto done = program_->wait(test::WAIT_LIMIT);
  ASSERT_TRUE(done.has_value()) << "the program went on without consent\n" << output();
  EXPECT_EQ(done->exit_code, 0) << done->err;
  EXPECT_NE(done->out.find("未同意隐私说明，退出。\n"), std::string::npos) << done->out;
  EXPECT_EQ(close_lines(done->out + done->err), 0u) << done->out << done->err;
  // Refusing is not consent: the stored notice version is unchanged.
  const std::string saved = test::read_file(dir_ / "data" / "settings.json");
  EXPECT_NE(saved.find("\"privacy_notice_version\": 0"), std::string::npos) << saved;
}

// With only a legacy tray the icon sits in the XEmbed tray. The pointer over it prewarms the tray
// panel, which stays unseen; a click shows it beside the icon and a second click hides it again.
// The tray reserves its band as a desktop panel does, so the panel stays off the icon.
TEST_F(OwnWindowCloseTest, ATrayClickShowsThePanelBesideTheIcon) {
  if (!test::on_path("trayer") || !test::on_path("xdotool"))
    GTEST_SKIP() << "needs trayer and xdotool";
  test::ChildProcess trayer = display_->spawn(
      {"trayer", "--edge", "top", "--align", "left", "--widthtype", "request", "--height", "24",
       "--transparent", "false", "--SetDockType", "true", "--SetPartialStrut", "true"});
  write_settings(R"({"privacy_notice_version": 9, "onboarding_completed": true})");
  // No session bus: no notification host to take the icon.
  start_program({}, {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir_ / "no-bus").string()}});

  std::string icon;
  ASSERT_TRUE(test::wait_until([&] {
    icon = xdotool("search --name '^Brindlewick · '");
    return !icon.empty();
  })) << "the icon never reached the tray\n"
      << output();
  icon = icon.substr(0, icon.find('\n'));
  // A pointer that reaches the icon before it is fully docked is not seen: come again, each time
  // waiting longer.
  bool prewarmed = false;
  const auto give_up = std::chrono::steady_clock::now() + test::WAIT_LIMIT;
  for (auto patience = 3s; !prewarmed && std::chrono::steady_clock::now() < give_up;
       patience *= 2) {
    xdotool("mousemove 640 400 mousemove --window " + icon + " 8 8");
    prewarmed = bool(test::wait_until([&] { return !page_windows(true).empty(); }, patience));
  }
  ASSERT_TRUE(prewarmed) << "no prewarmed panel under the pointer\n" << output();
  std::this_thread::sleep_for(1s);
  EXPECT_TRUE(page_windows().empty()) << "the prewarmed panel is in sight";

  xdotool("click 1");
  auto panel = wait_for_page_window();
  ASSERT_TRUE(panel.has_value()) << "no panel after the click\n" << output();
  X11WindowQueries queries(*conn_);
  auto rect = queries.window_frame_rect(*panel);
  ASSERT_TRUE(rect.has_value());
  // Anchored at the icon in the top-left corner, not in the corner used without an anchor.
  EXPECT_LT(rect->left, 200) << rect->left;
  EXPECT_LT(rect->top, 200) << rect->top;

  std::this_thread::sleep_for(500ms);
  xdotool("mousemove --window " + icon + " 8 8 click 1");
  EXPECT_TRUE(gone_from_screen(*panel)) << "the panel stayed after the second click";
  EXPECT_TRUE(program_->running());

  quit_program();
  auto done = program_->wait(test::WAIT_LIMIT);
  ASSERT_TRUE(done.has_value()) << "the program did not quit";
  EXPECT_EQ(done->exit_code, 0) << done->err;
}

// The icon as a notification host shows it: its menu's "Settings…" opens the settings page.
TEST_F(OwnWindowCloseTest, TheTrayMenuOpensTheSettingsPage) {
  testing::PrivateSessionBus bus;
  ASSERT_TRUE(bus.start()) << "dbus-daemon did not start";
  testing::FakeStatusNotifierWatcher watcher(bus.address());
  ASSERT_TRUE(watcher.owns_name());
  write_settings(R"({"privacy_notice_version": 9, "onboarding_completed": true})");
  start_program({}, {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}, {"BRINDLEWICK_LANG", "en"}});
  ASSERT_TRUE(testing::pump_until([&] { return !watcher.items().empty(); }))
      << "the icon never registered";
  EXPECT_TRUE(page_windows().empty());

  const auto [item_bus, item_path] = watcher.items().front();
  GDBusConnection* c = watcher.connection();
  const std::string menu = testing::item_properties(c, item_bus, item_path)["Menu"];
  const auto items = testing::menu_layout(c, item_bus, menu);
  auto settings = std::find_if(items.begin(), items.end(), [](const testing::ExportedItem& i) {
    return i.label == "Settings…";
  });
  ASSERT_NE(settings, items.end());
  GVariant* r = testing::bus_call(
      c, item_bus, menu, "com.canonical.dbusmenu", "Event",
      g_variant_new("(isvu)", settings->id, "clicked", g_variant_new_int32(0), 0u));
  if (r) g_variant_unref(r);

  auto page = wait_for_page_window();
  ASSERT_TRUE(page.has_value()) << "no settings page\n" << output();
  X11WindowQueries queries(*conn_);
  // The dashboard's own size, not the panel's strip; the window manager may show the window
  // before it has applied that size.
  std::optional<ScreenRect> rect;
  test::wait_until([&] {
    rect = queries.window_frame_rect(*page);
    return rect && rect->width() >= 720;
  });
  ASSERT_TRUE(rect.has_value());
  EXPECT_GE(rect->width(), 720);

  quit_program();
  auto done = program_->wait(test::WAIT_LIMIT);
  ASSERT_TRUE(done.has_value()) << "the program did not quit";
  EXPECT_EQ(done->exit_code, 0) << done->err;
}

// The terminal sends Ctrl+C to its whole foreground process group. The web engine's processes are
// not in the program's, so the signal reaches the program alone: it quits cleanly, its helpers end
// with it, and nothing is said about a page's process that ended abnormally.
TEST_F(OwnWindowCloseTest, CtrlCInTheStartingTerminalEndsTheProgramAndItsHelpersInOrder) {
  if (!display_ready()) return;
  write_settings(R"({"privacy_notice_version": 9, "onboarding_completed": true})");
  start_program({"--dashboard"}, {}, /*own_session=*/true);
  const pid_t group = getpgid(program_->pid());
  ASSERT_EQ(group, program_->pid()) << "the program does not lead its job's process group";
  const auto helpers = [&] {
    std::vector<pid_t> found;
    for (pid_t pid : test::descendants_of(program_->pid())) {
      if (test::process_name(pid).starts_with("WebKit")) found.push_back(pid);
    }
    return found;
  };
  // The settings page drawn: its network and web processes run.
  ASSERT_TRUE(test::wait_until([&] { return !page_windows().empty() && helpers().size() >= 2; }))
      << "no page with its helper processes\n"
      << output();
  const std::vector<pid_t> started = helpers();
  for (pid_t helper : started) {
    EXPECT_NE(getpgid(helper), group)
        << test::process_name(helper) << " would get the terminal's Ctrl+C";
  }

  ASSERT_EQ(::kill(-group, SIGINT), 0);
  const auto done = program_->wait(test::WAIT_LIMIT);
  ASSERT_TRUE(done.has_value()) << "the program did not quit on Ctrl+C";
  EXPECT_EQ(done->exit_code, 0) << done->err;
  EXPECT_TRUE(test::wait_until([&] {
    return std::all_of(started.begin(), started.end(), test::process_gone);
  })) << "a helper process outlived the program";
  const std::string said = done->out + done->err;
  EXPECT_EQ(said.find("页面进程异常结束"), std::string::npos) << said;
  // A busy machine may keep a real-time thread from yielding within its budget (the web engine's
  // too): the program then demotes it and notes so, as it should. Nothing else goes to the log.
  const fs::path log = dir_ / "cache" / "logs" / "brindlewick.log";
  if (fs::exists(log)) {
    std::istringstream lines(test::read_file(log));
    for (std::string line; std::getline(lines, line);) {
      EXPECT_NE(line.find("已改为普通调度"), std::string::npos) << test::read_file(log);
    }
  }
}

}  // namespace
}  // namespace bw
