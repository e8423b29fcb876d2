#include "base/atomic_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <functional>

#include "persistence_support.h"
#include "support/hostile_files.h"

namespace bw {
namespace {

namespace fs = std::filesystem;

mode_t mode_of(const fs::path& p) {
  struct stat st;
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

TEST(AtomicFile, TemporaryNameIsFileNamePidAndCounter) {
  const std::string pid = std::to_string(::getpid());
  EXPECT_EQ(temp_file_name("/d/settings.json", 0), "settings.json." + pid + "-0.tmp");
  EXPECT_EQ(temp_file_name("history.jsonl", 17), "history.jsonl." + pid + "-17.tmp");
  EXPECT_EQ(temp_file_name("/d/", 3), "." + pid + "-3.tmp");
  EXPECT_EQ(temp_file_name("/d/a\xFF", 1), "a\xEF\xBF\xBD." + pid + "-1.tmp");  // lossy UTF-8
}

TEST(AtomicFile, CreatesMissingFoldersAndReplacesWithoutLeftovers) {
  test::TempDir tmp;
  const fs::path target = tmp.path() / "a" / "b" / "settings.json";
  ASSERT_TRUE(write_file_atomically(target, "first").ok());
  EXPECT_EQ(test::read_file(target), "first");
  EXPECT_EQ(mode_of(target), 0600u);
  EXPECT_EQ(mode_of(tmp.path() / "a"), 0700u);
  EXPECT_EQ(mode_of(tmp.path() / "a" / "b"), 0700u);

  ASSERT_TRUE(write_file_atomically(target, "").ok());
  EXPECT_EQ(test::read_file(target), "");
  ASSERT_TRUE(write_file_atomically(target, std::string(100000, 'x')).ok());
  EXPECT_EQ(test::read_file(target).size(), 100000u);
  EXPECT_EQ(test::list_names(target.parent_path()), std::vector<std::string>{"settings.json"});
}

TEST(AtomicFile, NeverWritesThroughAPlantedFileOrLink) {
  test::TempDir tmp;
  const fs::path target = tmp.path() / "settings.json";
  const fs::path victim = tmp.path() / "victim";
  test::write_file(victim, "keep");
  // Plant a link under the next temporary name and a file under the one after it.
  const uint64_t n = TEMP_FILE_COUNTER.load();
  fs::create_symlink(victim, tmp.path() / temp_file_name(target, n));
  test::write_file(tmp.path() / temp_file_name(target, n + 1), "planted");

  ASSERT_TRUE(write_file_atomically(target, "new").ok());
  EXPECT_EQ(test::read_file(target), "new");
  EXPECT_EQ(test::read_file(victim), "keep");
  EXPECT_EQ(test::read_file(tmp.path() / temp_file_name(target, n + 1)), "planted");
  EXPECT_GE(TEMP_FILE_COUNTER.load(), n + 3);
}

TEST(AtomicFile, WritesThroughALinkToItsFinalTarget) {
  test::TempDir tmp;
  const fs::path dotfiles = tmp.path() / "dotfiles";
  const fs::path data = tmp.path() / "data";
  fs::create_directories(dotfiles);
  fs::create_directories(data);
  test::write_file(dotfiles / "settings.json", "old");
  // A relative link to a relative link: each is read against its own folder.
  fs::create_symlink("settings.json", dotfiles / "current.json");
  fs::create_symlink("../dotfiles/current.json", data / "settings.json");
  // A dangling absolute link gets its target created.
  fs::create_symlink(dotfiles / "history.json", data / "history.json");

  ASSERT_TRUE(write_file_atomically(data / "settings.json", "new").ok());
  ASSERT_TRUE(write_file_atomically(data / "history.json", "[]").ok());

  EXPECT_TRUE(fs::is_symlink(data / "settings.json"));
  EXPECT_TRUE(fs::is_symlink(dotfiles / "current.json"));
  EXPECT_TRUE(fs::is_symlink(data / "history.json"));
  EXPECT_EQ(test::read_file(dotfiles / "settings.json"), "new");
  EXPECT_EQ(test::read_file(dotfiles / "history.json"), "[]");
  EXPECT_EQ(test::list_names(data), (std::vector<std::string>{"history.json", "settings.json"}));
  EXPECT_EQ(test::list_names(dotfiles),
            (std::vector<std::string>{"current.json", "history.json", "settings.json"}));

  // A loop of links cannot be followed: the link written is replaced like a plain file.
  fs::create_symlink("b", data / "a");
  fs::create_symlink("a", data / "b");
  ASSERT_TRUE(write_file_atomically(data / "a", "flat").ok());
  EXPECT_FALSE(fs::is_symlink(data / "a"));
  EXPECT_EQ(test::read_file(data / "a"), "flat");
}

// A link into folders that are not there: the program's own files get them (0700), a file at a
// place the user chose does not, and fails with nothing made and the link left as it was.
TEST(AtomicFile, ALinkIntoMissingFoldersGetsThemOnlyWhenTheWriteMayMakeThem) {
  for (MissingFolders folders : {MissingFolders::Create, MissingFolders::Fail}) {
    test::TempDir tmp;
    const fs::path link = tmp.path() / "ticket.png";
    fs::create_symlink(tmp.path() / "gone" / "deeper" / "ticket.png", link);
    auto written = write_file_atomically(link, "bytes", 0644, folders);
    EXPECT_TRUE(fs::is_symlink(link));
    if (folders == MissingFolders::Create) {
      ASSERT_TRUE(written.ok()) << written.error();
      EXPECT_EQ(test::read_file(link), "bytes");
      EXPECT_EQ(mode_of(tmp.path() / "gone"), 0700u);
      continue;
    }
    ASSERT_FALSE(written.ok());
    EXPECT_NE(written.error().find("os error 2"), std::string::npos) << written.error();
    EXPECT_EQ(test::list_names(tmp.path()), std::vector<std::string>{"ticket.png"});
  }
}

// A save lands in a regular file only: what stands at the name otherwise (a FIFO, or a link to a
// device, a FIFO or a folder) is replaced by the new file, and nothing is written into it.
TEST(AtomicFile, ReplacesWhatIsNoRegularFileWithoutWritingIntoIt) {
  test::TempDir tmp;
  const fs::path dir = tmp.path();
  const fs::path device = test::zero_device(dir);
  const fs::path fifo = dir / "fifo";
  ASSERT_TRUE(test::make_fifo(fifo));
  fs::create_directory(dir / "folder");
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> arrange;
  };
  const Case cases[] = {
      {"link to a device", [&](const fs::path& p) { fs::create_symlink(device, p); }},
      {"link to a link to a device",
       [&](const fs::path& p) {
         fs::create_symlink(device, p.string() + ".first");
         fs::create_symlink(p.string() + ".first", p);
       }},
      {"link to a FIFO", [&](const fs::path& p) { fs::create_symlink(fifo, p); }},
      {"link to a folder", [&](const fs::path& p) { fs::create_symlink(dir / "folder", p); }},
      {"FIFO", [](const fs::path& p) { ASSERT_TRUE(test::make_fifo(p)); }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = dir / ("case-" + std::to_string(n++));
    c.arrange(path);
    Result<void> written = Err("not run");
    EXPECT_TRUE(test::finishes_without_blocking(
        {path, fifo}, [&] { written = write_file_atomically(path, "new"); }));
    ASSERT_TRUE(written.ok()) << written.error();
    EXPECT_FALSE(fs::is_symlink(path));
    EXPECT_EQ(test::read_file(path), "new");
  }
  EXPECT_TRUE(test::is_char_device(device));
  EXPECT_TRUE(test::is_fifo(fifo));
  EXPECT_TRUE(fs::is_empty(dir / "folder"));
  for (const fs::path& p : fs::directory_iterator(dir)) {
    EXPECT_FALSE(p.filename().string().ends_with(".tmp")) << p;
  }
}

TEST(AtomicFile, StaleTemporaryFilesOfEndedProcessesAreRemoved) {
  test::TempDir tmp;
  const fs::path dir = tmp.path();
  const fs::path outside = tmp.path() / "sub";
  fs::create_directories(outside);
  test::write_file(outside / "keep", "x");
  struct Entry {
    std::string name;
    bool removed;
  };
  const Entry entries[] = {
      {"settings.json.4000001-0.tmp", true},
      {"history.jsonl.4000001-17.tmp", true},
      {"settings.json.4000002-3.tmp", false},  // its process still runs
      {"settings.json.4000001.tmp", false},    // not the writer's pattern
      {"settings.json.x-1.tmp", false},
      {"settings.json.4000001-.tmp", false},
      {".4000001-2.tmp", false},
      {"settings.json", false},
      {"notes.tmp", false},
  };
  for (const Entry& e : entries) test::write_file(dir / e.name, "partial");
  // A link named like a stale file is neither followed nor removed.
  fs::create_symlink(outside / "keep", dir / "settings.json.4000001-9.tmp");
  // Nor is a folder.
  fs::create_directories(dir / "cache.4000001-1.tmp");

  const auto alive = [](pid_t pid) { return pid == 4000002; };
  const std::vector<fs::path> removed = remove_stale_temp_files(dir, alive);
  EXPECT_EQ(removed.size(), 2u);
  for (const Entry& e : entries) EXPECT_EQ(fs::exists(dir / e.name), !e.removed) << e.name;
  EXPECT_TRUE(fs::is_symlink(dir / "settings.json.4000001-9.tmp"));
  EXPECT_TRUE(fs::is_directory(dir / "cache.4000001-1.tmp"));
  EXPECT_EQ(test::read_file(outside / "keep"), "x");

  // The real check: this process is alive, an id past the kernel's limit is not.
  EXPECT_TRUE(process_alive(::getpid()));
  EXPECT_FALSE(process_alive(4194305));
  EXPECT_TRUE(remove_stale_temp_files(tmp.path() / "missing").empty());
}

TEST(AtomicFile, FailedStepsLeaveTheTargetAndNoTemporaryFile) {
  test::TempDir tmp;
  // Rename fails: the target is a folder that is not empty.
  const fs::path dir_target = tmp.path() / "busy";
  fs::create_directories(dir_target / "inside");
  Result<void> r = write_file_atomically(dir_target, "bytes");
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("(os error"), std::string::npos) << r.error();
  EXPECT_TRUE(fs::is_directory(dir_target / "inside"));

  // The parent "folder" is a file.
  test::write_file(tmp.path() / "plain", "p");
  EXPECT_FALSE(write_file_atomically(tmp.path() / "plain" / "x.json", "bytes").ok());
  EXPECT_EQ(test::read_file(tmp.path() / "plain"), "p");

  // A write that fails half way (file size limit; works for root, unlike permissions).
  const fs::path target = tmp.path() / "settings.json";
  test::write_file(target, "old content");
  struct rlimit saved;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit tiny = saved;
  tiny.rlim_cur = 4;
  auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
  r = write_file_atomically(target, "new content that is too long");
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, old_handler);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(test::read_file(target), "old content");

  EXPECT_EQ(test::list_names(tmp.path()),
            (std::vector<std::string>{"busy", "plain", "settings.json"}));
}

TEST(AtomicFile, AppendAndCreateDirAll) {
  test::TempDir tmp;
  const fs::path log = tmp.path() / "h.jsonl";
  ASSERT_TRUE(append_to_file(log, "a\n").ok());
  ASSERT_TRUE(append_to_file(log, "b\n").ok());
  EXPECT_EQ(test::read_file(log), "a\nb\n");
  EXPECT_FALSE(append_to_file(tmp.path() / "missing" / "x", "a").ok());

  // Only a regular file is appended to; a FIFO waiting for its reader does not hold it up.
  const fs::path fifo = tmp.path() / "fifo";
  ASSERT_TRUE(test::make_fifo(fifo));
  const fs::path device = test::zero_device(tmp.path());
  fs::create_symlink(log, tmp.path() / "link");
  for (const fs::path& p : {fifo, device, tmp.path() / "link"}) {
    SCOPED_TRACE(p);
    Result<void> appended;
    EXPECT_TRUE(
        test::finishes_without_blocking({fifo}, [&] { appended = append_to_file(p, "c\n"); }));
    EXPECT_FALSE(appended.ok());
  }
  EXPECT_TRUE(test::is_fifo(fifo));
  EXPECT_EQ(test::read_file(log), "a\nb\n");

  EXPECT_TRUE(create_dir_all(tmp.path()).ok());
  EXPECT_TRUE(create_dir_all(tmp.path() / "x" / "y" / "").ok());
  EXPECT_TRUE(fs::is_directory(tmp.path() / "x" / "y"));
  EXPECT_FALSE(create_dir_all(log / "sub").ok());
  EXPECT_FALSE(create_dir_all(log).ok());
}

}  // namespace
}  // namespace bw
