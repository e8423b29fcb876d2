#include "settings/dev_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/text.h"
#include "persistence_support.h"

namespace bw {
namespace {

namespace fs = std::filesystem;
using std::chrono::system_clock;

// 2026-01-31T08:15:02.789Z
const system_clock::time_point T =
    system_clock::from_time_t(1769847302) + std::chrono::milliseconds(789);

TEST(DevLog, LineFormat) {
  EXPECT_EQ(rfc3339_utc(T), "2026-01-31T08:15:02Z");
  EXPECT_EQ(rfc3339_utc(system_clock::from_time_t(0)), "1970-01-01T00:00:00Z");

  test::TempDir tmp;
  const fs::path cache = tmp.path() / "cache";  // missing: made on the first call
  const fs::path logs = cache / "logs";
  log_line_in(cache, "已从 1.7.0 更新到 1.7.1", T);
  log_line_in(cache, "", T);
  log_line_in(cache, "two\nlines", T);
  log_line_in(cache, "from outside: " + escape_controls("x\r\n[2026-01-01T00:00:00Z] forged"), T);
  EXPECT_EQ(test::read_file(logs / "brindlewick.log"),
            "[2026-01-31T08:15:02Z] 已从 1.7.0 更新到 1.7.1\n"
            "[2026-01-31T08:15:02Z] \n"
            "[2026-01-31T08:15:02Z] two\nlines\n"
            "[2026-01-31T08:15:02Z] from outside: x\\r\\n[2026-01-01T00:00:00Z] forged\n");
}

// A log of lines of its own of exactly `size` bytes.
std::string log_of_size(size_t size) {
  const std::string stamp = "[2026-01-31T08:15:02Z] ";
  std::string out;
  while (out.size() < size) {
    const size_t left = size - out.size();
    const size_t body = left >= 2 * 64 ? 64 - stamp.size() - 1 : left - stamp.size() - 1;
    out += stamp + std::string(body, 'o') + "\n";
  }
  return out;
}

TEST(DevLog, RotatesOnlyAboveTheLimit) {
  const std::string line = "[2026-01-31T08:15:02Z] next\n";
  struct Case {
    size_t size;
    bool rotated;
  };
  for (const Case c : {Case{524288, false}, Case{524289, true}, Case{0, false}}) {
    test::TempDir tmp;
    fs::create_directories(tmp.path() / "logs");
    const fs::path log = tmp.path() / "logs" / "brindlewick.log";
    const fs::path archive = tmp.path() / "logs" / "brindlewick.log.1";
    const std::string old = log_of_size(c.size);
    ASSERT_EQ(old.size(), c.size);
    test::write_file(log, old);
    test::write_file(archive, "older archive");
    testing::internal::CaptureStderr();
    log_line_in(tmp.path(), "next", T);
    const std::string said = testing::internal::GetCapturedStderr();
    if (c.rotated) {
      EXPECT_EQ(test::read_file(archive), old) << c.size;
      // "older archive" is no log: it was set aside, and the log and standard error name where.
      const fs::path aside = test::only_set_aside(archive.parent_path(), "brindlewick.log.1");
      EXPECT_EQ(test::read_file(aside), "older archive");
      const std::string named = "不是日志的文件已另存为 " + aside.string();
      EXPECT_EQ(test::read_file(log), "[2026-01-31T08:15:02Z] " + named + "\n" + line) << c.size;
      EXPECT_EQ(said, named + "\n");
    } else {
      EXPECT_EQ(test::read_file(archive), "older archive") << c.size;
      EXPECT_EQ(test::read_file(log), old + line) << c.size;
    }
  }
}

// A file of the user's at the log's name takes no line: it is set aside whole and named on
// standard error and in the log that begins in its place; one that cannot be set aside (a folder,
// a file of another user's) stays as it is and takes no line either.
TEST(DevLog, AFileOfTheUsersAtTheLogsNameIsSetAsideNotWrittenInto) {
  const std::string line = "[2026-01-31T08:15:02Z] next\n";
  const std::string mine[] = {"my own notes\n", "{\"name\": \"mine\"}",
                              "[2026-01-31T08:15:02Z] half a li", std::string(3 << 20, 'x')};
  for (const std::string& bytes : mine) {
    SCOPED_TRACE(bytes.substr(0, 40));
    test::TempDir tmp;
    fs::create_directories(tmp.path() / "logs");
    const fs::path log = tmp.path() / "logs" / "brindlewick.log";
    test::write_file(log, bytes);
    testing::internal::CaptureStderr();
    log_line_in(tmp.path(), "next", T);
    log_line_in(tmp.path(), "next", T);
    const std::string said = testing::internal::GetCapturedStderr();
    const fs::path aside = test::only_set_aside(log.parent_path(), "brindlewick.log");
    EXPECT_EQ(test::read_file(aside), bytes);
    const std::string named = "不是日志的文件已另存为 " + aside.string();
    EXPECT_EQ(test::read_file(log), "[2026-01-31T08:15:02Z] " + named + "\n" + line + line);
    EXPECT_EQ(said, named + "\n");
  }
  {
    test::TempDir tmp;
    const fs::path log = tmp.path() / "logs" / "brindlewick.log";
    fs::create_directories(log);
    test::write_file(log / "inside", "mine");
    log_line_in(tmp.path(), "next", T);
    EXPECT_EQ(test::read_file(log / "inside"), "mine");
    EXPECT_EQ(test::list_names(log.parent_path()), std::vector<std::string>{"brindlewick.log"});
  }
  if (::geteuid() != 0) return;  // only root makes a file of another user's
  test::TempDir tmp;
  const fs::path log = tmp.path() / "logs" / "brindlewick.log";
  fs::create_directories(log.parent_path());
  test::write_file(log, "theirs\n");
  ASSERT_EQ(::chown(log.c_str(), 65534, 65534), 0);
  testing::internal::CaptureStderr();
  log_line_in(tmp.path(), "next", T);
  log_line_in(tmp.path(), "next", T);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(test::read_file(log), "theirs\n");
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
}

TEST(DevLog, WritesIntoTheCacheFolderAndSwallowsFailures) {
  test::TempDir tmp;
  test::ScopedEnv env;
  env.set("BRINDLEWICK_CACHE_DIR", (tmp.path() / "c").string());
  log_line("hello");
  const std::string text = test::read_file(tmp.path() / "c" / "logs" / "brindlewick.log");
  ASSERT_EQ(text.size(), std::string("[2026-01-31T08:15:02Z] hello\n").size()) << text;
  EXPECT_EQ(text.front(), '[');
  EXPECT_EQ(text.substr(20), "Z] hello\n");

  // The logs folder cannot be made, or the log is a folder: nothing happens, nothing is thrown.
  test::write_file(tmp.path() / "blocked", "x");
  env.set("BRINDLEWICK_CACHE_DIR", (tmp.path() / "blocked").string());
  log_line("lost");
  EXPECT_EQ(test::read_file(tmp.path() / "blocked"), "x");
  fs::create_directories(tmp.path() / "d" / "logs" / "brindlewick.log");
  log_line_in(tmp.path() / "d", "lost", T);
  EXPECT_TRUE(fs::is_directory(tmp.path() / "d" / "logs" / "brindlewick.log"));

  // A link in place of the logs folder, or of the log: nothing is written through it.
  const fs::path docs = tmp.path() / "Docs";
  fs::create_directories(docs);
  test::write_file(docs / "brindlewick.log", "the user's file");
  fs::create_directories(tmp.path() / "e");
  fs::create_directory_symlink(docs, tmp.path() / "e" / "logs");
  log_line_in(tmp.path() / "e", "lost", T);
  fs::create_directories(tmp.path() / "f" / "logs");
  fs::create_symlink(docs / "brindlewick.log", tmp.path() / "f" / "logs" / "brindlewick.log");
  log_line_in(tmp.path() / "f", "lost", T);
  EXPECT_EQ(test::list_names(docs), std::vector<std::string>{"brindlewick.log"});
  EXPECT_EQ(test::read_file(docs / "brindlewick.log"), "the user's file");
}

}  // namespace
}  // namespace bw
