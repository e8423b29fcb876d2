#include "shell/state_loading.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "persistence_support.h"
#include "settings/catalog.h"
#include "settings/defaults.h"
#include "settings/settings_load.h"
#include "settings/settings_save.h"
#include "sync/sync.h"

namespace bw {
namespace {

namespace fs = std::filesystem;

constexpr int64_t NOW = 1'760'000'000;  // 2025-10-09T08:53:20Z
constexpr int64_t DAY = 86'400;

class RecordingFiles : public StateFilesSeam {
 public:
  bool load_theater_stats() override {
    calls.push_back("load_theater_stats");
    return stats_file_ok;
  }
  void rebuild_theater_stats(const std::vector<LegacyPlay>& p) override {
    calls.push_back("rebuild_theater_stats");
    plays = p;
  }
  void load_history() override { calls.push_back("load_history"); }
  void insert_close_record(const LegacyCloseRecord& r) override {
    calls.push_back("insert_close_record");
    records.push_back(r);
  }
  void save_history_forced() override { calls.push_back("save_history_forced"); }
  void load_usage_queue(const fs::path& dir, bool enabled) override {
    calls.push_back(enabled ? "load_usage_queue(on)" : "load_usage_queue(off)");
    StateFilesSeam::load_usage_queue(dir, enabled);
  }
  std::optional<StoredSyncBaseline> read_sync_state() override {
    calls.push_back("read_sync_state");
    return baseline;
  }

  bool stats_file_ok = false;
  std::optional<StoredSyncBaseline> baseline;
  std::vector<std::string> calls;
  std::vector<LegacyPlay> plays;
  std::vector<LegacyCloseRecord> records;
};

class StateLoading : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("TZ", "UTC");
    env_.set("BRINDLEWICK_DATA_DIR", dir_.path().string());
    tzset();
  }
  void TearDown() override {
    wait_all_writes();
    tzset();
  }
  fs::path file() const { return dir_.path() / "settings.json"; }
  AppSettings load(bool prefers_dark = false, bool has_account = false) {
    StateLoadingEnv env;
    env.data_dir = dir_.path();
    env.now_unix = NOW;
    env.has_account = has_account;
    env.desktop_prefers_dark = [prefers_dark] { return prefers_dark; };
    env.print_err = [this](const std::string& t) { err_ += t; };
    return load_start_state(env, files_);
  }
  test::TempDir dir_;
  test::ScopedEnv env_;
  RecordingFiles files_;
  std::string err_;
};

TEST_F(StateLoading, NoSettingsFileMeansDefaultsQuietly) {
  AppSettings want = default_settings();
  want.sounds.erase("tv");
  want.sounds.erase("mower");
  EXPECT_EQ(load(), want);
  EXPECT_EQ(err_, "");
  EXPECT_FALSE(settings_backup_pending(file()));
  EXPECT_EQ(files_.calls,
            (std::vector<std::string>{"load_theater_stats", "rebuild_theater_stats", "load_history",
                                      "load_usage_queue(on)", "read_sync_state"}));
  EXPECT_TRUE(files_.plays.empty());
  std::lock_guard guard(sync_state().lock);
  EXPECT_EQ(sync_state().daily_write_limit, 50u);
  EXPECT_EQ(sync_state().phase, SyncPhase::Disabled);
}

TEST_F(StateLoading, FileThatCannotBeReadRunsOnDefaultsAndIsKept) {
  // A folder in its place: reading fails with something other than "missing".
  fs::create_directory(file());
  EXPECT_EQ(load().volume, default_settings().volume);
  const std::string path = file().string();
  EXPECT_EQ(err_, SETTINGS_READ_FAILED_NOTICE + path + " (Is a directory (os error 21))\n" +
                      SETTINGS_UNREADABLE_NOTICE + path + "\n");
  EXPECT_TRUE(settings_backup_pending(file()));
}

TEST_F(StateLoading, DamagedFileIsSalvagedAndMarked) {
  test::write_file(file(), "{\"language\": \"de\", \"volume\": 0.33, \"enabled\": fals");
  const AppSettings s = load();
  EXPECT_EQ(s.language, "de");
  EXPECT_EQ(s.volume, 0.35f);  // normalised
  EXPECT_TRUE(s.enabled);
  EXPECT_EQ(err_, SETTINGS_UNREADABLE_NOTICE + file().string() + "\n");
  EXPECT_TRUE(settings_backup_pending(file()));
}

TEST_F(StateLoading, LegacyHistoryMovesOutOfTheSettingsOnce) {
  AppSettings stored = default_settings();
  stored.stats.recent_history = {
      {NOW - 40 * DAY, "old.exe", "", 1, 1, "tv", "default", std::nullopt},
      {NOW - 20 * DAY, "Editor.EXE", "Title A", 640, 480, "portal", "astral", std::nullopt},
      {NOW - DAY, "", "Title B", 300, 200, "scan", "sweep", "fullscreen"},
  };
  test::write_file(file(), *settings_to_json(stored));
  const AppSettings s = load();

  EXPECT_TRUE(s.stats.recent_history.empty());
  // Statistics count the plays only, at their local date and hour (UTC here).
  ASSERT_EQ(files_.plays.size(), 1u);
  EXPECT_EQ(files_.plays[0], (LegacyPlay{"portal", 2025, 9, 19, 8}));
  // History gets every remaining entry, newest first inserted, the skip still a skip.
  ASSERT_EQ(files_.records.size(), 2u);
  const LegacyCloseRecord& skipped = files_.records[0];
  EXPECT_EQ(skipped.closed_at_ms, (NOW - DAY) * 1000);
  EXPECT_EQ(skipped.exe, std::nullopt);
  EXPECT_EQ(skipped.skipped_reason, "fullscreen");
  EXPECT_FALSE(skipped.snapshot);
  const LegacyCloseRecord& played = files_.records[1];
  EXPECT_EQ(played.exe, "editor.exe");
  EXPECT_EQ(played.exe_name, "Editor.EXE");
  EXPECT_EQ(played.width, 640);
  EXPECT_EQ(played.style, "astral");
  EXPECT_TRUE(played.snapshot);
  EXPECT_EQ(played.skipped_reason, std::nullopt);
  EXPECT_NE(played.id, skipped.id);
  EXPECT_EQ(files_.calls.back(), "read_sync_state");
  EXPECT_NE(std::find(files_.calls.begin(), files_.calls.end(), "save_history_forced"),
            files_.calls.end());
  // settings.json no longer carries the list, so the next start moves nothing.
  EXPECT_TRUE(parse_settings(test::read_file(file())).settings.stats.recent_history.empty());
  files_.calls.clear();
  load();
  EXPECT_EQ(std::count(files_.calls.begin(), files_.calls.end(), "insert_close_record"), 0);
}

TEST_F(StateLoading, StatisticsFileThatLoadsIsNotRebuilt) {
  files_.stats_file_ok = true;
  load();
  EXPECT_EQ(std::count(files_.calls.begin(), files_.calls.end(), "rebuild_theater_stats"), 0);
}

TEST_F(StateLoading, UsageOffDeletesTheQueue) {
  AppSettings stored = default_settings();
  stored.usage_stats_enabled = false;
  test::write_file(file(), *settings_to_json(stored));
  test::write_file(dir_.path() / "usage-queue.json", "{}");
  load();
  EXPECT_FALSE(fs::exists(dir_.path() / "usage-queue.json"));
}

TEST_F(StateLoading, SyncBaselineAndPhase) {
  AppSettings stored = default_settings();
  stored.cloud_sync_enabled = true;
  test::write_file(file(), *settings_to_json(stored));
  files_.baseline = StoredSyncBaseline{"abc", 0};
  load(false, /*has_account=*/true);
  {
    std::lock_guard guard(sync_state().lock);
    EXPECT_EQ(sync_state().daily_write_limit, 50u);
    EXPECT_EQ(sync_state().last_synced_hash, "abc");
    EXPECT_EQ(sync_state().phase, SyncPhase::Idle);
  }
  files_.baseline = StoredSyncBaseline{std::nullopt, 7};
  load(false, /*has_account=*/false);
  std::lock_guard guard(sync_state().lock);
  EXPECT_EQ(sync_state().daily_write_limit, 7u);
  EXPECT_EQ(sync_state().phase, SyncPhase::Disabled);
}

TEST_F(StateLoading, ThemeFlagFollowsAppearanceThenTheDesktop) {
  struct Case {
    Appearance appearance;
    bool desktop_dark;
    uint8_t want;
  };
  for (const Case c : {Case{Appearance::Dark, false, 1}, Case{Appearance::Light, true, 0},
                       Case{Appearance::System, true, 1}, Case{Appearance::System, false, 0}}) {
    AppSettings stored = default_settings();
    stored.appearance = c.appearance;
    test::write_file(file(), *settings_to_json(stored));
    load(c.desktop_dark);
    EXPECT_EQ(EFFECT_DARK_THEME.load(), c.want) << static_cast<int>(c.appearance);
  }
}

}  // namespace
}  // namespace bw
