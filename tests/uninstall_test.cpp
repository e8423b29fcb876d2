// The uninstall without a display: which folder it removes, the arguments and the private file of
// the copy it hands over to, what the removal takes and what it leaves and reports (system
// folders, files of the install's names whose content is the user's, update leftovers, links,
// overridden folders), the retries of a file that resists, the window's worker and the copy's own
// deletion. Everything runs in a temporary home.

#include "setup/uninstall.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/file_change.h"
#include "base/unseen_file.h"
#include "persistence_support.h"
#include "render/png.h"
#include "render/shader_cache.h"
#include "settings/app_settings.h"
#include "settings/autostart.h"
#include "settings/defaults.h"
#include "settings/install_files.h"
#include "settings/install_record.h"
#include "setup/install_steps.h"
#include "setup/installer_bundle.h"
#include "support/fake_clock.h"
#include "support/hostile_files.h"
#include "support/killed_writer.h"
#include "support/program_file_samples.h"
#include "support/session_bus.h"
#include "support/test_keyring.h"
#include "support/x11_test_env.h"
#include "history/history_file.h"
#include "render/pipeline_cache.h"
#include "settings/dev_log.h"
#include "settings/instance_lock.h"
#include "settings/settings_save.h"
#include "settings/write_queue.h"
#include "shell/program_files.h"
#include "support/history_fakes.h"
#include "sync/file_account_store.h"
#include "sync/sync_state.h"
#include "sync/usage.h"
#include "theater_stats/theater_stats.h"
#include "ui/tray.h"
#include "updater/changelog.h"
#include "updater/private_base.h"
#include "updater/update_install.h"
#include "updater/update_release.h"

namespace bw {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Env = std::map<std::string, std::string>;

const fs::path STUB = fs::path(BW_BINARY_DIR) / "bw_test_stub";

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  ::lstat(p.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(Uninstall, FolderResolutionTakesTheFirstThatApplies) {
  test::TempDir temp;
  const fs::path home = temp.path() / "home";
  const Env env{{"XDG_DATA_HOME", "/data"}, {"HOME", home.string()}};
  const auto lookup = test::env_lookup(env);
  // The user's own program in a folder of theirs: an install asked to go there went into a folder
  // of its own, and so does the uninstall.
  fs::create_directories(home / "bin");
  test::write_file(home / "bin" / MAIN_EXE_NAME, "#!/bin/sh\n");
  SetupOptions home_dir;
  home_dir.install_dir = home;
  SetupOptions bin_dir;
  bin_dir.install_dir = home / "bin";
  SetupOptions all;
  all.worker_dir = "/w/";
  all.install_dir = "/d";
  SetupOptions dir;
  dir.install_dir = "/d";
  struct Case {
    const char* what;
    SetupOptions options;
    fs::path own;
    std::optional<std::string> recorded;
    fs::path folder;
  };
  const Case cases[] = {
      {"the worker's folder, as given", all, "/own/brindlewick-uninstall", "/rec", "/w/"},
      {"/DIR=", dir, "/own/brindlewick-uninstall", "/rec", "/d"},
      {"/DIR= naming the home", home_dir, "/own/brindlewick-uninstall", "/rec",
       home / "Brindlewick"},
      {"/DIR= naming a folder with the user's program", bin_dir, "/own/brindlewick-uninstall",
       (home / "bin").string(), home / "bin" / "Brindlewick"},
      {"the record", {}, "/own/brindlewick-uninstall", " /rec ", " /rec "},
      {"the uninstaller's folder", {}, "/own/brindlewick-uninstall", std::nullopt, "/own"},
      {"never a setup's folder", {}, "/downloads/brindlewick-setup", std::nullopt,
       "/data/Programs/Brindlewick"},
      {"the default folder",
       {},
       "brindlewick-uninstall",
       std::nullopt,
       "/data/Programs/Brindlewick"},
  };
  for (const Case& c : cases) {
    const InstallOwnership own = install_ownership_of_record(
        c.recorded ? std::optional(nlohmann::ordered_json{{"InstallLocation", *c.recorded}})
                   : std::nullopt,
        {}, lookup);
    EXPECT_EQ(resolve_uninstall_dir(c.options, c.own, c.recorded, own, lookup), c.folder) << c.what;
  }
}

TEST(Uninstall, WorkerArgumentsReachTheCopyIntact) {
  using Args = std::vector<std::string>;
  struct Case {
    fs::path folder;
    bool silent;
    DataChoice choice;
    Args args;
    std::optional<fs::path> log = std::nullopt;
  };
  const Case cases[] = {
      {"/home/u/Programs/Brindlewick",
       true,
       DataChoice::Unspecified,
       {"--uninstall-worker", "/home/u/Programs/Brindlewick", "/VERYSILENT"}},
      {"/p", true, DataChoice::Wipe, {"--uninstall-worker", "/p", "/VERYSILENT", "--wipe-data"}},
      {"/p", false, DataChoice::Keep, {"--uninstall-worker", "/p", "--keep-data"}},
      {"/p", false, DataChoice::Unspecified, {"--uninstall-worker", "/p"}},
      // Neither a trailing "/" nor quotes nor a switch-like name change what the copy reads.
      {"/home/u/my \"apps\"/",
       true,
       DataChoice::Unspecified,
       {"--uninstall-worker", "/home/u/my \"apps\"/", "/VERYSILENT"}},
      {"/VERYSILENT",
       false,
       DataChoice::Keep,
       {"--uninstall-worker", "/VERYSILENT", "--keep-data"}},
      // The log the first run was given, whatever its name holds.
      {"/p",
       true,
       DataChoice::Unspecified,
       {"--uninstall-worker", "/p", "/VERYSILENT", "--log", "/home/u/logs/\"un\" install.log"},
       "/home/u/logs/\"un\" install.log"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder.string());
    const Args args = uninstall_worker_args(c.folder, c.silent, c.choice, c.log);
    EXPECT_EQ(args, c.args);
    const SetupOptions parsed = parse_setup_options(args);
    EXPECT_EQ(parsed.worker_dir, c.folder);
    EXPECT_TRUE(parsed.uninstall);
    EXPECT_EQ(parsed.silent, c.silent);
    EXPECT_EQ(parsed.data_choice, c.choice);
    EXPECT_EQ(parsed.log_path, c.log);
    EXPECT_FALSE(parsed.relaunch);
  }
  EXPECT_EQ(uninstall_copy_name(4321, 1765000000123), "brindlewick-uninstall-4321-1765000000123");
  // The folders the hand-over made for the copy follow, absolute ones only.
  const SetupOptions made = parse_setup_options(
      {"--uninstall-worker", "/p", "--made-folder", "/home/u/.cache", "--made-folder", "rel",
       "--made-folder"});
  EXPECT_EQ(made.made_folders, std::vector<fs::path>{"/home/u/.cache"});
  EXPECT_EQ(made.worker_dir, fs::path("/p"));
}

TEST(Uninstall, TheCopyRunsFromThePrivateBaseAsTheWorker) {
  test::TempDir dir;
  const fs::path base = dir.path() / "cache" / "Brindlewick" / "tmp";
  const fs::path record = dir.path() / "record.txt";
  test::ScopedEnv env;
  env.set("BW_STUB_RECORD", record.string());
  const std::string image = test::read_file(STUB);
  ASSERT_FALSE(image.empty());
  SetupOptions options;
  options.silent = true;
  options.data_choice = DataChoice::Wipe;
  // A clock before 1970 names the copy with 0.
  const test::FakeClock clock(-5);

  ASSERT_TRUE(hand_over_to_copy(options, "/home/u/Apps/Brindlewick/", image, base, clock));
  ASSERT_TRUE(test::wait_until([&] { return fs::exists(record); }));
  const fs::path copy = base / uninstall_copy_name(::getpid(), 0);
  EXPECT_EQ(test::read_file(copy), image);
  EXPECT_EQ(mode_of(copy), 0700u);
  EXPECT_EQ(mode_of(base), 0700u);
  EXPECT_EQ(test::read_file(record),
            "arg=--uninstall-worker\narg=/home/u/Apps/Brindlewick/\narg=/VERYSILENT\n"
            "arg=--wipe-data\narg=--made-folder\narg=" +
                (dir.path() / "cache").string() + "\ncwd=" + base.string() +
                "\nsession_leader=1\nfds=0,1,2\n");

  // The name is taken exclusively: a second copy within the same millisecond is refused, and the
  // caller uninstalls in place.
  EXPECT_FALSE(hand_over_to_copy(options, "/f", image, base, clock));
  EXPECT_EQ(test::read_file(copy), image);
  EXPECT_FALSE(write_uninstall_copy(base, "x", uninstall_copy_name(::getpid(), 0)).ok());
}

TEST(Uninstall, NoCopyGoesIntoABaseThatIsNotPrivate) {
  test::TempDir dir;
  const fs::path elsewhere = dir.path() / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directory_symlink(elsewhere, dir.path() / "base");
  EXPECT_FALSE(hand_over_to_copy({}, "/f", test::read_file(STUB), dir.path() / "base",
                                 test::FakeClock(1000)));
  EXPECT_TRUE(test::list_names(elsewhere).empty());
}

// A home after an install, with everything the removal looks for. The quit request and the
// pauses between tries are recorded.
class InstalledHome {
 public:
  InstalledHome() {
    env_ = {{"HOME", home().string()},
            {"XDG_CONFIG_HOME", (home() / ".config").string()},
            {"XDG_CACHE_HOME", (home() / ".cache").string()},
            {"XDG_DATA_HOME", (home() / ".local/share").string()}};
    places.env = test::env_lookup(env_);
    places.close_app = [this] {
      ++quit_asks;
      // Nothing may be gone before a running program was asked to quit.
      EXPECT_TRUE(fs::exists(folder() / MAIN_EXE_NAME));
      EXPECT_TRUE(fs::exists(menu_entry()));
    };
    places.pause = [this](std::chrono::milliseconds d) { pauses.push_back(d); };
    install_into(folder());
    const Result<std::string> icon = menu_icon_png();
    EXPECT_TRUE(icon.ok()) << icon.error();
    put(*menu_icon_path_from(places.env), icon ? *icon : "");
    // What the program itself leaves there: a shader cache file, an update it staged (an
    // installer the record knows) and the settings.
    const std::vector<uint32_t> spirv = {0x07230203u, 0x00010000u, 0, 1, 0};
    const std::vector<uint8_t> shader = encode_shader_cache_file(spirv);
    put(cache() / "shader-cache/a.spv", std::string(shader.begin(), shader.end()));
    put(cache() / "tmp/brindlewick-update-1/brindlewick-setup", MAIN_EXE_NAME);
    put(data() / "settings.json", *settings_to_json(default_settings()));
    // As the installer's entry does; the copy's run (run_uninstall) takes it from there.
    hand_program_files(program_files());
    places.files = program_files();
  }
  InstalledHome(const InstalledHome&) = delete;
  InstalledHome& operator=(const InstalledHome&) = delete;

  // Each file holds its own name; the record lists the three an install writes, and the others
  // as what earlier installs wrote. The entries start the program in `f`, as the install and the
  // program write them.
  void install_into(const fs::path& f) const {
    write_entries_for(f);
    InstallRecord record;
    record.install_location = f.string();
    record.uninstall_string = {(f / UNINSTALLER_NAME).string(), "--uninstall"};
    for (const char* name : {MAIN_EXE_NAME, NOTICES_NAME, UNINSTALLER_NAME}) {
      put(f / name, name);
      record.files.push_back({name, sha256_hex(name)});
    }
    for (const char* name : {OLD_PROGRAM_NAME, LEFTOVER_NAMES[0], LEFTOVER_NAMES[1]}) {
      put(f / name, name);
      record.earlier_digests.push_back(sha256_hex(name));
    }
    EXPECT_TRUE(write_install_record(install_record(), record).ok());
  }

  void write_entries_for(const fs::path& f) const {
    put(menu_entry(), shortcut_entry_text(f / MAIN_EXE_NAME, f));
    put(desktop_entry(), shortcut_entry_text(f / MAIN_EXE_NAME, f));
    put(autostart_entry(), autostart_entry_text((f / MAIN_EXE_NAME).string()));
  }

  static void put(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    test::write_file(p, bytes);
  }

  void set_env(const std::string& name, const std::string& value) { env_[name] = value; }
  const Env& env() const { return env_; }

  fs::path root() const { return dir_.path(); }
  fs::path home() const { return dir_.path() / "home"; }
  fs::path folder() const { return home() / ".local/share/Programs/Brindlewick"; }
  fs::path menu_entry() const { return home() / ".local/share/applications/brindlewick.desktop"; }
  fs::path desktop_entry() const { return home() / "Desktop/brindlewick.desktop"; }
  fs::path autostart_entry() const { return home() / ".config/autostart/brindlewick.desktop"; }
  fs::path install_record() const { return home() / ".local/share" / INSTALL_RECORD_FILE; }
  fs::path cache() const { return home() / ".cache/Brindlewick"; }
  fs::path data() const { return home() / ".config/Brindlewick"; }

  // What every uninstall removes outside the install folder, and only that: the folders holding
  // the entries stay (the menu's folder goes when it was left empty), and a running program was
  // asked to quit once.
  void expect_entries_gone() const {
    for (const fs::path& p : {desktop_entry(), autostart_entry(), install_record(), cache()}) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(p))) << p;
      EXPECT_TRUE(fs::exists(p.parent_path())) << p;
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(menu_entry())));
    EXPECT_EQ(quit_asks, 1);
  }

  UninstallPlaces places;
  int quit_asks = 0;
  std::vector<std::chrono::milliseconds> pauses;

 private:
  test::TempDir dir_;
  Env env_;
};

TEST(Uninstall, RemovesTheInstallAndKeepsOrWipesTheData) {
  for (const bool keep : {true, false}) {
    SCOPED_TRACE(keep ? "data kept" : "data wiped");
    InstalledHome h;
    uninstall_app(h.folder(), keep, h.places);
    h.expect_entries_gone();
    EXPECT_FALSE(fs::exists(h.folder()));
    // The folders the install made for the program and its menu entry, left empty, go too.
    EXPECT_FALSE(fs::exists(h.folder().parent_path()));
    EXPECT_FALSE(fs::exists(h.menu_entry().parent_path()));
    EXPECT_TRUE(fs::exists(h.home() / ".local/share"));
    EXPECT_EQ(fs::exists(h.data() / "settings.json"), keep);
    EXPECT_TRUE(h.pauses.empty());
  }
}

// An uninstall run without the registry of the program's files cannot tell them from the user's:
// it names both folders as left, and nothing in them goes.
TEST(Uninstall, AWipeWithoutTheRegistryNamesTheFoldersItLeft) {
  InstalledHome h;
  h.places.files = {};
  const UninstallReport report = uninstall_app(h.folder(), false, h.places);
  EXPECT_TRUE(fs::exists(h.data() / "settings.json"));
  EXPECT_TRUE(fs::exists(h.cache() / "shader-cache/a.spv"));
  for (const fs::path& tree : {h.data(), h.cache()}) {
    EXPECT_TRUE(std::any_of(report.left.begin(), report.left.end(),
                            [&](const LeftEntry& left) { return left.path == tree; }))
        << tree;
  }
}

// Wiping the data takes the program's folders whole, but a file another user keeps in them stays,
// with the folders on its way, also below a folder made for a library.
TEST(Uninstall, AWipeLeavesAFileOfAnotherUserInTheProgramsFolders) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs a file of another user";
  InstalledHome h;
  const fs::path theirs = h.data() / "shared" / "theirs.txt";
  InstalledHome::put(theirs, "another user's");
  ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
  // Below a folder made for a library only this user's files are the library's.
  ASSERT_TRUE(make_library_folder({h.cache(), "mesa_shader_cache"}));
  const fs::path in_library = h.cache() / "mesa_shader_cache" / "theirs";
  InstalledHome::put(in_library, "another user's");
  ASSERT_EQ(::chown(in_library.c_str(), 65534, 65534), 0);
  InstalledHome::put(h.cache() / "mesa_shader_cache" / "index", "the driver's");
  uninstall_app(h.folder(), false, h.places);
  EXPECT_EQ(test::read_file(theirs), "another user's");
  EXPECT_EQ(test::read_file(in_library), "another user's");
  EXPECT_FALSE(fs::exists(h.cache() / "mesa_shader_cache" / "index"));
  EXPECT_FALSE(fs::exists(h.data() / "settings.json"));
  EXPECT_EQ(test::list_names(h.cache()), std::vector<std::string>{"mesa_shader_cache"});
}

// A wipe removes only what each name shows is ours: the program's files that read as such, the
// set-asides its record notes, what a library keeps in a folder the program made and marked for
// it, a staged update the record knows. A file of the user's anywhere in the folders stays, byte
// for byte, with the folders holding it, whatever name it has.
TEST(Uninstall, AWipeRemovesOnlyWhatEachNameShowsIsOurs) {
  InstalledHome h;
  const fs::path data = h.data(), cache = h.cache();
  const std::vector<uint8_t> pixels(4 * 4 * 4, 0x80);
  const std::string users_png = *encode_png(4, 4, pixels);
  struct Planted {
    fs::path path;
    std::string bytes;
  };
  const std::vector<Planted> users = {
      {data / "notes.txt", "my notes"},
      {data / "history.jsonl", R"({"name": "mine"})"},
      {data / "usage-queue.json", "plain text of mine\n"},
      {data / "settings.json.2026-01-01_000000.bak", "named like a set-aside"},
      {data / "letters" / "to-me.txt", "in a folder of mine"},
      {cache / "logs" / "brindlewick.log.1", "my own log line\n"},
      {cache / "tray" / "tray-dark-active-24.png", users_png},
      {cache / "shader-cache" / "b.spv", "not a shader"},
      {cache / "tmp" / "brindlewick-update-2" / "brindlewick-setup", "a setup of mine"},
      {cache / "webview2-data" / "unmarked" / "x", "no library's"},
  };
  for (const Planted& p : users) InstalledHome::put(p.path, p.bytes);

  // Ours, as the program leaves them.
  InstalledHome::put(cache / "logs" / "brindlewick.log", "[2026-01-31T08:15:02Z] started\n");
  ASSERT_TRUE(write_tray_icon_png(cache / "tray" / "tray-light-paused-32.png", 32, true, false));
  ASSERT_TRUE(make_library_folder({cache, "webview2-data/data"}));
  ASSERT_TRUE(make_library_folder({cache, "mesa_shader_cache"}));
  InstalledHome::put(cache / "webview2-data" / "data" / "localstorage" / "db", "engine's");
  InstalledHome::put(cache / "mesa_shader_cache" / "index", "driver's");
  InstalledHome::put(data / "theater-stats.json", R"({"days":{}})");
  const std::string damaged = "{\"enabled\": tru";
  ASSERT_TRUE(set_file_aside({data, "settings.json"}, &damaged, std::chrono::system_clock::now()));

  uninstall_app(h.folder(), false, h.places);
  for (const Planted& p : users) {
    EXPECT_EQ(test::read_file(p.path), p.bytes) << p.path;
  }
  for (const fs::path& gone :
       {data / "settings.json", data / "theater-stats.json", data / SET_ASIDE_RECORD,
        cache / "logs" / "brindlewick.log", cache / "tray" / "tray-light-paused-32.png",
        cache / "webview2-data" / "data", cache / "mesa_shader_cache",
        cache / "shader-cache" / "a.spv", cache / "tmp" / "brindlewick-update-1"}) {
    EXPECT_FALSE(fs::exists(fs::symlink_status(gone))) << gone;
  }
  std::vector<std::string> left = test::list_names(data);
  EXPECT_EQ(left,
            (std::vector<std::string>{"history.jsonl", "letters", "notes.txt",
                                      "settings.json.2026-01-01_000000.bak", "usage-queue.json"}));
}

// A save and a removal in the data folder killed after the file left its name and before it was
// deleted under the name it went to: the wipe takes those files too, by the changes' notes, and
// the data folder goes whole.
TEST(Uninstall, AWipeTakesWhatKilledChangesLeft) {
  InstalledHome h;
  const fs::path data = h.data();
  InstalledHome::put(data / "theater-stats.json", R"({"days":{}})");
  const OwnProof any = OwnProof::by_content([](std::string_view) { return true; });
  const std::vector<std::function<void()>> changes = {
      [&] { (void)write_file_atomically({data, "settings.json"}, "{}", any); },
      [&] { (void)remove_own_file({data, "theater-stats.json"}, any); },
  };
  for (const auto& change : changes) {
    const int status =
        test::kill_between_exchange_and_deletion({data, UNFINISHED_WRITES_DIR}, change);
    ASSERT_TRUE(test::killed_by(status, SIGKILL)) << status;
  }
  std::vector<std::string> left = test::list_names(data);
  std::erase_if(left, [](const std::string& name) {
    return name == "settings.json" || name == UNFINISHED_WRITES_DIR;
  });
  ASSERT_EQ(left.size(), 2u) << "the old settings and the removed file under other names";

  uninstall_app(h.folder(), false, h.places);
  EXPECT_FALSE(fs::exists(data)) << test::list_names(data).size() << " left";
}

TEST(Uninstall, FolderCases) {
  struct Case {
    const char* what;
    bool keep_data;
    // Prepares the home; the folder to remove.
    std::function<fs::path(InstalledHome&)> prepare;
    // Relative to the temporary root.
    std::vector<std::string> kept;
    std::vector<std::string> gone;
    // What the report names as left in the install folder, relative to the temporary root.
    std::vector<std::string> left = {};
  };
  const std::string folder = "home/.local/share/Programs/Brindlewick/";
  const std::string data = "home/.config/Brindlewick";
  const Case cases[] = {
      {"a folder below a system folder: none of its files touched",
       false,
       [](InstalledHome& h) {
         h.places.forbidden_roots = {(h.home() / "sys").string()};
         h.install_into(h.home() / "sys" / "Brindlewick");
         return h.home() / "sys" / "Brindlewick";
       },
       {"home/sys/Brindlewick/brindlewick", "home/sys/Brindlewick/ThirdPartyNotices.txt",
        "home/sys/Brindlewick/brindlewick-uninstall", "home/sys/Brindlewick/unins000.dat"},
       {data}},
      {"a folder reached through a link to a system folder",
       false,
       [](InstalledHome& h) {
         h.places.forbidden_roots = {(h.home() / "sys").string()};
         h.install_into(h.home() / "sys" / "Brindlewick");
         fs::create_directory_symlink(h.home() / "sys" / "Brindlewick", h.home() / "Apps");
         return h.home() / "Apps";
       },
       {"home/sys/Brindlewick/brindlewick", "home/Apps"},
       {data}},
      {"a user file keeps the folder",
       true,
       [](InstalledHome& h) {
         InstalledHome::put(h.folder() / "notes.txt", "mine");
         return h.folder();
       },
       {folder + "notes.txt", data},
       {folder + "brindlewick", folder + "brindlewick.old", folder + "brindlewick-uninstall",
        folder + "ThirdPartyNotices.txt", folder + "unins000.exe", folder + "unins000.dat"}},
      {"update leftovers: only the staging folders whose program is ours",
       true,
       [](InstalledHome& h) {
         InstalledHome::put(h.folder() / ".bw-update", "10 bytes");
         // The staged program's content is ours; a script of the user's in a folder of that name
         // is not.
         InstalledHome::put(h.folder() / ".bw-update-1/brindlewick", MAIN_EXE_NAME);
         InstalledHome::put(h.folder() / ".bw-update-4/brindlewick", "#!/bin/sh\necho mine\n");
         fs::create_directories(h.folder() / ".bw-update-2a");
         InstalledHome::put(h.folder() / ".bw-update-3fa9/deep/er/file", "x");
         InstalledHome::put(h.folder() / ".bw-update-/deep/er/file", "x");
         InstalledHome::put(h.folder() / ".bw-update-notes/todo.txt", "mine");
         return h.folder();
       },
       {folder + ".bw-update", folder + ".bw-update-/deep/er/file",
        folder + ".bw-update-notes/todo.txt", folder + ".bw-update-3fa9/deep/er/file",
        folder + ".bw-update-4/brindlewick"},
       {folder + ".bw-update-1", folder + ".bw-update-2a", folder + "brindlewick"},
       {folder + ".bw-update-3fa9", folder + ".bw-update-4"}},
      {"an interrupted install's temporary files go with the folder",
       true,
       [](InstalledHome& h) {
         // What a kill left under each name: the whole file it was to write (the name only ever
         // holds a whole file).
         for (const char* name : {MAIN_EXE_NAME, NOTICES_NAME, UNINSTALLER_NAME}) {
           InstalledHome::put(install_temp_path(h.folder() / name), name);
         }
         return h.folder();
       },
       {"home/.local/share"},
       {folder}},
      {"files of the install's names that are the user's stay, and so does the folder",
       true,
       [](InstalledHome& h) {
         InstalledHome::put(h.folder() / MAIN_EXE_NAME, "#!/bin/sh\necho mine\n");
         InstalledHome::put(h.folder() / NOTICES_NAME, "my notes");
         InstalledHome::put(h.folder() / "brindlewick-uninstall.bw-tmp", "not a start of ours");
         // The start of a file of the install's proves nothing.
         InstalledHome::put(h.folder() / "ThirdPartyNotices.bw-tmp", "ThirdParty");
         fs::remove(h.folder() / OLD_PROGRAM_NAME);
         fs::create_directories(h.folder() / OLD_PROGRAM_NAME);
         return h.folder();
       },
       {folder + "brindlewick", folder + "ThirdPartyNotices.txt",
        folder + "brindlewick-uninstall.bw-tmp", folder + "ThirdPartyNotices.bw-tmp",
        folder + "brindlewick.old"},
       {folder + "brindlewick-uninstall", folder + "unins000.exe", folder + "unins000.dat"},
       {folder + "ThirdPartyNotices.bw-tmp", folder + "brindlewick", folder + "brindlewick.old",
        folder + "ThirdPartyNotices.txt", folder + "brindlewick-uninstall.bw-tmp"}},
      {"a record that names a folder of the user's makes none of its files ours",
       true,
       [](InstalledHome& h) {
         InstalledHome::put(h.home() / "bin" / MAIN_EXE_NAME, "#!/bin/sh\n");
         InstalledHome::put(h.home() / "bin" / UNINSTALLER_NAME, "#!/bin/sh\n");
         InstalledHome::put(h.home() / "bin" / NOTICES_NAME, "mine");
         h.write_entries_for(h.home() / "bin");
         InstallRecord record;
         record.install_location = (h.home() / "bin").string();
         record.display_icon = (h.home() / "bin" / MAIN_EXE_NAME).string();
         EXPECT_TRUE(write_install_record(h.install_record(), record).ok());
         // A record of a version that wrote no digests.
         auto values = read_install_record_values(h.install_record());
         values->erase("Files");
         values->erase("EarlierDigests");
         test::write_file(h.install_record(), values->dump());
         // Nothing of the private base is shown ours by such a record: no update is staged.
         fs::remove_all(h.cache() / "tmp");
         return h.home() / "bin";
       },
       {"home/bin/brindlewick", "home/bin/brindlewick-uninstall", "home/bin/ThirdPartyNotices.txt",
        folder + "brindlewick"},
       {},
       {"home/bin/brindlewick", "home/bin/ThirdPartyNotices.txt",
        "home/bin/brindlewick-uninstall"}},
      {"the home folder itself: only the install's own names go",
       true,
       [](InstalledHome& h) {
         h.install_into(h.home());
         // No install records the home itself; the files are ours by their digests.
         auto values = read_install_record_values(h.install_record());
         (*values)["InstallLocation"] = h.folder().string();
         test::write_file(h.install_record(), values->dump());
         InstalledHome::put(h.home() / "notes.txt", "mine");
         InstalledHome::put(h.home() / ".bw-update-notes/todo.txt", "mine");
         return h.home();
       },
       {"home/notes.txt", "home/.bw-update-notes/todo.txt", "home/.config"},
       {"home/brindlewick", "home/ThirdPartyNotices.txt", "home/brindlewick-uninstall"}},
      {"other programs' menu entries and folders stay",
       true,
       [](InstalledHome& h) {
         InstalledHome::put(h.menu_entry().parent_path() / "other.desktop", "[Desktop Entry]\n");
         InstalledHome::put(h.folder().parent_path() / "Other/other", "x");
         return h.folder();
       },
       {"home/.local/share/applications/other.desktop", "home/.local/share/Programs/Other/other"},
       {folder}},
      {"links in the data folder: their targets stay",
       false,
       [](InstalledHome& h) {
         InstalledHome::put(h.root() / "outside/keep.txt", "mine");
         fs::create_directory_symlink(h.root() / "outside", h.data() / "linked");
         fs::create_symlink(h.root() / "outside/keep.txt", h.data() / "file-link");
         return h.folder();
       },
       {"outside/keep.txt"},
       {data, folder}},
      {"folders chosen through the environment stay",
       false,
       [](InstalledHome& h) {
         InstalledHome::put(h.root() / "chosen/settings.json", "{}");
         InstalledHome::put(h.root() / "chosen-cache/logs/brindlewick.log", "x");
         h.set_env("BRINDLEWICK_DATA_DIR", (h.root() / "chosen").string());
         h.set_env("BRINDLEWICK_CACHE_DIR", (h.root() / "chosen-cache").string());
         return h.folder();
       },
       {"chosen/settings.json", "chosen-cache/logs/brindlewick.log"},
       {data, folder}},
      {"a folder that does not exist",
       false,
       [](InstalledHome& h) { return h.home() / "missing"; },
       {folder + "brindlewick"},
       {data}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InstalledHome h;
    std::map<std::string, std::string> before;
    const fs::path folder_removed = c.prepare(h);
    for (const std::string& p : c.kept) {
      if (fs::is_regular_file(h.root() / p)) before[p] = test::read_file(h.root() / p);
    }
    const UninstallReport report = uninstall_app(folder_removed, c.keep_data, h.places);
    h.expect_entries_gone();
    for (const std::string& p : c.kept) EXPECT_TRUE(fs::exists(h.root() / p)) << p;
    for (const auto& [p, bytes] : before) EXPECT_EQ(test::read_file(h.root() / p), bytes) << p;
    for (const std::string& p : c.gone) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(h.root() / p))) << p;
    }
    std::vector<std::string> left;
    for (const LeftEntry& entry : report.left) {
      left.push_back(entry.path.lexically_relative(h.root()).string());
      EXPECT_FALSE(entry.reason.empty());
    }
    std::sort(left.begin(), left.end());
    std::vector<std::string> expected = c.left;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);
  }
}

// The menu entry, the desktop entry, the launch-at-login entry and the menu icon go only when they
// are the install's or the program's own; the user's own (for a program of theirs called
// brindlewick), links and entries of another install stay as they were and are named.
TEST(Uninstall, EntriesAndTheIconOfTheUsersStay) {
  const Result<std::string> icon = menu_icon_png();
  ASSERT_TRUE(icon.ok()) << icon.error();
  struct Case {
    const char* what;
    // Prepares the home after the install; the folder to remove.
    std::function<fs::path(InstalledHome&)> prepare;
    bool gone;
    const char* reason = "";
  };
  const auto icon_path = [](InstalledHome& h) { return *menu_icon_path_from(h.places.env); };
  const auto entries = [&](InstalledHome& h) {
    return std::vector<fs::path>{h.menu_entry(), h.desktop_entry(), h.autostart_entry(),
                                 icon_path(h)};
  };
  const Case cases[] = {
      {"as the install and the program wrote them", [&](InstalledHome& h) { return h.folder(); },
       true},
      {"an icon an earlier install wrote, whose digest the record knows",
       [&](InstalledHome& h) {
         InstalledHome::put(icon_path(h), "an earlier icon");
         EXPECT_TRUE(
             add_install_record_digests(h.install_record(), {sha256_hex("an earlier icon")}).ok());
         return h.folder();
       },
       true},
      {"written for the install folder as it resolves through a link",
       [&](InstalledHome& h) {
         fs::create_directory_symlink(h.folder(), h.home() / "Apps");
         return h.home() / "Apps";
       },
       true},
      {"the user's own, for a program of theirs",
       [&](InstalledHome& h) {
         const std::string mine = "[Desktop Entry]\nType=Application\nName=My tool\nExec=" +
                                  (h.home() / "bin" / "brindlewick").string() + "\n";
         for (const fs::path& p : entries(h)) InstalledHome::put(p, mine);
         return h.folder();
       },
       false, "内容不是本程序写入的"},
      {"ours in form, for another folder's program",
       [&](InstalledHome& h) {
         h.write_entries_for(h.home() / "Other");
         InstalledHome::put(icon_path(h), "PNG of mine");
         return h.folder();
       },
       false, "内容不是本程序写入的"},
      {"links to the user's files of the install's own content",
       [&](InstalledHome& h) {
         for (const fs::path& p : entries(h)) {
           const fs::path target = h.root() / "mine" / p.filename();
           InstalledHome::put(target, test::read_file(p));
           fs::remove(p);
           fs::create_symlink(target, p);
         }
         return h.folder();
       },
       false, "不是普通文件"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InstalledHome h;
    const fs::path folder = c.prepare(h);
    std::map<fs::path, std::string> before;
    for (const fs::path& p : entries(h)) before[p] = test::read_file(p);
    const UninstallReport report = uninstall_app(folder, true, h.places);
    EXPECT_FALSE(fs::exists(h.folder() / MAIN_EXE_NAME));
    std::vector<fs::path> left;
    for (const LeftEntry& entry : report.left) {
      left.push_back(entry.path);
      EXPECT_EQ(entry.reason, c.reason) << entry.path;
    }
    for (const fs::path& p : entries(h)) {
      if (c.gone) {
        EXPECT_FALSE(fs::exists(fs::symlink_status(p))) << p;
        continue;
      }
      EXPECT_EQ(test::read_file(p), before[p]) << p;
      EXPECT_NE(std::find(left.begin(), left.end(), p), left.end()) << p;
    }
    if (c.gone) {
      EXPECT_TRUE(left.empty());
    }
  }
}

// A record (of an earlier version, or edited) may name a folder inside the program's cache or data
// folder, where no install goes: it counts as damaged, so the files there stay, and so does the
// program folder, whole, even when the data is wiped.
TEST(Uninstall, AProgramFolderARecordPointsIntoStaysWhole) {
  struct Case {
    const char* what;
    fs::path (InstalledHome::*program_folder)() const;
    const char* sub;
    bool user_file;
  };
  const Case cases[] = {
      {"the cache folder itself", &InstalledHome::cache, "", true},
      {"a folder in the data folder, the data wiped", &InstalledHome::data, "bin", true},
      {"a folder in the cache folder, nothing of the user's", &InstalledHome::cache, "bin", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InstalledHome h;
    const fs::path tree = (h.*c.program_folder)();
    const fs::path folder = c.sub[0] ? tree / c.sub : tree;
    h.install_into(folder);
    if (c.user_file) InstalledHome::put(folder / "notes.txt", "mine");
    const UninstallReport report = uninstall_app(folder, false, h.places);
    for (const char* name : {MAIN_EXE_NAME, NOTICES_NAME, UNINSTALLER_NAME}) {
      EXPECT_EQ(test::read_file(folder / name), name);
    }
    EXPECT_TRUE(report.damaged_record.has_value());
    if (c.user_file) {
      EXPECT_EQ(test::read_file(folder / "notes.txt"), "mine");
    }
    if (tree == h.data()) {
      EXPECT_EQ(test::read_file(h.data() / "settings.json"), *settings_to_json(default_settings()));
    }
    EXPECT_TRUE(std::any_of(report.left.begin(), report.left.end(),
                            [&](const LeftEntry& left) { return left.path == tree; }));
  }
}

// Sets or clears the immutable attribute, which keeps even root from deleting a file; false where
// the file system or the process cannot.
bool set_immutable(const fs::path& p, bool on) {
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return ok;
}

// A record that is edited to point where no install goes, or that cannot be read, makes nothing
// ours: the user's files it names stay byte for byte with their folder, the program files stay,
// the record stays, and the report says what the user must do. Only what is judged on its own
// goes: the entries that start the program in the folder, the icon this build makes.
TEST(Uninstall, AnEditedOrUnreadableRecordTouchesNothingOfTheUsers) {
  const std::string mine = "#!/bin/sh\necho my own\n";
  struct Case {
    const char* what;
    // Puts the user's files and the record; the user's files.
    std::function<std::vector<fs::path>(InstalledHome&)> prepare;
  };
  // A record naming `location` that lists the digest of the user's file as an earlier one of ours.
  const auto edited = [&](InstalledHome& h, const std::string& location, const fs::path& file) {
    InstalledHome::put(file, mine);
    auto values = read_install_record_values(h.install_record());
    (*values)["InstallLocation"] = location;
    (*values)["EarlierDigests"].push_back(sha256_hex(mine));
    test::write_file(h.install_record(), values->dump());
    return std::vector<fs::path>{file};
  };
  const Case cases[] = {
      {"a folder outside the home",
       [&](InstalledHome& h) {
         return edited(h, (h.root() / "outside").string(), h.root() / "outside" / MAIN_EXE_NAME);
       }},
      {"~/bin reached through ..",
       [&](InstalledHome& h) {
         return edited(h, (h.home() / ".local/share/Programs/../../../bin").string(),
                       h.home() / "bin" / MAIN_EXE_NAME);
       }},
      {"a folder in the program's settings folder",
       [&](InstalledHome& h) {
         return edited(h, (h.data() / "bin").string(), h.data() / "bin" / MAIN_EXE_NAME);
       }},
      {"a link to the user's JSON outside the home",
       [&](InstalledHome& h) {
         const fs::path json = h.root() / "outside" / "mine.json";
         InstalledHome::put(json, test::read_file(h.install_record()));
         fs::remove(h.install_record());
         fs::create_symlink(json, h.install_record());
         return std::vector<fs::path>{json};
       }},
      {"not JSON",
       [&](InstalledHome& h) {
         test::write_file(h.install_record(), "{\"InstallLocation\": ");
         return std::vector<fs::path>{h.install_record()};
       }},
      {"a pipe",
       [&](InstalledHome& h) {
         fs::remove(h.install_record());
         EXPECT_TRUE(test::make_fifo(h.install_record()));
         return std::vector<fs::path>{};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InstalledHome h;
    const std::vector<fs::path> users = c.prepare(h);
    std::map<fs::path, std::string> before;
    for (const fs::path& p : users) before[p] = test::read_file(p);
    const auto record_kind = fs::symlink_status(h.install_record()).type();
    const UninstallReport report = uninstall_app(h.folder(), false, h.places);
    for (const auto& [p, bytes] : before) EXPECT_EQ(test::read_file(p), bytes) << p;
    EXPECT_EQ(fs::symlink_status(h.install_record()).type(), record_kind);
    for (const char* name : {MAIN_EXE_NAME, NOTICES_NAME, UNINSTALLER_NAME}) {
      EXPECT_TRUE(fs::exists(h.folder() / name)) << name;
    }
    EXPECT_FALSE(fs::exists(*menu_icon_path_from(h.places.env)));
    EXPECT_FALSE(fs::exists(h.menu_entry()));
    ASSERT_TRUE(report.damaged_record.has_value());
    EXPECT_EQ(report.damaged_record->path, h.install_record());
    EXPECT_FALSE(report.damaged_record->reason.empty());
  }
  // The report says what is left and what to do, on stderr and in the log.
  InstalledHome h;
  test::write_file(h.install_record(), "nonsense");
  const UninstallReport report = uninstall_app(h.folder(), true, h.places);
  const fs::path log = h.root() / "uninstall.log";
  report_uninstall(report, log);
  const std::string text = test::read_file(log);
  EXPECT_NE(text.find(h.install_record().string()), std::string::npos) << text;
  EXPECT_NE(text.find("程序文件未删除"), std::string::npos) << text;
  EXPECT_NE(text.find(MAIN_EXE_NAME), std::string::npos) << text;
}

// The uninstall copy killed (SIGKILL) after any change it makes: no copy is left in the private
// folder whatever the point (its own name goes first), and the record names an uninstaller only
// while it is there; the next run leaves nothing of the install.
TEST(Uninstall, TheCopyKilledAnywhereLeavesNoCopyBehind) {
  const auto run_copy = [](InstalledHome& h) {
    test::ScopedEnv env;
    env.unset("DISPLAY");
    env.unset("XDG_RUNTIME_DIR");
    for (const auto& [name, value] : h.env()) env.set(name, value);
    const fs::path base = uninstall_base_from(process_env);
    fs::create_directories(base);
    const Result<fs::path> copy =
        write_uninstall_copy(base, "the copy", "brindlewick-uninstall-1-2");
    if (!copy) std::abort();
    SetupOptions options;
    options.silent = true;
    options.uninstall = true;
    options.worker_dir = h.folder();
    return std::make_pair(*copy, options);
  };
  size_t changes = 0;
  {
    InstalledHome h;
    const auto [copy, options] = run_copy(h);
    changes = test::changes_made([&] {
      for (const auto& [name, value] : h.env()) ::setenv(name.c_str(), value.c_str(), 1);
      ::unsetenv("DISPLAY");
      (void)run_uninstall(options, copy, "the copy");
    });
  }
  ASSERT_GT(changes, 10u);
  for (size_t k = 1; k <= changes; ++k) {
    SCOPED_TRACE("killed after change " + std::to_string(k) + " of " + std::to_string(changes));
    InstalledHome h;
    h.places.close_app = [] {};
    const auto [copy, options] = run_copy(h);
    ASSERT_TRUE(
        test::killed_by(test::kill_after_change(k,
                                                [&] {
                                                  for (const auto& [name, value] : h.env()) {
                                                    ::setenv(name.c_str(), value.c_str(), 1);
                                                  }
                                                  ::unsetenv("DISPLAY");
                                                  (void)run_uninstall(options, copy, "the copy");
                                                }),
                        SIGKILL));
    EXPECT_FALSE(fs::exists(copy)) << "a copy left in the private folder";
    if (const auto values = read_install_record_values(h.install_record())) {
      const auto command = values->find("UninstallString");
      if (command != values->end() && command->is_array() && !command->empty()) {
        EXPECT_TRUE(fs::exists((*command)[0].get<std::string>())) << "a deleted uninstaller named";
      }
    }
    const UninstallReport report = uninstall_app(h.folder(), true, h.places);
    EXPECT_TRUE(report.left.empty());
    for (const fs::path& p : {h.folder().parent_path(), h.install_record(), h.cache()}) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(p))) << p;
    }
  }
}

// Folders the record lists as made go only when they lie in the home as written and as reached,
// and hold what the install put there: one named with "..", or reached through a link inside the
// home, is never removed, nor is an empty folder of the user's outside the home, nor one in it
// that an edited record lists (an empty ~/Music).
TEST(Uninstall, MadeFoldersNeverLeadOutOfTheHome) {
  InstalledHome h;
  h.places.close_app = [] {};
  const fs::path outside = h.root() / "outside";
  for (const char* empty : {"up", "linked/sub", "direct"}) fs::create_directories(outside / empty);
  fs::create_directory_symlink(outside / "linked", h.home() / "link");
  fs::create_directories(h.home() / "made" / "deeper");
  // Empty folders of the user's the install put nothing in.
  fs::create_directories(h.home() / "Music");
  fs::create_directories(h.home() / "Empty");
  auto values = read_install_record_values(h.install_record());
  ASSERT_TRUE(values.has_value());
  (*values)["CreatedFolders"] = {(h.home() / ".." / "outside" / "up").string(),
                                 (h.home() / "link" / "sub").string(),
                                 (outside / "direct").string(),
                                 (h.home() / "made").string(),
                                 (h.home() / "made" / "deeper").string(),
                                 (h.home() / "Music").string(),
                                 (h.home() / "Empty").string(),
                                 h.folder().parent_path().string(),
                                 h.folder().string()};
  test::write_file(h.install_record(), values->dump(2));
  const UninstallReport report = uninstall_app(h.folder(), true, h.places);
  EXPECT_FALSE(report.damaged_record.has_value());
  for (const char* empty : {"up", "linked/sub", "direct"}) {
    EXPECT_TRUE(fs::is_directory(outside / empty)) << empty;
  }
  EXPECT_TRUE(fs::is_symlink(h.home() / "link"));
  // A listed folder goes only when the install put something in it.
  for (const char* users : {"made/deeper", "Music", "Empty"}) {
    EXPECT_TRUE(fs::is_directory(h.home() / users)) << users;
  }
  EXPECT_FALSE(fs::exists(h.folder()));
  EXPECT_FALSE(fs::exists(h.folder().parent_path()));
}

// The uninstall killed (SIGKILL) after each change of a file or folder it makes, then run again:
// nothing of the install is left. At every point the record is still there while anything of
// the install is, and names an uninstaller only while that uninstaller is there, so the user
// always has one to run again.
TEST(Uninstall, KilledAfterAnyChangeASecondUninstallLeavesNothing) {
  size_t changes = 0;
  {
    InstalledHome h;
    h.places.close_app = [] {};
    changes = test::changes_made([&] { uninstall_app(h.folder(), true, h.places); });
  }
  ASSERT_GT(changes, 10u);
  for (size_t k = 1; k <= changes; ++k) {
    SCOPED_TRACE("killed after change " + std::to_string(k) + " of " + std::to_string(changes));
    InstalledHome h;
    h.places.close_app = [] {};
    ASSERT_TRUE(test::killed_by(
        test::kill_after_change(k, [&] { uninstall_app(h.folder(), true, h.places); }), SIGKILL));
    if (const auto values = read_install_record_values(h.install_record())) {
      const auto command = values->find("UninstallString");
      if (command != values->end() && command->is_array() && !command->empty()) {
        EXPECT_TRUE(fs::exists((*command)[0].get<std::string>())) << "a deleted uninstaller named";
      }
    } else {
      EXPECT_FALSE(fs::exists(h.folder() / MAIN_EXE_NAME)) << "files left with no record";
    }
    const UninstallReport report = uninstall_app(h.folder(), true, h.places);
    EXPECT_TRUE(report.left.empty());
    EXPECT_FALSE(report.damaged_record.has_value());
    for (const fs::path& p : {h.folder().parent_path(), h.menu_entry().parent_path(),
                              h.desktop_entry(), h.autostart_entry(), h.install_record(),
                              h.cache(), h.home() / ".local/share/icons"}) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(p))) << p;
    }
    EXPECT_TRUE(fs::exists(h.data() / "settings.json"));
  }
}

TEST(Uninstall, AFileThatResistsIsTriedEightTimesAndLeft) {
  InstalledHome h;
  const fs::path program = h.folder() / MAIN_EXE_NAME;
  if (!set_immutable(program, true)) {
    GTEST_SKIP() << "needs the immutable attribute (root, on a file system that has it)";
  }
  const UninstallReport report = uninstall_app(h.folder(), true, h.places);
  const std::vector<std::string> left = test::list_names(h.folder());
  set_immutable(program, false);
  EXPECT_EQ(h.pauses, std::vector<std::chrono::milliseconds>(8, 120ms));
  EXPECT_EQ(left, std::vector<std::string>{MAIN_EXE_NAME});
  ASSERT_EQ(report.left.size(), 1u);
  EXPECT_EQ(report.left[0].path, program);
  EXPECT_TRUE(report.left[0].reason.starts_with("删除失败：")) << report.left[0].reason;
  EXPECT_EQ(report.kept_folder, h.folder());
  h.expect_entries_gone();
}

TEST(Uninstall, TheWorkerReportsProgressRemovesThenSaysDone) {
  test::TempDir dir;
  const fs::path home = dir.path() / "home";
  const fs::path folder = home / "Apps" / "Brindlewick";
  fs::create_directories(folder);
  test::write_file(folder / MAIN_EXE_NAME, "x");
  InstallRecord record;
  record.install_location = folder.string();
  record.files = {{MAIN_EXE_NAME, sha256_hex("x")}};
  ASSERT_TRUE(write_install_record(home / ".local/share" / INSTALL_RECORD_FILE, record).ok());
  fs::create_directories(home / ".config" / "Brindlewick");
  fs::create_directories(dir.path() / "run");
  fs::permissions(dir.path() / "run", fs::perms::owner_all);
  test::ScopedEnv env;
  env.set("HOME", home.string());
  env.set("XDG_RUNTIME_DIR", (dir.path() / "run").string());
  for (const char* name : {"DISPLAY", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME",
                           "BRINDLEWICK_DATA_DIR", "BRINDLEWICK_CACHE_DIR"}) {
    env.unset(name);
  }
  auto channel = std::make_shared<WorkerChannel>();
  uninstall_worker(WorkerSender(channel), folder, false);
  std::vector<WorkerMessage::Kind> kinds;
  while (const auto message = channel->try_recv()) kinds.push_back(message->kind);
  EXPECT_EQ(kinds, (std::vector{WorkerMessage::Kind::Progress, WorkerMessage::Kind::Done}));
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_FALSE(fs::exists(home / ".config" / "Brindlewick"));
  // A window that is gone changes nothing.
  fs::create_directories(folder);
  uninstall_worker(WorkerSender(std::weak_ptr<WorkerChannel>()), folder, true);
  EXPECT_FALSE(fs::exists(folder));
}

TEST(Uninstall, OnlyACopyInThePrivateBaseDeletesItself) {
  test::TempDir dir;
  const fs::path base = dir.path() / "cache" / "tmp";
  const std::pair<fs::path, bool> cases[] = {
      {base / "brindlewick-uninstall-1-2", true},
      {base / "sub" / "copy", true},
      {dir.path() / "cache" / "tmp2" / "copy", false},
      {dir.path() / "cache" / "copy", false},
      {base / ".." / "copy", false},
  };
  const OwnProof copy = OwnProof::by_content([](std::string_view c) { return c == "x"; });
  for (const auto& [path, deleted] : cases) {
    SCOPED_TRACE(path.string());
    fs::create_directories(path.lexically_normal().parent_path());
    test::write_file(path, "x");
    schedule_self_delete(path, base, copy);
    EXPECT_EQ(fs::exists(path), !deleted);
    // A folder given with a trailing "/" is the same folder; a relative one is none.
    test::write_file(path, "x");
    schedule_self_delete(path, base.string() + "/", copy);
    EXPECT_EQ(fs::exists(path), !deleted);
  }
  test::write_file(base / "copy", "x");
  schedule_self_delete(base / "copy", base.lexically_relative(fs::current_path()), copy);
  EXPECT_TRUE(fs::exists(base / "copy"));
  // Whatever lies there under the copy's name that is not the copy stays.
  test::write_file(base / "copy", "the user's");
  schedule_self_delete(base / "copy", base, copy);
  EXPECT_EQ(test::read_file(base / "copy"), "the user's");
  EXPECT_FALSE(path_lies_inside(base, base));
  EXPECT_TRUE(path_lies_inside("/x", "/"));
}

// With a keyring the account and the device id live in it, not in the data folder: wiping the
// data must take them too, keeping it must leave them, and a session without a keyring (or
// without a bus) must neither stall the wipe nor start a keyring.
TEST(UninstallKeyring, WipingTheDataForgetsTheAccountInTheKeyring) {
  testing::PrivateSessionBus bus;
  ASSERT_TRUE(bus.start()) << "no private session bus";
  {
    InstalledHome h;
    uninstall_app(h.folder(), false, h.places);
    EXPECT_FALSE(fs::exists(h.data()));
    EXPECT_FALSE(secret_service_answers()) << "the wipe started a keyring";
  }
  if (!test::keyring_daemon_installed()) GTEST_SKIP() << "needs gnome-keyring";
  test::TempDir dir;
  std::string error;
  const auto keyring = test::start_test_keyring(dir.path(), &error);
  ASSERT_TRUE(keyring) << error;

  using Attrs = std::map<std::string, std::string>;
  const Attrs account{{"application", "brindlewick"}, {"kind", "account"}, {"account_id", "a-1"}};
  const Attrs device{{"application", "brindlewick"}, {"kind", "device"}};
  const Attrs other{{"application", "another-app"}, {"kind", "account"}, {"account_id", "o-1"}};
  ASSERT_TRUE(test::store_test_secret(account, "tok-1", &error)) << error;
  ASSERT_TRUE(test::store_test_secret(other, "tok-other", &error)) << error;
  // The device id as the program itself makes it.
  test::FakeClock clock(1767225600000);
  const std::optional<std::string> id = make_secret_account_store(clock)->device_id();
  ASSERT_TRUE(id.has_value());
  ASSERT_EQ(test::lookup_test_secret(device), id);

  for (const bool keep : {true, false}) {
    SCOPED_TRACE(keep ? "data kept" : "data wiped");
    InstalledHome h;
    uninstall_app(h.folder(), keep, h.places);
    h.expect_entries_gone();
    EXPECT_EQ(fs::exists(h.data()), keep);
    EXPECT_EQ(test::lookup_test_secret(account).has_value(), keep);
    EXPECT_EQ(test::lookup_test_secret(device).has_value(), keep);
    EXPECT_EQ(test::lookup_test_secret(other), "tok-other") << "another program's item went";
  }
  auto signed_out = make_secret_account_store(clock);
  EXPECT_FALSE(signed_out->account().has_value());
}

TEST(UninstallKeyring, WithoutASessionBusTheWipeStillRemovesTheData) {
  test::TempDir dir;
  test::ScopedEnv env;
  env.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir.path() / "no-bus").string());
  InstalledHome h;
  uninstall_app(h.folder(), false, h.places);
  h.expect_entries_gone();
  EXPECT_FALSE(fs::exists(h.data()));
}

// The installer's log of a silent update, in the cache folder, goes with the wipe as the installer
// leaves it; a file of the user's at its name, or one the installer's lines only begin, stays.
TEST(Uninstall, TheWipeTakesTheInstallersLogOfAnUpdate) {
  const std::string log = "已确认运行中实例平滑退出。\n开始校验并解压安装包至 /opt/bw\n"
                          "安装保留了 /home/me/.local/share/applications/brindlewick.desktop："
                          "不是本程序写入的\n安装全部完成。\n";
  {
    InstalledHome h;
    InstalledHome::put(h.cache() / "logs/installer-update.log", log);
    uninstall_app(h.folder(), false, h.places);
    EXPECT_FALSE(fs::exists(fs::symlink_status(h.cache())));
  }
  const std::string mine_cases[] = {"my own notes\n", log.substr(0, log.size() - 4),
                                    "[2026-01-31T08:15:02Z] a line\n"};
  for (const std::string& mine : mine_cases) {
    SCOPED_TRACE(mine);
    InstalledHome h;
    InstalledHome::put(h.cache() / "logs/installer-update.log", mine);
    uninstall_app(h.folder(), false, h.places);
    EXPECT_EQ(test::read_file(h.cache() / "logs/installer-update.log"), mine);
  }
}

// ---- The registry of the program's files ----

// Each row's file in a home as its writer leaves it (test::row_samples): a row with no sample
// fails the tests.
struct RowFile {
  fs::path below;
  std::function<void(const InstalledHome&)> write;
};

std::map<const ProgramFile*, RowFile> row_files() {
  std::map<const ProgramFile*, RowFile> out;
  for (auto& [row, sample] : test::row_samples()) {
    out[row] = {sample.below, [write = sample.write](const InstalledHome& h) {
                  write({h.data(), h.cache()});
                }};
  }
  return out;
}

fs::path folder_of(const InstalledHome& h, const ProgramFile& row) {
  return row.folder == ProgramFolder::Data ? h.data() : h.cache();
}

// Every row's file, as its writer leaves it in a fresh home, is the row's and goes with the wipe:
// the program's folders go whole.
TEST(UninstallRegistry, EveryFileOfTheRegistryAsItsWriterLeavesItGoesWithTheWipe) {
  const auto files = row_files();
  InstalledHome h;
  fs::remove_all(h.cache());
  fs::remove_all(h.data());
  for (const ProgramFile* row : program_files()) {
    SCOPED_TRACE(row->place);
    const auto it = files.find(row);
    ASSERT_NE(it, files.end()) << "no writer for the row in this test";
    it->second.write(h);
    const fs::path path = folder_of(h, *row) / it->second.below;
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(path))) << path;
    EXPECT_TRUE(row->names(it->second.below));
    EXPECT_TRUE(row->wiped);
  }
  uninstall_app(h.folder(), false, h.places);
  for (const fs::path& folder : {h.data(), h.cache()}) {
    std::string left;
    if (fs::exists(folder)) {
      for (const auto& e : fs::recursive_directory_iterator(folder)) left += e.path().string() + " ";
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder))) << left;
  }
}

// What stands at a row's name and is not the row's file (plain text, a JSON of other members, a
// PNG, a start of the program's own file, a folder, a link) stays through the wipe: a file byte
// for byte, a folder with what it holds, the file a link names untouched.
TEST(UninstallRegistry, AUsersThingAtEveryNameOfTheRegistryStaysThroughTheWipe) {
  const auto files = row_files();
  // The program's own bytes of each row, for the start of one.
  std::map<const ProgramFile*, std::string> ours;
  {
    InstalledHome h;
    for (const ProgramFile* row : program_files()) {
      const auto it = files.find(row);
      ASSERT_NE(it, files.end()) << row->place;
      it->second.write(h);
      ours[row] = test::read_file(folder_of(h, *row) / it->second.below);
    }
  }
  const std::vector<uint8_t> pixels(4 * 4 * 4, 0x80);
  const std::string png = *encode_png(4, 4, pixels);
  enum class Kind { Plain, OtherJson, Png, Prefix, Folder, Link };
  const std::pair<Kind, const char*> kinds[] = {
      {Kind::Plain, "plain text"},   {Kind::OtherJson, "a JSON of other members"},
      {Kind::Png, "a PNG"},          {Kind::Prefix, "a start of the program's file"},
      {Kind::Folder, "a folder"},    {Kind::Link, "a link"},
  };
  for (const auto& [kind, what] : kinds) {
    SCOPED_TRACE(what);
    InstalledHome h;
    fs::remove_all(h.cache());
    fs::remove_all(h.data());
    const fs::path outside = h.home() / "mine.txt";
    InstalledHome::put(outside, "the user's own file\n");
    struct Planted {
      fs::path path;
      std::string bytes;  // a file's
    };
    std::vector<Planted> planted;
    for (const ProgramFile* row : program_files()) {
      const fs::path path = folder_of(h, *row) / files.at(row).below;
      const std::string& own = ours.at(row);
      std::string bytes;
      switch (kind) {
        case Kind::Plain: bytes = "my own notes\n"; break;
        case Kind::OtherJson: bytes = R"({"name": "mine", "items": [1, 2]})"; break;
        case Kind::Png: bytes = png; break;
        case Kind::Prefix:
          if (own.size() < 2) continue;
          bytes = own.substr(0, own.size() / 2);
          break;
        case Kind::Folder:
          InstalledHome::put(path / "inside.txt", "in a folder of mine");
          planted.push_back({path / "inside.txt", "in a folder of mine"});
          continue;
        case Kind::Link:
          fs::create_directories(path.parent_path());
          fs::create_symlink(outside, path);
          continue;
      }
      InstalledHome::put(path, bytes);
      planted.push_back({path, bytes});
    }
    uninstall_app(h.folder(), false, h.places);
    for (const Planted& p : planted) EXPECT_EQ(test::read_file(p.path), p.bytes) << p.path;
    EXPECT_EQ(test::read_file(outside), "the user's own file\n");
  }
}

// The registry's places are the ones the writers use, and each name is one row's.
TEST(UninstallRegistry, EachRowNamesItsWritersPathsAndNoOtherRowsNames) {
  const auto files = row_files();
  for (const ProgramFile* row : program_files()) {
    const fs::path below = files.at(row).below;
    for (const ProgramFile* other : program_files()) {
      if (other != row && other->folder == row->folder) {
        EXPECT_FALSE(other->names(below)) << other->place << " also names " << below;
      }
    }
  }
  EXPECT_TRUE(INSTANCE_LOCK_ROW.names(
      single_instance_file_name(single_instance_name_for("/home/me/other data"))));
  EXPECT_TRUE(STAGED_UPDATE_ROW.names(fs::path(PRIVATE_BASE_NAME) /
                                      staging_name(INSTALLER_FOLDER_PREFIX, 0xabc) /
                                      STAGED_SETUP_NAME));
  EXPECT_TRUE(UNINSTALL_COPY_ROW.names(fs::path(PRIVATE_BASE_NAME) /
                                       uninstall_copy_name(123, 1767225600000)));
  // The dotfile links the file module follows are the rows that say so.
  std::set<std::string> linked, followed(std::begin(USER_LINKED_FILES), std::end(USER_LINKED_FILES));
  for (const ProgramFile* row : program_files()) {
    if (row->user_link) linked.insert(std::string(row->place));
  }
  EXPECT_EQ(linked, followed);
}

}  // namespace
}  // namespace bw
