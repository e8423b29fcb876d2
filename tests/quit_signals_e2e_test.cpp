// Ctrl+C in the terminal that started the program: the terminal sends SIGINT to its whole
// foreground process group. The real program, started as a terminal's job with a page open,
// quits cleanly; the web engine's helper processes it started are not in that group, so the
// signal never reaches them, and they end with the program, leaving nothing behind and nothing
// said about a page's process that ended abnormally.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "persistence_support.h"
#include "support/processes.h"
#include "support/program_pages.h"
#include "support/program_session.h"
#include "support/x11_test_env.h"

namespace bw {
namespace {

namespace fs = std::filesystem;

class QuitSignals : public test::PrivateDisplayTest {
 protected:
  void SetUp() override {
    test::PrivateDisplayTest::SetUp();
    if (!display_ready()) return;
    wm_ = test::start_openbox(*display_, *conn_);
    session_ = std::make_unique<test::ProgramSession>(*display_);
  }

  void TearDown() override { session_.reset(); }

  // The web engine's processes among the program's descendants.
  std::vector<pid_t> helpers(pid_t program) {
    std::vector<pid_t> found;
    for (pid_t pid : test::descendants_of(program)) {
      if (test::process_name(pid).starts_with("WebKit")) found.push_back(pid);
    }
    return found;
  }

  test::ChildProcess wm_;
  std::unique_ptr<test::ProgramSession> session_;
};

TEST_F(QuitSignals, CtrlCInTheStartingTerminalEndsTheProgramAndItsHelpersInOrder) {
  if (!display_ready()) return;
  session_->write_settings(R"({"privacy_notice_version": 9, "onboarding_completed": true})");
  test::Child& program = session_->start({"--mute", "--dashboard"}, {}, /*own_session=*/true);
  ASSERT_TRUE(program.wait_for_output(test::PROGRAM_STARTED, test::WAIT_LIMIT))
      << program.poll_out() << program.poll_err();
  const pid_t group = getpgid(program.pid());
  ASSERT_EQ(group, program.pid()) << "the program does not lead its job's process group";

  // The settings page drawn: its network and web processes run.
  ASSERT_TRUE(test::wait_until([&] {
    return !test::program_page_windows(*conn_, program.pid()).empty() &&
           helpers(program.pid()).size() >= 2;
  })) << "no page with its helper processes\n"
      << program.poll_err();
  const std::vector<pid_t> started = helpers(program.pid());
  for (pid_t helper : started) {
    EXPECT_NE(getpgid(helper), group)
        << test::process_name(helper) << " would get the terminal's Ctrl+C";
  }

  ASSERT_EQ(::kill(-group, SIGINT), 0);
  const auto done = program.wait(test::WAIT_LIMIT);
  ASSERT_TRUE(done.has_value()) << "the program did not quit on Ctrl+C";
  EXPECT_EQ(done->exit_code, 0) << done->err;
  EXPECT_TRUE(test::wait_until([&] {
    for (pid_t helper : started) {
      if (!test::process_gone(helper)) return false;
    }
    return true;
  })) << "a helper process outlived the program";
  const std::string said = done->out + done->err;
  EXPECT_EQ(said.find("页面进程异常结束"), std::string::npos) << said;
  const fs::path log = session_->dir() / "cache" / "logs" / "brindlewick.log";
  EXPECT_FALSE(fs::exists(log)) << test::read_file(log);
}

}  // namespace
}  // namespace bw
