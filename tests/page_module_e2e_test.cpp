// The page windows' web engine is a module that travels inside the real program's own file and is
// loaded from memory when the first page opens: nothing of WebKit is mapped while no page is open,
// an installation is one file, and no module file on disk is ever loaded, whatever lies beside
// the program.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "persistence_support.h"
#include "support/program_pages.h"
#include "support/program_session.h"
#include "support/subprocess.h"
#include "support/x11_test_env.h"
#include "x11/x11_connection.h"

namespace bw::page_module_e2e_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const char* const MODULE_FILE = "brindlewick-pages.so";
// How the kernel names the memory file the module is loaded from.
const char* const MODULE_IN_MEMORY = "/memfd:brindlewick-pages.so";
const char* const ACCEPTED =
    R"({"privacy_notice_version": 9, "onboarding_completed": true, "sound_enabled": false})";

std::string maps_of(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Every file below `root`, relative to it.
std::vector<std::string> files_below(const fs::path& root) {
  std::vector<std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_directory()) out.push_back(fs::relative(entry.path(), root).generic_string());
  }
  return out;
}

class PageModuleE2E : public test::PrivateDisplayTest {
 protected:
  void SetUp() override {
    test::PrivateDisplayTest::SetUp();
    if (!display_ready()) return;
    if (!test::on_path("trayer") || !test::on_path("xdotool"))
      GTEST_SKIP() << "needs trayer and xdotool";
    wm_ = test::start_openbox(*display_, *conn_);
    trayer_ = test::start_tray(*display_);
    session_ = std::make_unique<test::ProgramSession>(*display_);
  }

  void TearDown() override {
    program_.reset();
    session_.reset();
  }

  // `cmake --install` of this build into a fresh prefix; the installed program.
  fs::path install_program() {
    const fs::path prefix = prefix_.path() / "usr";
    const auto done = test::run_program(
        {BW_CMAKE_COMMAND, "--install", BW_BINARY_DIR, "--prefix", prefix.string()}, {});
    EXPECT_EQ(done.exit_code, 0) << done.out << done.err;
    return prefix / "bin" / "brindlewick";
  }

  // Starts `exe` with the notice accepted and no session bus, so the icon docks in the tray.
  void start_program(const fs::path& exe, const test::ProgramEnv& extra = {}) {
    session_->write_settings(ACCEPTED);
    test::ProgramEnv env{
        {"BRINDLEWICK_LANG", "en"},
        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (session_->dir() / "no-bus").string()}};
    env.insert(extra.begin(), extra.end());
    program_ = std::make_unique<test::Child>(std::vector<std::string>{exe.string(), "--mute"},
                                             session_->env(env));
    ASSERT_TRUE(program_->wait_for_output(test::PROGRAM_STARTED, test::WAIT_LIMIT)) << output();
  }

  std::string output() { return program_->poll_out() + program_->poll_err(); }

  test::TempDir prefix_;
  test::ChildProcess wm_, trayer_;
  std::unique_ptr<test::ProgramSession> session_;
  std::unique_ptr<test::Child> program_;
};

// Installed, the program is one file. It idles in the tray with WebKit nowhere in its memory; the
// first click on the icon loads the module from the program's own bytes and opens the panel.
TEST_F(PageModuleE2E, TheInstalledProgramIsOneFileAndMapsWebKitOnlyOnceTheFirstPageOpens) {
  const fs::path exe = install_program();
  EXPECT_EQ(files_below(prefix_.path()), std::vector<std::string>{"usr/bin/brindlewick"});
  start_program(exe);

  const std::string icon = test::wait_for_tray_icon(*display_);
  ASSERT_FALSE(icon.empty()) << "the icon never reached the tray\n" << output();
  // Idle a while, as the program does most of the day.
  std::this_thread::sleep_for(3s);
  const std::string idle = maps_of(program_->pid());
  ASSERT_FALSE(idle.empty());
  EXPECT_EQ(idle.find("libwebkit2gtk"), std::string::npos) << "WebKit mapped with no page open";
  EXPECT_EQ(idle.find("libjavascriptcoregtk"), std::string::npos);
  EXPECT_EQ(idle.find(MODULE_FILE), std::string::npos);

  ASSERT_TRUE(test::click_icon_until_page(*display_, *conn_, icon, program_->pid()))
      << "no page after clicking the icon\n"
      << output();
  const std::string busy = maps_of(program_->pid());
  EXPECT_NE(busy.find(MODULE_IN_MEMORY), std::string::npos) << busy;
  EXPECT_NE(busy.find("libwebkit2gtk"), std::string::npos);
  EXPECT_TRUE(program_->running());
}

// A module file beside the program or where older installs put it is never loaded (its
// constructor would leave a mark): the program's own module opens the panel.
TEST_F(PageModuleE2E, ModuleFilesOnDiskAreNeverLoaded) {
  const fs::path exe = install_program();
  const fs::path foreign = fs::path(BW_BINARY_DIR) / "foreign-page-module" / MODULE_FILE;
  const fs::path planted[] = {
      exe.parent_path() / MODULE_FILE,
      exe.parent_path().parent_path() / "lib" / "brindlewick" / MODULE_FILE};
  for (const fs::path& at : planted) {
    fs::create_directories(at.parent_path());
    fs::copy_file(foreign, at);
  }
  const fs::path mark = prefix_.path() / "foreign-module-loaded";
  start_program(exe, {{"BW_FOREIGN_MODULE_MARK", mark.string()}});

  const std::string icon = test::wait_for_tray_icon(*display_);
  ASSERT_FALSE(icon.empty()) << "the icon never reached the tray\n" << output();
  ASSERT_TRUE(test::click_icon_until_page(*display_, *conn_, icon, program_->pid()))
      << "no page after clicking the icon\n"
      << output();
  const std::string maps = maps_of(program_->pid());
  EXPECT_NE(maps.find(MODULE_IN_MEMORY), std::string::npos);
  for (const fs::path& at : planted) EXPECT_EQ(maps.find(at.string()), std::string::npos) << at;
  EXPECT_FALSE(fs::exists(mark)) << "a module file from disk was loaded";

  ASSERT_TRUE(test::send_quit(*conn_));
  const auto ended = program_->wait(test::WAIT_LIMIT);
  ASSERT_TRUE(ended.has_value()) << "the program did not quit\n" << output();
  EXPECT_EQ(ended->exit_code, 0) << output();
}

}  // namespace
}  // namespace bw::page_module_e2e_test
