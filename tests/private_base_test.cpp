// The private folder for files handed to another process: where it lies, that it is made closed
// to others, and that a folder someone else could have prepared is refused.

#include "updater/private_base.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "persistence_support.h"

namespace bw {
namespace {

namespace fs = std::filesystem;
using Env = std::map<std::string, std::string>;

TEST(PrivateBase, LiesInTheCacheFolder) {
  const Env xdg{{"HOME", "/home/u"}, {"XDG_CACHE_HOME", "/cch"}};
  const Env chosen{{"HOME", "/home/u"}, {"BRINDLEWICK_CACHE_DIR", "/c"}};
  EXPECT_EQ(private_base_path_from(test::env_lookup(xdg)), "/cch/Brindlewick/tmp");
  EXPECT_EQ(private_base_path_from(test::env_lookup(chosen)), "/c/tmp");
}

TEST(PrivateBase, IsMadeClosedToOthers) {
  test::TempDir dir;
  const fs::path base = dir.path() / "cache" / "Brindlewick" / "tmp";
  const Result<fs::path> made = prepare_private_base(base);
  ASSERT_TRUE(made.ok()) << made.error();
  EXPECT_EQ(*made, base);
  for (const fs::path& p : {base, base.parent_path()}) {
    struct stat st {};
    ASSERT_EQ(::lstat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << p;
  }
  // A second call takes the folder as it is.
  EXPECT_TRUE(prepare_private_base(base).ok());
}

TEST(PrivateBase, AFolderOthersCouldHavePreparedIsRefused) {
  test::TempDir dir;
  const fs::path elsewhere = dir.path() / "elsewhere";
  fs::create_directories(elsewhere);
  fs::permissions(elsewhere, fs::perms::owner_all);
  struct Case {
    const char* what;
    std::function<bool(const fs::path&)> prepare;  // false: the case cannot be made here
  };
  const Case cases[] = {
      {"a link to a private folder",
       [&](const fs::path& p) {
         fs::create_directory_symlink(elsewhere, p);
         return true;
       }},
      {"a file",
       [](const fs::path& p) {
         test::write_file(p, "x");
         return true;
       }},
      {"open to the group",
       [](const fs::path& p) {
         fs::create_directory(p);
         fs::permissions(p, fs::perms::owner_all | fs::perms::group_write);
         return true;
       }},
      {"readable by others",
       [](const fs::path& p) {
         fs::create_directory(p);
         fs::permissions(p, fs::perms::owner_all | fs::perms::others_read);
         return true;
       }},
      {"another user's",
       [](const fs::path& p) {
         fs::create_directory(p);
         fs::permissions(p, fs::perms::owner_all);
         // Only a privileged test run can give a folder away.
         return ::chown(p.c_str(), ::geteuid() + 1, static_cast<gid_t>(-1)) == 0;
       }},
  };
  int n = 0;
  for (const Case& c : cases) {
    const fs::path base = dir.path() / ("base" + std::to_string(n++));
    if (!c.prepare(base)) continue;
    EXPECT_FALSE(prepare_private_base(base).ok()) << c.what;
  }
  EXPECT_FALSE(prepare_private_base("relative/tmp").ok());
  EXPECT_FALSE(fs::exists("relative"));
}

}  // namespace
}  // namespace bw
