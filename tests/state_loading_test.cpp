#include "shell/state_loading.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "base/file_read.h"
#include "history/history_file.h"
#include "persistence_support.h"
#include "settings/catalog.h"
#include "settings/defaults.h"
#include "settings/settings_load.h"
#include "settings/settings_save.h"
#include "settings/write_queue.h"
#include "support/history_fakes.h"
#include "support/hostile_files.h"
#include "sync/sync.h"
#include "sync/usage.h"

namespace bw {
namespace {

namespace fs = std::filesystem;

constexpr int64_t NOW = 1'760'000'000;  // 2025-10-09T08:53:20Z
constexpr int64_t DAY = 86'400;

class RecordingFiles : public StateFilesSeam {
 public:
  void load_theater_stats(const std::vector<CloseHistoryEntry>& legacy) override {
    calls.push_back("load_theater_stats");
    stats_legacy = legacy;
  }
  void load_history() override { calls.push_back("load_history"); }
  void insert_legacy_close(const CloseHistoryEntry& entry, std::string id) override {
    calls.push_back("insert_legacy_close");
    moved.emplace_back(entry, std::move(id));
  }
  void save_history_forced() override { calls.push_back("save_history_forced"); }
  void load_usage_queue(const fs::path& dir, bool enabled) override {
    calls.push_back(enabled ? "load_usage_queue(on)" : "load_usage_queue(off)");
    StateFilesSeam::load_usage_queue(dir, enabled);
  }
  StoredSyncState read_sync_state(const fs::path& path) override {
    calls.push_back("read_sync_state");
    sync_state_file = path;
    return StateFilesSeam::read_sync_state(path);
  }

  fs::path sync_state_file;
  std::vector<std::string> calls;
  std::vector<CloseHistoryEntry> stats_legacy;
  std::vector<std::pair<CloseHistoryEntry, std::string>> moved;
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
    MemoryAccountStore signed_in;
    signed_in.set_account(AccountCredentials{"token-1", "account-1"});
    if (has_account) env.account = &signed_in;
    env.desktop_prefers_dark = [prefers_dark] { return prefers_dark; };
    env.print_err = [this](const std::string& t) { err_ += t; };
    return load_start_state(env, files_);
  }
  // The program's own stores over a folder, on a clock at NOW.
  struct OwnStores {
    explicit OwnStores(const fs::path& dir)
        : history(make_history_block(dir, clock, writer, nullptr)),
          store(stats, history, dir, writer) {}
    test::FakeClock clock{NOW * 1000};
    WriteQueue writer;
    TheaterStatsCell stats;
    HistoryBlock history;
    StoreStateFiles store;
  };
  StateLoadingEnv quiet_env() const {
    StateLoadingEnv env;
    env.data_dir = dir_.path();
    env.now_unix = NOW;
    env.desktop_prefers_dark = [] { return false; };
    return env;
  }

  test::TempDir dir_;
  test::ScopedEnv env_;
  RecordingFiles files_;
  std::string err_;
};

TEST_F(StateLoading, NoSettingsFileMeansDefaultsQuietly) {
  AppSettings want = new_install_settings();
  want.sounds.erase("tv");
  want.sounds.erase("mower");
  EXPECT_EQ(load(), want);
  EXPECT_EQ(err_, "");
  EXPECT_FALSE(settings_backup_pending(file()));
  EXPECT_EQ(files_.calls, (std::vector<std::string>{"load_theater_stats", "load_history",
                                                    "load_usage_queue(on)", "read_sync_state"}));
  EXPECT_TRUE(files_.stats_legacy.empty());
  std::lock_guard guard(sync_state().lock);
  EXPECT_EQ(sync_state().stored, StoredSyncState{});
  EXPECT_EQ(sync_state().stored.daily_write_limit, 50u);
  EXPECT_EQ(sync_state().phase, SyncPhaseCode::Disabled);
  EXPECT_EQ(files_.sync_state_file, dir_.path() / "sync-state.json");
}

TEST_F(StateLoading, FileThatCannotBeReadRunsOnDefaultsAndIsKept) {
  // A folder in its place: reading fails with something other than "missing".
  fs::create_directory(file());
  const AppSettings s = load();
  EXPECT_EQ(s.volume, default_settings().volume);
  // The user had settings: the desktop's own programs stay excluded as in a new install.
  EXPECT_EQ(s.skip_rules, new_install_settings().skip_rules);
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
  // Both stores get the same pruned list, titles emptied; the history newest first.
  const std::vector<CloseHistoryEntry> pruned = {
      {NOW - 20 * DAY, "Editor.EXE", "", 640, 480, "portal", "astral", std::nullopt},
      {NOW - DAY, "", "", 300, 200, "scan", "sweep", "fullscreen"},
  };
  EXPECT_EQ(files_.stats_legacy, pruned);
  ASSERT_EQ(files_.moved.size(), 2u);
  EXPECT_EQ(files_.moved[0].first, pruned[1]);
  EXPECT_EQ(files_.moved[1].first, pruned[0]);
  EXPECT_NE(files_.moved[0].second, files_.moved[1].second);
  EXPECT_EQ(files_.calls.back(), "read_sync_state");
  EXPECT_NE(std::find(files_.calls.begin(), files_.calls.end(), "save_history_forced"),
            files_.calls.end());
  // settings.json no longer carries the list, so the next start moves nothing.
  EXPECT_TRUE(parse_settings(test::read_file(file())).settings.stats.recent_history.empty());
  files_.calls.clear();
  load();
  EXPECT_EQ(std::count(files_.calls.begin(), files_.calls.end(), "insert_legacy_close"), 0);
}

// The program's own stores behind the seam: a readable statistics file stands, the legacy
// list still goes to the history, and both files are on disk once loading returns.
TEST_F(StateLoading, LegacyListReachesTheStoresOnDisk) {
  AppSettings stored = default_settings();
  stored.stats.recent_history = {
      {NOW - 2 * DAY, "Editor.EXE", "Secret title", 640, 480, "portal", "astral", std::nullopt},
      {NOW - DAY, "term.exe", "", 300, 200, "scan", "sweep", "paused"},
  };
  const std::string kept_stats = R"({"days":{"2025-10-01":{"totalPlayed":7}},"version":1})";
  for (bool stats_file : {false, true}) {
    SCOPED_TRACE(stats_file ? "with theater-stats.json" : "without theater-stats.json");
    test::write_file(file(), *settings_to_json(stored));
    fs::remove(dir_.path() / "history.jsonl");
    if (stats_file) test::write_file(dir_.path() / "theater-stats.json", kept_stats);
    OwnStores own(dir_.path());
    load_start_state(quiet_env(), own.store);
    own.writer.wait_all_writes();
    const HistoryBlock& history = own.history;
    TheaterStatsCell& stats = own.stats;

    const std::string lines = test::read_file(dir_.path() / "history.jsonl");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 2) << lines;
    EXPECT_NE(lines.find("\"exe\":\"editor.exe\""), std::string::npos) << lines;
    EXPECT_NE(lines.find("\"kind\":\"paused\""), std::string::npos) << "a skip stays a skip";
    EXPECT_EQ(lines.find("Secret"), std::string::npos) << "no title reaches the file";
    EXPECT_EQ(history.store->records.size(), 2u);
    const std::string stats_text = test::read_file(dir_.path() / "theater-stats.json");
    if (stats_file) {
      EXPECT_EQ(stats_text, kept_stats) << "a readable file is not rebuilt";
      EXPECT_EQ(total_plays(stats), 7u);
    } else {
      EXPECT_NE(stats_text.find("\"portal\":1"), std::string::npos) << stats_text;
      EXPECT_EQ(total_plays(stats), 1u) << "the skip is no play";
    }
    fs::remove(dir_.path() / "theater-stats.json");
  }
}

// The program's own stores, in a process that may be killed (as kill -9 would) right after the
// history is written and before settings.json loses the list.
class DyingAfterTheHistory final : public StateFilesSeam {
 public:
  DyingAfterTheHistory(StateFilesSeam& inner, bool die) : inner_(inner), die_(die) {}
  void load_theater_stats(const std::vector<CloseHistoryEntry>& legacy) override {
    inner_.load_theater_stats(legacy);
  }
  void load_history() override { inner_.load_history(); }
  void insert_legacy_close(const CloseHistoryEntry& entry, std::string id) override {
    inner_.insert_legacy_close(entry, std::move(id));
  }
  void save_history_forced() override {
    inner_.save_history_forced();
    if (die_) ::raise(SIGKILL);
  }

 private:
  StateFilesSeam& inner_;
  bool die_;
};

TEST_F(StateLoading, AMoveCutShortBetweenItsTwoWritesLeavesEachRecordOnce) {
  AppSettings stored = default_settings();
  const CloseHistoryEntry twice{NOW - 3 * DAY, "term.exe", "", 300, 200, "tv", "default", {}};
  stored.stats.recent_history = {
      twice,
      twice,  // two windows of one program closed within the second
      {NOW - 2 * DAY, "Editor.EXE", "", 640, 480, "portal", "astral", std::nullopt},
      {NOW - DAY, "term.exe", "", 300, 200, "scan", "sweep", "paused"},
      {NOW - 60, "", "", 10, 10, "tv", "default", std::nullopt},
  };
  test::write_file(file(), *settings_to_json(stored));
  auto start = [&](bool die_after_history) {
    OwnStores own(dir_.path());
    DyingAfterTheHistory files(own.store, die_after_history);
    load_start_state(quiet_env(), files);
    own.writer.wait_all_writes();
  };
  auto history_ids = [&] {
    std::vector<std::string> ids;
    std::istringstream lines(test::read_file(dir_.path() / "history.jsonl"));
    for (std::string line; std::getline(lines, line);) ids.push_back(read_history_line(line)->id);
    std::sort(ids.begin(), ids.end());
    return ids;
  };

  const pid_t child = ::fork();
  if (child == 0) {
    start(true);
    ::_exit(3);  // only when the kill did not come
  }
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  const std::vector<std::string> first = history_ids();
  ASSERT_EQ(first.size(), 5u);
  EXPECT_EQ(parse_settings(test::read_file(file())).settings.stats.recent_history.size(), 5u)
      << "the list is still in settings.json";

  start(false);
  EXPECT_EQ(history_ids(), first) << "the second move adds nothing";
  EXPECT_EQ(std::adjacent_find(first.begin(), first.end()), first.end()) << "five records";
  EXPECT_TRUE(parse_settings(test::read_file(file())).settings.stats.recent_history.empty());
}

// A FIFO, a link to a device or a file far past any the program writes, at the name of each state
// file: start-up reads none of them, runs on what a missing or damaged file gives, and the first
// saves put regular files in their place (the settings and the history set aside once).
TEST_F(StateLoading, StateFilesThatAreNoFilesOfOursAreSetAsideUnread) {
  const fs::path dir = dir_.path();
  const fs::path device = test::zero_device(dir);
  const std::vector<fs::path> files = {file(),
                                       dir / "history.jsonl",
                                       dir / "history.json",
                                       dir / "theater-stats.json",
                                       dir / "usage-queue.json",
                                       dir / "sync-state.json"};
  for (const auto& [kind, name] : test::UNREADABLE_KINDS) {
    SCOPED_TRACE(name);
    for (const fs::path& f : files) ASSERT_TRUE(test::plant(kind, f, device)) << f;
    OwnStores own(dir);
    StateLoadingEnv env = quiet_env();
    env.print_err = [this](const std::string& t) { err_ += t; };
    err_.clear();
    AppSettings s;
    ASSERT_TRUE(test::finishes_without_blocking(files, [&] {
      s = load_start_state(env, own.store);
    })) << "start-up blocked";

    EXPECT_EQ(s.skip_rules, new_install_settings().skip_rules);
    EXPECT_FALSE(s.onboarding_completed);
    const Result<std::string> refusal = read_regular_file(file(), SETTINGS_FILE_MAX_BYTES);
    EXPECT_EQ(err_, SETTINGS_READ_FAILED_NOTICE + file().string() + " (" + refusal.error() + ")\n" +
                        SETTINGS_UNREADABLE_NOTICE + file().string() + "\n");
    EXPECT_TRUE(own.history.store->records.empty());
    EXPECT_EQ(total_plays(own.stats), 0u);
    EXPECT_TRUE(test::still_planted(kind, test::only_set_aside(dir, "theater-stats.json"), device));
    EXPECT_FALSE(fs::exists(dir / "theater-stats.json"));
    {
      std::lock_guard guard(usage_state().lock);
      EXPECT_TRUE(usage_state().counts.empty());
    }
    {
      std::lock_guard guard(sync_state().lock);
      EXPECT_EQ(sync_state().stored, StoredSyncState{});
    }

    s.language = "de";
    ASSERT_TRUE(save_settings(s).ok());
    flush_history(own.history);
    EXPECT_TRUE(test::still_planted(kind, test::only_set_aside(dir, "settings.json"), device));
    EXPECT_EQ(parse_settings(test::read_file(file())).settings.language, "de");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "history.jsonl")));
    EXPECT_EQ(test::read_file(dir / "history.jsonl"), "");
    EXPECT_TRUE(test::still_planted(kind, test::only_set_aside(dir, "history.jsonl"), device));
    // The legacy file that could not be read stays for the user.
    EXPECT_TRUE(test::still_planted(kind, dir / "history.json", device));
    EXPECT_TRUE(test::is_char_device(device));

    for (const fs::path& f : files) fs::remove(f);
    for (const char* kept : {"settings.json", "theater-stats.json", "history.jsonl"}) {
      for (const fs::path& aside : test::set_asides(dir, kept)) fs::remove(aside);
    }
  }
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
  test::write_file(dir_.path() / "sync-state.json",
                   R"({"last_synced_hash": "abc", "daily_write_limit": 0})");
  load(false, /*has_account=*/true);
  {
    std::lock_guard guard(sync_state().lock);
    EXPECT_EQ(sync_state().stored.daily_write_limit, 50u);
    EXPECT_EQ(sync_state().stored.last_synced_hash, "abc");
    EXPECT_EQ(sync_state().phase, SyncPhaseCode::Idle);
  }
  test::write_file(dir_.path() / "sync-state.json", R"({"daily_write_limit": 7})");
  load(false, /*has_account=*/false);
  {
    std::lock_guard guard(sync_state().lock);
    EXPECT_EQ(sync_state().stored.daily_write_limit, 7u);
    EXPECT_EQ(sync_state().stored.last_synced_hash, std::nullopt);
    EXPECT_EQ(sync_state().phase, SyncPhaseCode::Disabled);
  }
  // Sync switched off: disabled even with an account.
  stored.cloud_sync_enabled = false;
  test::write_file(file(), *settings_to_json(stored));
  load(false, /*has_account=*/true);
  std::lock_guard guard(sync_state().lock);
  EXPECT_EQ(sync_state().phase, SyncPhaseCode::Disabled);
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
