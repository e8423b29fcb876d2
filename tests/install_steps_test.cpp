// The install steps without a display: the folder rules, the atomic writes of the installed files,
// the desktop entries, the quit wait, and the whole sequence in the window's form with the
// progress it reports, run in a temporary home.

#include "setup/install_steps.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "persistence_support.h"
#include "settings/autostart.h"
#include "settings/install_files.h"
#include "settings/install_record.h"
#include "settings/instance_lock.h"
#include "setup/bundle_writer.h"
#include "setup/installer_bundle.h"
#include "setup/setup_log.h"
#include "setup/uninstall.h"
#include "support/hostile_files.h"
#include "support/killed_writer.h"
#include "support/subprocess.h"
#include "updater/update_release.h"

namespace bw::install_steps_test {
namespace {

namespace fs = std::filesystem;
using Env = std::map<std::string, std::string>;

EnvLookup lookup(const Env& env) { return test::env_lookup(env); }

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  ::lstat(p.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(InstallSteps, SafeFolders) {
  const std::vector<std::string> roots = forbidden_install_roots_for("/home/me");
  const std::pair<const char*, bool> cases[] = {
      {"/home/me/.local/share/Programs/Brindlewick", true},
      {"/home/me/Apps/Brindlewick/", true},
      {"  /home/me/x  ", true},
      {"/abc", true},
      {"/usrx/y", true},
      {"/USR/x", true},
      {"/tmp/x", true},
      {"", false},
      {"   ", false},
      {"/", false},
      {"///", false},
      {"/ab", false},
      {"/usr", false},
      {"/usr/", false},
      {"/usr/local/Brindlewick", false},
      {"/bin/x", false},
      {"/sbin/x", false},
      {"/lib/x", false},
      {"/lib64/x", false},
      {"/libx32", false},
      {"/etc/x", false},
      {"/boot/x", false},
      {"/proc/x", false},
      {"/sys/x", false},
      {"/dev/shm/x", false},
      {"/var/tmp/x", false},
      {"/opt/Brindlewick", false},
      {"/root/x", false},
      {"/run/user/1000/x", false},
      {"/srv/x", false},
      {"/home/me/../../usr/x", false},
      {"//usr/x", false},
      {"/./opt/x", false},
  };
  for (const auto& [path, safe] : cases) EXPECT_EQ(is_safe_install_dir(path, roots), safe) << path;
  EXPECT_TRUE(is_safe_install_dir("/usr/x", {}));
  // A user whose home is /root installs below it; every other system folder stays refused.
  for (const char* home : {"/root", "/root/"}) {
    const std::vector<std::string> own = forbidden_install_roots_for(home);
    EXPECT_TRUE(is_safe_install_dir("/root/Apps/Brindlewick", own)) << home;
    EXPECT_FALSE(is_safe_install_dir("/usr/x", own)) << home;
    EXPECT_FALSE(is_safe_install_dir("/opt/x", own)) << home;
  }
}

const fs::path STUB = fs::path(BW_BINARY_DIR) / "bw_test_stub";

void put(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  test::write_file(p, bytes);
}

// A record as an install in `folder` that wrote files of these contents leaves it.
nlohmann::ordered_json record_of(const fs::path& folder,
                                 const std::vector<std::pair<std::string, std::string>>& files) {
  nlohmann::ordered_json record{{"InstallLocation", folder.string()},
                                {"Files", nlohmann::ordered_json::object()}};
  for (const auto& [name, bytes] : files) record["Files"][name] = sha256_hex(bytes);
  return record;
}

// A record of a version that wrote no digests.
nlohmann::ordered_json legacy_record_of(const fs::path& folder) {
  return {{"DisplayIcon", (folder / "brindlewick").string()}, {"InstallLocation", folder.string()}};
}

// What counts as ours by `record` (and the files of `bundle`, when given) for a user whose home
// holds the temporary folders.
InstallOwnership ownership(const std::optional<nlohmann::ordered_json>& record,
                           const InstallerBundle* bundle = nullptr) {
  const std::map<std::string, std::string> env{{"HOME", fs::temp_directory_path().string()}};
  return install_ownership_of_record(
      record, bundle ? carried_files(*bundle) : std::vector<CarriedFile>{}, test::env_lookup(env));
}

const BundleFiles CARRIED{"1.8.0", "PROGRAM", "NOTICES", "UNINSTALLER"};
InstallerBundle carried_bundle() {
  return {CARRIED.version, CARRIED.main_exe, CARRIED.notices, CARRIED.uninstaller_exe};
}

// Where an install goes for the folder asked for, in a private home: the home folder itself, and
// a folder holding anything that is not the install's own, get a folder of the install's own; a
// file named like one of the install's counts only when its content is ours; a folder that is (or
// leads through a link to) a system folder is refused as given and as it resolves.
TEST(InstallSteps, InstallFolderFor) {
  test::TempDir dir;
  const fs::path home = dir.path() / "home";
  const fs::path sys = dir.path() / "sys";
  fs::create_directories(sys);
  const std::vector<std::string> roots{sys.string()};
  const std::string script = "#!/bin/sh\necho mine\n";
  put(home / "notes.txt", "mine");
  put(home / "ThirdPartyNotices.txt", "mine");
  put(home / "brindlewick.old", "mine");
  put(home / "Tools" / "tool", "mine");
  put(home / "Other" / "ThirdPartyNotices.txt", "another product's");
  put(home / "bin" / "brindlewick", script);
  put(home / "Notices" / "ThirdPartyNotices.txt", "NOTICES");
  put(home / "Old" / "brindlewick", "an earlier install");
  // What a killed write left under its temporary name: the whole file it was writing.
  put(home / "Old" / "brindlewick-uninstall.bw-tmp", "UNINSTALLER");
  // A staging folder counts by its program's content.
  put(home / "Old" / ".bw-update-3f" / "brindlewick", "an earlier install");
  put(home / "Cut" / "ThirdPartyNotices.bw-tmp", "NOTI");  // the start of ours proves nothing
  put(home / "Staged" / ".bw-update-3f" / "notes.txt", "mine");
  put(home / "Recorded" / "brindlewick", "an earlier install");
  put(home / "Recorded" / "mine.txt", "a file put in the install folder");
  fs::create_directories(home / "Linked.d");
  put(home / "Linked.d" / "brindlewick", "an earlier install");
  put(home / "Linking" / "x", "");
  fs::remove(home / "Linking" / "x");
  fs::create_symlink(home / "Linked.d" / "brindlewick", home / "Linking" / "brindlewick");
  fs::create_directories(home / "Empty");
  put(home / "Full" / "a", "mine");
  put(home / "Full" / "Brindlewick" / "b", "mine");
  fs::create_directory_symlink(sys, home / "Apps");
  put(home / "Linked" / "c", "mine");
  fs::create_directory_symlink(sys, home / "Linked" / "Brindlewick");

  const InstallerBundle bundle = carried_bundle();
  const InstallOwnership own = ownership(
      record_of(home / "Recorded", {{"brindlewick", "an earlier install"}}), &bundle);
  struct Case {
    fs::path asked;
    std::optional<fs::path> used;  // none: refused
  };
  const Case cases[] = {
      {home / "Apps2", home / "Apps2"},
      {home / "Empty", home / "Empty"},
      {home, home / "Brindlewick"},
      {home.string() + "/", home / "Brindlewick"},
      {home / "Tools", home / "Tools" / "Brindlewick"},
      {home / "Other", home / "Other" / "Brindlewick"},
      {home / "bin", home / "bin" / "Brindlewick"},
      {home / "Notices", home / "Notices"},
      {home / "Old", home / "Old"},
      {home / "Cut", home / "Cut" / "Brindlewick"},
      {home / "Staged", home / "Staged" / "Brindlewick"},
      {home / "Recorded", home / "Recorded"},
      {home / "Linking", home / "Linking" / "Brindlewick"},
      {home / "Full", std::nullopt},
      {home / "Apps", std::nullopt},
      {home / "Apps" / "Brindlewick", std::nullopt},
      {home / "Linked", std::nullopt},
      {sys / "x", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked.string());
    const Result<fs::path> used = install_folder_for(c.asked, home.string(), own, roots);
    EXPECT_EQ(used.ok(), c.used.has_value()) << (used.ok() ? used->string() : used.error());
    if (used && c.used) {
      EXPECT_EQ(*used, *c.used);
    }
  }
  EXPECT_EQ(install_folder_for(home / "Apps", home.string(), own, roots).error(),
            UNSAFE_INSTALL_DIR_TEXT);
}

// A record naming a folder is no licence to write there: the recorded folder may hold files of
// other names only when files of ours are in it, and a file of an install's name must be ours. A
// record of a version that wrote no digests lets programs of this machine and notices that begin
// as ours count in the folder it names, and nothing else.
TEST(InstallSteps, TheRecordedFolderIsJudgedByWhatItHolds) {
  test::TempDir dir;
  const fs::path home = dir.path() / "home";
  const fs::path folder = home / "bin";
  const std::string stub = test::read_file(STUB);
  ASSERT_FALSE(stub.empty());
  const std::string notices = std::string(NOTICES_FIRST_LINE) + "\nan earlier list\n";
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;
    bool legacy;
    fs::path used;
  };
  const Case cases[] = {
      {"the user's notes only", {{"notes.txt", "mine"}}, false, folder / "Brindlewick"},
      {"the user's program in place of ours",
       {{"brindlewick", "#!/bin/sh\n"}, {"notes.txt", "mine"}},
       false,
       folder / "Brindlewick"},
      {"our program among the user's notes",
       {{"brindlewick", "an earlier install"}, {"notes.txt", "mine"}},
       false,
       folder},
      {"an earlier version's files",
       {{"brindlewick", stub},
        {"brindlewick-uninstall", stub},
        {"ThirdPartyNotices.txt", notices},
        {"brindlewick.old", stub}},
       true,
       folder},
      {"an earlier version's record over the user's script",
       {{"brindlewick", "#!/bin/sh\n"}},
       true,
       folder / "Brindlewick"},
      {"an earlier version's record over the user's notices",
       {{"brindlewick", stub}, {"ThirdPartyNotices.txt", "my notices"}},
       true,
       folder / "Brindlewick"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(home);
    for (const auto& [name, bytes] : c.files) put(folder / name, bytes);
    const auto record = c.legacy ? legacy_record_of(folder)
                                 : record_of(folder, {{"brindlewick", "an earlier install"}});
    const Result<fs::path> used =
        install_folder_for(folder, home.string(), ownership(record), {});
    ASSERT_TRUE(used.ok()) << used.error();
    EXPECT_EQ(*used, c.used);
  }
  // Outside the folder it names, an earlier version's record makes nothing ours by its kind.
  fs::remove_all(home);
  put(home / "Elsewhere" / "brindlewick", stub);
  EXPECT_EQ(*install_folder_for(home / "Elsewhere", home.string(),
                                ownership(legacy_record_of(folder)), {}),
            home / "Elsewhere" / "Brindlewick");
}

TEST(InstallSteps, EachEntryIsJudgedByItsContent) {
  test::TempDir dir;
  const fs::path folder = dir.path() / "f";
  const InstallerBundle bundle = carried_bundle();
  const InstallOwnership own = ownership(
      record_of(folder, {{"brindlewick", "v1"}, {"ThirdPartyNotices.txt", "N1"}}), &bundle);
  const InstallOwnership uninstaller =
      ownership(record_of(folder, {{"brindlewick", "v1"}}));
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;  // none: nothing there
    EntryVerdict with_bundle;
    EntryVerdict without;
  };
  const auto file = [](const std::string& bytes) {
    return [bytes](const fs::path& p) { put(p, bytes); };
  };
  const Case cases[] = {
      {"brindlewick", nullptr, EntryVerdict::Absent, EntryVerdict::Absent},
      {"brindlewick", file("v1"), EntryVerdict::Ours, EntryVerdict::Ours},
      {"brindlewick", file("PROGRAM"), EntryVerdict::Ours, EntryVerdict::NotOurs},
      {"brindlewick", file("v1 and more"), EntryVerdict::NotOurs, EntryVerdict::NotOurs},
      // Content decides, not the name it has.
      {"brindlewick.old", file("v1"), EntryVerdict::Ours, EntryVerdict::Ours},
      {"unins000.dat", file("N1"), EntryVerdict::Ours, EntryVerdict::NotOurs},
      {"brindlewick-uninstall", file(""), EntryVerdict::NotOurs, EntryVerdict::NotOurs},
      // The temporary name only ever holds a whole file: what a kill left there is the whole of
      // what was written, and a start of it (or nothing) proves nothing.
      {"brindlewick.bw-tmp", file("PROGRAM"), EntryVerdict::Ours, EntryVerdict::NotOurs},
      {"brindlewick.bw-tmp", file("PROG"), EntryVerdict::NotOurs, EntryVerdict::NotOurs},
      {"brindlewick.bw-tmp", file(""), EntryVerdict::NotOurs, EntryVerdict::NotOurs},
      {"brindlewick.bw-tmp", file("PROGRAMS"), EntryVerdict::NotOurs, EntryVerdict::NotOurs},
      {"brindlewick-uninstall.bw-tmp", file("PROG"), EntryVerdict::NotOurs, EntryVerdict::NotOurs},
      {"brindlewick",
       [](const fs::path& p) {
         put(p.parent_path() / "target", "v1");
         fs::create_symlink(p.parent_path() / "target", p);
       },
       EntryVerdict::NotAFile, EntryVerdict::NotAFile},
      {"brindlewick", [](const fs::path& p) { fs::create_directories(p); }, EntryVerdict::NotAFile,
       EntryVerdict::NotAFile},
      {"brindlewick",
       [](const fs::path& p) {
         fs::create_directories(p.parent_path());
         ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
       },
       EntryVerdict::NotAFile, EntryVerdict::NotAFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(&c - cases));
    fs::remove_all(folder);
    fs::create_directories(folder);
    if (c.make) c.make(folder / c.name);
    EXPECT_EQ(judge_install_entry(folder, c.name, own), c.with_bundle);
    EXPECT_EQ(judge_install_entry(folder, c.name, uninstaller), c.without);
  }
  // What a kill left of a write of a file of ours is that whole file; the start of it is not.
  fs::remove_all(folder);
  put(folder / "brindlewick", "v1");
  put(folder / "brindlewick.bw-tmp", "v1");
  EXPECT_EQ(judge_install_entry(folder, "brindlewick.bw-tmp", uninstaller), EntryVerdict::Ours);
  put(folder / "brindlewick.bw-tmp", "v");
  EXPECT_EQ(judge_install_entry(folder, "brindlewick.bw-tmp", uninstaller), EntryVerdict::NotOurs);
}

// The entries outside the install folder: a desktop entry is the install's own when it starts the
// program of the install's folder (as given or as it resolves) in the form every entry of ours
// has, or its content is one an install wrote; the menu icon when it is this build's icon or one an
// install wrote. A link never is, whatever it points at.
TEST(InstallSteps, EntriesAndTheIconAreJudgedByTheirContent) {
  test::TempDir dir;
  const fs::path folder = dir.path() / "real";
  const fs::path linked = dir.path() / "linked";
  fs::create_directories(folder);
  fs::create_directory_symlink(folder, linked);
  const fs::path at = dir.path() / "entries" / "brindlewick.desktop";
  const InstallOwnership own = ownership(
      record_of(folder, {{"brindlewick", "v1"}, {"icon", "an earlier icon"}}));
  const std::string made_icon = "this build's icon";
  const auto entry_for = [](const fs::path& f) {
    return shortcut_entry_text(f / "brindlewick", f);
  };
  struct Case {
    const char* what;
    std::function<void()> make;
    std::vector<fs::path> folders;
    EntryVerdict entry;
  };
  const auto file = [&](const std::string& bytes) { return [&, bytes] { put(at, bytes); }; };
  const Case cases[] = {
      {"none", nullptr, {folder}, EntryVerdict::Absent},
      {"the menu entry of the folder", file(entry_for(folder)), {folder}, EntryVerdict::Ours},
      {"the same, the folder asked for through a link",
       file(entry_for(folder)),
       {linked},
       EntryVerdict::Ours},
      {"the program's launch-at-login entry",
       file(autostart_entry_text((folder / "brindlewick").string())),
       {dir.path() / "other", folder},
       EntryVerdict::Ours},
      {"an entry of another folder",
       file(entry_for(dir.path() / "other")),
       {folder},
       EntryVerdict::NotOurs},
      {"the user's entry for their own program",
       file("[Desktop Entry]\nName=Mine\nExec=" + (folder / "brindlewick").string() + "\n"),
       {folder},
       EntryVerdict::NotOurs},
      {"our Exec line in something that is no desktop entry",
       file("notes\nExec=\"" + (folder / "brindlewick").string() + "\"\n"),
       {folder},
       EntryVerdict::NotOurs},
      {"content an install wrote", file("an earlier icon"), {}, EntryVerdict::Ours},
      {"a link to our entry",
       [&] {
         put(dir.path() / "mine", entry_for(folder));
         fs::create_symlink(dir.path() / "mine", at);
       },
       {folder},
       EntryVerdict::NotAFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(at.parent_path());
    fs::remove(dir.path() / "mine");
    fs::create_directories(at.parent_path());
    if (c.make) c.make();
    EXPECT_EQ(judge_desktop_entry(at, c.folders, own), c.entry);
  }
  struct IconCase {
    std::string bytes;
    EntryVerdict verdict;
  };
  for (const IconCase& c :
       {IconCase{made_icon, EntryVerdict::Ours}, IconCase{"an earlier icon", EntryVerdict::Ours},
        IconCase{"PNG of mine", EntryVerdict::NotOurs}}) {
    SCOPED_TRACE(c.bytes);
    fs::remove(at);
    put(at, c.bytes);
    EXPECT_EQ(judge_menu_icon(at, own, made_icon), c.verdict);
  }
  fs::remove(at);
  EXPECT_EQ(judge_menu_icon(at, own, made_icon), EntryVerdict::Absent);
}

// Every notices file the build makes begins with the line an earlier version's notices are
// known by.
TEST(InstallSteps, TheBuiltNoticesBeginWithTheirKnownFirstLine) {
  const std::string notices =
      test::read_file(fs::path(BW_BINARY_DIR) / "dist" / "ThirdPartyNotices.txt");
  EXPECT_TRUE(notices.starts_with(NOTICES_FIRST_LINE)) << notices.substr(0, 80);
}

TEST(InstallSteps, DefaultFolderAndEntryPlaces) {
  const Env home{{"HOME", "/home/me"}};
  const Env xdg{{"HOME", "/home/me"}, {"XDG_DATA_HOME", "/data"}};
  EXPECT_EQ(default_install_dir_from(lookup(home), std::nullopt),
            "/home/me/.local/share/Programs/Brindlewick");
  EXPECT_EQ(default_install_dir_from(lookup(xdg), std::nullopt), "/data/Programs/Brindlewick");
  // A reinstall goes where the last install went, unless that was a system folder.
  EXPECT_EQ(default_install_dir_from(lookup(xdg), " /home/me/Apps/B "), "/home/me/Apps/B");
  EXPECT_EQ(default_install_dir_from(lookup(xdg), "/opt/Brindlewick"),
            "/data/Programs/Brindlewick");
  EXPECT_EQ(default_install_dir_from(lookup({}), std::nullopt), "");
  EXPECT_EQ(menu_entry_path_from(lookup(xdg)), "/data/applications/brindlewick.desktop");
  EXPECT_EQ(menu_entry_path_from(lookup({})), std::nullopt);
  EXPECT_TRUE(is_product_folder_name("brindleWICK"));
  EXPECT_FALSE(is_product_folder_name("Brindlewick2"));
  EXPECT_FALSE(is_product_folder_name(""));
}

TEST(InstallSteps, DesktopFolderComesFromUserDirs) {
  test::TempDir dir;
  const std::string home = (dir.path() / "home").string();
  fs::create_directories(dir.path() / "home" / ".config");
  fs::create_directories(dir.path() / "cfg");
  const std::pair<const char*, std::string> cases[] = {
      {nullptr, home + "/Desktop"},
      {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n", home + "/Schreibtisch"},
      {"XDG_DESKTOP_DIR=\"/srv/desk\"", "/srv/desk"},
      {"XDG_DESKTOP_DIR=\"$HOME\"\n", home},
      {"XDG_DESKTOP_DIR=$HOME/unquoted\nXDG_DESKTOP_DIR=\"relative\"\n", home + "/Desktop"},
      {"XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n", home + "/Desktop"},
  };
  for (const auto& [text, desktop] : cases) {
    SCOPED_TRACE(text ? text : "(no file)");
    fs::remove(dir.path() / "home" / ".config" / "user-dirs.dirs");
    if (text) test::write_file(dir.path() / "home" / ".config" / "user-dirs.dirs", text);
    EXPECT_EQ(desktop_dir_from(lookup({{"HOME", home}})), desktop);
  }
  // XDG_CONFIG_HOME is where the file is looked for.
  test::write_file(dir.path() / "cfg" / "user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/D2\"\n");
  EXPECT_EQ(desktop_dir_from(
                lookup({{"HOME", home}, {"XDG_CONFIG_HOME", (dir.path() / "cfg").string()}})),
            home + "/D2");
  // A pipe, a link to a device or a huge file there gives the default folder at once and stays.
  const fs::path dirs = dir.path() / "home" / ".config" / "user-dirs.dirs";
  const fs::path device = test::zero_device(dir.path());
  for (const auto& [kind, name] : test::UNREADABLE_KINDS) {
    SCOPED_TRACE(name);
    fs::remove(dirs);
    ASSERT_TRUE(test::plant(kind, dirs, device));
    EXPECT_TRUE(test::finishes_without_blocking(
        {dirs}, [&] { EXPECT_EQ(desktop_dir_from(lookup({{"HOME", home}})), home + "/Desktop"); }));
    EXPECT_TRUE(test::still_planted(kind, dirs, device));
  }
}

// A recorded install folder is believed only when an install could have chosen it.
TEST(InstallSteps, ARecordedFolderMeetsEveryRuleAChosenOneDoes) {
  test::TempDir dir;
  const fs::path home = dir.path() / "home";
  fs::create_directories(home / "bin");
  fs::create_directories(dir.path() / "outside");
  fs::create_directory_symlink(dir.path() / "outside", home / "out-link");
  const Env env{{"HOME", home.string()}};
  const std::pair<std::string, bool> cases[] = {
      {(home / ".local/share/Programs/Brindlewick").string(), true},
      {(home / "bin").string(), true},
      {" " + (home / "Apps/Brindlewick").string() + " ", true},
      {(home / ".local/share/Programs/../../../bin").string(), false},
      {(home / "./bin").string(), false},
      {(home / "bin/").string(), false},
      {home.string() + "//bin", false},
      {"bin/Brindlewick", false},
      {home.string(), false},
      {(dir.path() / "outside").string(), false},
      {(home / "out-link").string(), false},
      {"/usr/lib/brindlewick", false},
      {"/", false},
      {(home / ".config/Brindlewick").string(), false},
      {(home / ".config/Brindlewick/bin").string(), false},
      {(home / ".cache/Brindlewick").string(), false},
  };
  for (const auto& [location, sound] : cases) {
    EXPECT_EQ(!unsound_install_location(location, lookup(env)), sound) << location;
    // Such a record is damaged: nothing is ours by it.
    const InstallOwnership own = install_ownership_of_record(
        record_of(location, {{"brindlewick", "v1"}}), {}, lookup(env));
    EXPECT_EQ(!own.damaged, sound) << location;
    EXPECT_EQ(own.digests.size(), sound ? 1u : 0u) << location;
  }
  EXPECT_TRUE(unsound_install_location("/home/u/x", lookup({})));
}

// A staging-named folder is the update's only by the program in it.
TEST(InstallSteps, AStagingFolderIsJudgedByItsProgramsContent) {
  test::TempDir dir;
  const fs::path f = dir.path() / ".bw-update-1";
  const InstallOwnership own = ownership(record_of(dir.path(), {{"brindlewick", "staged"}}));
  struct Case {
    const char* what;
    std::function<void()> make;
    EntryVerdict verdict;
  };
  const Case cases[] = {
      {"nothing", [] {}, EntryVerdict::Absent},
      {"empty", [&] { fs::create_directories(f); }, EntryVerdict::Ours},
      {"the staged program", [&] { put(f / "brindlewick", "staged"); }, EntryVerdict::Ours},
      {"a script of the user's", [&] { put(f / "brindlewick", "#!/bin/sh\n"); },
       EntryVerdict::NotOurs},
      // An update names its program only once it is whole and its digest recorded: any other
      // program there, even one for this computer, is not the update's.
      {"a program for this computer that no record knows",
       [&] { put(f / "brindlewick", test::read_file("/proc/self/exe").substr(0, 4096)); },
       EntryVerdict::NotOurs},
      {"the staged program and a note",
       [&] {
         put(f / "brindlewick", "staged");
         put(f / "notes.txt", "mine");
       },
       EntryVerdict::NotOurs},
      {"a link to the staged program",
       [&] {
         put(dir.path() / "elsewhere", "staged");
         fs::create_directories(f);
         fs::create_symlink(dir.path() / "elsewhere", f / "brindlewick");
       },
       EntryVerdict::NotOurs},
      {"a link to a folder", [&] { fs::create_directory_symlink(dir.path(), f); },
       EntryVerdict::NotAFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(f);
    fs::remove(dir.path() / "elsewhere");
    c.make();
    EXPECT_EQ(judge_staging_folder(f, own), c.verdict);
  }
}

TEST(InstallSteps, AtomicWritesThroughTheFixedTemporaryName) {
  EXPECT_EQ(install_temp_path("/p/brindlewick"), "/p/brindlewick.bw-tmp");
  EXPECT_EQ(install_temp_path("/p/brindlewick-uninstall"), "/p/brindlewick-uninstall.bw-tmp");
  EXPECT_EQ(install_temp_path("/p/ThirdPartyNotices.txt"), "/p/ThirdPartyNotices.bw-tmp");

  test::TempDir dir;
  const fs::path target = dir.path() / "brindlewick";
  const fs::path outside = dir.path() / "outside.txt";
  test::write_file(outside, "keep me");
  const InstallOwnership own;
  const OwnProof leftover = install_leftover_proof(own, {"new program"});
  // A link at the temporary name proves nothing: it stays, never written through, and the
  // write goes through a temporary name of its own.
  fs::create_symlink(outside, install_temp_path(target));
  const mode_t old_mask = ::umask(077);
  ASSERT_TRUE(write_file_atomic(target, "new program", 0755, leftover, leftover).ok());
  ::umask(old_mask);
  EXPECT_EQ(test::read_file(target), "new program");
  EXPECT_EQ(mode_of(target), 0755u);
  EXPECT_EQ(test::read_file(outside), "keep me");
  EXPECT_TRUE(fs::is_symlink(install_temp_path(target)));
  fs::remove(install_temp_path(target));

  // What an interrupted write left goes only when it is the whole of what the installer writes
  // (the name only ever holds a whole file); a file of the user's under that name (the start of
  // one of ours, an empty one included) keeps every byte.
  const struct {
    const char* content;
    bool removed;
  } leftovers[] = {{"new pro", false}, {"new program", true}, {"my notes", false}, {"", false}};
  for (const auto& l : leftovers) {
    SCOPED_TRACE(l.content);
    test::write_file(install_temp_path(target), l.content);
    ASSERT_TRUE(write_file_atomic(target, "new program", 0755, leftover, leftover).ok());
    EXPECT_EQ(test::read_file(target), "new program");
    EXPECT_EQ(fs::exists(install_temp_path(target)), !l.removed);
    if (!l.removed) {
      EXPECT_EQ(test::read_file(install_temp_path(target)), l.content);
    }
    EXPECT_EQ(test::list_names(dir.path()).size(), l.removed ? 2u : 3u) << "no other leftover";
    fs::remove(install_temp_path(target));
  }

  // A target that cannot be replaced stays as it was, with no temporary file left.
  const fs::path busy = dir.path() / "brindlewick-uninstall";
  fs::create_directories(busy / "inside");
  auto failed = write_file_atomic(busy, "bytes", 0755, leftover, leftover);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "无法替换目标文件：" + busy.string());
  EXPECT_TRUE(fs::is_directory(busy / "inside"));
  EXPECT_FALSE(fs::exists(install_temp_path(busy)));

  const fs::path nowhere = dir.path() / "missing" / "brindlewick";
  failed = write_file_atomic(nowhere, "bytes", 0755, leftover, leftover);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().rfind("无法写入 " + nowhere.string() + "：", 0), 0u) << failed.error();
}

TEST(InstallSteps, DesktopEntryQuotesThePathsAndValidates) {
  test::TempDir dir;
  const fs::path folder = dir.path() / "My \"Apps\" 100% $x\\y" / "Brindlewick";
  const fs::path entry = dir.path() / "applications" / "brindlewick.desktop";
  fs::create_directories(entry.parent_path());
  ASSERT_TRUE(create_shortcut(entry, folder / "brindlewick", folder, 0644, OwnProof::nothing(),
                              install_leftover_proof(InstallOwnership{}, {}))
                  .ok());
  const std::string text = test::read_file(entry);
  EXPECT_NE(text.find("\nExec=\"" + dir.path().string() +
                      "/My \\\\\"Apps\\\\\" 100%% \\\\$x\\\\\\\\y/Brindlewick/brindlewick\"\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\nPath=" + dir.path().string() + "/My \"Apps\" 100% $x\\\\y/Brindlewick\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(mode_of(entry), 0644u);
  if (std::system("command -v desktop-file-validate >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "needs desktop-file-validate (desktop-file-utils)";
  }
  const auto checked = test::run_program({"/usr/bin/desktop-file-validate", entry.string()});
  EXPECT_EQ(checked.exit_code, 0) << checked.out << checked.err;
  EXPECT_EQ(checked.out.find("error"), std::string::npos) << checked.out;
}

TEST(InstallSteps, LogLinesAreAppendedWhereTheCommandLineSays) {
  test::TempDir dir;
  const fs::path log = dir.path() / "new" / "folders" / "install.log";
  append_log_line(std::nullopt, SetupLogLine::InstallDone);
  append_log_line(log, SetupLogLine::Unpacking, "/opt/bw");
  append_log_line(log, SetupLogLine::SilentInstallFailed, "两行\n的原因");
  append_log_line(log, SetupLogLine::InstallDone);
  const std::string text = test::read_file(log);
  EXPECT_EQ(text, "开始校验并解压安装包至 /opt/bw\n静默安装失败：两行 的原因\n安装全部完成。\n");
  EXPECT_TRUE(setup_log_reads_as_ours(text));
}

// A clock that moves half a second each time it is read.
class LeapingClock final : public Clock {
 public:
  Instant steady_now() const override { return now_ += std::chrono::milliseconds(500); }
  int64_t utc_now_ms() const override { return 0; }

 private:
  mutable Instant now_{};
};

TEST(InstallSteps, QuitWaitEndsWhenTheLockIsFreeOrAfterFourSeconds) {
  test::TempDir dir;
  test::ScopedEnv env;
  env.unset("DISPLAY");
  env.set("XDG_RUNTIME_DIR", dir.path().string());
  ::chmod(dir.path().c_str(), 0700);
  const fs::path log = dir.path() / "install.log";

  close_running_app(log);
  EXPECT_EQ(test::read_file(log), "已确认运行中实例平滑退出。\n");

  // Held by another open of the lock file, the default instance's or that of an instance with a
  // data folder of its own: no line, and the wait gives up at its deadline.
  for (const std::string& name :
       {single_instance_name_for(nullptr), single_instance_name_for("/home/me/other-data")}) {
    SCOPED_TRACE(name);
    auto held = try_lock_instance(dir.path() / single_instance_file_name(name));
    ASSERT_TRUE(held.ok() && held->held());
    LeapingClock clock;
    close_running_app(log, clock);
    EXPECT_EQ(test::read_file(log), "已确认运行中实例平滑退出。\n");
  }
  // Files that only begin like a lock are not waited for.
  test::write_file(dir.path() / (single_instance_file_name(SINGLE_INSTANCE_NAME_BASE) + "-notes"),
                   "");
  EXPECT_EQ(program_lock_names_in(dir.path()),
            (std::vector<std::string>{single_instance_name_for(nullptr),
                                      single_instance_name_for("/home/me/other-data")}));
}

// The process's file size limit, as a disk that fills up: a write past it fails part way.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    old_handler_ = ::signal(SIGXFSZ, SIG_IGN);  // the write reports EFBIG instead
    struct rlimit tight = saved_;
    tight.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &tight);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, old_handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  struct rlimit saved_ {};
  sighandler_t old_handler_ = SIG_DFL;
};

// The window's form of the install in a temporary home, with no display and no running program.
class InstallSequence : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.unset("DISPLAY");
    env_.set("HOME", (dir_.path() / "home").string());
    env_.unset("XDG_DATA_HOME");
    env_.unset("XDG_CONFIG_HOME");
    // An uninstall wipes the cache folder: the session's own must stay out of reach.
    env_.unset("XDG_CACHE_HOME");
    env_.set("XDG_RUNTIME_DIR", (dir_.path() / "run").string());
    fs::create_directories(dir_.path() / "run");
    ::chmod((dir_.path() / "run").c_str(), 0700);
  }

  fs::path share() const { return dir_.path() / "home" / ".local" / "share"; }

  static std::string image(const BundleFiles& files = {"1.8.0", "PROGRAM", "NOTICES",
                                                       "UNINSTALLER"}) {
    auto bundled = append_bundle("SETUP CODE", files);
    return bundled.ok() ? *bundled : std::string();
  }

  // Runs install_worker on this thread; the messages it sent.
  std::vector<WorkerMessage> install(const std::string& bytes, const fs::path& folder,
                                     bool desktop = false) {
    auto channel = std::make_shared<WorkerChannel>();
    install_worker(WorkerSender(channel), bytes, folder, desktop);
    std::vector<WorkerMessage> sent;
    while (auto m = channel->try_recv()) sent.push_back(*m);
    return sent;
  }

  static std::vector<int> percents(const std::vector<WorkerMessage>& sent) {
    std::vector<int> out;
    for (const WorkerMessage& m : sent) {
      if (m.kind == WorkerMessage::Kind::Progress) out.push_back(m.percent);
    }
    return out;
  }

  test::TempDir dir_;
  test::ScopedEnv env_;
};

TEST_F(InstallSequence, PutsTheFilesDownAndReportsEachMilestone) {
  const fs::path folder = dir_.path() / "home" / "Apps" / "Brindlewick";
  fs::create_directories(folder);
  // Leftovers of an earlier install, whose record knows them.
  for (const char* leftover : {"unins000.exe", "unins000.dat", "brindlewick.old"}) {
    test::write_file(folder / leftover, "old");
  }
  put(share() / INSTALL_RECORD_FILE, record_of(folder, {{"brindlewick.old", "old"}}).dump());
  const auto sent = install(image(), folder.string() + "/", true);
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(percents(sent), (std::vector<int>{12, 34, 52, 74, 86, 100}));
  EXPECT_EQ(sent.back().kind, WorkerMessage::Kind::Done) << sent.back().text;
  EXPECT_EQ(sent.back().text, (folder / "brindlewick").string());

  EXPECT_EQ(
      test::list_names(folder),
      (std::vector<std::string>{"ThirdPartyNotices.txt", "brindlewick", "brindlewick-uninstall"}));
  EXPECT_EQ(test::read_file(folder / "brindlewick"), "PROGRAM");
  EXPECT_EQ(mode_of(folder / "brindlewick"), 0755u);
  EXPECT_EQ(mode_of(folder / "brindlewick-uninstall"), 0755u);
  EXPECT_EQ(mode_of(folder / "ThirdPartyNotices.txt"), 0644u);
  EXPECT_EQ(mode_of(share() / "applications" / "brindlewick.desktop"), 0644u);
  EXPECT_EQ(mode_of(dir_.path() / "home" / "Desktop" / "brindlewick.desktop"), 0755u);
  // The menu entry names its icon, which is in the user's hicolor theme at its folder's size.
  EXPECT_NE(test::read_file(share() / "applications" / "brindlewick.desktop")
                .find("\nIcon=brindlewick\n"),
            std::string::npos);
  const std::string icon =
      test::read_file(share() / "icons" / "hicolor" / "256x256" / "apps" / "brindlewick.png");
  ASSERT_GE(icon.size(), 24u);
  EXPECT_EQ(icon.substr(1, 3), "PNG");
  const auto be32 = [&](size_t at) {
    return uint32_t(uint8_t(icon[at])) << 24 | uint32_t(uint8_t(icon[at + 1])) << 16 |
           uint32_t(uint8_t(icon[at + 2])) << 8 | uint32_t(uint8_t(icon[at + 3]));
  };
  EXPECT_EQ(be32(16), 256u);
  EXPECT_EQ(be32(20), 256u);

  // Three small files: the smallest size the record gives; the folder without its "/".
  const auto values = read_install_record_values(share() / INSTALL_RECORD_FILE);
  ASSERT_TRUE(values.has_value());
  EXPECT_EQ((*values)["InstallLocation"], folder.string());
  EXPECT_EQ((*values)["DisplayVersion"], "1.8.0");
  EXPECT_EQ((*values)["EstimatedSize"], 1024);
  EXPECT_EQ((*values)["QuietUninstallString"],
            (nlohmann::ordered_json{(folder / "brindlewick-uninstall").string(), "--uninstall",
                                    "/VERYSILENT"}));
  // Each file written with its digest; what the record knew before stays known.
  EXPECT_EQ((*values)["Files"],
            (nlohmann::ordered_json{{"brindlewick", sha256_hex("PROGRAM")},
                                    {"ThirdPartyNotices.txt", sha256_hex("NOTICES")},
                                    {"brindlewick-uninstall", sha256_hex("UNINSTALLER")}}));
  // The menu icon, outside the folder, is known by its digest too.
  EXPECT_EQ((*values)["EarlierDigests"],
            nlohmann::ordered_json::array({sha256_hex(icon), sha256_hex("old")}));
}

TEST_F(InstallSequence, FailuresAndWhatTheyLeave) {
  std::string damaged = image();
  damaged[12] ^= 0x01;  // inside the payload: its digest no longer matches
  const fs::path folder = share() / "Programs" / "Brindlewick";

  auto sent = install(damaged, folder);
  EXPECT_EQ(percents(sent), std::vector<int>{12});
  ASSERT_EQ(sent.back().kind, WorkerMessage::Kind::Failed);
  EXPECT_EQ(sent.back().text, "安装包完整性校验失败（payload 整体 SHA-256 不匹配）");
  EXPECT_FALSE(fs::exists(folder));

  sent = install(image(), "/opt/Brindlewick");
  EXPECT_EQ(percents(sent), std::vector<int>{});
  EXPECT_EQ(sent.back().text, "Unsafe install path (system folder)");

  // The uninstaller cannot be written (the disk fills up): the install still completes, and the
  // record lists the two files it wrote.
  {
    FileSizeLimit full(16 * 1024);
    sent = install(image({"1.8.0", "PROGRAM", "NOTICES", std::string(64 * 1024, 'U')}), folder);
  }
  ASSERT_EQ(sent.back().kind, WorkerMessage::Kind::Done) << sent.back().text;
  EXPECT_EQ(test::read_file(folder / "brindlewick"), "PROGRAM");
  EXPECT_FALSE(fs::exists(folder / "brindlewick-uninstall"));
  EXPECT_EQ(read_install_record_values(share() / INSTALL_RECORD_FILE)->at("Files"),
            (nlohmann::ordered_json{{"brindlewick", sha256_hex("PROGRAM")},
                                    {"ThirdPartyNotices.txt", sha256_hex("NOTICES")}}));

  // The notices cannot be written: the install fails after the program, and the record, whose
  // version stays, already knows the files it was writing.
  const std::string notices(64 * 1024, 'N');
  {
    FileSizeLimit full(16 * 1024);
    sent = install(image({"1.9.0", "PROGRAM 2", notices, "U"}), folder);
  }
  ASSERT_EQ(sent.back().kind, WorkerMessage::Kind::Failed);
  EXPECT_TRUE(sent.back().text.starts_with("写入文件失败：")) << sent.back().text;
  EXPECT_EQ(test::read_file(folder / "brindlewick"), "PROGRAM 2");
  EXPECT_EQ(test::read_file(folder / "ThirdPartyNotices.txt"), "NOTICES");
  EXPECT_EQ(test::list_names(folder),
            (std::vector<std::string>{"ThirdPartyNotices.txt", "brindlewick"}));
  const auto values = read_install_record_values(share() / INSTALL_RECORD_FILE);
  EXPECT_EQ(values->at("DisplayVersion"), "1.8.0");
  // The uninstaller the earlier install could not write stays known by its digest: the record
  // learnt it before the write.
  EXPECT_EQ(
      values->at("EarlierDigests"),
      (nlohmann::ordered_json{sha256_hex(std::string(64 * 1024, 'U')), sha256_hex(*menu_icon_png()),
                              sha256_hex("PROGRAM 2"), sha256_hex(notices), sha256_hex("U")}));

  // A folder in place of one of the install's files is nothing of the install's: the install
  // goes into a folder of its own there.
  const fs::path blocked = share() / "Blocked";
  fs::create_directories(blocked / "ThirdPartyNotices.txt" / "in the way");
  sent = install(image(), blocked);
  ASSERT_EQ(sent.back().kind, WorkerMessage::Kind::Done) << sent.back().text;
  EXPECT_EQ(sent.back().text, (blocked / "Brindlewick" / "brindlewick").string());
  EXPECT_TRUE(fs::is_directory(blocked / "ThirdPartyNotices.txt" / "in the way"));
}

// The home folder asked for: the install goes into a folder of its own there, and the user's
// files of the install's names are untouched.
TEST_F(InstallSequence, TheHomeFolderGetsAFolderOfItsOwn) {
  const fs::path home = dir_.path() / "home";
  fs::create_directories(home);
  test::write_file(home / "ThirdPartyNotices.txt", "mine");
  test::write_file(home / "brindlewick.old", "mine");
  const auto sent = install(image(), home);
  ASSERT_EQ(sent.back().kind, WorkerMessage::Kind::Done) << sent.back().text;
  EXPECT_EQ(sent.back().text, (home / "Brindlewick" / "brindlewick").string());
  EXPECT_EQ(test::read_file(home / "ThirdPartyNotices.txt"), "mine");
  EXPECT_EQ(test::read_file(home / "brindlewick.old"), "mine");
  EXPECT_EQ(read_install_location(share() / INSTALL_RECORD_FILE), (home / "Brindlewick").string());
}

// A program still running from the installed file (one that does not hold the lock) is moved
// aside; the new file takes its name and the old one goes.
TEST_F(InstallSequence, ReplacesAProgramThatStillRuns) {
  const fs::path folder = share() / "Programs" / "Brindlewick";
  fs::create_directories(folder);
  fs::copy_file(STUB, folder / "brindlewick");
  put(share() / INSTALL_RECORD_FILE,
      record_of(folder, {{"brindlewick", test::read_file(STUB)}}).dump());
  test::Child running({(folder / "brindlewick").string()}, {{"BW_STUB_SECONDS", "30"}});
  ASSERT_TRUE(running.wait_for_output("stub ready", test::WAIT_LIMIT));
  ASSERT_EQ(::open((folder / "brindlewick").c_str(), O_WRONLY), -1);
  ASSERT_EQ(errno, ETXTBSY);

  const auto sent = install(image(), folder);
  EXPECT_EQ(sent.back().kind, WorkerMessage::Kind::Done) << sent.back().text;
  EXPECT_EQ(test::read_file(folder / "brindlewick"), "PROGRAM");
  EXPECT_FALSE(fs::exists(folder / "brindlewick.old"));
  EXPECT_FALSE(running.wait(std::chrono::milliseconds(0)).has_value()) << "it was stopped";
}

// The user's own menu entry, desktop entry and icon (for a program of theirs called brindlewick,
// or links to their files) are never replaced: the install completes without them. Entries an
// earlier install made for another folder are.
TEST_F(InstallSequence, TheUsersOwnEntriesAndIconAreNotReplaced) {
  const fs::path home = dir_.path() / "home";
  const fs::path folder = share() / "Programs" / "Brindlewick";
  const fs::path menu = share() / "applications" / "brindlewick.desktop";
  const fs::path desktop = home / "Desktop" / "brindlewick.desktop";
  const fs::path icon = share() / "icons" / "hicolor" / "256x256" / "apps" / "brindlewick.png";
  const std::string mine = "[Desktop Entry]\nType=Application\nName=My tool\nExec=" +
                           (home / "bin/brindlewick").string() + "\n";
  struct Case {
    const char* what;
    std::function<void()> make;
    std::vector<fs::path> kept;
  };
  const Case cases[] = {
      {"the user's own files",
       [&] {
         put(menu, mine);
         put(desktop, mine);
         put(icon, "PNG of mine");
       },
       {menu, desktop, icon}},
      {"links to the user's files",
       [&] {
         put(home / "mine" / "entry", mine);
         put(home / "mine" / "icon", "PNG of mine");
         fs::create_directories(menu.parent_path());
         fs::create_directories(icon.parent_path());
         fs::create_symlink(home / "mine" / "entry", menu);
         fs::create_symlink(home / "mine" / "icon", icon);
       },
       {menu, icon, home / "mine" / "entry", home / "mine" / "icon"}},
      {"entries of an earlier install into another folder",
       [&] {
         const fs::path other = home / "Other";
         put(share() / INSTALL_RECORD_FILE, record_of(other, {}).dump());
         put(menu, shortcut_entry_text(other / "brindlewick", other));
         put(desktop, shortcut_entry_text(other / "brindlewick", other));
       },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(home);
    c.make();
    std::map<fs::path, std::string> before;
    for (const fs::path& p : c.kept)
      before[p] = fs::is_symlink(p) ? fs::read_symlink(p).string() : test::read_file(p);
    const auto sent = install(image(), folder, true);
    ASSERT_EQ(sent.back().kind, WorkerMessage::Kind::Done) << sent.back().text;
    EXPECT_EQ(test::read_file(folder / "brindlewick"), "PROGRAM");
    for (const auto& [p, was] : before) {
      EXPECT_EQ(fs::is_symlink(p) ? fs::read_symlink(p).string() : test::read_file(p), was) << p;
    }
    for (const fs::path& p : {menu, desktop}) {
      if (before.contains(p)) continue;
      EXPECT_EQ(test::read_file(p), shortcut_entry_text(folder / "brindlewick", folder)) << p;
    }
  }
}

// The program's data and cache folders are removed whole by an uninstall: no install goes into
// either or below them, asked for directly or through a link.
TEST_F(InstallSequence, NeverIntoTheProgramsDataOrCacheFolder) {
  const fs::path home = dir_.path() / "home";
  put(home / ".cache" / "fontconfig" / "x", "x");
  fs::create_directories(home / ".config" / "Brindlewick");
  fs::create_directories(home / "Links");
  fs::create_directory_symlink(home / ".config" / "Brindlewick", home / "Links" / "data");
  for (const fs::path& asked :
       {home / ".cache", home / ".cache" / "Brindlewick" / "bin", home / ".config" / "Brindlewick",
        home / "Links" / "data" / "bin"}) {
    SCOPED_TRACE(asked.string());
    const auto sent = install(image(), asked);
    ASSERT_EQ(sent.back().kind, WorkerMessage::Kind::Failed);
    EXPECT_TRUE(sent.back().text.starts_with("安装目录不能位于本程序的数据或缓存目录中："))
        << sent.back().text;
    EXPECT_FALSE(fs::exists(share() / INSTALL_RECORD_FILE));
  }
  EXPECT_EQ(test::list_names(home / ".config" / "Brindlewick"), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(home / ".cache" / "Brindlewick"));
  // A data folder that is a link (to the home) is removed as a link: nothing lies in it.
  fs::remove_all(home / ".config" / "Brindlewick");
  fs::create_directory_symlink(home, home / ".config" / "Brindlewick");
  const auto sent = install(image(), share() / "Programs" / "Brindlewick");
  EXPECT_EQ(sent.back().kind, WorkerMessage::Kind::Done) << sent.back().text;
}

TEST_F(InstallSequence, AWorkerWhoseWindowIsGoneCarriesOn) {
  auto channel = std::make_shared<WorkerChannel>();
  WorkerSender sender(channel);
  channel.reset();
  const fs::path folder = share() / "Programs" / "Brindlewick";
  install_worker(sender, image(), folder, false);
  EXPECT_EQ(test::read_file(folder / "brindlewick"), "PROGRAM");
  EXPECT_TRUE(fs::exists(share() / INSTALL_RECORD_FILE));
  EXPECT_FALSE(fs::exists(dir_.path() / "home" / "Desktop"));
}

// Everything below a folder, links not followed: each path with its kind and content.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string rel = fs::relative(it->path(), dir).string();
    const fs::file_status st = it->symlink_status();
    out[rel] = fs::is_symlink(st)        ? "link:" + fs::read_symlink(it->path()).string()
               : fs::is_regular_file(st) ? "file:" + test::read_file(it->path())
               : fs::is_directory(st)    ? "folder"
                                         : "other";
  }
  return out;
}

// An install killed (SIGKILL) after each change of a file or folder it makes, a first install
// and an upgrade, with a desktop entry: whatever it left, a later install followed by an
// uninstall, and an uninstall alone (the installed one's, which carries nothing), leave the home
// as it was before the first install. Every folder and file it makes is in its record before it
// is made, and every temporary file is found again by its name and judged by its content.
TEST_F(InstallSequence, KilledAfterAnyChangeNothingIsLeftALaterRunCannotClean) {
  const fs::path home = dir_.path() / "home";
  const fs::path folder = share() / "Programs" / "Brindlewick";
  const std::string first = image();
  const std::string second = image({"1.9.0", "PROGRAM 2", "NOTICES 2", "UNINSTALLER 2"});
  const auto uninstall = [&] {
    UninstallPlaces places;
    places.close_app = [] {};
    places.pause = [](std::chrono::milliseconds) {};
    return uninstall_app(folder, true, places);
  };
  const auto reset = [&](bool upgrade) {
    fs::remove_all(home);
    fs::create_directories(share());
    fs::create_directories(home / "Desktop");
    test::write_file(home / "Desktop" / "notes.txt", "the user's");
    const auto pristine = snapshot(home);
    if (upgrade) {
      const auto sent = install(first, folder, true);
      EXPECT_EQ(sent.back().kind, WorkerMessage::Kind::Done) << sent.back().text;
    }
    return pristine;
  };
  for (const bool upgrade : {false, true}) {
    reset(upgrade);
    const size_t changes = test::changes_made([&] { install(second, folder, true); });
    ASSERT_GT(changes, 15u);
    for (const bool reinstall : {true, false}) {
      for (size_t k = 1; k <= changes; ++k) {
        SCOPED_TRACE(std::string(upgrade ? "upgrade" : "first install") + ", then " +
                     (reinstall ? "install and uninstall" : "uninstall") +
                     ", killed after change " + std::to_string(k) + " of " +
                     std::to_string(changes));
        const auto pristine = reset(upgrade);
        ASSERT_TRUE(test::killed_by(
            test::kill_after_change(k, [&] { install(second, folder, true); }), SIGKILL));
        // A record names an uninstaller only while it is there.
        if (const auto values = read_install_record_values(share() / INSTALL_RECORD_FILE)) {
          const auto command = values->find("UninstallString");
          if (command != values->end() && command->is_array() && !command->empty()) {
            EXPECT_TRUE(fs::exists((*command)[0].get<std::string>()));
          }
        }
        if (reinstall) {
          const auto sent = install(second, folder, true);
          ASSERT_EQ(sent.back().kind, WorkerMessage::Kind::Done) << sent.back().text;
          EXPECT_EQ(test::read_file(folder / "brindlewick"), "PROGRAM 2");
        }
        const UninstallReport report = uninstall();
        EXPECT_TRUE(report.left.empty()) << report.left[0].path << ": " << report.left[0].reason;
        EXPECT_FALSE(report.damaged_record.has_value());
        EXPECT_EQ(snapshot(home), pristine);
        if (HasFailure()) return;
      }
    }
  }
}

// A folder where the install record goes: the install fails before it writes anything, and says
// why; nothing of it is left.
TEST_F(InstallSequence, AFolderAtTheRecordsPlaceStopsTheInstallBeforeAnythingIsWritten) {
  const fs::path home = dir_.path() / "home";
  fs::create_directories(share() / INSTALL_RECORD_FILE / "in the way");
  const auto before = snapshot(home);
  const auto sent = install(image(), share() / "Programs" / "Brindlewick", true);
  ASSERT_EQ(sent.back().kind, WorkerMessage::Kind::Failed);
  EXPECT_TRUE(sent.back().text.starts_with("安装记录无法写入，未安装任何文件：" +
                                           (share() / INSTALL_RECORD_FILE).string()))
      << sent.back().text;
  EXPECT_EQ(snapshot(home), before);
}

}  // namespace
}  // namespace bw::install_steps_test
