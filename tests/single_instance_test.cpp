#include "shell/single_instance.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace bw {
namespace {

namespace fs = std::filesystem;

TEST(SingleInstanceName, SuffixFollowsTheNormalisedDataFolder) {
  const std::string base = "Global\\BrindlewickWindowsSingleInstance";
  EXPECT_EQ(single_instance_name_for(nullptr), base);
  EXPECT_EQ(single_instance_name_for(""), base);
  EXPECT_EQ(single_instance_name_for(" \t\xE3\x80\x80 "), base);  // ideographic space too
  EXPECT_EQ(single_instance_name_for("\xff/data"), base);         // not UTF-8

  const std::string a = single_instance_name_for("C:\\Users\\A\\Data");
  EXPECT_EQ(a, base + "-318cf90a43ac4e66");
  EXPECT_EQ(a.size(), 56u);
  EXPECT_EQ(single_instance_name_for("c:/users/a/data/"), a);
  EXPECT_EQ(single_instance_name_for("  C:\\USERS\\A\\DATA\\\\\\ "), a);
  EXPECT_NE(single_instance_name_for("C:\\Users\\B\\Data"), a);

  const std::string d = base + "-dea903ed497ba8e9";
  for (const char* v : {"D:\\Data\\", "d:/data", "  D:\\DATA  "}) {
    EXPECT_EQ(single_instance_name_for(v), d) << v;
  }
  // Full Unicode lower-casing, not only ASCII.
  EXPECT_EQ(single_instance_name_for("/home/\xC3\x84RGER"),
            single_instance_name_for("/home/\xC3\xA4rger"));
  // A relative text is not made absolute.
  EXPECT_NE(single_instance_name_for("data"), single_instance_name_for("/data"));
}

TEST(SingleInstanceName, FileNameHasNoSeparators) {
  EXPECT_EQ(single_instance_file_name("Global\\BrindlewickWindowsSingleInstance"),
            "Global_BrindlewickWindowsSingleInstance.lock");
  EXPECT_EQ(single_instance_file_name("a/b\\c"), "a_b_c.lock");
}

class SingleInstanceLock : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/bw-si-XXXXXX";
    dir_ = mkdtemp(tmpl);
    saved_run_ = save("XDG_RUNTIME_DIR");
    saved_cache_ = save("XDG_CACHE_HOME");
    saved_data_ = save("BRINDLEWICK_DATA_DIR");
    setenv("XDG_RUNTIME_DIR", (dir_ / "run").c_str(), 1);
    fs::create_directory(dir_ / "run");
  }
  void TearDown() override {
    release_single_instance();
    restore("XDG_RUNTIME_DIR", saved_run_);
    restore("XDG_CACHE_HOME", saved_cache_);
    restore("BRINDLEWICK_DATA_DIR", saved_data_);
    fs::remove_all(dir_);
  }
  static std::optional<std::string> save(const char* n) {
    const char* v = std::getenv(n);
    return v ? std::optional<std::string>(v) : std::nullopt;
  }
  static void restore(const char* n, const std::optional<std::string>& v) {
    if (v) {
      setenv(n, v->c_str(), 1);
    } else {
      unsetenv(n);
    }
  }
  fs::path dir_;
  std::optional<std::string> saved_run_, saved_cache_, saved_data_;
};

TEST_F(SingleInstanceLock, LivesInTheRuntimeFolderElseTheCacheFolder) {
  auto p = single_instance_path("Global\\X");
  ASSERT_TRUE(p.ok()) << p.error();
  EXPECT_EQ(*p, dir_ / "run" / "Global_X.lock");

  unsetenv("XDG_RUNTIME_DIR");
  setenv("XDG_CACHE_HOME", (dir_ / "cache").c_str(), 1);
  p = single_instance_path("Global\\X");
  ASSERT_TRUE(p.ok()) << p.error();
  EXPECT_EQ(*p, dir_ / "cache" / "Brindlewick" / "Global_X.lock");
  EXPECT_TRUE(fs::is_directory(dir_ / "cache" / "Brindlewick"));

  // Runtime folders that are not this user's private folder are passed over like an unset one.
  fs::create_directory(dir_ / "shared");
  fs::permissions(dir_ / "shared", fs::perms::all);
  fs::create_directory(dir_ / "group");
  fs::permissions(dir_ / "group", fs::perms::owner_all | fs::perms::group_all);
  fs::create_directory(dir_ / "foreign");
  const bool can_chown = ::chown((dir_ / "foreign").c_str(), 65534, 65534) == 0;
  std::ofstream(dir_ / "file").put('x');
  std::vector<std::string> passed_over = {"relative/run", (dir_ / "shared").string(),
                                          (dir_ / "group").string(), (dir_ / "file").string(),
                                          (dir_ / "absent").string()};
  if (can_chown) passed_over.push_back((dir_ / "foreign").string());
  for (const std::string& run : passed_over) {
    setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    p = single_instance_path("Global\\X");
    ASSERT_TRUE(p.ok()) << run;
    EXPECT_EQ(p->parent_path(), dir_ / "cache" / "Brindlewick") << run;
  }
}

TEST_F(SingleInstanceLock, SecondHolderIsRefusedUntilTheFirstLetsGo) {
  const fs::path path = dir_ / "run" / "l.lock";
  auto first = try_lock_instance(path);
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_TRUE(first->held());
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  auto second = try_lock_instance(path);
  ASSERT_TRUE(second.ok());
  EXPECT_FALSE(second->held());
  first->reset();
  auto third = try_lock_instance(path);
  ASSERT_TRUE(third.ok());
  EXPECT_TRUE(third->held());
}

TEST_F(SingleInstanceLock, OpenFailuresAreErrorsNotAnotherInstance) {
  auto missing = try_lock_instance(dir_ / "nowhere" / "l.lock");
  EXPECT_FALSE(missing.ok());

  fs::create_symlink(dir_ / "target", dir_ / "run" / "link.lock");
  auto link = try_lock_instance(dir_ / "run" / "link.lock");
  EXPECT_FALSE(link.ok());
  EXPECT_FALSE(fs::exists(dir_ / "target"));

  fs::create_directory(dir_ / "run" / "dir.lock");
  EXPECT_FALSE(try_lock_instance(dir_ / "run" / "dir.lock").ok());

  // No private runtime folder and a cache folder that cannot be made.
  setenv("XDG_RUNTIME_DIR", (dir_ / "absent").c_str(), 1);
  std::ofstream(dir_ / "cache-file").put('x');
  setenv("XDG_CACHE_HOME", (dir_ / "cache-file").c_str(), 1);
  auto r = acquire_single_instance(false);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("cache-file"), std::string::npos) << r.error();
}

// The installer's probe of a lock file that is not a plain file of this user fails rather than
// report the program gone.
TEST_F(SingleInstanceLock, ProbeOfAForeignLockFileIsAnError) {
  const fs::path lock = dir_ / "run" / single_instance_file_name(SINGLE_INSTANCE_NAME_BASE);
  fs::create_directory_symlink(dir_, lock);
  EXPECT_FALSE(single_instance_in_use(SINGLE_INSTANCE_NAME_BASE).ok());
  fs::remove(lock);
  fs::create_directory(lock);
  EXPECT_FALSE(single_instance_in_use(SINGLE_INSTANCE_NAME_BASE).ok());
}

TEST_F(SingleInstanceLock, WaitEndsSoonAfterTheHolderLetsGo) {
  const fs::path path = dir_ / "run" / "w.lock";
  auto holder = try_lock_instance(path);
  ASSERT_TRUE(holder.ok() && holder->held());

  InstanceLock got;
  auto no_wait = acquire_instance_lock(path, std::chrono::milliseconds(0), got);
  ASSERT_TRUE(no_wait.ok());
  EXPECT_FALSE(*no_wait);

  auto start = std::chrono::steady_clock::now();
  auto short_wait = acquire_instance_lock(path, std::chrono::milliseconds(350), got);
  ASSERT_TRUE(short_wait.ok());
  EXPECT_FALSE(*short_wait);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(350));

  std::thread letgo([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    holder->reset();
  });
  auto waited = acquire_instance_lock(path, std::chrono::seconds(10), got);
  letgo.join();
  ASSERT_TRUE(waited.ok());
  EXPECT_TRUE(*waited);
  EXPECT_TRUE(got.held());
}

TEST_F(SingleInstanceLock, GuardPerDataFolderAndHarmlessRelease) {
  release_single_instance();  // before any acquire: nothing happens
  setenv("BRINDLEWICK_DATA_DIR", "/data/a", 1);
  auto a = acquire_single_instance(false);
  ASSERT_TRUE(a.ok()) << a.error();
  EXPECT_TRUE(*a);
  auto in_use = single_instance_in_use(single_instance_name());
  ASSERT_TRUE(in_use.ok());
  EXPECT_TRUE(*in_use);
  // Another data folder has its own guard; the plain name stays free.
  auto other = single_instance_in_use(single_instance_name_for("/data/b"));
  ASSERT_TRUE(other.ok());
  EXPECT_FALSE(*other);
  EXPECT_FALSE(*single_instance_in_use(SINGLE_INSTANCE_NAME_BASE));
  // Probing leaves no lock file behind where none was.
  EXPECT_FALSE(fs::exists(dir_ / "run" / single_instance_file_name(SINGLE_INSTANCE_NAME_BASE)));

  release_single_instance();
  release_single_instance();
  EXPECT_FALSE(*single_instance_in_use(single_instance_name()));
}

}  // namespace
}  // namespace bw
