// The install record: where it lives, the file an install writes, reading InstallLocation and the
// digests value by value as a registry key would be read, the digests an install or update adds,
// and whether a program is the installed copy.

#include "settings/install_record.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "persistence_support.h"
#include "support/hostile_files.h"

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
  r.files = {{"brindlewick", std::string(64, 'a')},
             {"ThirdPartyNotices.txt", std::string(64, 'b')}};
  r.earlier_digests = {std::string(64, 'c')};
  return r;
}

const std::string DIGEST_A(64, 'a'), DIGEST_B(64, 'b'), DIGEST_C(64, 'c'), DIGEST_D(64, 'd');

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
  "EstimatedSize": 14422,
  "Files": {
    "brindlewick": "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
    "ThirdPartyNotices.txt": "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"
  },
  "EarlierDigests": [
    "cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc"
  ]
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

  // No record, read at once, and left as it is: a FIFO, a link to a device, a 50 MB file.
  fs::remove(path);
  const fs::path device = test::zero_device(dir.path());
  for (const auto& [kind, name] : test::UNREADABLE_KINDS) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(test::plant(kind, path, device));
    EXPECT_TRUE(test::finishes_without_blocking(
        {path}, [&] { EXPECT_EQ(read_install_location(path), std::nullopt); }));
    EXPECT_TRUE(test::still_planted(kind, path, device));
    fs::remove(path);
  }
}

// The digests are read value by value: what is not a digest is left out, a record without "Files"
// is one of a version that recorded none (also when it has earlier digests).
TEST(InstallRecord, DigestsAreReadOnTheirOwn) {
  using nlohmann::ordered_json;
  struct Case {
    const char* what;
    std::string text;
    RecordedDigests digests;
  };
  const std::string upper(64, 'A');
  const Case cases[] = {
      {"no digests", R"({"InstallLocation": "/a"})", {false, {}, {}}},
      {"earlier ones only",
       R"({"EarlierDigests": [")" + DIGEST_A + R"("]})",
       {false, {}, {DIGEST_A}}},
      {"files and earlier ones, upper case made lower",
       R"({"Files": {"brindlewick": ")" + upper + R"("}, "EarlierDigests": [")" + DIGEST_B +
           R"("]})",
       {true, {{"brindlewick", DIGEST_A}}, {DIGEST_B}}},
      {"damaged values left out",
       R"({"Files": {"brindlewick": "abc", "a/b": ")" + DIGEST_A + R"(", "": ")" + DIGEST_A +
           R"(", "x": 5, "ok": ")" + DIGEST_C + R"("}, "EarlierDigests": ["zz", 7, ")" + DIGEST_D +
           R"("]})",
       {true, {{"ok", DIGEST_C}}, {DIGEST_D}}},
      {"files that are no object still say the record lists files",
       R"({"Files": [")" + DIGEST_A + R"("], "EarlierDigests": ")" + DIGEST_A + R"("})",
       {true, {}, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RecordedDigests got = recorded_digests(ordered_json::parse(c.text));
    EXPECT_EQ(got.lists_files, c.digests.lists_files);
    EXPECT_EQ(got.files, c.digests.files);
    EXPECT_EQ(got.earlier, c.digests.earlier);
  }
}

TEST(InstallRecord, EarlierDigestsCarryWhatTheFilesNoLongerHoldOnceEachAndTheNewestOnly) {
  RecordedDigests previous{true,
                           {{"brindlewick", DIGEST_A}, {"ThirdPartyNotices.txt", DIGEST_B}},
                           {DIGEST_C, DIGEST_B, DIGEST_D}};
  EXPECT_EQ(carried_earlier_digests(
                previous, {{"brindlewick", DIGEST_D}, {"ThirdPartyNotices.txt", DIGEST_B}}),
            (std::vector<std::string>{DIGEST_C, DIGEST_A}));
  RecordedDigests many;
  for (int i = 0; i < 100; ++i) {
    char digest[65];
    std::snprintf(digest, sizeof digest, "%064x", i);
    many.earlier.emplace_back(digest);
  }
  const std::vector<std::string> kept = carried_earlier_digests(many, {});
  ASSERT_EQ(kept.size(), MAX_EARLIER_DIGESTS);
  EXPECT_EQ(kept.front(), many.earlier[100 - MAX_EARLIER_DIGESTS]);
  EXPECT_EQ(kept.back(), many.earlier.back());
}

TEST(InstallRecord, DigestsAddedBeforeAWriteKeepEveryOtherValue) {
  test::TempDir dir;
  const fs::path path = dir.path() / INSTALL_RECORD_FILE;
  EXPECT_FALSE(add_install_record_digests(path, {DIGEST_A}).ok());
  EXPECT_FALSE(fs::exists(path));

  test::write_file(path, R"({"InstallLocation": "/home/u/b", "Files": {"brindlewick": ")" +
                             DIGEST_A + R"("}, "X": 1})");
  // One already listed as a file's, one given twice, one that is no digest.
  ASSERT_TRUE(
      add_install_record_digests(path, {DIGEST_A, DIGEST_B, std::string(64, 'B'), "nonsense"})
          .ok());
  EXPECT_EQ(test::read_file(path), R"({
  "InstallLocation": "/home/u/b",
  "Files": {
    "brindlewick": ")" + DIGEST_A + R"("
  },
  "X": 1,
  "EarlierDigests": [
    ")" + DIGEST_B + R"("
  ]
}
)");
}

// After an update replaced the program: the version, and the new program's digest where the
// record keeps digests; every other value stays.
TEST(InstallRecord, AProgramRewriteRecordsTheNewDigestAndKeepsEveryOtherValue) {
  test::TempDir dir;
  const fs::path path = dir.path() / INSTALL_RECORD_FILE;
  EXPECT_FALSE(rewrite_install_record_program(path, "1.8.0", "brindlewick", DIGEST_A).ok());
  EXPECT_FALSE(fs::exists(path));

  struct Case {
    const char* what;
    std::string before;
    std::string version;
    std::string after;
  };
  const Case cases[] = {
      {"a record of a version that recorded no digests",
       R"({"InstallLocation": "/home/u/b", "DisplayVersion": "1.7.1", "X": 1})", "1.8.0",
       R"({
  "InstallLocation": "/home/u/b",
  "DisplayVersion": "1.8.0",
  "X": 1,
  "EarlierDigests": [
    ")" + DIGEST_D +
           R"("
  ]
})"},
      {"the program's digest before goes to the earlier ones",
       R"({"DisplayVersion": "1.7.1", "Files": {"brindlewick": ")" + DIGEST_A +
           R"(", "ThirdPartyNotices.txt": ")" + DIGEST_B + R"("}, "EarlierDigests": [")" +
           DIGEST_D + R"("]})",
       "",
       R"({
  "DisplayVersion": "1.7.1",
  "Files": {
    "brindlewick": ")" +
           DIGEST_D + R"(",
    "ThirdPartyNotices.txt": ")" +
           DIGEST_B + R"("
  },
  "EarlierDigests": [
    ")" + DIGEST_A +
           R"("
  ]
})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::write_file(path, c.before);
    ASSERT_TRUE(rewrite_install_record_program(path, c.version, "brindlewick", DIGEST_D).ok());
    EXPECT_EQ(test::read_file(path), c.after + "\n");
  }
}

// The record is the install's own file: a link in its place (to a user's JSON, even outside the
// home) is never written or read through. A write replaces the link itself; the digest updates of
// an install and an update find no record there and change nothing.
TEST(InstallRecord, ALinkInTheRecordsPlaceIsNeverWrittenThrough) {
  test::TempDir dir;
  const fs::path path = dir.path() / "share" / INSTALL_RECORD_FILE;
  const fs::path mine = dir.path() / "elsewhere" / "mine.json";
  const std::string theirs = R"({"InstallLocation": "/home/u/Programs/Brindlewick", "Files": {}})";
  fs::create_directories(path.parent_path());
  fs::create_directories(mine.parent_path());
  test::write_file(mine, theirs);
  fs::permissions(mine, fs::perms(0644));
  fs::create_symlink(mine, path);

  EXPECT_EQ(read_install_location(path), std::nullopt);
  EXPECT_FALSE(read_install_record(path).ok());
  EXPECT_FALSE(add_install_record_digests(path, {DIGEST_A}).ok());
  EXPECT_FALSE(rewrite_install_record_program(path, "1.8.0", "brindlewick", DIGEST_A).ok());
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(path)));

  ASSERT_TRUE(write_install_record(path, sample("/home/u/Programs/Brindlewick")).ok());
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
  EXPECT_EQ(read_install_location(path), "/home/u/Programs/Brindlewick");
  EXPECT_EQ(test::read_file(mine), theirs);
  EXPECT_EQ(fs::status(mine).permissions(), fs::perms(0644));
  EXPECT_EQ(test::list_names(mine.parent_path()), std::vector<std::string>{"mine.json"});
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
