// The install record: where it lives, the file an install writes, reading InstallLocation value
// by value as a registry key would be read, rewriting the version, and whether a program is the
// installed copy.

#include "settings/install_record.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "persistence_support.h"

namespace bw {
namespace {

namespace fs = std::filesystem;
using Env = std::map<std::string, std::string>;

EnvLookup lookup(const Env& env) { return test::env_lookup(env); }

InstallRecord sample(const std::string& folder) {
  InstallRecord r;
  r.display_name = "Brindlewick";
  r.display_version = "1.7.1";
  r.publisher = "Brindlewick";
  r.url_info_about = "https://example.org";
  r.url_update_info = "https://example.org";
  r.display_icon = folder + "/brindlewick";
  r.install_location = folder;
  r.uninstall_string = {folder + "/brindlewick-uninstall", "--uninstall"};
  r.quiet_uninstall_string = {folder + "/brindlewick-uninstall", "--uninstall", "/VERYSILENT"};
  r.estimated_size = 14422;
  return r;
}

TEST(InstallRecord, LivesInTheUsersDataBaseFolder) {
  const std::pair<Env, std::string> cases[] = {
      {{{"HOME", "/home/u"}}, "/home/u/.local/share/brindlewick-install.json"},
      {{{"HOME", "/home/u"}, {"XDG_DATA_HOME", "/data"}}, "/data/brindlewick-install.json"},
      {{{"HOME", "/home/u"}, {"XDG_DATA_HOME", "rel"}},
       "/home/u/.local/share/brindlewick-install.json"},
      {{}, ""},
  };
  for (const auto& [env, path] : cases) EXPECT_EQ(install_record_path_from(lookup(env)), path);
}

TEST(InstallRecord, IsWrittenWithTheUninstallEntrysValueNamesInOrder) {
  test::TempDir dir;
  const fs::path path = dir.path() / "share" / INSTALL_RECORD_FILE;
  ASSERT_TRUE(write_install_record(path, sample("/home/u/My Apps/Brindlewick")).ok());
  EXPECT_EQ(test::read_file(path), R"({
  "DisplayName": "Brindlewick",
  "DisplayVersion": "1.7.1",
  "Publisher": "Brindlewick",
  "URLInfoAbout": "https://example.org",
  "URLUpdateInfo": "https://example.org",
  "DisplayIcon": "/home/u/My Apps/Brindlewick/brindlewick",
  "InstallLocation": "/home/u/My Apps/Brindlewick",
  "UninstallString": [
    "/home/u/My Apps/Brindlewick/brindlewick-uninstall",
    "--uninstall"
  ],
  "QuietUninstallString": [
    "/home/u/My Apps/Brindlewick/brindlewick-uninstall",
    "--uninstall",
    "/VERYSILENT"
  ],
  "NoModify": 1,
  "NoRepair": 1,
  "EstimatedSize": 14422
}
)");
  EXPECT_EQ(read_install_location(path), "/home/u/My Apps/Brindlewick");
  EXPECT_EQ(test::list_names(path.parent_path()), std::vector<std::string>{INSTALL_RECORD_FILE});
}

TEST(InstallRecord, InstallLocationIsReadOnItsOwn) {
  test::TempDir dir;
  const fs::path path = dir.path() / INSTALL_RECORD_FILE;
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {R"({"InstallLocation": "/opt/x", "EstimatedSize": "odd", "Other": [1]})", "/opt/x"},
      {R"({"InstallLocation": "  /home/u/b  "})", "  /home/u/b  "},
      {R"({"InstallLocation": " \t "})", std::nullopt},
      {R"({"InstallLocation": 5})", std::nullopt},
      {R"({"DisplayName": "Brindlewick"})", std::nullopt},
      {R"({"InstallLocation": "/a", "InstallLocation": "/b"})", std::nullopt},
      {R"(["InstallLocation", "/a"])", std::nullopt},
      {R"({"InstallLocation": "/a"} trailing)", std::nullopt},
      {"{\"InstallLocation\": \"/a\", \"pad\": \"" + std::string(70000, 'x') + "\"}", std::nullopt},
  };
  for (const auto& [text, location] : cases) {
    SCOPED_TRACE(text.substr(0, 80));
    test::write_file(path, text);
    EXPECT_EQ(read_install_location(path), location);
  }
  EXPECT_EQ(read_install_location(dir.path() / "missing.json"), std::nullopt);
}

TEST(InstallRecord, VersionRewriteKeepsEveryOtherValue) {
  test::TempDir dir;
  const fs::path path = dir.path() / INSTALL_RECORD_FILE;
  EXPECT_FALSE(rewrite_install_record_version(path, "1.8.0").ok());
  EXPECT_FALSE(fs::exists(path));

  test::write_file(path, R"({"InstallLocation": "/home/u/b", "DisplayVersion": "1.7.1", "X": 1})");
  ASSERT_TRUE(rewrite_install_record_version(path, "1.8.0").ok());
  EXPECT_EQ(test::read_file(path), R"({
  "InstallLocation": "/home/u/b",
  "DisplayVersion": "1.8.0",
  "X": 1
}
)");
}

TEST(InstallRecord, TheInstalledCopyLiesInInstallLocation) {
  test::TempDir dir;
  const fs::path folder = dir.path() / "Programs" / "Brindlewick";
  fs::create_directories(folder);
  fs::create_directory_symlink(folder, dir.path() / "link");
  fs::create_directories(dir.path() / "other");
  const fs::path exe = folder / "brindlewick";
  const std::string f = folder.string();
  struct Case {
    const char* name;
    fs::path exe;
    std::optional<std::string> location;
    bool installed;
  };
  const Case cases[] = {
      {"same folder", exe, f, true},
      {"trailing slashes", exe, f + "//", true},
      {"through a link and a dot", dir.path() / "link" / "." / "brindlewick", " " + f + " ", true},
      {"recorded through a link", exe, (dir.path() / "link").string(), true},
      {"another folder", dir.path() / "other" / "brindlewick", f, false},
      {"a folder below", folder / "sub" / "brindlewick", f, false},
      {"no record", exe, std::nullopt, false},
      {"a folder that does not exist", exe, f + "-gone", false},
      {"other case", exe, (dir.path() / "programs" / "brindlewick").string(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_installed_copy_at(c.exe, c.location), c.installed);
  }
}

}  // namespace
}  // namespace bw
