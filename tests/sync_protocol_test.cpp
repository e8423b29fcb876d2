// Settings sync on a fake clock, account store and service: the request bodies, the page
// commands, the main loop's timing, what each answer does, and the messages that are dropped.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <deque>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "support/sync_fakes.h"
#include "sync/canonical_profile.h"
#include "sync/profile_mapping.h"
#include "sync/sync.h"

namespace bw::sync_protocol_test {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* TOKEN = "tok-secret-1";

HttpResponse answer(uint16_t status, const json& body) { return {status, body.dump()}; }

class SyncProtocol : public ::testing::Test {
 protected:
  SyncProtocol()
      : rig([this](const std::string&, const std::string&) -> Result<HttpResponse> {
          if (script.empty()) return Err("no answer scripted");
          HttpResponse r = script.front();
          script.pop_front();
          return r;
        }) {
    setenv("COMPUTERNAME", "Test Box", 1);
  }
  ~SyncProtocol() override { unsetenv("COMPUTERNAME"); }

  std::string local_hash() {
    return rig.read([&](SyncState& s) { return settings_profile_hash(s, rig.settings); });
  }
  // A profile the local settings are not: another speed step, and haptics the settings cannot
  // hold.
  static SyncProfile cloud_profile() {
    AppSettings other = default_settings();
    other.variant_speed_steps["tv"] = 3;
    SyncPreservedData preserved;
    preserved.haptics.effect_step = 4;
    return settings_to_sync_profile(other, preserved);
  }
  static json profile_json(const SyncProfile& p) { return *sync_profile_to_json(p); }

  // The baseline after a sync of the current settings at `revision` (or with the given hash).
  void synced(uint64_t revision, std::optional<std::string> hash = std::nullopt) {
    const std::string local = local_hash();
    rig.read([&](SyncState& s) {
      s.stored.license_id = "acct-1";
      s.stored.last_synced_revision = revision;
      s.stored.last_synced_hash = hash ? *hash : local;
      s.phase = SyncPhaseCode::Idle;
      return 0;
    });
  }
  void set_phase(SyncPhase phase) {
    rig.read([&](SyncState& s) { return s.phase = phase, 0; });
  }

  // Runs the request `start` sends, answered with `a`; the request as sent.
  test::SentRequest exchange(const std::function<void()>& start, HttpResponse a) {
    script.push_back(std::move(a));
    start();
    auto sent = rig.sent_requests();
    rig.deliver();
    EXPECT_EQ(sent.size(), 1u);
    return sent.empty() ? test::SentRequest{} : sent.front();
  }
  void pull(bool allow_initial, HttpResponse a) {
    exchange(
        [&] {
          SyncContext c = rig.ctx();
          sync_pull(c, true, allow_initial);
        },
        std::move(a));
  }
  test::SentRequest push(uint64_t base, HttpResponse a) {
    return exchange(
        [&] {
          SyncContext c = rig.ctx();
          sync_push(c, base);
        },
        std::move(a));
  }

  std::deque<HttpResponse> script;
  test::SyncRig rig;
};

TEST_F(SyncProtocol, RequestBodiesAreCompactSortedAndCarryTheToken) {
  synced(7);
  SyncContext c = rig.ctx();
  sync_pull(c, false, false);
  auto sent = rig.sent_requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].url, "https://sync.test/v1/sync/pull");
  EXPECT_EQ(sent[0].body, R"({"knownRevision":7,"token":"tok-secret-1"})");
  const json meta = rig.take_result();
  EXPECT_EQ(meta, (json{{"type", "sync_net_result"},
                        {"op", "pull"},
                        {"allow_initial", false},
                        {"status", 0},
                        {"body", ""}}));

  rig.settings.variant_speed_steps["mower"] = 2;
  sync_push(c, 7);
  sent = rig.sent_requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].url, "https://sync.test/v1/sync/push");
  const SyncProfile local = settings_to_sync_profile(rig.settings, {});
  const std::string profile_text = *compact_json_text(*canonical_profile_json(local));
  EXPECT_EQ(sent[0].body, R"({"baseRevision":7,"name":"Test Box","platform":"linux","profile":)" +
                              profile_text + R"(,"token":"tok-secret-1"})");
  const json push_meta = rig.take_result();
  EXPECT_EQ(push_meta["op"], "push");
  EXPECT_EQ(push_meta["base_revision"], 7);
  EXPECT_EQ(push_meta["hash"], sync_profile_hash(local));

  request_sync_delete(c);
  sent = rig.sent_requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].url, "https://sync.test/v1/sync/delete");
  EXPECT_EQ(sent[0].body, R"({"token":"tok-secret-1"})");
  EXPECT_EQ(rig.take_result()["op"], "delete");

  // The token is in the bodies only: never in the baseline's file nor in the pages' state.
  EXPECT_EQ(sync_state_to_json(rig.stored()).find(TOKEN), std::string::npos);
  EXPECT_EQ(sync_state_json(rig.state, rig.settings, rig.clock.steady_now()).dump().find(TOKEN),
            std::string::npos);
}

TEST_F(SyncProtocol, SyncNowPullsForTheFirstTimePullsWhenUnchangedAndPushesAChange) {
  enum class Stored { None, Local, Other };
  struct Case {
    uint64_t revision;
    Stored hash;
    const char* path;
    std::optional<uint64_t> known;  // the pull's knownRevision or the push's baseRevision
    bool allow_initial;
  };
  const Case cases[] = {
      {0, Stored::None, "/v1/sync/pull", std::nullopt, true},
      {7, Stored::Local, "/v1/sync/pull", 7, false},
      {7, Stored::Other, "/v1/sync/push", 7, false},
      {7, Stored::None, "/v1/sync/push", 7, false},
      {0, Stored::Other, "/v1/sync/push", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.revision) + " " + std::to_string(int(c.hash)));
    rig.state.stored = {};
    rig.state.last_manual_sync_at.reset();
    rig.state.upload_due_at = rig.clock.steady_now() + 3s;
    synced(c.revision);
    if (c.hash == Stored::None) rig.state.stored.last_synced_hash.reset();
    if (c.hash == Stored::Other) rig.state.stored.last_synced_hash = std::string(64, 'a');
    const int broadcasts = rig.host.broadcasts;
    EXPECT_TRUE(rig.command({{"type", "sync_now"}}));
    auto sent = rig.sent_requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].url, std::string("https://sync.test") + c.path);
    const json body = sent[0].json();
    const char* revision_key =
        c.path == std::string("/v1/sync/push") ? "baseRevision" : "knownRevision";
    if (c.known) {
      EXPECT_EQ(body[revision_key], *c.known);
    } else {
      EXPECT_FALSE(body.contains(revision_key));
    }
    EXPECT_EQ(rig.phase(), SyncPhaseCode::Syncing);
    EXPECT_FALSE(rig.state.upload_due_at.has_value());
    EXPECT_GT(rig.host.broadcasts, broadcasts);
    const json meta = rig.take_result();
    if (meta["op"] == "pull") {
      EXPECT_EQ(meta["allow_initial"], c.allow_initial);
    }
  }
}

TEST_F(SyncProtocol, SyncNowIsTakenOncePerFiveSecondsAndNotWhileARequestRuns) {
  synced(7);
  script.push_back(answer(200, {{"exists", true}, {"changed", false}, {"revision", 7}}));
  EXPECT_TRUE(rig.command({{"type", "sync_now"}}));
  EXPECT_EQ(rig.sent_requests().size(), 1u);
  rig.clock.advance(3s);
  // In flight: nothing, and the 5 s still count from the first.
  EXPECT_TRUE(rig.command({{"type", "sync_now"}}));
  EXPECT_TRUE(rig.sent_requests().empty());
  rig.settle();
  rig.clock.advance(1999ms);
  rig.command({{"type", "sync_now"}});
  EXPECT_TRUE(rig.sent_requests().empty()) << "within 5 s of the accepted one";
  rig.clock.advance(1ms);
  rig.command({{"type", "sync_now"}});
  EXPECT_EQ(rig.sent_requests().size(), 1u);
  rig.drop_results();

  // Nothing while the user chooses, nor when sync is not active.
  rig.clock.advance(10s);
  set_phase(SyncPhaseCode::Conflict);
  rig.command({{"type", "sync_now"}});
  set_phase(SyncPhaseCode::Idle);
  rig.settings.cloud_sync_enabled = false;
  rig.command({{"type", "sync_now"}});
  rig.settings.cloud_sync_enabled = true;
  rig.service.base_url.clear();
  rig.command({{"type", "sync_now"}});
  rig.service.base_url = "https://sync.test";
  rig.account.set_account(std::nullopt);
  EXPECT_TRUE(rig.command({{"type", "sync_now"}}));
  EXPECT_TRUE(rig.sent_requests().empty());
}

TEST_F(SyncProtocol, SyncToggleTurnsOnWithAnInitialPullOnlyWithConsentServiceAndAccount) {
  struct Case {
    const char* name;
    bool enabled_before;
    json message;
    bool account = true;
    bool consent = true;
    bool service = true;
    bool enabled_after;
    bool pulls;
  };
  const Case cases[] = {
      {"toggle on", false, {{"type", "sync_toggle"}}, true, true, true, true, true},
      {"toggle off", true, {{"type", "sync_toggle"}}, true, true, true, false, false},
      {"on", false, {{"type", "sync_toggle"}, {"on", true}}, true, true, true, true, true},
      {"on again", true, {{"type", "sync_toggle"}, {"on", true}}, true, true, true, true, true},
      {"off", true, {{"type", "sync_toggle"}, {"on", false}}, true, true, true, false, false},
      {"not a bool", false, {{"type", "sync_toggle"}, {"on", "no"}}, true, true, true, true, true},
      {"no account",
       false,
       {{"type", "sync_toggle"}, {"on", true}},
       false,
       true,
       true,
       false,
       false},
      {"no consent",
       false,
       {{"type", "sync_toggle"}, {"on", true}},
       true,
       false,
       true,
       false,
       false},
      {"no service", false, {{"type", "sync_toggle"}}, true, true, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rig.settings.cloud_sync_enabled = c.enabled_before;
    rig.settings.privacy_notice_version = c.consent ? CURRENT_PRIVACY_NOTICE_VERSION : 8;
    rig.service.base_url = c.service ? "https://sync.test" : "";
    rig.account.set_account(c.account ? std::optional(AccountCredentials{TOKEN, "acct-1"})
                                      : std::nullopt);
    rig.read([](SyncState& s) {
      s.phase = SyncPhaseCode::Conflict;
      s.held_remote = RemoteSyncRecord{};
      s.upload_pending = true;
      s.upload_due_at = Instant{};
      return 0;
    });
    const int saves = rig.host.settings_saves;
    const int broadcasts = rig.host.broadcasts;
    EXPECT_TRUE(rig.command(c.message));
    EXPECT_EQ(rig.settings.cloud_sync_enabled, c.enabled_after);
    EXPECT_GT(rig.host.broadcasts, broadcasts);
    auto sent = rig.sent_requests();
    EXPECT_EQ(sent.size(), c.pulls ? 1u : 0u);
    if (c.pulls) {
      EXPECT_EQ(sent[0].json(), (json{{"token", TOKEN}})) << "an initial pull";
      EXPECT_EQ(rig.phase(), SyncPhaseCode::Syncing);
      rig.drop_results();
    }
    const bool changed = c.enabled_before != c.enabled_after || c.pulls;
    EXPECT_EQ(rig.host.settings_saves - saves, changed ? 1 : 0);
    if (!c.enabled_after && c.enabled_before) {
      EXPECT_EQ(rig.phase(), SyncPhaseCode::Disabled);
      EXPECT_FALSE(rig.state.held_remote || rig.state.upload_pending || rig.state.upload_due_at);
    }
    if (!changed) {
      EXPECT_EQ(rig.phase(), SyncPhaseCode::Conflict) << "nothing changed";
    }
  }
}

TEST_F(SyncProtocol, SyncResolveTakesEitherSideOnlyWhileAChoiceIsPending) {
  const SyncProfile cloud = cloud_profile();
  const RemoteSyncRecord held{cloud, "macos", "Mac", 12, 1767000000};
  struct Case {
    json message;
    bool use_cloud;
  };
  const Case cases[] = {
      {{{"type", "sync_resolve"}}, true},
      {{{"type", "sync_resolve"}, {"use_cloud", true}}, true},
      {{{"type", "sync_resolve"}, {"use_cloud", 0}}, true},
      {{{"type", "sync_resolve"}, {"use_cloud", false}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message.dump());
    rig.settings = default_settings();
    rig.settings.privacy_notice_version = CURRENT_PRIVACY_NOTICE_VERSION;
    rig.settings.cloud_sync_enabled = true;
    rig.state.stored = {};
    rig.read([&](SyncState& s) {
      s.phase = SyncPhaseCode::NeedsInitialChoice;
      s.held_remote = held;
      s.upload_pending = true;
      s.upload_due_at = rig.clock.steady_now() + 2s;
      return 0;
    });
    EXPECT_TRUE(rig.command(c.message));
    const StoredSyncState stored = rig.stored();
    if (c.use_cloud) {
      EXPECT_EQ(rig.settings.variant_speed_steps.at("tv"), 3);
      EXPECT_EQ(rig.phase(), SyncPhaseCode::Idle);
      EXPECT_FALSE(rig.state.held_remote || rig.state.upload_pending || rig.state.upload_due_at);
      EXPECT_EQ(stored.last_synced_revision, 12u);
      EXPECT_EQ(stored.last_synced_hash, sync_profile_hash(cloud));
      EXPECT_EQ(stored.last_remote_device_name, "Mac");
      EXPECT_EQ(stored.preserved.haptics.effect_step, 4);
      EXPECT_TRUE(rig.sent_requests().empty());
      EXPECT_GE(rig.host.settings_replacements, 1);
    } else {
      // The local settings go up over the cloud profile's revision, with its haptics.
      EXPECT_EQ(rig.settings.variant_speed_steps.count("tv"), 0u);
      EXPECT_EQ(stored.preserved.haptics.effect_step, 4);
      auto sent = rig.sent_requests();
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent[0].json()["baseRevision"], 12);
      EXPECT_EQ(sent[0].json()["profile"]["haptics"]["effectStep"], 4);
      EXPECT_TRUE(rig.state.held_remote.has_value()) << "held until the push is answered";
      rig.drop_results();
    }
  }

  // Outside a choice, or without a held record, nothing happens.
  for (SyncPhase phase : {SyncPhase(SyncPhaseCode::Idle), SyncPhase(SyncPhaseCode::Conflict)}) {
    rig.read([&](SyncState& s) {
      s.phase = phase;
      s.held_remote.reset();
      if (phase.code == SyncPhaseCode::Idle) s.held_remote = held;
      return 0;
    });
    const AppSettings before = rig.settings;
    EXPECT_TRUE(rig.command({{"type", "sync_resolve"}, {"use_cloud", false}}));
    EXPECT_TRUE(rig.command({{"type", "sync_resolve"}}));
    EXPECT_EQ(rig.phase(), phase);
    EXPECT_EQ(rig.settings.variant_speed_steps, before.variant_speed_steps);
    EXPECT_TRUE(rig.sent_requests().empty());
  }
}

TEST(SyncDeviceName, ThisComputersNameCleanedAndCut) {
  EXPECT_EQ(local_computer_name(nullptr, "desk-7"), "desk-7");
  EXPECT_EQ(local_computer_name(nullptr, std::nullopt), "PC");
  EXPECT_EQ(local_computer_name(" \t", "desk-7"), "desk-7");
  EXPECT_EQ(local_computer_name("bad\xff", std::nullopt), "PC");
  EXPECT_EQ(local_computer_name(" Studio ", "desk-7"), " Studio ") << "used as it stands";

  const std::string fifty(50, 'n');
  const std::string e_acute = "\xC3\xA9";
  std::string many_e, forty_e;
  for (int i = 0; i < 45; ++i) many_e += e_acute;
  for (int i = 0; i < 40; ++i) forty_e += e_acute;
  struct Case {
    std::string name;
    std::optional<std::string> sent;
  };
  const Case cases[] = {
      {"PC", "PC"},
      {"Zo\xC3\xAB's\tlaptop", "Zo\xC3\xAB's laptop"},
      {"a\xC2\x85"
       "b",
       "a b"},  // U+0085
      {"x\x7Fy", "x y"},
      {"  Studio  ", "Studio"},
      {fifty, std::string(40, 'n')},
      {many_e, forty_e},
      {"\x01\x02\x1F", std::nullopt},
      {"\t \xC2\x9F", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(sync_device_name(c.name), c.sent) << c.name;
}

TEST_F(SyncProtocol, APushWithoutADeviceNameSendsNoName) {
  setenv("COMPUTERNAME", "\x01\x02", 1);
  const test::SentRequest sent = push(0, answer(200, {{"revision", 1}}));
  EXPECT_FALSE(sent.json().contains("name"));
}

TEST_F(SyncProtocol, MainLoopStepRemovesTheNoticeWhenItsTimeIsUp) {
  const Instant t = rig.clock.steady_now();
  set_sync_notice(rig.state, "success", "Settings exported", std::nullopt, t);
  rig.clock.advance(4999ms);
  EXPECT_EQ(rig.step(), t + 5s);
  EXPECT_TRUE(rig.state.notice.has_value());
  const int broadcasts = rig.host.broadcasts;
  rig.clock.advance(1ms);
  rig.step();
  EXPECT_FALSE(rig.state.notice.has_value());
  EXPECT_EQ(rig.host.broadcasts, broadcasts + 1);
}

TEST_F(SyncProtocol, TwoChangesThreeSecondsApartPushOnceFiveSecondsAfterTheSecond) {
  synced(7);
  const Instant t0 = rig.clock.steady_now();
  auto change = [&](int step) {
    rig.settings.variant_speed_steps["tv"] = uint8_t(step);
    std::lock_guard guard(rig.state.lock);
    schedule_sync_push(
        rig.state, rig.settings, true,
        [&] { return settings_profile_hash(rig.state, rig.settings); }, rig.clock.steady_now());
  };
  change(1);
  EXPECT_EQ(rig.step(), t0 + 5s);
  rig.clock.advance(3s);
  change(2);
  EXPECT_EQ(rig.step(), t0 + 8s);
  rig.clock.advance(4999ms);
  EXPECT_EQ(rig.step(), t0 + 8s);
  EXPECT_TRUE(rig.sent_requests().empty());
  rig.clock.advance(1ms);
  EXPECT_EQ(rig.step(), std::nullopt) << "the answer wakes the loop";
  auto sent = rig.sent_requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].json()["baseRevision"], 7);
  EXPECT_EQ(sent[0].json()["profile"]["variantSpeedSteps"]["tv"], 2);
  rig.clock.advance(10s);
  rig.step();
  EXPECT_TRUE(rig.sent_requests().empty()) << "pushed once";
}

TEST_F(SyncProtocol, MainLoopStepPullsEvery1800Seconds) {
  synced(7);
  const Instant t0 = rig.clock.steady_now();
  pull(false, answer(200, {{"exists", true}, {"changed", false}, {"revision", 7}}));
  EXPECT_EQ(rig.step(), t0 + 1800s);
  rig.clock.advance(1799s);
  rig.step();
  EXPECT_TRUE(rig.sent_requests().empty());
  rig.clock.advance(1s);
  rig.step();
  auto sent = rig.sent_requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].json()["knownRevision"], 7);
  EXPECT_EQ(rig.phase(), SyncPhaseCode::Idle) << "an automatic pull shows no phase";

  // A choice waits for the user; an error phase does not stop the pulls.
  rig.drop_results();
  set_phase(SyncPhaseCode::NeedsInitialChoice);
  rig.clock.advance(3600s);
  EXPECT_EQ(rig.step(), std::nullopt);
  EXPECT_TRUE(rig.sent_requests().empty());
  set_phase(SyncPhase::failed(SyncErrorKind::Offline));
  rig.step();
  EXPECT_EQ(rig.sent_requests().size(), 1u);
}

TEST_F(SyncProtocol, AQuotaResetEndsTheWaitAndPushesWhatIsPending) {
  synced(7);
  rig.settings.variant_speed_steps["tv"] = 5;
  script.push_back(answer(403, {{"error", "daily_write_limit"},
                                {"writesUsedToday", 50},
                                {"dailyWriteLimit", 50},
                                {"resetAt", rig.clock.utc_now_ms() / 1000 + 60}}));
  rig.state.upload_pending = true;
  rig.state.upload_due_at = rig.clock.steady_now();
  rig.step();
  rig.settle();
  EXPECT_EQ(rig.phase(), SyncPhaseCode::QuotaExceeded);
  EXPECT_EQ(rig.stored().writes_used_today, 50u);
  EXPECT_EQ(rig.host.saved.back().quota_reset_at, rig.clock.utc_now_ms() / 1000 + 60);
  rig.sent_requests();

  // Waits until the reset, pushing nothing meanwhile.
  rig.state.upload_due_at = rig.clock.steady_now();
  EXPECT_EQ(rig.step(), rig.clock.steady_now() + 60s);
  rig.clock.advance(59s);
  rig.step();
  EXPECT_TRUE(rig.sent_requests().empty());
  EXPECT_EQ(rig.phase(), SyncPhaseCode::QuotaExceeded);
  rig.clock.advance(1s);
  rig.step();
  auto sent = rig.sent_requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].url, "https://sync.test/v1/sync/push");
  EXPECT_EQ(rig.phase(), SyncPhaseCode::Syncing);

  // Without a pending change the reset only ends the wait.
  rig.drop_results();
  rig.read([&](SyncState& s) {
    s.phase = SyncPhaseCode::QuotaExceeded;
    s.stored.quota_reset_at = rig.clock.utc_now_ms() / 1000 - 1;
    s.upload_pending = false;
    s.upload_due_at.reset();
    s.last_pull_at = rig.clock.steady_now();
    return 0;
  });
  EXPECT_EQ(rig.step(), rig.clock.steady_now() + 1800s);
  EXPECT_EQ(rig.phase(), SyncPhaseCode::Idle);
  EXPECT_TRUE(rig.sent_requests().empty());
}

TEST_F(SyncProtocol, AnotherAccountStartsFromAnEmptyBaselineAndSigningOutForgetsSync) {
  synced(7);
  rig.read([](SyncState& s) {
    s.stored.writes_used_today = 3;
    s.stored.last_remote_platform = "macos";
    s.stored.preserved.haptics.effect_step = 9;
    return 0;
  });
  rig.account.set_account(AccountCredentials{"tok-2", "acct-2"});
  rig.step();
  StoredSyncState stored = rig.stored();
  EXPECT_EQ(stored.license_id, "acct-2");
  EXPECT_EQ(stored.last_synced_revision, 0u);
  EXPECT_FALSE(stored.last_synced_hash || stored.last_remote_platform);
  EXPECT_EQ(stored.writes_used_today, 3u) << "the quota stays";
  EXPECT_EQ(stored.preserved.haptics.effect_step, 9) << "the preserved data stays";
  EXPECT_EQ(rig.host.saved.back(), stored);
  auto sent = rig.sent_requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].json(), (json{{"token", "tok-2"}})) << "an initial pull";
  EXPECT_EQ(rig.phase(), SyncPhaseCode::Idle) << "not shown";
  EXPECT_EQ(rig.take_result()["allow_initial"], true);

  rig.account.set_account(std::nullopt);
  const int saves = rig.host.settings_saves;
  rig.step();
  EXPECT_FALSE(rig.settings.cloud_sync_enabled);
  EXPECT_EQ(rig.host.settings_saves, saves + 1);
  EXPECT_EQ(rig.stored(), StoredSyncState{});
  EXPECT_EQ(rig.phase(), SyncPhaseCode::Disabled);
  EXPECT_EQ(rig.host.removals, 1);
  EXPECT_TRUE(rig.sent_requests().empty());
}

TEST_F(SyncProtocol, ARequestNeverBuildsOnAnotherAccountsBaseline) {
  // The account changed while the program was not running: the stored baseline is the old
  // account's. A push due on it becomes a first pull of the new account.
  synced(7);
  rig.account.set_account(AccountCredentials{"tok-2", "acct-2"});
  (void)rig.account.account_changed();
  SyncContext c = rig.ctx();
  sync_push(c, 7);
  auto sent = rig.sent_requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].url, "https://sync.test/v1/sync/pull");
  EXPECT_EQ(sent[0].json(), (json{{"token", "tok-2"}}));
  EXPECT_EQ(rig.stored().license_id, "acct-2");
  EXPECT_EQ(rig.stored().last_synced_revision, 0u);
}

TEST_F(SyncProtocol, AQuotaResetAlreadyPassedStillWaitsTheGapBeforeEachPush) {
  // The service refuses every push with a reset time that has already passed (this device's
  // clock is ahead of the service's): the pushes must not follow each other turn after turn.
  synced(7);
  rig.settings.variant_speed_steps["tv"] = 5;
  const json refusal = {{"error", "daily_write_limit"},
                        {"writesUsedToday", 50},
                        {"dailyWriteLimit", 50},
                        {"resetAt", rig.clock.utc_now_ms() / 1000 - 1}};
  for (int i = 0; i < 1000; ++i) script.push_back(answer(403, refusal));
  rig.state.upload_pending = true;
  rig.state.upload_due_at = rig.clock.steady_now();
  const Instant start = rig.clock.steady_now();
  std::vector<std::chrono::milliseconds> pushed_at;
  for (int turn = 0; turn < 1000; ++turn) {
    rig.step();
    for (size_t n = rig.sent_requests().size(); n > 0; --n) {
      pushed_at.push_back(
          std::chrono::duration_cast<std::chrono::milliseconds>(rig.clock.steady_now() - start));
    }
    rig.deliver();
    if (turn == 0) {
      // The loop sleeps until the gap has passed rather than waking at once.
      EXPECT_EQ(rig.phase(), SyncPhaseCode::QuotaExceeded);
      EXPECT_EQ(rig.step(), rig.clock.steady_now() + SYNC_QUOTA_RETRY_GAP);
    }
    rig.clock.advance(10ms);
  }
  // 1000 turns over 10 s: the first push and one more after the gap.
  EXPECT_EQ(pushed_at, (std::vector<std::chrono::milliseconds>{0ms, 5000ms}));
}

TEST_F(SyncProtocol, AnAnswerToTheAccountBeforeASwitchIsNotTheNewAccountsBaseline) {
  struct Case {
    const char* name;
    bool sign_out_first;  // signed out, then another account signed in, while the pull ran
  };
  for (const Case& c : {Case{"switch", false}, Case{"sign out and in", true}}) {
    SCOPED_TRACE(c.name);
    rig.account.set_account(AccountCredentials{TOKEN, "acct-1"});
    (void)rig.account.account_changed();
    rig.settings.cloud_sync_enabled = true;
    rig.state.stored = {};
    rig.state.held_remote.reset();
    synced(4);
    // acct-1's pull is running and finds a changed cloud profile.
    script.push_back(answer(200, {{"exists", true},
                                  {"changed", true},
                                  {"revision", 99},
                                  {"profile", profile_json(cloud_profile())}}));
    SyncContext ctx = rig.ctx();
    sync_pull(ctx, false, false);
    ASSERT_EQ(rig.sent_requests().size(), 1u);
    if (c.sign_out_first) {
      rig.account.set_account(std::nullopt);
      rig.step();
      rig.settings.cloud_sync_enabled = true;
    }
    rig.account.set_account(AccountCredentials{"tok-2", "acct-2"});
    rig.step();
    EXPECT_TRUE(rig.sent_requests().empty()) << "one request at a time";

    // Its answer arrives for acct-1 and changes nothing of acct-2's; acct-2 gets its first pull.
    script.push_back(answer(200, {{"exists", true}, {"changed", false}, {"revision", 3}}));
    rig.deliver();
    const StoredSyncState stored = rig.stored();
    EXPECT_EQ(stored.license_id, "acct-2");
    EXPECT_EQ(stored.last_synced_revision, 0u);
    EXPECT_FALSE(stored.last_synced_hash.has_value());
    EXPECT_FALSE(rig.state.held_remote.has_value());
    EXPECT_EQ(rig.settings.variant_speed_steps.count("tv"), 0u) << "acct-1's profile applied";
    auto sent = rig.sent_requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].url, "https://sync.test/v1/sync/pull");
    EXPECT_EQ(sent[0].json(), (json{{"token", "tok-2"}})) << "an initial pull";
    rig.deliver();
    EXPECT_EQ(rig.stored().last_synced_revision, 3u);
    EXPECT_FALSE(rig.state.request_in_flight);
  }
}

TEST_F(SyncProtocol, AnAnswerNestedAMillionDeepIsIgnoredWithoutHarm) {
  synced(4);
  const std::string deep = std::string(1000000, '[') + std::string(1000000, ']');
  for (const std::string& body :
       {R"({"exists":true,"changed":true,"revision":9,"profile":)" + deep + "}", deep}) {
    pull(false, HttpResponse{200, body});
    // Read as no answer at all: nothing of it is held or applied.
    EXPECT_FALSE(rig.state.held_remote.has_value());
    EXPECT_EQ(rig.settings.variant_speed_steps.count("tv"), 0u);
    EXPECT_FALSE(rig.state.request_in_flight);
  }
}

TEST_F(SyncProtocol, APulledProfileIsTakenOnlyWhenSyncStateJsonCanHoldIt) {
  // An unknown key's value is kept in sync-state.json ("preserved", "extra_fields"), two levels
  // deeper than in the profile: a profile that would not read back from there is refused.
  for (int depth : {SYNC_PROFILE_MAX_DEPTH, SYNC_PROFILE_MAX_DEPTH + 1}) {
    SCOPED_TRACE(depth);
    rig.state.stored = {};
    rig.host.saved.clear();
    synced(4);
    json profile = profile_json(cloud_profile());
    // The profile's own object is the first level.
    profile["futureKey"] = json::parse(std::string(depth - 1, '[') + std::string(depth - 1, ']'));
    pull(false,
         answer(200, {{"exists", true}, {"changed", true}, {"revision", 9}, {"profile", profile}}));
    const bool accepted = depth <= SYNC_PROFILE_MAX_DEPTH;
    EXPECT_EQ(rig.stored().preserved.extra_fields.count("futureKey"), accepted ? 1u : 0u);
    EXPECT_EQ(rig.stored().last_synced_revision, accepted ? 9u : 4u);
    for (const StoredSyncState& saved : rig.host.saved) {
      auto back = sync_state_from_text(sync_state_to_json(saved));
      ASSERT_TRUE(back.ok()) << back.error();
      EXPECT_EQ(*back, saved);
    }
  }
}

class SyncPullOutcome : public SyncProtocol {};

TEST_F(SyncPullOutcome, MatchedChoiceApplyAndConflictByTheThreeHashes) {
  enum class Stored { None, Local, Stale };
  enum class Outcome { Matched, Choice, Apply, Conflict };
  struct Case {
    const char* name;
    Stored stored;
    bool allow_initial;
    bool cloud_equals_local;
    Outcome want;
  };
  const Case cases[] = {
      {"same profile", Stored::Stale, false, true, Outcome::Matched},
      {"same profile, first sync", Stored::None, true, true, Outcome::Matched},
      {"first sync", Stored::None, true, false, Outcome::Choice},
      {"no baseline, not initial", Stored::None, false, false, Outcome::Apply},
      {"only the cloud changed", Stored::Local, false, false, Outcome::Apply},
      {"only the cloud changed, initial", Stored::Local, true, false, Outcome::Apply},
      {"both changed", Stored::Stale, false, false, Outcome::Conflict},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rig.settings = default_settings();
    rig.settings.privacy_notice_version = CURRENT_PRIVACY_NOTICE_VERSION;
    rig.settings.cloud_sync_enabled = true;
    rig.state.stored = {};
    rig.state.held_remote.reset();
    rig.state.upload_pending = true;
    synced(4, c.stored == Stored::Stale ? std::optional(std::string(64, 'b')) : std::nullopt);
    if (c.stored == Stored::None) rig.state.stored.last_synced_hash.reset();
    const SyncProfile cloud =
        c.cloud_equals_local ? settings_to_sync_profile(rig.settings, {}) : cloud_profile();
    pull(c.allow_initial, answer(200, {{"exists", true},
                                       {"changed", true},
                                       {"revision", 9},
                                       {"updatedAt", 1767000000},
                                       {"updatedPlatform", "macos"},
                                       {"profile", profile_json(cloud)},
                                       {"writesUsedToday", 2}}));
    const StoredSyncState stored = rig.stored();
    EXPECT_EQ(stored.writes_used_today, 2u);
    const bool took_cloud = c.want == Outcome::Matched || c.want == Outcome::Apply;
    const bool holds = c.want == Outcome::Choice || c.want == Outcome::Conflict;
    EXPECT_EQ(rig.state.held_remote.has_value(), holds);
    EXPECT_EQ(rig.state.upload_pending, holds) << "cleared once both sides agree";
    EXPECT_EQ(rig.settings.variant_speed_steps.count("tv"), c.want == Outcome::Apply ? 1u : 0u);
    if (took_cloud) {
      EXPECT_EQ(rig.phase(), SyncPhaseCode::Idle);
      EXPECT_EQ(stored.last_synced_revision, 9u);
      EXPECT_EQ(stored.last_synced_hash, sync_profile_hash(cloud));
      EXPECT_EQ(stored.last_synced_at, 1767000000);
      EXPECT_EQ(stored.last_remote_platform, "macos");
    } else {
      EXPECT_EQ(rig.phase(), c.want == Outcome::Choice ? SyncPhaseCode::NeedsInitialChoice
                                                       : SyncPhaseCode::Conflict);
      EXPECT_EQ(stored.last_synced_revision, 4u) << "the baseline waits for the choice";
      const json snapshot = sync_state_json(rig.state, rig.settings, rig.clock.steady_now());
      EXPECT_EQ(snapshot["remote_snapshot"]["revision"], 9);
      EXPECT_EQ(snapshot["remote_snapshot"]["updated_platform"], "macos");
    }
    EXPECT_EQ(rig.host.settings_replacements > 0, c.want == Outcome::Apply);
    rig.host.settings_replacements = 0;
  }
}

TEST_F(SyncPullOutcome, UnchangedMissingAndUnreadableCloudProfiles) {
  synced(4);
  // Unchanged: the service's revision and writer, the hash stays.
  pull(false, answer(200, {{"exists", true},
                           {"changed", false},
                           {"revision", 5},
                           {"updatedAt", 1767000001},
                           {"updatedDeviceName", "Mac"}}));
  StoredSyncState stored = rig.stored();
  EXPECT_EQ(stored.last_synced_revision, 5u);
  EXPECT_EQ(stored.last_synced_at, 1767000001);
  EXPECT_EQ(stored.last_remote_device_name, "Mac");
  EXPECT_EQ(stored.last_remote_platform, std::nullopt);
  EXPECT_EQ(stored.last_synced_hash, local_hash());
  EXPECT_EQ(rig.phase(), SyncPhaseCode::Idle);

  // Changed, but the profile does not read: idle, nothing else.
  pull(false, answer(200, {{"exists", true},
                           {"changed", true},
                           {"revision", 6},
                           {"writesUsedToday", 9},
                           {"profile", {{"schemaVersion", "one"}}}}));
  EXPECT_EQ(rig.stored(), stored);
  EXPECT_EQ(rig.phase(), SyncPhaseCode::Idle);

  // No cloud profile on a later pull: idle with its revision.
  pull(false, answer(200, {{"exists", false}, {"revision", 3}}));
  EXPECT_EQ(rig.stored().last_synced_revision, 3u);
  EXPECT_FALSE(rig.stored().last_remote_device_name.has_value());
  EXPECT_EQ(rig.phase(), SyncPhaseCode::Idle);
  EXPECT_TRUE(rig.sent_requests().empty());

  // On a first sync the local settings go up over the revision the service named (0 when it
  // named none, and a body that is not JSON names none).
  for (const auto& [body, base] :
       {std::pair<std::string, int>{R"({"exists":false,"revision":4})", 4},
        {R"({"exists":false})", 0},
        {"<html>gateway</html>", 0}}) {
    rig.state.stored.last_synced_hash.reset();
    pull(true, HttpResponse{200, body});
    auto sent = rig.sent_requests();
    ASSERT_EQ(sent.size(), 1u) << body;
    EXPECT_EQ(sent[0].json()["baseRevision"], base) << body;
    EXPECT_EQ(rig.phase(), SyncPhaseCode::Syncing);
    rig.drop_results();
  }
}

TEST_F(SyncProtocol, APushAnswerBecomesTheBaseline) {
  synced(4);
  rig.state.upload_pending = true;
  rig.state.held_remote = RemoteSyncRecord{};
  const std::string pushed = local_hash();
  push(4, answer(200, {{"revision", 5}, {"updatedAt", 1767000002}, {"dailyWriteLimit", 0}}));
  StoredSyncState stored = rig.stored();
  EXPECT_EQ(stored.last_synced_revision, 5u);
  EXPECT_EQ(stored.last_synced_hash, pushed);
  EXPECT_EQ(stored.last_synced_at, 1767000002);
  EXPECT_EQ(stored.last_remote_platform, "linux") << "an answer without a platform";
  EXPECT_EQ(stored.last_remote_device_name, "Test Box");
  EXPECT_EQ(stored.daily_write_limit, 1u);
  EXPECT_EQ(rig.phase(), SyncPhaseCode::Idle);
  EXPECT_FALSE(rig.state.upload_pending || rig.state.held_remote);
  EXPECT_EQ(rig.host.saved.back(), stored);

  // The writer the service names, and the time of the answer when "updatedAt" is unusable.
  for (const json& at : {json(9223372036854775808u), json(1.5), json("soon")}) {
    push(5, answer(200, {{"revision", 6},
                         {"updatedAt", at},
                         {"updatedPlatform", "windows"},
                         {"updatedDeviceName", "Tower"}}));
    stored = rig.stored();
    EXPECT_EQ(stored.last_synced_at, rig.clock.utc_now_ms() / 1000) << at;
    EXPECT_EQ(stored.last_remote_platform, "windows");
    EXPECT_EQ(stored.last_remote_device_name, "Tower");
  }
}

TEST_F(SyncProtocol, PushConflicts) {
  synced(4);
  const std::string pushed = local_hash();
  // The cloud holds what was pushed: no question for the user.
  rig.state.upload_pending = true;
  push(4, answer(409, {{"error", "conflict"},
                       {"revision", 8},
                       {"updatedAt", 1767000003},
                       {"profile", profile_json(settings_to_sync_profile(rig.settings, {}))}}));
  EXPECT_EQ(rig.phase(), SyncPhaseCode::Idle);
  EXPECT_EQ(rig.stored().last_synced_revision, 8u);
  EXPECT_EQ(rig.stored().last_synced_hash, pushed);
  EXPECT_FALSE(rig.state.upload_pending || rig.state.held_remote);

  // Another profile: the user chooses; the change stays pending.
  rig.state.upload_pending = true;
  push(8, answer(409, {{"error", "conflict"},
                       {"revision", 9},
                       {"updatedDeviceName", "Mac"},
                       {"profile", profile_json(cloud_profile())}}));
  EXPECT_EQ(rig.phase(), SyncPhaseCode::Conflict);
  ASSERT_TRUE(rig.state.held_remote.has_value());
  EXPECT_EQ(rig.state.held_remote->revision, 9u);
  EXPECT_EQ(rig.state.held_remote->updated_device_name, "Mac");
  EXPECT_EQ(rig.state.held_remote->updated_at, rig.clock.utc_now_ms() / 1000);
  EXPECT_TRUE(rig.state.upload_pending);
  EXPECT_EQ(rig.stored().last_synced_revision, 8u);
}

TEST_F(SyncProtocol, AConflictWithoutAProfileIsPushedAgainTwiceThenFails) {
  synced(4);
  for (int i = 0; i < 3; ++i) {
    script.push_back(answer(409, {{"error", "conflict"}, {"revision", 10 + i}}));
  }
  SyncContext c = rig.ctx();
  sync_push(c, 4);
  rig.settle();
  auto sent = rig.sent_requests();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].json()["baseRevision"], 4);
  EXPECT_EQ(sent[1].json()["baseRevision"], 10);
  EXPECT_EQ(sent[2].json()["baseRevision"], 11);
  EXPECT_EQ(rig.phase(), SyncPhase::failed(SyncErrorKind::Unexpected));
  EXPECT_EQ(rig.stored().last_synced_revision, 12u);

  // Another answer in between starts the count again.
  script.push_back(answer(409, {{"error", "conflict"}, {"revision", 13}}));
  script.push_back(answer(429, {{"error", "rate_limited"}}));
  sync_push(c, 12);
  rig.settle();
  EXPECT_EQ(rig.sent_requests().size(), 2u);
  script.push_back(answer(409, {{"error", "conflict"}, {"revision", 14}}));
  script.push_back(answer(409, {{"error", "conflict"}, {"revision", 15}}));
  script.push_back(answer(200, {{"revision", 16}}));
  sync_push(c, 13);
  rig.settle();
  EXPECT_EQ(rig.sent_requests().size(), 3u);
  EXPECT_EQ(rig.phase(), SyncPhaseCode::Idle);
}

TEST_F(SyncProtocol, FailuresSetTheirPhase) {
  struct Case {
    const char* op;
    uint16_t status;
    std::string body;
    SyncPhase want;
  };
  const SyncPhase unexpected = SyncPhase::failed(SyncErrorKind::Unexpected);
  const Case cases[] = {
      {"push", 429, R"({"error":"rate_limited"})", SyncPhase::failed(SyncErrorKind::RateLimited)},
      {"pull", 429, R"({"error":"rate_limited"})", SyncPhase::failed(SyncErrorKind::RateLimited)},
      {"push", 413, R"({"error":"payload_too_large"})",
       SyncPhase::failed(SyncErrorKind::PayloadTooLarge)},
      {"pull", 409, R"({"error":"conflict","revision":3})", unexpected},
      {"push", 401, R"({"error":"unauthorized"})", unexpected},
      {"push", 500, "<html>upstream</html>", unexpected},
      {"delete", 503, "", unexpected},
      {"push", 403, R"({"error":"daily_write_limit"})", SyncPhaseCode::QuotaExceeded},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.op) + " " + c.body);
    synced(4);
    const StoredSyncState before = rig.stored();
    HttpResponse a{c.status, c.body};
    if (c.op == std::string("pull")) {
      pull(false, a);
    } else if (c.op == std::string("push")) {
      push(4, a);
    } else {
      exchange(
          [&] {
            SyncContext ctx = rig.ctx();
            request_sync_delete(ctx);
          },
          a);
    }
    EXPECT_EQ(rig.phase(), c.want);
    EXPECT_EQ(rig.stored(), before) << "a failure keeps the baseline";
    EXPECT_FALSE(rig.state.request_in_flight);
  }

  // No answer: offline, and nothing else changes.
  synced(4);
  const StoredSyncState before = rig.stored();
  const size_t saves = rig.host.saved.size();
  SyncContext c = rig.ctx();
  sync_pull(c, true, false);
  rig.settle();
  EXPECT_EQ(rig.phase(), SyncPhase::failed(SyncErrorKind::Offline));
  EXPECT_EQ(rig.stored(), before);
  EXPECT_EQ(rig.host.saved.size(), saves);
}

TEST(SyncQuota, MembersAreReadOnlyWithTheirType) {
  struct Case {
    json answer;
    uint32_t used, limit;
    std::optional<int64_t> reset_at;
  };
  const Case cases[] = {
      {{{"writesUsedToday", 7}, {"dailyWriteLimit", 20}, {"resetAt", 1767300000}},
       7,
       20,
       1767300000},
      {{{"dailyWriteLimit", 0}}, 2, 1, 5},
      {{{"dailyWriteLimit", 4294967297u}}, 2, 1, 5},  // the low 32 bits, then 0 becomes 1
      {{{"resetAt", 1.5}}, 2, 30, 5},
      {{{"resetAt", -60}}, 2, 30, -60},
      {{{"resetAt", 9223372036854775808u}}, 2, 30, 5},
      {{{"writesUsedToday", -1}, {"dailyWriteLimit", "50"}}, 2, 30, 5},
      {json::array({1, 2}), 2, 30, 5},
      {nullptr, 2, 30, 5},
  };
  for (const Case& c : cases) {
    StoredSyncState s;
    s.writes_used_today = 2;
    s.daily_write_limit = 30;
    s.quota_reset_at = 5;
    read_sync_quota(s, c.answer);
    EXPECT_EQ(s.writes_used_today, c.used) << c.answer;
    EXPECT_EQ(s.daily_write_limit, c.limit) << c.answer;
    EXPECT_EQ(s.quota_reset_at, c.reset_at) << c.answer;
  }
}

TEST_F(SyncProtocol, ADeleteTurnsSyncOffAndForgetsTheCloudSide) {
  synced(4);
  rig.read([](SyncState& s) {
    s.stored.last_remote_platform = "macos";
    s.stored.last_synced_at = 1767000000;
    s.stored.preserved.haptics.effect_step = 2;
    s.held_remote = RemoteSyncRecord{};
    s.upload_pending = true;
    return 0;
  });
  EXPECT_TRUE(rig.command({{"type", "sync_delete_cloud"}}));
  script.push_back(answer(200, {{"revision", 11}, {"writesUsedToday", 5}}));
  rig.settle();
  EXPECT_FALSE(rig.settings.cloud_sync_enabled);
  EXPECT_EQ(rig.host.settings_saves, 1);
  const StoredSyncState stored = rig.stored();
  EXPECT_EQ(stored.license_id, "acct-1");
  EXPECT_EQ(stored.preserved.haptics.effect_step, 2);
  EXPECT_EQ(stored.last_synced_revision, 11u);
  EXPECT_EQ(stored.writes_used_today, 5u);
  EXPECT_FALSE(stored.last_synced_hash || stored.last_synced_at || stored.last_remote_platform);
  EXPECT_EQ(rig.phase(), SyncPhaseCode::Disabled);
  EXPECT_FALSE(rig.state.upload_pending || rig.state.held_remote);
}

TEST_F(SyncProtocol, ResultsThatAreNotTheRequestsOwnAreDropped) {
  synced(4);
  const json forged = {{"type", "sync_net_result"},
                       {"op", "pull"},
                       {"allow_initial", false},
                       {"status", 200},
                       {"body", json{{"exists", true},
                                     {"changed", true},
                                     {"revision", 99},
                                     {"profile", profile_json(cloud_profile())}}
                                    .dump()}};
  auto unchanged = [&](const char* why) {
    EXPECT_EQ(rig.stored().last_synced_revision, 4u) << why;
    EXPECT_EQ(rig.settings.variant_speed_steps.count("tv"), 0u) << why;
  };
  // Nothing in flight.
  EXPECT_TRUE(rig.dispatch("", forged));
  unchanged("nothing in flight");
  // A page's message, while a pull is in flight.
  SyncContext c = rig.ctx();
  sync_pull(c, false, false);
  EXPECT_TRUE(rig.dispatch("settings", forged));
  unchanged("from a page");
  EXPECT_TRUE(rig.state.request_in_flight);
  // Another op than the one in flight.
  json push_result = forged;
  push_result["op"] = "push";
  EXPECT_TRUE(rig.dispatch("", push_result));
  unchanged("another op");
  EXPECT_TRUE(rig.state.request_in_flight);
  // The request's own answer counts; a second one does not.
  EXPECT_TRUE(rig.dispatch("", forged));
  EXPECT_EQ(rig.stored().last_synced_revision, 99u);
  EXPECT_FALSE(rig.state.request_in_flight);
  rig.read([](SyncState& s) { return s.stored.last_synced_revision = 4, 0; });
  EXPECT_TRUE(rig.dispatch("", forged));
  EXPECT_EQ(rig.stored().last_synced_revision, 4u);

  EXPECT_FALSE(rig.dispatch("settings", {{"type", "sync_something"}}));
  EXPECT_TRUE(rig.dispatch("settings", {{"type", "sync_export_local"}}));
}

TEST_F(SyncProtocol, StartAndPageTicksPullWhenDue) {
  script.push_back(answer(200, {{"exists", true}, {"changed", false}, {"revision", 2}}));
  SyncContext c = rig.ctx();
  start_sync(c);
  auto sent = rig.sent_requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].json(), (json{{"token", TOKEN}})) << "every start begins with a first pull";
  EXPECT_EQ(rig.phase(), SyncPhaseCode::Syncing);
  rig.settle();

  rig.clock.advance(299s);
  sync_tick(c);
  EXPECT_TRUE(rig.sent_requests().empty());
  rig.clock.advance(1s);
  sync_tick(c);
  sent = rig.sent_requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].json()["knownRevision"], 2);
  EXPECT_EQ(rig.phase(), SyncPhaseCode::Idle);

  // Not active: nothing starts.
  rig.drop_results();
  rig.settings.privacy_notice_version = 8;
  rig.clock.advance(400s);
  start_sync(c);
  sync_tick(c);
  EXPECT_TRUE(rig.sent_requests().empty());
}

}  // namespace
}  // namespace bw::sync_protocol_test
