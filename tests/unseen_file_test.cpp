// Files written into a folder the user chose: nothing shows there before the file is whole, on
// file systems with unnamed files and (as Avoid writes) on those without; a failed write leaves
// nothing, a killed one nothing visible, and the next start removes what a killed write without
// unnamed files left, never a file of the user's.

#include "base/unseen_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "persistence_support.h"
#include "support/killed_writer.h"
#include "support/small_disk.h"

namespace bw {
namespace {

namespace fs = std::filesystem;

const char* unnamed_text(UnnamedFiles unnamed) {
  return unnamed == UnnamedFiles::Use ? "unnamed file" : "hidden stand-in";
}

constexpr std::string_view STAND_IN_MARK = "\x7f" "BRINDLEWICK UNFINISHED WRITE ";

// The names in `dir` but those in `known`.
std::vector<std::string> new_names(const fs::path& dir, const std::vector<std::string>& known) {
  std::vector<std::string> out;
  for (const std::string& name : test::list_names(dir)) {
    if (std::find(known.begin(), known.end(), name) == known.end()) out.push_back(name);
  }
  return out;
}

// Written as a muxer writes: the body, then back to the start to fill in a size.
TEST(UnseenFile, NothingShowsUntilPublishedThenTheWholeFileReplacesTheOld) {
  for (UnnamedFiles unnamed : {UnnamedFiles::Use, UnnamedFiles::Avoid}) {
    for (bool replacing : {false, true}) {
      SCOPED_TRACE(std::string(unnamed_text(unnamed)) + (replacing ? ", replacing" : ", new"));
      test::TempDir dir;
      const fs::path target = dir.path() / "ticket.mp4";
      std::vector<std::string> before;
      if (replacing) {
        test::write_file(target, "the old export");
        // A second name of the old file shows whether it was overwritten in place.
        fs::create_hard_link(target, dir.path() / "old");
        before = {"old", "ticket.mp4"};
      }

      auto file = UnseenFile::create(target, 0664, unnamed);
      ASSERT_TRUE(file) << file.error();
      const std::string body(200'000, 'b');
      ASSERT_EQ(file->write_at(0, "size????"), 0);
      ASSERT_EQ(file->write_at(8, body), 0);
      ASSERT_EQ(file->write_at(4, "1234"), 0);
      EXPECT_EQ(file->size(), 8 + body.size());

      const std::vector<std::string> during = new_names(dir.path(), before);
      if (unnamed == UnnamedFiles::Use) {
        EXPECT_TRUE(during.empty()) << during[0];
      } else {
        ASSERT_EQ(during.size(), 1u);
        EXPECT_EQ(during[0][0], '.') << during[0];
        EXPECT_EQ(dir.path() / during[0], file->stand_in());
        EXPECT_EQ(test::read_file(file->stand_in()).substr(0, STAND_IN_MARK.size()),
                  STAND_IN_MARK);
      }
      if (replacing) {
        EXPECT_EQ(test::read_file(target), "the old export");
      }

      ASSERT_TRUE(file->publish());
      EXPECT_EQ(test::read_file(target), "size1234" + body);
      struct stat st;
      ASSERT_EQ(::stat(target.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0664u) << "exactly the mode asked for, whatever the umask";
      const std::vector<std::string> after =
          replacing ? std::vector<std::string>{"old", "ticket.mp4"}
                    : std::vector<std::string>{"ticket.mp4"};
      EXPECT_EQ(test::list_names(dir.path()), after);
      if (replacing) {
        EXPECT_EQ(test::read_file(dir.path() / "old"), "the old export");
      }
    }
  }
}

// A stand-in's first bytes hold the mark until the end: a file shorter than the mark, or one
// whose start is a hole, ends as written all the same.
TEST(UnseenFile, AStandInLosesItsMarkWhateverItsLength) {
  struct Case {
    const char* name;
    uint64_t offset;
    std::string bytes;
    std::string expected;
  } cases[] = {
      {"shorter than the mark", 0, "tiny", "tiny"},
      {"empty", 0, "", ""},
      {"a hole at the start", 100, "z", std::string(100, '\0') + "z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    auto file = UnseenFile::create(dir.path() / "out", 0644, UnnamedFiles::Avoid);
    ASSERT_TRUE(file) << file.error();
    ASSERT_EQ(file->write_at(c.offset, c.bytes), 0);
    ASSERT_TRUE(file->publish());
    EXPECT_EQ(test::read_file(dir.path() / "out"), c.expected);
    EXPECT_EQ(test::list_names(dir.path()), std::vector<std::string>{"out"});
  }
}

TEST(UnseenFile, AFailedWriteLeavesNothingAndSaysWhy) {
  for (UnnamedFiles unnamed : {UnnamedFiles::Use, UnnamedFiles::Avoid}) {
    SCOPED_TRACE(unnamed_text(unnamed));
    test::TempDir records;
    keep_change_records_in({records.path(), {}});
    {
      test::FileSizeLimitDisk disk;
      const fs::path target = disk.dir() / "settings.brindlewick";
      test::write_file(target, "kept");
      disk.fill();
      const auto written = write_file_unseen(target, std::string(100'000, 'x'), 0644, unnamed);
      disk.free_space();
      ASSERT_FALSE(written);
      EXPECT_NE(written.error().find("File too large"), std::string::npos) << written.error();
      EXPECT_EQ(test::read_file(target), "kept");
      EXPECT_EQ(test::list_names(disk.dir()), std::vector<std::string>{"settings.brindlewick"});

      // A folder that is not there is not made.
      const auto missing = write_file_unseen(disk.dir() / "gone" / "out", "x", 0644, unnamed);
      ASSERT_FALSE(missing);
      EXPECT_NE(missing.error().find("No such file or directory"), std::string::npos);
      EXPECT_EQ(test::list_names(disk.dir()), std::vector<std::string>{"settings.brindlewick"});
    }
    EXPECT_TRUE(test::list_names(records.path()).empty()) << "no record outlives its write";
    keep_change_records_in({});
  }
}

// Killed part way: an unnamed file is gone with the process; a stand-in stays hidden until the
// next start removes it by its record and its mark, while every file of the user's stays: one
// named as the old temporary files were, one named as a stand-in of another write, and one put
// where a killed write's stand-in was (named as kept).
TEST(UnseenFile, AKilledWriteLeavesNothingVisibleAndTheNextStartRemovesItsStandIn) {
  for (UnnamedFiles unnamed : {UnnamedFiles::Use, UnnamedFiles::Avoid}) {
    SCOPED_TRACE(unnamed_text(unnamed));
    test::TempDir dir, records;
    const fs::path target = dir.path() / "brindlewick-ticket-1.mp4";
    const auto write_part = [&](const test::UnderWay& under_way) {
      keep_change_records_in({records.path(), {}});
      auto file = UnseenFile::create(target, 0644, unnamed);
      if (!file || file->write_at(0, std::string(500'000, 'm')) != 0) return;
      under_way();
    };
    ASSERT_TRUE(test::killed_by(test::kill_writer_part_way(write_part), SIGKILL));
    const std::vector<std::string> left = test::list_names(dir.path());
    if (unnamed == UnnamedFiles::Use) {
      EXPECT_TRUE(left.empty());
      EXPECT_TRUE(test::list_names(records.path()).empty());
      continue;
    }
    ASSERT_EQ(left.size(), 1u);
    ASSERT_EQ(left[0][0], '.') << "hidden while it stays";

    // A second killed write whose stand-in the user's file then replaces.
    ASSERT_TRUE(test::killed_by(test::kill_writer_part_way(write_part), SIGKILL));
    const std::vector<std::string> second = new_names(dir.path(), left);
    ASSERT_EQ(second.size(), 1u);
    test::write_file(dir.path() / "mine", "the user's file");
    fs::rename(dir.path() / "mine", dir.path() / second[0]);
    const std::string other_token = ".brindlewick-ticket-1.mp4.0123456789abcdef0123456789abcdef.tmp";
    const std::vector<std::string> users = {second[0], other_token,
                                            "brindlewick-ticket-1.mp4.999999-0.tmp"};
    for (const std::string& name : users) {
      if (name != second[0]) test::write_file(dir.path() / name, "the user's file");
    }

    const InterruptedWrites found = remove_interrupted_writes({records.path(), {}});
    EXPECT_EQ(found.removed, std::vector<fs::path>{dir.path() / left[0]});
    EXPECT_EQ(found.kept, std::vector<fs::path>{dir.path() / second[0]});
    std::vector<std::string> expected = users;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(test::list_names(dir.path()), expected);
    for (const std::string& name : users) {
      EXPECT_EQ(test::read_file(dir.path() / name), "the user's file") << name;
    }
    EXPECT_TRUE(test::list_names(records.path()).empty());
  }
}

// A write that replaces a file, killed after each change it makes: the target is the old file or
// the new one, whole, and after the next start's clean-up nothing else is left beside it, not
// even the whole hidden copy a kill leaves just before it takes the target's name.
TEST(UnseenFile, AReplaceKilledAtAnyChangeLeavesOnlyTheOldOrTheNewFile) {
  for (UnnamedFiles unnamed : {UnnamedFiles::Use, UnnamedFiles::Avoid}) {
    SCOPED_TRACE(unnamed_text(unnamed));
    const std::string fresh(300'000, 'n');
    bool finished = false;
    for (size_t k = 1; k < 40 && !finished; ++k) {
      SCOPED_TRACE(k);
      test::TempDir dir, records;
      const fs::path target = dir.path() / "brindlewick-settings-2026-03-01.brindlewick";
      test::write_file(target, "the old backup");
      const int status = test::kill_after_change(k, [&] {
        keep_change_records_in({records.path(), {}});
        (void)write_file_unseen(target, fresh, 0644, unnamed);
      });
      finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
      if (!finished) {
        ASSERT_TRUE(test::killed_by(status, SIGKILL)) << status;
      }
      // As the next start does.
      (void)finish_interrupted_changes({records.path(), {}});
      (void)remove_interrupted_writes({records.path(), {}});
      EXPECT_EQ(test::list_names(dir.path()),
                std::vector<std::string>{"brindlewick-settings-2026-03-01.brindlewick"});
      const std::string now = test::read_file(target);
      EXPECT_TRUE(now == "the old backup" || now == fresh) << now.substr(0, 40);
      EXPECT_TRUE(test::list_names(records.path()).empty());
    }
    EXPECT_TRUE(finished) << "the write was never let finish";
  }
}

// What a record may prove: where to look. A link in place of the records' folder is not
// followed (its files and folders stay, even those named like records); an edited record that
// names a file of the user's, with the record's token in its name and its very device and inode,
// removes nothing, since the file does not start with the write's mark.
// A discarded write removes the stand-in it made, never another file put under its name.
TEST(UnseenFile, ADiscardRemovesOnlyTheStandInItMade) {
  test::TempDir records;
  keep_change_records_in({records.path(), {}});
  test::TempDir dir;
  auto file = UnseenFile::create(dir.path() / "out.png", 0644, UnnamedFiles::Avoid);
  ASSERT_TRUE(file.ok()) << file.error();
  const fs::path stand_in = file->stand_in();
  ASSERT_FALSE(stand_in.empty());
  ASSERT_EQ(file->write_at(0, "the export"), 0);
  fs::rename(stand_in, dir.path() / "moved");
  test::write_file(stand_in, "the user's");
  struct stat before {};
  ASSERT_EQ(::stat(stand_in.c_str(), &before), 0);
  file->discard();
  struct stat after {};
  ASSERT_EQ(::stat(stand_in.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(test::read_file(stand_in), "the user's");
  EXPECT_FALSE(fs::exists(dir.path() / "out.png"));
  keep_change_records_in({});
}

TEST(UnseenFile, ARecordAloneNeverRemovesAFileOfTheUsers) {
  for (bool without_openat2 : {false, true}) {
    SCOPED_TRACE(without_openat2 ? "one component at a time" : "openat2");
    resolve_without_openat2(without_openat2);
    test::TempDir home;
    const fs::path data = home.path() / "data";
    const fs::path docs = home.path() / "Docs";
    fs::create_directories(data);
    fs::create_directories(docs / "folder");
    const std::string token = "3f2a9c0b7d1e4f5a6b8c9d0e1f2a3b4c";
    const std::string hashed = "." + token + ".pdf." + token + ".tmp";
    const std::map<std::string, std::string> users = {
        {"thesis.odt", "the thesis"},
        {"photo.jpg", "a photo"},
        {hashed, "a download named by its hash"},
        {"settings.json.4242-0.tmp", "named like a temporary file"},
    };
    for (const auto& [name, bytes] : users) test::write_file(docs / name, bytes);
    struct stat st {};
    ASSERT_EQ(::stat((docs / hashed).c_str(), &st), 0);
    // The record an editor made for the user's file, with its device and inode.
    const std::string record = "brindlewick unfinished write\n" + token + "\n" +
                               std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) + "\n" +
                               (docs / hashed).string();
    test::write_file(docs / token, record);

    fs::create_directory_symlink(docs, data / UNFINISHED_WRITES_DIR);
    InterruptedWrites found = remove_interrupted_writes({data, UNFINISHED_WRITES_DIR});
    EXPECT_TRUE(found.removed.empty());
    EXPECT_TRUE(fs::is_symlink(data / UNFINISHED_WRITES_DIR));
    EXPECT_EQ(test::list_names(docs).size(), users.size() + 2);  // the record, the folder

    // The same record in the program's own folder.
    fs::remove(data / UNFINISHED_WRITES_DIR);
    fs::create_directories(data / UNFINISHED_WRITES_DIR);
    test::write_file(data / UNFINISHED_WRITES_DIR / token, record);
    // A file named like a record that does not read as one is no record of ours.
    const std::string other = "0123456789abcdef0123456789abcdef";
    test::write_file(data / UNFINISHED_WRITES_DIR / other, "a note of the user's");
    found = remove_interrupted_writes({data, UNFINISHED_WRITES_DIR});
    EXPECT_TRUE(found.removed.empty());
    EXPECT_EQ(found.kept, std::vector<fs::path>{docs / hashed});
    EXPECT_EQ(test::list_names(data / UNFINISHED_WRITES_DIR), std::vector<std::string>{other})
        << "the record goes";
    EXPECT_EQ(test::read_file(data / UNFINISHED_WRITES_DIR / other), "a note of the user's");
    fs::remove(data / UNFINISHED_WRITES_DIR / other);
    for (const auto& [name, bytes] : users) EXPECT_EQ(test::read_file(docs / name), bytes) << name;
    EXPECT_EQ(test::read_file(docs / token), record) << "a file named like a record";
    EXPECT_TRUE(fs::is_directory(docs / "folder"));
    resolve_without_openat2(false);
  }
}

}  // namespace
}  // namespace bw
