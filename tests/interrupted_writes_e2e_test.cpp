// The real program's start after an export was killed part way on a file system without unnamed
// files: the hidden file the export left in the user's folder is removed, and the user's files
// there stay, also those named like it; a link in place of the records' folder deletes nothing.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/file_change.h"
#include "base/unseen_file.h"
#include "persistence_support.h"
#include "support/killed_writer.h"
#include "support/program_session.h"
#include "support/subprocess.h"
#include "support/x11_test_env.h"

namespace bw {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class InterruptedWrites : public test::PrivateDisplayTest {
 protected:
  void SetUp() override {
    PrivateDisplayTest::SetUp();
    if (!display_ready()) return;
    session_ = std::make_unique<test::ProgramSession>(*display_);
    session_->write_settings(
        R"({"privacy_notice_version": 9, "onboarding_completed": true, "enabled": false})");
  }

  std::unique_ptr<test::ProgramSession> session_;
};

TEST_F(InterruptedWrites, TheNextStartRemovesAKilledExportsFileAndKeepsTheUsers) {
  if (!display_ready()) return;
  const fs::path folder = session_->dir() / "Videos";
  fs::create_directories(folder);
  const fs::path records = session_->dir() / "data" / UNFINISHED_WRITES_DIR;
  const fs::path target = folder / "brindlewick-ticket-2026-03-01.mp4";
  const int status = test::kill_writer_part_way([&](const test::UnderWay& under_way) {
    // As the program keeps its records, on a file system that makes it write a stand-in.
    keep_change_records_in({session_->dir() / "data", UNFINISHED_WRITES_DIR});
    auto file = UnseenFile::create(target, 0644, UnnamedFiles::Avoid);
    if (!file || file->write_at(0, std::string(522'000, 'm')) != 0) return;
    under_way();
  });
  ASSERT_TRUE(test::killed_by(status, SIGKILL)) << status;
  ASSERT_EQ(test::list_names(folder).size(), 1u);

  std::vector<std::string> users = {
      "brindlewick-ticket-2026-03-01.mp4.4242-0.tmp",
      ".brindlewick-ticket-2026-03-01.mp4.00112233445566778899aabbccddeeff.tmp",
      "brindlewick-ticket-2026-03-01.mp4",
  };
  for (const std::string& name : users) test::write_file(folder / name, "the user's file");
  const std::vector<std::string> killed_records = test::list_names(records);
  ASSERT_FALSE(killed_records.empty());

  test::Child& program = session_->start({});
  ASSERT_TRUE(program.wait_for_output(test::PROGRAM_STARTED, 60s))
      << program.poll_out() << program.poll_err();
  std::sort(users.begin(), users.end());
  EXPECT_EQ(test::list_names(folder), users);
  for (const std::string& name : users) {
    EXPECT_EQ(test::read_file(folder / name), "the user's file") << name;
  }
  // The run's own saves note their changes there as they go: only the killed export's are judged
  // before the quit.
  for (const std::string& name : killed_records) EXPECT_FALSE(fs::exists(records / name)) << name;

  EXPECT_TRUE(test::wait_until([&] { return test::send_quit(*conn_); }));
  const auto done = program.wait(30s);
  ASSERT_TRUE(done) << program.poll_err();
  EXPECT_EQ(done->exit_code, 0);
  EXPECT_TRUE(test::list_names(records).empty());
}

// A save through the user's dotfile link and a removal in the data folder, each killed after the
// file left its name and before it was deleted under the name it went to: the next start removes
// both, by the notes the changes made, and the new settings are what it reads.
TEST_F(InterruptedWrites, TheNextStartFinishesAReplacementAndARemovalKilledHalfWay) {
  if (!display_ready()) return;
  const fs::path data = session_->dir() / "data";
  const fs::path dotfiles = session_->dir() / "dotfiles";
  fs::create_directories(dotfiles);
  fs::rename(data / "settings.json", dotfiles / "bw-settings.json");
  fs::create_symlink(dotfiles / "bw-settings.json", data / "settings.json");
  test::write_file(data / "theater-stats.json", R"({"days":{}})");
  const std::string saved =
      R"({"privacy_notice_version": 9, "onboarding_completed": true, "enabled": false,)"
      R"( "volume": 0.37})";
  const OwnProof any = OwnProof::by_content([](std::string_view) { return true; });
  const std::vector<std::function<void()>> changes = {
      [&] { (void)write_file_atomically({data, "settings.json"}, saved, any); },
      [&] { (void)remove_own_file({data, "theater-stats.json"}, any); },
  };
  for (const auto& change : changes) {
    const int status =
        test::kill_between_exchange_and_deletion({data, UNFINISHED_WRITES_DIR}, change);
    ASSERT_TRUE(test::killed_by(status, SIGKILL)) << status;
  }
  ASSERT_EQ(test::list_names(dotfiles).size(), 2u) << "the old settings under a temporary name";
  EXPECT_EQ(test::read_file(dotfiles / "bw-settings.json"), saved);
  const auto leftovers = [&] {
    std::vector<std::string> left;
    for (const fs::path& folder : {data, dotfiles}) {
      for (const std::string& name : test::list_names(folder)) {
        if (name.ends_with(".tmp") || name.starts_with(".bw-gone-")) left.push_back(name);
      }
    }
    return left;
  };
  const std::vector<std::string> killed = leftovers();
  ASSERT_EQ(killed.size(), 2u);
  const fs::path records = data / UNFINISHED_WRITES_DIR;
  const std::vector<std::string> killed_records = test::list_names(records);
  ASSERT_FALSE(killed_records.empty());

  test::Child& program = session_->start({});
  ASSERT_TRUE(program.wait_for_output(test::PROGRAM_STARTED, 60s))
      << program.poll_out() << program.poll_err();
  // The run's own first save (the version it notes) may be under way beside them by now, with a
  // temporary file and a note of its own: the killed changes' files are what the start must end.
  for (const std::string& name : killed) {
    EXPECT_FALSE(fs::exists(data / name) || fs::exists(dotfiles / name)) << name;
  }
  for (const std::string& name : killed_records) EXPECT_FALSE(fs::exists(records / name)) << name;
  EXPECT_TRUE(fs::is_symlink(data / "settings.json"));

  EXPECT_TRUE(test::wait_until([&] { return test::send_quit(*conn_); }));
  const auto done = program.wait(30s);
  ASSERT_TRUE(done) << program.poll_err();
  EXPECT_EQ(done->exit_code, 0);
  EXPECT_TRUE(leftovers().empty()) << leftovers().front();
  EXPECT_EQ(test::list_names(dotfiles), std::vector<std::string>{"bw-settings.json"});
  EXPECT_TRUE(fs::is_symlink(data / "settings.json"));
  EXPECT_TRUE(test::list_names(records).empty());
}

// The records' folder a link to the user's documents: the start reads no record there and
// removes nothing, whatever the files are named.
TEST_F(InterruptedWrites, ALinkAtTheRecordsFolderLeadsTheStartToNothing) {
  if (!display_ready()) return;
  const fs::path docs = session_->dir() / "Docs";
  fs::create_directories(docs);
  const std::vector<std::pair<std::string, std::string>> users = {
      {"thesis.odt", "the thesis"},
      {"photo.jpg", "a photo"},
      {"taxes-2026.pdf", "the taxes"},
      {"00112233445566778899aabbccddeeff", "named like a record"},
      {"notes.4242-0.tmp", "named like a temporary file"},
  };
  for (const auto& [name, bytes] : users) test::write_file(docs / name, bytes);
  fs::create_directory_symlink(docs, session_->dir() / "data" / UNFINISHED_WRITES_DIR);

  test::Child& program = session_->start({});
  ASSERT_TRUE(program.wait_for_output(test::PROGRAM_STARTED, 60s))
      << program.poll_out() << program.poll_err();
  EXPECT_EQ(test::list_names(docs).size(), users.size());
  for (const auto& [name, bytes] : users) EXPECT_EQ(test::read_file(docs / name), bytes) << name;
  EXPECT_TRUE(fs::is_symlink(session_->dir() / "data" / UNFINISHED_WRITES_DIR));

  EXPECT_TRUE(test::wait_until([&] { return test::send_quit(*conn_); }));
  const auto done = program.wait(30s);
  ASSERT_TRUE(done) << program.poll_err();
  EXPECT_EQ(done->exit_code, 0);
  for (const auto& [name, bytes] : users) EXPECT_EQ(test::read_file(docs / name), bytes) << name;
}

}  // namespace
}  // namespace bw
