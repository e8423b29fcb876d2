// Settings sync in the running program on the fake desktop: the pages' sync messages reach the
// sync through the dispatcher's row, workers' answers come back through the page channel, a
// pulled profile reaches settings.json and the pages, and the pages' state says whether sync is
// offered without ever holding the token.

#include <gtest/gtest.h>

#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "persistence_support.h"
#include "settings/defaults.h"
#include "settings/settings_load.h"
#include "settings/write_queue.h"
#include "support/test_app.h"
#include "sync/canonical_profile.h"
#include "sync/profile_mapping.h"
#include "ui/ui_state.h"

namespace bw {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

constexpr const char* TOKEN = "tok-wired-9";

class SyncWiring : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("BRINDLEWICK_DATA_DIR", dir_.path().string());
    std::lock_guard guard(sync_state().lock);
    reset_sync_state(sync_state());
  }
  void TearDown() override { wait_all_writes(); }

  // The program with consent, an account and a service whose answers the test scripts; each
  // request runs at once and its answer waits on the page channel.
  void start(bool cloud_sync) {
    AppSettings s = default_settings();
    s.privacy_notice_version = CURRENT_PRIVACY_NOTICE_VERSION;
    s.onboarding_completed = true;
    s.cloud_sync_enabled = cloud_sync;
    t_.load(s);
    auto account = std::make_unique<MemoryAccountStore>();
    account->set_account(AccountCredentials{TOKEN, "acct-w"});
    (void)account->account_changed();
    t_.app.account = std::move(account);
    t_.app.service.base_url = "https://sync.test";
    t_.app.service.post = [this](const std::string& url,
                                 const std::string& body) -> Result<HttpResponse> {
      sent_.push_back({url, body});
      if (answers_.empty()) return Err("no answer");
      HttpResponse r = answers_.front();
      answers_.pop_front();
      return r;
    };
    t_.app.service.start_worker = [](std::function<void()> work) {
      work();
      return true;
    };
  }

  // The baseline after a sync of the current settings at revision 3.
  void synced_at_revision_3() {
    std::lock_guard guard(t_.app.sync.lock);
    t_.app.sync.phase = SyncPhaseCode::Idle;
    t_.app.sync.stored.license_id = "acct-w";
    t_.app.sync.stored.last_synced_revision = 3;
    t_.app.sync.stored.last_synced_hash =
        sync_profile_hash(settings_to_sync_profile(*t_.app.settings, {}));
  }

  std::vector<std::pair<std::string, std::string>> sent_;
  std::deque<HttpResponse> answers_;
  test::TempDir dir_;
  test::ScopedEnv env_;
  test::TestApp t_;
};

TEST_F(SyncWiring, TurningSyncOnSavesItPullsAndPushesThroughThePageChannel) {
  start(false);
  answers_.push_back({200, R"({"exists":false,"revision":0})"});
  answers_.push_back({200, R"({"revision":1,"updatedAt":1767225600})"});
  t_.dispatch("settings", {{"type", "sync_toggle"}, {"on", true}});
  EXPECT_TRUE(t_.app.settings->cloud_sync_enabled);
  wait_all_writes();
  EXPECT_TRUE(
      parse_settings(test::read_file(dir_.path() / "settings.json")).settings.cloud_sync_enabled);
  ASSERT_EQ(sent_.size(), 1u);
  EXPECT_EQ(sent_[0].first, "https://sync.test/v1/sync/pull");

  t_.drain();  // the pull's answer: no cloud profile, so this computer's settings go up
  ASSERT_EQ(sent_.size(), 2u);
  EXPECT_EQ(sent_[1].first, "https://sync.test/v1/sync/push");
  t_.drain();
  std::lock_guard guard(t_.app.sync.lock);
  EXPECT_EQ(t_.app.sync.phase, SyncPhaseCode::Idle);
  EXPECT_EQ(t_.app.sync.stored.last_synced_revision, 1u);
  EXPECT_EQ(t_.app.sync.stored.license_id, "acct-w");
}

TEST_F(SyncWiring, APulledProfileReachesSettingsJsonAndThePages) {
  start(true);
  ASSERT_TRUE(pages(t_.app).open_or_show_window("settings", "", false).ok());
  synced_at_revision_3();
  AppSettings other = default_settings();
  other.variant_speed_steps["tv"] = 4;
  const json cloud = *sync_profile_to_json(settings_to_sync_profile(other, {}));
  answers_.push_back(
      {200, json{{"exists", true}, {"changed", true}, {"revision", 4}, {"profile", cloud}}.dump()});

  // The settings page comes up: a pull, whose answer takes the cloud profile over.
  t_.dispatch("settings", {{"type", "ready"}});
  ASSERT_EQ(sent_.size(), 1u);
  EXPECT_EQ(json::parse(sent_[0].second)["knownRevision"], 3);
  const size_t posted = t_.window("settings")->posted.size();
  t_.drain();
  EXPECT_EQ(t_.app.settings->variant_speed_steps.at("tv"), 4);
  wait_all_writes();
  EXPECT_EQ(parse_settings(test::read_file(dir_.path() / "settings.json"))
                .settings.variant_speed_steps.at("tv"),
            4);
  const auto& posts = t_.window("settings")->posted;
  ASSERT_GT(posts.size(), posted);
  const json state = json::parse(posts.back());
  EXPECT_EQ(state["settings"]["variant_speed_steps"]["tv"], 4);
  EXPECT_EQ(state["sync"]["phase"], "idle");
  EXPECT_EQ(state["sync"]["revision"], 4);
}

TEST_F(SyncWiring, TheLoopSleepsUntilThePushIsDueAndPushesOnce) {
  start(true);
  const Instant t0 = t_.fake_time().steady_now();
  t_.desktop.quit_when_script_ends = false;
  synced_at_revision_3();
  t_.app.settings->variant_speed_steps["tv"] = 2;
  commit_settings(t_.app);
  answers_.push_back({200, R"({"revision":4})"});
  const auto turns = t_.run_turns_for(std::chrono::seconds(7));
  ASSERT_EQ(sent_.size(), 1u);
  EXPECT_EQ(json::parse(sent_[0].second)["baseRevision"], 3);
  // The loop woke for the push itself, not every few milliseconds before it.
  EXPECT_LE(turns.size(), 6u);
  std::lock_guard guard(t_.app.sync.lock);
  EXPECT_EQ(t_.app.sync.stored.last_synced_revision, 4u);
  EXPECT_FALSE(t_.app.sync.upload_pending);
  EXPECT_GE(t_.desktop.clock.steady_now() - t0, std::chrono::seconds(5));
}

TEST_F(SyncWiring, APageCannotForgeAnAnswer) {
  start(true);
  {
    std::lock_guard guard(t_.app.sync.lock);
    t_.app.sync.phase = SyncPhaseCode::Idle;
    t_.app.sync.request_in_flight = true;
    t_.app.sync.in_flight_op = "delete";
  }
  t_.dispatch("settings", {{"type", "sync_net_result"},
                           {"op", "delete"},
                           {"status", 200},
                           {"body", R"({"revision":0})"}});
  EXPECT_TRUE(t_.app.settings->cloud_sync_enabled) << "a delete answered from a page";
  std::lock_guard guard(t_.app.sync.lock);
  EXPECT_TRUE(t_.app.sync.request_in_flight);
}

TEST_F(SyncWiring, ThePagesSeeWhetherSyncIsOfferedButNeverTheToken) {
  start(true);
  const std::string text = ui_state_full_json(ui_state_sources(t_.app));
  EXPECT_EQ(text.find(TOKEN), std::string::npos);
  json state = json::parse(text);
  EXPECT_EQ(state["sync"]["available"], true);
  EXPECT_EQ(state["sync"]["signed_in"], true);

  t_.app.service.base_url.clear();
  static_cast<MemoryAccountStore&>(*t_.app.account).set_account(std::nullopt);
  state = json::parse(ui_state_full_json(ui_state_sources(t_.app)));
  EXPECT_EQ(state["sync"]["available"], false);
  EXPECT_EQ(state["sync"]["signed_in"], false);
}

}  // namespace
}  // namespace bw
