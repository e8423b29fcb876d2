// The real program with its data folder on a small tmpfs that fills up: the closes it records
// while the disk is full and after room is made are all in history.jsonl once it has quit, and
// the developer log names the failure. Needs the right to mount a tmpfs; skipped without it.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "base/clock.h"
#include "history/history_store.h"
#include "persistence_support.h"
#include "support/program_session.h"
#include "support/small_disk.h"
#include "support/subprocess.h"
#include "support/x11_test_env.h"

namespace bw::full_disk_e2e_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const char* const WARMED = "着色器预热完成";

class FullDiskE2ETest : public test::PrivateDisplayTest {
 protected:
  void SetUp() override {
    test::PrivateDisplayTest::SetUp();
    if (!display_ready()) return;
    session_ = std::make_unique<test::ProgramSession>(*display_);
    std::string why_not;
    disk_ = test::TmpfsDisk::mount_at(session_->dir() / "data", 64, &why_not);
    if (!disk_) GTEST_SKIP() << why_not;
    wm_ = test::start_openbox(*display_, *conn_);
  }

  void TearDown() override {
    if (session_) session_->stop();
    disk_.reset();
    session_.reset();
  }

  std::string output() { return program_->poll_out() + program_->poll_err(); }
  size_t close_lines() { return test::close_line_count(output()); }

  void close_an_xterm() {
    test::ChildProcess xterm;
    ASSERT_TRUE(test::open_xterm(*display_, *conn_, xterm).has_value()) << "no xterm";
    std::this_thread::sleep_for(1s);
    const size_t before = close_lines();
    xterm.stop();
    // A loaded machine may take a while over the close's play.
    ASSERT_TRUE(test::wait_until([&] { return close_lines() == before + 1; }))
        << "the close was not heard\n"
        << output();
  }

  fs::path data() const { return session_->dir() / "data"; }

  test::ChildProcess wm_;
  std::unique_ptr<test::ProgramSession> session_;
  std::unique_ptr<test::TmpfsDisk> disk_;  // unmounted before the session's folder goes
  test::Child* program_ = nullptr;
};

TEST_F(FullDiskE2ETest, ClosesOnAFullDiskReachTheHistoryOnceThereIsRoom) {
  session_->write_settings(R"({"privacy_notice_version": 9, "onboarding_completed": true,
                               "enabled": true, "capture_window_content": false})");
  program_ = &session_->start({"--mute"});
  ASSERT_TRUE(program_->wait_for_output(test::PROGRAM_STARTED, 60s)) << output();
  // Closes play, and so are recorded, once the effects' shaders are ready; a loaded machine
  // takes its time over them.
  ASSERT_TRUE(program_->wait_for_output(WARMED, 150s)) << output();

  disk_->fill();
  for (int i = 0; i < 2; ++i) ASSERT_NO_FATAL_FAILURE(close_an_xterm());
  // The save after the quiet period fails and says so.
  ASSERT_TRUE(test::wait_until([&] {
    return program_->poll_err().find("关窗记录追加失败") != std::string::npos;
  })) << output();
  // The log line is written just after the printed one.
  const fs::path log = session_->dir() / "cache" / "logs" / "brindlewick.log";
  std::string logged;
  test::wait_until([&] {
    logged = test::read_file(log);
    return logged.find("关窗记录追加失败") != std::string::npos;
  });
  // Once, naming the file.
  const std::string line =
      "关窗记录追加失败：" + (data() / "history.jsonl").string() + "：No space left on device";
  EXPECT_NE(logged.find(line), std::string::npos) << logged;
  EXPECT_EQ(logged.find((data() / "history.jsonl").string() + "）"), std::string::npos) << logged;

  disk_->free_space();
  ASSERT_NO_FATAL_FAILURE(close_an_xterm());
  auto history_lines = [&] {
    const std::string text = test::read_file(data() / "history.jsonl");
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
  };
  EXPECT_TRUE(test::wait_until([&] { return history_lines() == 3; }))
      << "the full disk's closes were not written with the next one: " << history_lines();

  ASSERT_NO_FATAL_FAILURE(close_an_xterm());
  ASSERT_TRUE(test::send_quit(*conn_));
  auto done = program_->wait(test::WAIT_LIMIT);
  ASSERT_TRUE(done.has_value()) << "the program did not quit";
  EXPECT_EQ(done->exit_code, 0) << done->err;

  // What a new start reads: the four closes, each once.
  const HistoryStore reread = read_history_file(data() / "history.jsonl", system_clock());
  EXPECT_EQ(reread.records.size(), 4u);
  EXPECT_EQ(reread.lines_on_disk, 4u);
  EXPECT_FALSE(reread.needs_rewrite);
  // One line for the history however often it failed.
  const std::string after = test::read_file(log);
  EXPECT_EQ(test::occurrences(after, "关窗记录"), 1u) << after;
}

}  // namespace
}  // namespace bw::full_disk_e2e_test
