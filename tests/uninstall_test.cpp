// The uninstall without a display: which folder it removes, the arguments and the private file of
// the copy it hands over to, what the removal takes and what it leaves (system folders, user
// files, update leftovers, links, overridden folders), the retries of a file that resists, the
// window's worker and the copy's own deletion. Everything runs in a temporary home.

#include "setup/uninstall.h"

#include <gtest/gtest.h>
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
#include "settings/install_record.h"
#include "setup/installer_bundle.h"
#include "support/fake_clock.h"
#include "support/session_bus.h"
#include "support/test_keyring.h"
#include "support/x11_test_env.h"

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
  const Env env{{"XDG_DATA_HOME", "/data"}};
  const auto lookup = test::env_lookup(env);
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
      {"the record", {}, "/own/brindlewick-uninstall", " /rec ", " /rec "},
      {"the uninstaller's folder", {}, "/own/brindlewick-uninstall", std::nullopt, "/own"},
      {"the default folder",
       {},
       "brindlewick-uninstall",
       std::nullopt,
       "/data/Programs/Brindlewick"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolve_uninstall_dir(c.options, c.own, c.recorded, lookup), c.folder) << c.what;
  }
}

TEST(Uninstall, WorkerArgumentsReachTheCopyIntact) {
  using Args = std::vector<std::string>;
  struct Case {
    fs::path folder;
    bool silent;
    DataChoice choice;
    Args args;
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder.string());
    const Args args = uninstall_worker_args(c.folder, c.silent, c.choice);
    EXPECT_EQ(args, c.args);
    const SetupOptions parsed = parse_setup_options(args);
    EXPECT_EQ(parsed.worker_dir, c.folder);
    EXPECT_TRUE(parsed.uninstall);
    EXPECT_EQ(parsed.silent, c.silent);
    EXPECT_EQ(parsed.data_choice, c.choice);
    EXPECT_FALSE(parsed.relaunch);
  }
  EXPECT_EQ(uninstall_copy_name(4321, 1765000000123), "brindlewick-uninstall-4321-1765000000123");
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
            "arg=--wipe-data\ncwd=" +
                base.string() + "\nsession_leader=1\nfds=0,1,2\n");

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
    put(menu_entry(), "[Desktop Entry]\n");
    put(desktop_entry(), "[Desktop Entry]\n");
    put(autostart_entry(), "[Desktop Entry]\n");
    put(cache() / "shader-cache/a.spv", "spv");
    put(cache() / "tmp/brindlewick-update-1/setup", "x");
    put(data() / "settings.json", "{}");
  }
  InstalledHome(const InstalledHome&) = delete;
  InstalledHome& operator=(const InstalledHome&) = delete;

  void install_into(const fs::path& f) const {
    for (const char* name : {MAIN_EXE_NAME, NOTICES_NAME, UNINSTALLER_NAME, OLD_PROGRAM_NAME,
                             LEFTOVER_NAMES[0], LEFTOVER_NAMES[1]}) {
      put(f / name, name);
    }
    InstallRecord record;
    record.install_location = f.string();
    EXPECT_TRUE(write_install_record(install_record(), record).ok());
  }

  static void put(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    test::write_file(p, bytes);
  }

  void set_env(const std::string& name, const std::string& value) { env_[name] = value; }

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

TEST(Uninstall, FolderCases) {
  struct Case {
    const char* what;
    bool keep_data;
    // Prepares the home; the folder to remove.
    std::function<fs::path(InstalledHome&)> prepare;
    // Relative to the temporary root.
    std::vector<std::string> kept;
    std::vector<std::string> gone;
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
      {"update leftovers: only the staging names an update makes",
       true,
       [](InstalledHome& h) {
         InstalledHome::put(h.folder() / ".bw-update", "10 bytes");
         InstalledHome::put(h.folder() / ".bw-update-1/brindlewick", "x");
         InstalledHome::put(h.folder() / ".bw-update-3fa9/deep/er/file", "x");
         InstalledHome::put(h.folder() / ".bw-update-/deep/er/file", "x");
         InstalledHome::put(h.folder() / ".bw-update-notes/todo.txt", "mine");
         return h.folder();
       },
       {folder + ".bw-update", folder + ".bw-update-/deep/er/file",
        folder + ".bw-update-notes/todo.txt"},
       {folder + ".bw-update-1", folder + ".bw-update-3fa9", folder + "brindlewick"}},
      {"an interrupted install's temporary files go with the folder",
       true,
       [](InstalledHome& h) {
         for (const char* name :
              {"brindlewick.bw-tmp", "ThirdPartyNotices.bw-tmp", "brindlewick-uninstall.bw-tmp"}) {
           InstalledHome::put(h.folder() / name, "partial");
         }
         return h.folder();
       },
       {"home/.local/share"},
       {folder}},
      {"the home folder itself: only the install's own names go",
       true,
       [](InstalledHome& h) {
         h.install_into(h.home());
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
    uninstall_app(c.prepare(h), c.keep_data, h.places);
    h.expect_entries_gone();
    for (const std::string& p : c.kept) EXPECT_TRUE(fs::exists(h.root() / p)) << p;
    for (const std::string& p : c.gone) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(h.root() / p))) << p;
    }
  }
}

TEST(Uninstall, AFileThatResistsIsTriedEightTimesAndLeft) {
  InstalledHome h;
  // A folder in the program's place cannot be unlinked.
  fs::remove(h.folder() / MAIN_EXE_NAME);
  InstalledHome::put(h.folder() / MAIN_EXE_NAME / "inside", "x");
  uninstall_app(h.folder(), true, h.places);
  EXPECT_EQ(h.pauses, std::vector<std::chrono::milliseconds>(8, 120ms));
  EXPECT_EQ(test::list_names(h.folder()), std::vector<std::string>{MAIN_EXE_NAME});
  h.expect_entries_gone();
}

TEST(Uninstall, TheWorkerRemovesThenSaysClose) {
  test::TempDir dir;
  const fs::path home = dir.path() / "home";
  const fs::path folder = home / "Apps" / "Brindlewick";
  fs::create_directories(folder);
  test::write_file(folder / MAIN_EXE_NAME, "x");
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
  const auto message = channel->try_recv();
  ASSERT_TRUE(message.has_value());
  EXPECT_EQ(message->kind, WorkerMessage::Kind::Close);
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
  for (const auto& [path, deleted] : cases) {
    SCOPED_TRACE(path.string());
    fs::create_directories(path.lexically_normal().parent_path());
    test::write_file(path, "x");
    schedule_self_delete(path, base);
    EXPECT_EQ(fs::exists(path), !deleted);
    // A folder given with a trailing "/" is the same folder; a relative one is none.
    test::write_file(path, "x");
    schedule_self_delete(path, base.string() + "/");
    EXPECT_EQ(fs::exists(path), !deleted);
  }
  test::write_file(base / "copy", "x");
  schedule_self_delete(base / "copy", base.lexically_relative(fs::current_path()));
  EXPECT_TRUE(fs::exists(base / "copy"));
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

}  // namespace
}  // namespace bw
