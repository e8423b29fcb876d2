// The sync baseline in sync-state.json, the start-up phase and the "sync" object the pages see.

#include "sync/sync_state.h"

#include <gtest/gtest.h>

#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "persistence_support.h"
#include "settings/defaults.h"
#include "settings/write_queue.h"
#include "sync/account_store.h"
#include "sync/canonical_profile.h"
#include "sync/profile_mapping.h"

namespace bw {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* DEFAULT_FILE = R"({
  "license_id": null,
  "last_synced_revision": 0,
  "last_synced_hash": null,
  "last_synced_at": null,
  "last_remote_platform": null,
  "last_remote_device_name": null,
  "writes_used_today": 0,
  "daily_write_limit": 50,
  "quota_reset_at": null,
  "preserved": {
    "haptics": {
      "uiEnabled": true,
      "effectEnabled": false,
      "effectStep": 13,
      "variantSteps": {}
    },
    "sounds": {},
    "follow_cursor_variants": [],
    "variant_speed_steps": {},
    "extra_fields": {}
  }
})";

// The record the fixture file holds.
StoredSyncState fixture_state() {
  StoredSyncState s;
  s.license_id = "acct-42";
  s.last_synced_revision = 17;
  s.last_synced_hash = "510f41a71e80b7e89b7d10594aceda36eec9d3a218ad4f047c89ef8e9ba92cb7";
  s.last_synced_at = 1767225600;
  s.last_remote_platform = "macos";
  s.last_remote_device_name = "Zo\xC3\xAB's \"laptop\"";
  s.writes_used_today = 3;
  s.quota_reset_at = -1;
  s.preserved.haptics = {false, true, 7, {{"tv", 12}, {"alien.zap", 3}}};
  s.preserved.sounds = {{"alien.hum", "drone"}};
  s.preserved.follow_cursor_variants = {"alien.ray"};
  s.preserved.variant_speed_steps = {{"alien.zap", 20}};
  s.preserved.extra_fields = {
      {"zeta", true}, {"future", json::parse(R"({"name": "x", "list": [1, 1.0, 2.5, null]})")}};
  return s;
}

std::string fixture_text() {
  return test::read_file(fs::path(BW_TEST_DIR) / "fixtures" / "sync" / "sync-state.json");
}

TEST(SyncStateFile, WrittenByteForByte) {
  EXPECT_EQ(sync_state_to_json(StoredSyncState{}), DEFAULT_FILE);
  EXPECT_EQ(sync_state_to_json(fixture_state()), fixture_text());
  EXPECT_EQ(*sync_state_from_text(fixture_text()), fixture_state());
  EXPECT_EQ(*sync_state_from_text(DEFAULT_FILE), StoredSyncState{});

  // After a restart the settings give the same profile hash: the preserved numbers keep their
  // kind (1 and 1.0 are different texts under the hash).
  const AppSettings settings = default_settings();
  const StoredSyncState read = *sync_state_from_text(sync_state_to_json(fixture_state()));
  EXPECT_EQ(sync_profile_hash(settings_to_sync_profile(settings, read.preserved)),
            sync_profile_hash(settings_to_sync_profile(settings, fixture_state().preserved)));
}

TEST(SyncStateFile, ReadingTakesDefaultsKeyByKeyOrForTheWholeFile) {
  StoredSyncState limit_only;
  StoredSyncState listed_keys;
  listed_keys.last_synced_revision = 4;
  listed_keys.license_id = "a";
  StoredSyncState haptics_only;
  haptics_only.preserved.haptics.effect_step = 2;
  haptics_only.daily_write_limit = 1;
  struct Case {
    const char* text;
    std::optional<StoredSyncState> want;  // none: the file does not read
  };
  const Case cases[] = {
      {R"({"daily_write_limit": 0})", limit_only},
      {R"({"last_synced_revision": 4, "license_id": "a", "token": "x", "extra": {"b": 1}})",
       listed_keys},
      {R"({"daily_write_limit": 1, "preserved": {"haptics": {"effectStep": 2}, "more": 1}})",
       haptics_only},
      {"  {}\n", StoredSyncState{}},
      {R"({"writes_used_today": -1})", std::nullopt},
      {R"({"writes_used_today": 4294967296})", std::nullopt},
      {R"({"daily_write_limit": 2.0})", std::nullopt},
      {R"({"last_synced_at": "yesterday"})", std::nullopt},
      {R"({"license_id": 42})", std::nullopt},
      {R"({"preserved": null})", std::nullopt},
      {R"({"preserved": {"haptics": {"effectStep": 300}}})", std::nullopt},
      {R"({"preserved": {"extra_fields": []}})", std::nullopt},
      // A key given twice, at the top or deep inside.
      {R"({"daily_write_limit": 5, "daily_write_limit": 6})", std::nullopt},
      {R"({"unknown": 1, "unknown": 2})", std::nullopt},
      {R"({"preserved": {"sounds": {"a": "x", "a": "y"}}})", std::nullopt},
      {R"({"preserved": {"extra_fields": {"f": {"k": 1, "k": 1}}}})", std::nullopt},
      {R"({} {})", std::nullopt},
      {R"({"a": 1},)", std::nullopt},
      {"\xEF\xBB\xBF{}", std::nullopt},
      {R"([0, 0])", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    auto read = sync_state_from_text(c.text);
    ASSERT_EQ(read.ok(), c.want.has_value()) << c.text;
    if (c.want) {
      EXPECT_EQ(*read, *c.want) << c.text;
    }
  }

  // From the file: anything that does not read is every default, silently.
  test::TempDir dir;
  const fs::path path = dir.path() / "sync-state.json";
  EXPECT_EQ(read_sync_state_file(path), StoredSyncState{});
  test::write_file(path, R"({"writes_used_today": -1, "last_synced_revision": 3})");
  EXPECT_EQ(read_sync_state_file(path), StoredSyncState{});
  test::write_file(path, fixture_text());
  EXPECT_EQ(read_sync_state_file(path), fixture_state());
}

TEST(SyncStateFile, PreservedDataFromTextRefusesRepeatedKeys) {
  auto read = sync_preserved_data_from_text(R"({"sounds": {"tv": "a"}, "haptics": {}})");
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read->sounds.at("tv"), "a");
  auto repeated =
      sync_preserved_data_from_text(R"({"haptics": {"uiEnabled": true, "uiEnabled": true}})");
  ASSERT_FALSE(repeated.ok());
  EXPECT_EQ(repeated.error(), "duplicate field `uiEnabled`");
}

TEST(SyncStateFile, SavedThroughTheWriteQueueBesideTheSettings) {
  EXPECT_EQ(sync_state_path("/home/u/.config/Brindlewick/settings.json"),
            fs::path("/home/u/.config/Brindlewick/sync-state.json"));
  EXPECT_EQ(sync_state_path("settings.json"), fs::path("sync-state.json"));

  test::TempDir dir;
  std::vector<std::string> failures;
  WriteQueue::Options options;
  options.report_failure = [&](const std::string& line) { failures.push_back(line); };
  WriteQueue queue(options);
  StoredSyncState stored = fixture_state();
  const fs::path path = dir.path() / "sync-state.json";
  save_sync_state(stored, queue, path);
  // The job wrote a copy: later changes to the state are not in this file.
  stored.last_synced_revision = 99;
  queue.wait_all_writes();
  EXPECT_EQ(test::read_file(path), fixture_text());
  EXPECT_TRUE(failures.empty());

  // A write that cannot happen is reported with its own text.
  test::write_file(dir.path() / "file", "");
  save_sync_state(stored, queue, dir.path() / "file" / "sync-state.json");
  queue.wait_all_writes();
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].rfind(SYNC_STATE_WRITE_FAILED, 0), 0u) << failures[0];
}

TEST(SyncStateLoad, TheFirstPhaseNeedsSyncOnAndAToken) {
  struct Case {
    bool enabled;
    bool token;
    SyncPhaseCode want;
  };
  const Case cases[] = {{true, true, SyncPhaseCode::Idle},
                        {true, false, SyncPhaseCode::Disabled},
                        {false, true, SyncPhaseCode::Disabled},
                        {false, false, SyncPhaseCode::Disabled}};
  for (const Case& c : cases) {
    SyncState state;
    state.phase = SyncPhaseCode::Conflict;
    AppSettings settings = default_settings();
    settings.cloud_sync_enabled = c.enabled;
    load_sync_state(state, settings, fixture_state(), c.token);
    EXPECT_EQ(state.phase, c.want) << c.enabled << c.token;
    EXPECT_EQ(state.stored, fixture_state());
  }

  MemoryAccountStore store;
  EXPECT_FALSE(has_account_token(store));
  EXPECT_FALSE(store.account_changed());
  store.set_account(AccountCredentials{"secret", "acct"});
  EXPECT_TRUE(has_account_token(store));
  EXPECT_TRUE(store.account_changed());
  EXPECT_FALSE(store.account_changed());  // once per change
  store.set_account(AccountCredentials{"", "acct"});
  EXPECT_FALSE(has_account_token(store));
}

class SyncSnapshot : public ::testing::Test {
 protected:
  SyncSnapshot() { settings.cloud_sync_enabled = true; }
  json snapshot(Instant now) { return sync_state_json(state, settings, now); }
  SyncState state;
  AppSettings settings = default_settings();
  const Instant t0 = Instant{} + 1h;
};

TEST_F(SyncSnapshot, TheStoredBaselineAndThePhase) {
  {
    std::lock_guard guard(state.lock);
    state.stored = fixture_state();
    state.phase = SyncPhase::failed(SyncErrorKind::RateLimited);
    state.upload_pending = true;
  }
  settings.variant_speed_steps = {{"tv", 3}};
  settings.follow_cursor_variants = {"tv", "mower"};
  const json want = {{"enabled", true},
                     {"phase", "error"},
                     {"error_kind", "rate_limited"},
                     {"revision", 17},
                     {"last_synced_at", 1767225600},
                     {"last_remote_platform", "macos"},
                     {"last_remote_device_name", "Zo\xC3\xAB's \"laptop\""},
                     {"writes_used_today", 3},
                     {"daily_write_limit", 50},
                     {"quota_reset_at", -1},
                     {"has_pending_local_changes", true},
                     // tv and mower locally, alien.zap (a preserved step) and alien.ray
                     // (preserved, following the cursor).
                     {"local_tuned_variant_count", 4},
                     {"remote_snapshot", nullptr},
                     {"local_backup_notice", nullptr}};
  EXPECT_EQ(snapshot(t0), want);

  struct Case {
    SyncPhase phase;
    bool enabled;
    const char* shown;
  };
  const Case cases[] = {
      {SyncPhaseCode::Idle, true, "idle"},
      {SyncPhaseCode::Syncing, true, "syncing"},
      {SyncPhaseCode::NeedsInitialChoice, true, "needs_initial_choice"},
      {SyncPhaseCode::Conflict, true, "conflict"},
      {SyncPhaseCode::QuotaExceeded, true, "quota_exceeded"},
      {SyncPhase::failed(SyncErrorKind::Offline), true, "error"},
      // With cloud sync off the pages see "disabled", whatever the phase holds.
      {SyncPhaseCode::Conflict, false, "disabled"},
      {SyncPhase::failed(SyncErrorKind::Offline), false, "disabled"},
  };
  for (const Case& c : cases) {
    state.phase = c.phase;
    settings.cloud_sync_enabled = c.enabled;
    const json got = snapshot(t0);
    EXPECT_EQ(got["phase"], c.shown);
    EXPECT_EQ(got["enabled"], c.enabled);
    EXPECT_EQ(got["error_kind"], std::string_view(c.shown) == "error" ? json("offline") : json())
        << c.shown;
  }
  for (SyncErrorKind kind : {SyncErrorKind::Offline, SyncErrorKind::RateLimited,
                             SyncErrorKind::PayloadTooLarge, SyncErrorKind::Unexpected}) {
    state.phase = SyncPhase::failed(kind);
    settings.cloud_sync_enabled = true;
    EXPECT_EQ(snapshot(t0)["error_kind"], sync_error_kind_name(kind));
  }
  EXPECT_NE(SyncPhase::failed(SyncErrorKind::Offline),
            SyncPhase::failed(SyncErrorKind::Unexpected));
}

TEST_F(SyncSnapshot, TheNoticeLastsFiveSeconds) {
  set_sync_notice(state, "success", "Exported to %@", "backup.brindlewick", t0);
  const json shown = {
      {"tone", "success"}, {"key", "Exported to %@"}, {"arg", "backup.brindlewick"}};
  EXPECT_EQ(snapshot(t0)["local_backup_notice"], shown);
  EXPECT_EQ(snapshot(t0 + 4999ms)["local_backup_notice"], shown);
  EXPECT_TRUE(snapshot(t0 + 5s)["local_backup_notice"].is_null());
  // Another notice replaces it, with its own five seconds.
  set_sync_notice(state, "error", "Import failed", std::nullopt, t0 + 3s);
  EXPECT_EQ(snapshot(t0 + 7s)["local_backup_notice"],
            json({{"tone", "error"}, {"key", "Import failed"}, {"arg", nullptr}}));
  EXPECT_TRUE(snapshot(t0 + 8s)["local_backup_notice"].is_null());
}

TEST_F(SyncSnapshot, TheHeldCloudProfile) {
  EXPECT_TRUE(snapshot(t0)["remote_snapshot"].is_null());
  RemoteSyncRecord held;
  held.revision = 8;
  held.updated_at = 1767225000;
  held.updated_platform = "windows";
  held.profile.random_presets.resize(3);
  held.profile.variant_speed_steps = {{"tv", 2}, {"portal", 0}};
  held.profile.follow_cursor_variants = {"tv", "alien.ray"};
  held.profile.sounds = {{"mower", "click"}};
  state.held_remote = held;
  state.phase = SyncPhaseCode::Conflict;
  EXPECT_EQ(snapshot(t0)["remote_snapshot"], json({{"revision", 8},
                                                   {"updated_at", 1767225000},
                                                   {"updated_platform", "windows"},
                                                   {"updated_device_name", nullptr},
                                                   {"preset_count", 3},
                                                   {"tuned_variant_count", 3}}));
  state.held_remote.reset();
  EXPECT_TRUE(snapshot(t0)["remote_snapshot"].is_null());
}

}  // namespace
}  // namespace bw
