// The updater on the program (fake desktop, fake updater edges): its row in the dispatcher takes
// page commands from any page but worker results only from the workers, the panel's track and
// check reach it, start-up starts the background checks once consent is given, and the pages'
// state carries its object.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>

#include "gtk/desktop_probe.h"
#include "persistence_support.h"
#include "settings/defaults.h"
#include "settings/install_record.h"
#include "settings/settings_load.h"
#include "settings/settings_save.h"
#include "settings/write_queue.h"
#include "shell/updater_host.h"
#include "support/test_app.h"
#include "support/updater_fakes.h"
#include "ui/ui_state.h"
#include "updater/update_release.h"

namespace bw {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class UpdaterWiring : public ::testing::Test {
 protected:
  void SetUp() override {
    test::use_private_folders(env_, dir_.path());
    t.app.edges.updater = fake.edges;
  }
  void TearDown() override { wait_all_writes(); }

  void load(uint32_t privacy_version) {
    AppSettings s = default_settings();
    s.onboarding_completed = true;
    s.privacy_notice_version = privacy_version;
    s.last_seen_app_version = "1.7.1";
    t.load(s);
    init_updater_state(t.app.updater, s, t.app.edges.updater);
  }
  AppSettings saved() {
    return parse_settings(test::read_file(dir_.path() / "data" / "settings.json")).settings;
  }
  json update_state() { return json::parse(ui_state_json(ui_state_sources(t.app))).at("update"); }

  test::TempDir dir_;
  test::ScopedEnv env_;
  DesktopProbeOverride probe_{false, false};
  test::FakeUpdater fake;  // its edges, which start no thread and reach no network
  test::TestApp t;
};

TEST_F(UpdaterWiring, WorkerResultsFromAPageAreDroppedAndPageCommandsComeFromAnyPage) {
  load(9);
  start_online_work(t.app);
  {
    std::lock_guard lock(t.app.updater.mutex);
    t.app.updater.changelog = {ChangelogState::Kind::Loading, std::nullopt};
  }
  const json failed{{"type", "changelog_result"}, {"generation", 0}, {"feed", nullptr}};
  t.dispatch("settings", failed);
  EXPECT_EQ(update_state()["changelog"]["status"], "loading") << "a page cannot post results";
  t.dispatch("", failed);
  EXPECT_EQ(update_state()["changelog"]["status"], "failed");

  t.dispatch("panel", {{"type", "update_set_track"}, {"track", "fast"}});
  EXPECT_EQ(update_state()["track"], "fast");
  EXPECT_EQ(update_state()["status"], "checking") << "a fresh check on the new track";
  EXPECT_EQ(saved().update_track, UpdateTrack::Fast) << "written at once";
}

TEST_F(UpdaterWiring, ThePanelsTrackAndCheckReachTheUpdater) {
  load(9);
  start_online_work(t.app);
  t.dispatch("panel", {{"type", "set_update_track"}, {"track", "fast"}});
  EXPECT_EQ(t.app.settings->update_track, UpdateTrack::Fast);
  EXPECT_EQ(saved().update_track, UpdateTrack::Fast);
  EXPECT_EQ(t.app.updater.check_generation, 2u) << "one for the switch, one for its check";
  EXPECT_EQ(update_state()["status"], "checking");
  t.dispatch("", {{"type", "update_result"}, {"generation", 2}, {"user", true}});
  EXPECT_EQ(update_state()["failure"], "offline");
  t.dispatch("panel", {{"type", "install_update"}});
  EXPECT_EQ(update_state()["status"], "checking") << "nothing to install: a check";
}

TEST_F(UpdaterWiring, ACheckBeforeConsentBringsThePrivacyNoticeOnTop) {
  load(0);
  t.dispatch("settings", {{"type", "check_update"}});
  const test::FakeWindow* privacy = t.window("privacy");
  ASSERT_NE(privacy, nullptr);
  EXPECT_TRUE(privacy->visible);
  EXPECT_TRUE(privacy->topmost);
  EXPECT_TRUE(fake.workers.empty());
}

TEST_F(UpdaterWiring, ConsentStartsTheBackgroundChecksOnce) {
  t.fake_time();
  load(0);
  EXPECT_EQ(update_state()["consented"], false);
  pages(t.app);  // the privacy page's host
  accept_privacy_notice(t.app);
  accept_privacy_short(t.app);
  EXPECT_EQ(update_state()["consented"], true);
  ASSERT_EQ(fake.workers.size(), 1u);
  fake.sleep_budget = 1;
  fake.run_workers();
  EXPECT_EQ(fake.sleeps, std::vector<std::chrono::seconds>{std::chrono::seconds(8)})
      << "measured on the app's clock";
  t.drain();
  EXPECT_EQ(t.app.updater.check_generation, 1u) << "the schedule's first check came through";
  EXPECT_EQ(update_state()["status"], "idle");
}

TEST_F(UpdaterWiring, TheFirstRunOfANewerVersionReachesThePages) {
  load(9);
  set_just_updated(t.app.updater, "1.7.1");
  EXPECT_EQ(update_state()["just_updated_version"], "1.7.1");
  t.app.settings->last_seen_app_version = "1.6.0";
  t.dispatch("settings", {{"type", "dismiss_just_updated"}});
  EXPECT_EQ(update_state()["just_updated_version"], nullptr);
  wait_all_writes();
  EXPECT_EQ(saved().last_seen_app_version, "1.7.1");
}

// The hand-overs' failures on the program: the updater shows failed (unwritable), the program
// runs on with its tray icon and its lock, the staging folder goes and the developer log says
// what failed. The staged files are never started here: each case fails before or at the start.
class HandOverFailures : public UpdaterWiring {
 protected:
  void SetUp() override {
    UpdaterWiring::SetUp();
    // The install record, which says what in the install folder is the install's own; a record
    // counts only for a folder in the home, as an install chooses.
    env_.set("HOME", dir_.path().string());
    env_.set("XDG_DATA_HOME", (dir_.path() / "share").string());
    load(9);
    ASSERT_TRUE(create_tray(t.app).ok());
    fs::create_directories(folder());
    test::write_file(exe(), "v1");
    t.app.edges.updater.executable = [this] { return std::optional<fs::path>(exe()); };
    fs::create_directories(staging());
  }

  fs::path folder() const { return dir_.path() / "install"; }
  fs::path exe() const { return folder() / "brindlewick"; }
  fs::path staging() const { return folder() / ".bw-update-1f"; }
  fs::path old_program() const { return exe().string() + ".old"; }
  // The record of the install in folder(): one that lists `digests`, or (`earlier_version`) one
  // that lists none.
  void write_record(const std::vector<std::string>& digests, bool earlier_version = false) const {
    json record{{"DisplayName", "Brindlewick"}, {"InstallLocation", folder().string()}};
    if (!earlier_version) {
      record["Files"] = {{"brindlewick", sha256_hex("v1")}};
      record["EarlierDigests"] = digests;
    }
    fs::create_directories(dir_.path() / "share");
    test::write_file(dir_.path() / "share" / INSTALL_RECORD_FILE, record.dump());
  }
  std::string dev_log() const {
    const fs::path log = dir_.path() / "cache" / "logs" / "brindlewick.log";
    return fs::exists(log) ? test::read_file(log) : std::string();
  }
  // A staged file with mode `mode` whose digest is the one verified, or another.
  InstallHandOver staged(bool installer, fs::perms mode, bool changed) const {
    const fs::path file = staging() / (installer ? "brindlewick-setup" : "brindlewick");
    test::write_file(file, "#!/bin/sh\nexit 0\n");
    fs::permissions(file, mode);
    return {installer, staging(), file, "1.8.0",
            sha256_hex(changed ? "other" : "#!/bin/sh\nexit 0\n")};
  }

  // A staged file changed since it was verified is no longer known as ours: it stays, with its
  // folder; else the folder goes.
  void expect_runs_on(const std::string& log_line, bool changed = false) {
    EXPECT_TRUE(t.app.running);
    EXPECT_NE(t.app.tray, nullptr) << "the tray icon is gone";
    EXPECT_EQ(std::count(t.desktop.calls.begin(), t.desktop.calls.end(), "release_single_instance"),
              0);
    EXPECT_EQ(update_state()["status"], "failed");
    EXPECT_EQ(update_state()["failure"], "unwritable");
    if (changed) {
      EXPECT_EQ(test::list_names(staging()).size(), 1u);
      fs::remove_all(staging());
    }
    EXPECT_FALSE(fs::exists(staging()));
    EXPECT_EQ(test::read_file(exe()), "v1");
    EXPECT_FALSE(fs::exists(exe().string() + ".old"));
    if (!log_line.empty()) {
      EXPECT_NE(dev_log().find(log_line), std::string::npos) << dev_log();
    }
  }
};

TEST_F(HandOverFailures, AnInstallerThatWasChangedOrCannotStart) {
  struct Case {
    const char* what;
    fs::perms mode;
    bool changed;
    const char* log_line;
  };
  const Case cases[] = {
      {"changed since it was verified", fs::perms::owner_all, true, "回落安装器已被改动，未启动："},
      {"cannot start", fs::perms::owner_read | fs::perms::owner_write, false,
       "回落安装器无法启动："},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::create_directories(staging());
    hand_over_to_setup(t.app, staged(true, c.mode, c.changed));
    expect_runs_on(c.log_line, c.changed);
  }
}

TEST_F(HandOverFailures, AnInPlaceSwapThatFailsPutsTheProgramBack) {
  struct Case {
    const char* what;
    std::function<void()> prepare;
    bool changed;
    const char* log_line;
  };
  const Case cases[] = {
      {"the program's own file is unknown",
       [this] { t.app.edges.updater.executable = [] { return std::optional<fs::path>(); }; }, false,
       ""},
      {"the staged file was changed", nullptr, true,
       "原地更新第二步失败：无法将新版本移入原位，已回滚"},
      {"the running program's file cannot be kept",
       [this] {
         t.app.edges.updater.executable = [this] {
           return std::optional<fs::path>(folder() / "gone" / "brindlewick");
         };
       },
       false, "原地更新第一步失败"},
      {"the new file cannot start", nullptr, false,
       "原地更新 CreateProcessW 拉起新版失败，已回滚旧版本"},
      // A leftover of the install's own under the previous program's name is no hindrance.
      {"the new file cannot start over a leftover of ours",
       [this] {
         write_record({sha256_hex("v0")});
         test::write_file(old_program(), "v0");
       },
       false, "原地更新 CreateProcessW 拉起新版失败，已回滚旧版本"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    t.app.edges.updater.executable = [this] { return std::optional<fs::path>(exe()); };
    if (c.prepare) c.prepare();
    fs::create_directories(staging());
    replace_in_place(t.app,
                     staged(false, fs::perms::owner_read | fs::perms::owner_write, c.changed));
    expect_runs_on(c.log_line, c.changed);
  }
}

// The swap keeps the running program under the previous program's name: what is there and is not
// the install's own (by the rule the uninstall follows) stops the swap before anything moves and
// stays as it was, as does what a link there points at.
TEST_F(HandOverFailures, AFileOfTheUsersUnderThePreviousProgramsNameStopsTheSwap) {
  const std::string script = "#!/bin/sh\necho my own old brindlewick\n";
  const fs::path mine = dir_.path() / "mine";
  struct Case {
    const char* what;
    bool earlier_version;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"the user's script", false, [&] { test::write_file(old_program(), script); }},
      {"the user's script, the record an earlier version's", true,
       [&] { test::write_file(old_program(), script); }},
      {"a link to the user's file of the install's content", false,
       [&] {
         test::write_file(mine, "v0");
         fs::create_symlink(mine, old_program());
       }},
      {"a folder of the user's", false,
       [&] {
         fs::create_directories(old_program());
         test::write_file(old_program() / "notes.txt", script);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(old_program());
    fs::remove_all(mine);
    fs::create_directories(staging());
    write_record({sha256_hex("v0")}, c.earlier_version);
    c.make();
    replace_in_place(t.app, staged(false, fs::perms::owner_all, false));
    EXPECT_TRUE(t.app.running);
    EXPECT_NE(t.app.tray, nullptr) << "the tray icon is gone";
    EXPECT_EQ(update_state()["status"], "failed");
    EXPECT_EQ(update_state()["failure"], "unwritable");
    EXPECT_FALSE(fs::exists(staging()));
    EXPECT_EQ(test::read_file(exe()), "v1");
    if (fs::is_symlink(old_program())) {
      EXPECT_EQ(fs::read_symlink(old_program()), mine);
      EXPECT_EQ(test::read_file(mine), "v0");
    } else if (fs::is_directory(old_program())) {
      EXPECT_EQ(test::read_file(old_program() / "notes.txt"), script);
    } else {
      EXPECT_EQ(test::read_file(old_program()), script);
    }
    EXPECT_NE(dev_log().find("原地更新保留了不是本程序留下的文件：" + old_program().string()),
              std::string::npos)
        << dev_log();
    EXPECT_NE(dev_log().find("原地更新第一步失败"), std::string::npos) << dev_log();
  }
}

}  // namespace
}  // namespace bw
