// The page windows' web engine is a module the real program loads when the first page opens:
// nothing of WebKit is mapped while no page is open, the module is found beside the program or
// where an installation puts it, and a program without it runs on with pages that fail plainly.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "persistence_support.h"
#include "support/program_pages.h"
#include "support/program_session.h"
#include "support/subprocess.h"
#include "support/x11_test_env.h"
#include "x11/x11_connection.h"

namespace bw {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const char* const STARTED = "Brindlewick Windows 已启动";
const char* const MODULE_FILE = "brindlewick-pages.so";
const char* const ACCEPTED =
    R"({"privacy_notice_version": 9, "onboarding_completed": true, "sound_enabled": false})";

std::string maps_of(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool webkit_mapped(int pid) { return maps_of(pid).find("libwebkit2gtk") != std::string::npos; }

// A link to `from` at `to` (a copy across file systems): /proc/self/exe then names `to`.
void place(const fs::path& from, const fs::path& to) {
  fs::create_directories(to.parent_path());
  std::error_code ec;
  fs::create_hard_link(from, to, ec);
  if (ec) fs::copy_file(from, to);
}

class PageModuleE2E : public test::PrivateDisplayTest {
 protected:
  void SetUp() override {
    test::PrivateDisplayTest::SetUp();
    if (!display_ready()) return;
    wm_ = test::start_openbox(*display_, *conn_);
    session_ = std::make_unique<test::ProgramSession>(*display_);
  }

  void TearDown() override {
    program_.reset();
    session_.reset();
  }

  // Starts `exe` (the build's program unless given) with the notice accepted.
  void start_program(const std::vector<std::string>& args, const std::string& exe = {}) {
    session_->write_settings(ACCEPTED);
    std::vector<std::string> argv{exe.empty() ? test::program_path() : exe, "--mute"};
    argv.insert(argv.end(), args.begin(), args.end());
    // No session bus: no notification host takes the icon from the tray.
    program_ = std::make_unique<test::Child>(
        argv, session_->env({{"BRINDLEWICK_LANG", "en"},
                             {"DBUS_SESSION_BUS_ADDRESS",
                              "unix:path=" + (session_->dir() / "no-bus").string()}}));
    ASSERT_TRUE(program_->wait_for_output(STARTED, 30s)) << output();
  }

  std::string output() { return program_->poll_out() + program_->poll_err(); }

  bool page_window_appears(int timeout_ms) {
    return test::wait_until(
        [&] { return !test::program_page_windows(*conn_, program_->pid(), true).empty(); },
        timeout_ms);
  }

  test::ChildProcess wm_;
  std::unique_ptr<test::ProgramSession> session_;
  std::unique_ptr<test::Child> program_;
};

// The program idles in the tray with WebKit nowhere in its memory; the first click on the icon
// loads the module and opens the panel.
TEST_F(PageModuleE2E, WebKitIsMappedOnlyOnceTheFirstPageOpens) {
  if (!test::on_path("trayer") || !test::on_path("xdotool"))
    GTEST_SKIP() << "needs trayer and xdotool";
  test::ChildProcess trayer =
      display_->spawn({"trayer", "--edge", "bottom", "--align", "right", "--widthtype", "request",
                       "--height", "24", "--transparent", "false", "--SetDockType", "true"});
  start_program({});

  std::string icon;
  ASSERT_TRUE(test::wait_until(
      [&] {
        icon = test::xdotool(*display_, "search --name '^Brindlewick · '");
        return !icon.empty();
      },
      15000))
      << "the icon never reached the tray\n"
      << output();
  icon = icon.substr(0, icon.find('\n'));
  // Idle a while, as the program does most of the day.
  std::this_thread::sleep_for(3s);
  const std::string idle = maps_of(program_->pid());
  ASSERT_FALSE(idle.empty());
  EXPECT_EQ(idle.find("libwebkit2gtk"), std::string::npos) << "WebKit mapped with no page open";
  EXPECT_EQ(idle.find("libjavascriptcoregtk"), std::string::npos);
  EXPECT_EQ(idle.find(MODULE_FILE), std::string::npos);

  // The icon docks a moment after it is found; click until a page comes.
  bool opened = false;
  for (int attempt = 0; attempt < 3 && !opened; ++attempt) {
    test::xdotool(*display_, "mousemove --window " + icon + " 8 8 sleep 0.5 click 1");
    opened = page_window_appears(20000);
  }
  ASSERT_TRUE(opened) << "no page after clicking the icon\n" << output();
  const std::string busy = maps_of(program_->pid());
  EXPECT_NE(busy.find(MODULE_FILE), std::string::npos);
  EXPECT_NE(busy.find("libwebkit2gtk"), std::string::npos);
  EXPECT_TRUE(program_->running());
}

// The program as installed (bin/ and lib/brindlewick/) finds its module; without the module, or
// with another version's, it keeps running, says which file it could not load and why, and quits
// as usual.
TEST_F(PageModuleE2E, ModuleIsFoundWhereInstalledAndItsAbsenceOnlyFailsThePages) {
  struct Layout {
    const char* name;
    std::optional<const char*> module_at;  // relative to the layout's root
    bool stale = false;                    // the module of another version
  };
  const Layout layouts[] = {{"installed", "lib/brindlewick"},
                            {"without the module", {}},
                            {"another version's module", "lib/brindlewick", true}};
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.name);
    test::TempDir root;
    const fs::path exe = root.path() / "bin" / "brindlewick";
    place(test::program_path(), exe);
    if (layout.module_at) {
      const fs::path built = fs::path(BW_BINARY_DIR) / (layout.stale ? "stale-page-module" : "");
      place(built / MODULE_FILE, root.path() / *layout.module_at / MODULE_FILE);
    }
    start_program({"--dashboard"}, exe.string());

    if (layout.module_at && !layout.stale) {
      EXPECT_TRUE(page_window_appears(30000)) << "no page window\n" << output();
      EXPECT_TRUE(webkit_mapped(program_->pid()));
    } else {
      ASSERT_TRUE(test::wait_until(
          [&] { return output().find("打开界面窗口 settings 失败") != std::string::npos; }, 20000))
          << output();
      const std::string said = output();
      EXPECT_NE(said.find(std::string("无法加载页面模块 ") + MODULE_FILE), std::string::npos)
          << said;
      // Both places it looked, each with the loader's reason.
      EXPECT_NE(said.find((root.path() / "bin" / MODULE_FILE).string()), std::string::npos) << said;
      EXPECT_NE(said.find((root.path() / "lib" / "brindlewick" / MODULE_FILE).string()),
                std::string::npos)
          << said;
      EXPECT_NE(said.find("cannot open shared object file"), std::string::npos) << said;
      if (layout.stale) {
        EXPECT_NE(said.find("的版本是 0.0.0，程序是 "), std::string::npos) << said;
      }
      std::this_thread::sleep_for(1s);
      EXPECT_TRUE(program_->running()) << said;
      EXPECT_TRUE(test::program_page_windows(*conn_, program_->pid(), true).empty());
      EXPECT_FALSE(webkit_mapped(program_->pid()));
    }
    ASSERT_TRUE(test::send_quit(*conn_));
    const auto ended = program_->wait(20s);
    ASSERT_TRUE(ended.has_value()) << "the program did not quit\n" << output();
    EXPECT_EQ(ended->exit_code, 0) << output();
    program_.reset();
  }
}

}  // namespace
}  // namespace bw
