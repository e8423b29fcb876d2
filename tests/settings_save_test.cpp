#include "settings/settings_save.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "persistence_support.h"
#include "settings/defaults.h"
#include "settings/settings_load.h"
#include "shell/loop_context.h"
#include "shell/stand_in_services.h"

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
  test::write_file(file(), "{\"volume\": oops");
  mark_settings_for_backup(file());
  fs::create_directory(dir_.path() / "settings.json.bak");
  AppSettings s = default_settings();
  s.enabled = false;

  auto failed = save_settings(s);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().rfind("备份读不出来的设置文件失败: ", 0), 0u) << failed.error();
  EXPECT_EQ(test::read_file(file()), "{\"volume\": oops");

  // The queued save is held back the same way.
  queue_settings_save(s);
  wait_all_writes();
  EXPECT_EQ(test::read_file(file()), "{\"volume\": oops");

  fs::remove(dir_.path() / "settings.json.bak");
  ASSERT_TRUE(save_settings(s).ok());
  EXPECT_EQ(test::read_file(dir_.path() / "settings.json.bak"), "{\"volume\": oops");
  EXPECT_FALSE(on_disk().enabled);
  // Saved once more: the backup keeps the original text.
  s.enabled = true;
  ASSERT_TRUE(save_settings(s).ok());
  EXPECT_EQ(test::read_file(dir_.path() / "settings.json.bak"), "{\"volume\": oops");
}

TEST_F(SettingsSave, DeletedUnreadableFileIsSimplyWritten) {
  test::write_file(file(), "garbage");
  mark_settings_for_backup(file());
  fs::remove(file());
  ASSERT_TRUE(save_settings(default_settings()).ok());
  EXPECT_FALSE(fs::exists(dir_.path() / "settings.json.bak"));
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

// The pages and tray as a commit reaches them, and a settable profile hash.
class RecordingServices : public StandInServices {
 public:
  void refresh(LoopContext&) override { calls.push_back("tray.refresh"); }
  void broadcast_state(LoopContext&) override { calls.push_back("broadcast_state"); }
  std::string sync_profile_hash(const AppSettings&) override {
    calls.push_back("sync_profile_hash");
    return hash;
  }
  std::vector<std::string> calls;
  std::string hash = "h1";
};

class Commit : public SettingsSave {
 protected:
  void SetUp() override {
    SettingsSave::SetUp();
    settings_.cloud_sync_enabled = true;
    settings_.privacy_notice_version = 9;
    ctx_.settings = &settings_;
    ctx_.account = {true, true};
    ctx_.services = &services_shell_;
    SyncState& state = sync_state();
    std::lock_guard guard(state.lock);
    state.last_synced_hash = "h0";
    state.phase = SyncPhase::Idle;
    state.applying_remote = false;
    state.upload_pending = false;
    state.push_due.reset();
  }
  std::optional<std::chrono::steady_clock::time_point> push_due() {
    std::lock_guard guard(sync_state().lock);
    return sync_state().push_due;
  }
  bool upload_pending() {
    std::lock_guard guard(sync_state().lock);
    return sync_state().upload_pending;
  }
  AppSettings settings_ = default_settings();
  RecordingServices services_;
  ShellServices services_shell_ = services_.services();
  LoopContext ctx_;
  const std::chrono::steady_clock::time_point t0_ = std::chrono::steady_clock::now();
};

TEST_F(Commit, SavesRefreshesBroadcastsAndSchedulesTheUpload) {
  settings_.volume = 0.45f;
  commit_settings_at(ctx_, t0_);
  EXPECT_EQ(services_.calls,
            (std::vector<std::string>{"sync_profile_hash", "tray.refresh", "broadcast_state"}));
  EXPECT_EQ(push_due(), t0_ + 5s);
  EXPECT_TRUE(upload_pending());
  wait_all_writes();
  EXPECT_EQ(on_disk().volume, 0.45f);

  // A second change moves the upload to 5 s after it.
  services_.hash = "h2";
  commit_settings_at(ctx_, t0_ + 3s);
  EXPECT_EQ(push_due(), t0_ + 8s);

  // Back to what was last synced: the upload is cancelled.
  services_.hash = "h0";
  commit_settings_at(ctx_, t0_ + 4s);
  EXPECT_EQ(push_due(), std::nullopt);
  EXPECT_FALSE(upload_pending());

  // An empty hash changes nothing.
  services_.hash = "h3";
  commit_settings_at(ctx_, t0_);
  services_.hash = "";
  commit_settings_at(ctx_, t0_ + 1s);
  EXPECT_EQ(push_due(), t0_ + 5s);
}

TEST_F(Commit, NoUploadWhileSyncMayNotRun) {
  const std::function<void(AppSettings&, LoopContext&)> blockers[] = {
      [](AppSettings& s, LoopContext&) { s.cloud_sync_enabled = false; },
      [](AppSettings& s, LoopContext&) { s.privacy_notice_version = 8; },
      [](AppSettings&, LoopContext& c) { c.account.has_token = false; },
      [](AppSettings&, LoopContext&) { sync_state().applying_remote = true; },
      [](AppSettings&, LoopContext&) { sync_state().phase = SyncPhase::Conflict; },
      [](AppSettings&, LoopContext&) { sync_state().phase = SyncPhase::NeedsInitialChoice; },
  };
  for (size_t i = 0; i < std::size(blockers); ++i) {
    SetUp();
    services_.calls.clear();
    blockers[i](settings_, ctx_);
    commit_settings_at(ctx_, t0_);
    EXPECT_EQ(push_due(), std::nullopt) << i;
    // The hash is not even computed, but the save, the tray and the pages still happen.
    EXPECT_EQ(services_.calls, (std::vector<std::string>{"tray.refresh", "broadcast_state"})) << i;
  }
  wait_all_writes();
  EXPECT_TRUE(fs::exists(file()));
}

}  // namespace
}  // namespace bw
