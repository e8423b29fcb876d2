#include "settings/settings_save.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "persistence_support.h"
#include "settings/catalog.h"
#include "settings/defaults.h"
#include "settings/settings_load.h"
#include "support/history_fakes.h"
#include "support/small_disk.h"
#include "support/test_app.h"
#include "sync/canonical_profile.h"
#include "sync/profile_mapping.h"
#include "sync/sync.h"

namespace bw {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class SettingsSave : public ::testing::Test {
 protected:
  void SetUp() override { env_.set("BRINDLEWICK_DATA_DIR", dir_.path().string()); }
  // Queued saves must not outlive the folder.
  void TearDown() override { wait_all_writes(); }
  fs::path file() const { return dir_.path() / "settings.json"; }
  AppSettings on_disk() const { return parse_settings(test::read_file(file())).settings; }
  test::TempDir dir_;
  test::ScopedEnv env_;
};

TEST_F(SettingsSave, ImmediateSaveWritesTheSnapshotWithoutTitles) {
  AppSettings s = default_settings();
  s.language = "ja";
  s.stats.recent_history.push_back(
      {1700000000, "a.exe", "Secret title", 10, 20, "tv", "default", std::nullopt});
  ASSERT_TRUE(save_settings(s).ok());
  EXPECT_EQ(settings_path(), file());
  const std::string text = test::read_file(file());
  EXPECT_EQ(text, *settings_to_json(saved_snapshot(s)));
  EXPECT_EQ(text.find("Secret"), std::string::npos);
  EXPECT_EQ(s.stats.recent_history[0].title, "Secret title");  // the live record keeps it
  EXPECT_EQ(on_disk().language, "ja");
}

TEST_F(SettingsSave, UnreadableFileIsKeptUntilItsBackupSucceeds) {
  const std::string unreadable = "{\"volume\": oops" + std::string(200, ' ');
  test::write_file(file(), unreadable);
  mark_settings_for_backup(file());
  AppSettings s = default_settings();
  s.enabled = false;
  {
    // A full disk: the backup cannot be written.
    test::FileSizeLimitDisk disk;
    disk.fill();
    auto failed = save_settings(s);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().rfind("备份读不出来的设置文件失败: ", 0), 0u) << failed.error();
    EXPECT_EQ(test::read_file(file()), unreadable);

    // The queued save is held back the same way.
    queue_settings_save(s);
    wait_all_writes();
    EXPECT_EQ(test::read_file(file()), unreadable);
  }
  EXPECT_TRUE(test::set_asides(dir_.path(), "settings.json").empty());

  ASSERT_TRUE(save_settings(s).ok());
  auto backups = test::set_asides(dir_.path(), "settings.json");
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_EQ(test::read_file(backups[0]), unreadable);
  EXPECT_FALSE(on_disk().enabled);
  // Saved once more: the backup keeps the original text, and no second one is made.
  s.enabled = true;
  ASSERT_TRUE(save_settings(s).ok());
  EXPECT_EQ(test::set_asides(dir_.path(), "settings.json"), backups);
  EXPECT_EQ(test::read_file(backups[0]), unreadable);
}

TEST_F(SettingsSave, AFailedImmediateSaveIsLoggedOnce) {
  env_.set("BRINDLEWICK_CACHE_DIR", (dir_.path() / "cache").string());
  const fs::path log = dir_.path() / "cache" / "logs" / "brindlewick.log";
  fs::create_directories(file() / "x");  // a folder where the file goes
  EXPECT_FALSE(save_settings(default_settings()).ok());
  EXPECT_FALSE(save_settings(default_settings()).ok());
  const std::string text = test::read_file(log);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  EXPECT_NE(text.find("写入配置文件失败: "), std::string::npos) << text;
  EXPECT_NE(text.find(file().string()), std::string::npos) << text;
}

TEST_F(SettingsSave, DeletedUnreadableFileIsSimplyWritten) {
  test::write_file(file(), "garbage");
  mark_settings_for_backup(file());
  fs::remove(file());
  ASSERT_TRUE(save_settings(default_settings()).ok());
  EXPECT_TRUE(test::set_asides(dir_.path(), "settings.json").empty());
  EXPECT_EQ(on_disk(), default_settings());
}

TEST_F(SettingsSave, QueuedSavesEndWithTheNewestState) {
  AppSettings s = default_settings();
  for (float volume : {0.1f, 0.2f, 0.3f}) {
    s.volume = volume;
    queue_settings_save(s);
  }
  wait_all_writes();
  EXPECT_EQ(on_disk().volume, 0.3f);
  // An immediate save waits for a queued one, so the queue never lands on top of it.
  s.volume = 0.5f;
  queue_settings_save(s);
  s.volume = 0.6f;
  ASSERT_TRUE(save_settings(s).ok());
  wait_all_writes();
  EXPECT_EQ(on_disk().volume, 0.6f);
}

// The commit's sync step on a state of its own, with a settable profile hash.
class SyncSchedule : public ::testing::Test {
 public:
  void SetUp() override {
    settings_.cloud_sync_enabled = true;
    settings_.privacy_notice_version = 9;
    has_token_ = true;
    calls_.clear();
    state_.stored.last_synced_hash = "h0";
    state_.phase = SyncPhaseCode::Idle;
    state_.applying_remote = false;
    state_.upload_pending = false;
    state_.upload_due_at.reset();
  }
  void schedule(std::chrono::steady_clock::time_point now) {
    schedule_sync_push(
        state_, settings_, has_token_,
        [this] {
          calls_.push_back("sync_profile_hash");
          return hash_;
        },
        now);
  }
  AppSettings settings_ = default_settings();
  SyncState state_;
  bool has_token_ = true;
  std::string hash_ = "h1";
  std::vector<std::string> calls_;
  const std::chrono::steady_clock::time_point t0_ = std::chrono::steady_clock::now();
};

TEST_F(SyncSchedule, AChangedProfileSchedulesTheUploadAndTheLastSyncedOneCancelsIt) {
  schedule(t0_);
  EXPECT_EQ(calls_, std::vector<std::string>{"sync_profile_hash"});
  EXPECT_EQ(state_.upload_due_at, t0_ + 5s);
  EXPECT_TRUE(state_.upload_pending);

  // A second change moves the upload to 5 s after it.
  hash_ = "h2";
  schedule(t0_ + 3s);
  EXPECT_EQ(state_.upload_due_at, t0_ + 8s);

  // Back to what was last synced: the upload is cancelled.
  hash_ = "h0";
  schedule(t0_ + 4s);
  EXPECT_EQ(state_.upload_due_at, std::nullopt);
  EXPECT_FALSE(state_.upload_pending);

  // An empty hash changes nothing.
  hash_ = "h3";
  schedule(t0_);
  hash_ = "";
  schedule(t0_ + 1s);
  EXPECT_EQ(state_.upload_due_at, t0_ + 5s);

  // With no hash stored, any profile is new.
  state_.stored.last_synced_hash.reset();
  hash_ = "h0";
  schedule(t0_ + 2s);
  EXPECT_EQ(state_.upload_due_at, t0_ + 7s);
}

TEST_F(SyncSchedule, NoUploadWhileSyncMayNotRun) {
  const std::function<void(SyncSchedule&)> blockers[] = {
      [](SyncSchedule& t) { t.settings_.cloud_sync_enabled = false; },
      [](SyncSchedule& t) { t.settings_.privacy_notice_version = 8; },
      [](SyncSchedule& t) { t.has_token_ = false; },
      [](SyncSchedule& t) { t.state_.applying_remote = true; },
      [](SyncSchedule& t) { t.state_.phase = SyncPhaseCode::Conflict; },
      [](SyncSchedule& t) { t.state_.phase = SyncPhaseCode::NeedsInitialChoice; },
  };
  for (size_t i = 0; i < std::size(blockers); ++i) {
    SetUp();
    blockers[i](*this);
    schedule(t0_);
    EXPECT_EQ(state_.upload_due_at, std::nullopt) << i;
    // The hash is not even computed.
    EXPECT_TRUE(calls_.empty()) << i;
  }
}

// The commit on the running program with sync on: the real hash of the settings' profile with the
// stored preserved data decides whether a push is due.
TEST_F(SettingsSave, ACommitSchedulesThePushOfAChangedProfileOnly) {
  test::TestApp t;
  AppSettings s = default_settings();
  s.privacy_notice_version = 9;
  s.cloud_sync_enabled = true;
  t.load(s);
  auto account = std::make_unique<MemoryAccountStore>();
  account->set_account(AccountCredentials{"token", "account"});
  t.app.account = std::move(account);
  t.app.service.base_url = "https://sync.test";
  test::FakeClock clock(1767225600000);
  {
    std::lock_guard guard(t.app.sync.lock);
    t.app.sync.phase = SyncPhaseCode::Idle;
    // Foreign data from another device is part of the synced profile.
    t.app.sync.stored.preserved.sounds["alien.zap"] = "zap";
    t.app.sync.stored.last_synced_hash =
        sync_profile_hash(settings_to_sync_profile(*t.app.settings, t.app.sync.stored.preserved));
  }
  auto due = [&] {
    std::lock_guard guard(t.app.sync.lock);
    EXPECT_EQ(t.app.sync.upload_pending, t.app.sync.upload_due_at.has_value());
    return t.app.sync.upload_due_at;
  };

  // The volume stays on this machine: nothing to push.
  t.app.settings->volume = 0.6f;
  commit_settings_at(t.app, clock.steady_now());
  EXPECT_EQ(due(), std::nullopt);

  const std::string tv_sound = t.app.settings->sounds.at("tv");
  clock.advance(1s);
  t.app.settings->sounds["tv"] = std::string(catalog_effect(EffectKind::Tv).styles[0].sounds[1]);
  commit_settings_at(t.app, clock.steady_now());
  EXPECT_EQ(due(), clock.steady_now() + 5s);
  const Instant first = clock.steady_now();
  clock.advance(2s);
  t.app.settings->theater_show_website = false;
  commit_settings_at(t.app, clock.steady_now());
  EXPECT_EQ(due(), first + 7s);

  // Back to the synced profile: the push is off.
  clock.advance(1s);
  t.app.settings->sounds["tv"] = tv_sound;
  t.app.settings->theater_show_website = true;
  commit_settings_at(t.app, clock.steady_now());
  EXPECT_EQ(due(), std::nullopt);

  // Signed out: the commit schedules nothing.
  static_cast<MemoryAccountStore&>(*t.app.account).set_account(std::nullopt);
  t.app.settings->theater_show_website = false;
  commit_settings_at(t.app, clock.steady_now());
  EXPECT_EQ(due(), std::nullopt);
}

// The commit on the running program: the save queued, the tray and the open pages brought up to
// date.
TEST_F(SettingsSave, TheCommitSavesRefreshesTheTrayAndBroadcasts) {
  test::TestApp t;
  AppSettings s = default_settings();
  s.language = "en";
  s.privacy_notice_version = 9;
  t.load(s);
  TrayHostConfig config;
  config.icon_dir = dir_.path() / "tray";
  auto tray = create_tray_host(config, t.app.edges.tray);
  ASSERT_TRUE(tray.ok()) << tray.error();
  t.app.tray = std::move(*tray);
  ASSERT_TRUE(pages(t.app).open_or_show_window("gallery", "", false).ok());
  t.desktop.calls.clear();

  t.app.settings->volume = 0.45f;
  t.app.settings->enabled = false;
  commit_settings(t.app);
  EXPECT_EQ(t.desktop.calls, std::vector<std::string>{"tray.set_tooltip(Brindlewick (Paused))"});
  const auto& posted = t.window("gallery")->posted;
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_NEAR(nlohmann::json::parse(posted[0])["settings"]["volume"].get<double>(), 0.45, 1e-6);
  wait_all_writes();
  EXPECT_EQ(on_disk().volume, 0.45f);
  EXPECT_FALSE(on_disk().enabled);
}

}  // namespace
}  // namespace bw
