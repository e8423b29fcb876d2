// Settings sync of two devices against a stateful local HTTPS service (revisions, the stored
// profile, conflicts on a stale base, a daily write quota): the first push, the first choice
// either way, a conflict, the quota's wait and reset, a refusal and a service that is not there.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <nlohmann/json.hpp>
#include <string>

#include "base/http_client.h"
#include "support/https_server.h"
#include "support/sync_fakes.h"
#include "sync/profile_mapping.h"
#include "sync/sync.h"

namespace bw {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

class SyncService : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.ready()) << "the sync service did not start";
    set_http_ca_file_for_tests(server_.cert());
    setenv("COMPUTERNAME", "Desk A", 1);
    for (test::SyncRig* rig : {&a_, &b_}) rig->service.base_url = server_.url("https", "");
  }
  void TearDown() override {
    set_http_ca_file_for_tests("");
    unsetenv("COMPUTERNAME");
  }

  void control(const json& value) {
    auto r = http_request("POST", server_.url("https", "/__control"), value.dump());
    ASSERT_TRUE(r.ok() && r->status == 200);
  }
  json service_log() {
    auto r = http_request("GET", server_.url("https", "/__log"), std::nullopt);
    return r.ok() ? json::parse(r->body) : json();
  }

  static void start(test::SyncRig& rig) {
    SyncContext c = rig.ctx();
    start_sync(c);
    rig.settle();
  }
  // A settings change as a commit makes it, then the push it schedules.
  static void change_and_push(test::SyncRig& rig, const char* variant, uint8_t step) {
    rig.settings.variant_speed_steps[variant] = step;
    {
      std::lock_guard guard(rig.state.lock);
      schedule_sync_push(
          rig.state, rig.settings, true,
          [&] { return settings_profile_hash(rig.state, rig.settings); }, rig.clock.steady_now());
    }
    rig.clock.advance(5s);
    rig.step();
    rig.settle();
  }
  static std::string hash_of(test::SyncRig& rig) {
    return rig.read([&](SyncState& s) { return settings_profile_hash(s, rig.settings); });
  }

  test::HttpsServer server_{"IP:127.0.0.1", {}, "sync_test_service.py"};
  test::SyncRig a_{post_json};
  test::SyncRig b_{post_json};
};

TEST_F(SyncService, FirstDevicePushesSecondChoosesEitherSideAndTheFirstFollows) {
  // The first start finds no cloud profile and uploads this one.
  start(a_);
  StoredSyncState stored = a_.stored();
  EXPECT_EQ(a_.phase(), SyncPhaseCode::Idle);
  EXPECT_EQ(stored.last_synced_revision, 1u);
  EXPECT_EQ(stored.last_synced_hash, hash_of(a_));
  EXPECT_EQ(stored.last_remote_platform, "linux");
  EXPECT_EQ(stored.last_remote_device_name, "Desk A");
  EXPECT_EQ(stored.writes_used_today, 1u);

  // A second data folder with other settings must choose. Taking the cloud's:
  b_.settings.variant_speed_steps["mower"] = 4;
  start(b_);
  EXPECT_EQ(b_.phase(), SyncPhaseCode::NeedsInitialChoice);
  b_.command({{"type", "sync_resolve"}, {"use_cloud", true}});
  EXPECT_EQ(b_.phase(), SyncPhaseCode::Idle);
  EXPECT_EQ(b_.settings.variant_speed_steps.count("mower"), 0u);
  EXPECT_EQ(b_.stored().last_synced_hash, hash_of(a_));

  // Keeping this computer's: its settings go up over the cloud's revision.
  test::SyncRig c{post_json};
  c.service.base_url = server_.url("https", "");
  c.settings.variant_speed_steps["mower"] = 7;
  start(c);
  ASSERT_EQ(c.phase(), SyncPhaseCode::NeedsInitialChoice);
  c.command({{"type", "sync_resolve"}, {"use_cloud", false}});
  c.settle();
  EXPECT_EQ(c.phase(), SyncPhaseCode::Idle);
  EXPECT_EQ(c.stored().last_synced_revision, 2u);
  EXPECT_FALSE(c.state.held_remote.has_value());

  // The first device did not change: its next pull takes the cloud profile over.
  a_.command({{"type", "sync_now"}});
  a_.settle();
  EXPECT_EQ(a_.phase(), SyncPhaseCode::Idle);
  EXPECT_EQ(a_.settings.variant_speed_steps.at("mower"), 7);
  EXPECT_EQ(a_.stored().last_synced_revision, 2u);

  // The service saw the token in every body; the files and pages of the devices never do.
  const json log = service_log();
  ASSERT_GE(log.size(), 6u);
  for (const json& entry : log) {
    EXPECT_NE(entry["body"].get<std::string>().find("tok-secret-1"), std::string::npos)
        << entry["path"];
  }
  for (test::SyncRig* rig : {&a_, &b_, &c}) {
    EXPECT_EQ(sync_state_to_json(rig->stored()).find("tok-secret-1"), std::string::npos);
    EXPECT_EQ(sync_state_json(rig->state, rig->settings, rig->clock.steady_now())
                  .dump()
                  .find("tok-secret-1"),
              std::string::npos);
  }
}

TEST_F(SyncService, ChangesOnBothSidesAreAConflictTheUserResolves) {
  start(a_);
  start(b_);  // the same settings: matched
  ASSERT_EQ(b_.phase(), SyncPhaseCode::Idle);
  ASSERT_EQ(b_.stored().last_synced_revision, 1u);

  change_and_push(a_, "tv", 2);
  EXPECT_EQ(a_.stored().last_synced_revision, 2u);
  change_and_push(b_, "tv", 6);
  EXPECT_EQ(b_.phase(), SyncPhaseCode::Conflict);
  ASSERT_TRUE(b_.state.held_remote.has_value());
  EXPECT_EQ(b_.state.held_remote->revision, 2u);
  EXPECT_TRUE(b_.state.upload_pending);

  // Kept locally: pushed over revision 2, and the first device takes it at its next pull.
  b_.command({{"type", "sync_resolve"}, {"use_cloud", false}});
  b_.settle();
  EXPECT_EQ(b_.phase(), SyncPhaseCode::Idle);
  EXPECT_EQ(b_.stored().last_synced_revision, 3u);
  a_.clock.advance(1800s);
  a_.step();
  a_.settle();
  EXPECT_EQ(a_.settings.variant_speed_steps.at("tv"), 6);
}

TEST_F(SyncService, TheDailyQuotaStopsPushesUntilItsReset) {
  start(a_);
  const int64_t reset_at = a_.clock.utc_now_ms() / 1000 + 120;
  control({{"daily_write_limit", 1}, {"reset_at", reset_at}});
  change_and_push(a_, "tv", 3);
  EXPECT_EQ(a_.phase(), SyncPhaseCode::QuotaExceeded);
  StoredSyncState stored = a_.stored();
  EXPECT_EQ(stored.writes_used_today, 1u);
  EXPECT_EQ(stored.daily_write_limit, 1u);
  EXPECT_EQ(stored.quota_reset_at, reset_at);
  EXPECT_TRUE(a_.state.upload_pending);

  // Nothing goes out until the reset; then the pending change does.
  a_.clock.advance(119s);
  a_.step();
  a_.settle();
  EXPECT_EQ(a_.phase(), SyncPhaseCode::QuotaExceeded);
  // The reset may already have passed and been refused again: the next push waits the gap
  // after that answer, never back to back.
  control({{"writes_used_today", 0}});
  a_.clock.advance(SYNC_QUOTA_RETRY_GAP);
  a_.step();
  a_.settle();
  EXPECT_EQ(a_.phase(), SyncPhaseCode::Idle);
  EXPECT_EQ(a_.stored().last_synced_revision, 2u);
  EXPECT_FALSE(a_.state.upload_pending);
}

TEST_F(SyncService, RefusalsAndAServiceThatIsNotThere) {
  start(a_);
  control({{"fail_next", {{"status", 429}, {"error", "rate_limited"}}}});
  a_.command({{"type", "sync_now"}});
  a_.settle();
  EXPECT_EQ(a_.phase(), SyncPhase::failed(SyncErrorKind::RateLimited));

  control({{"fail_next", {{"status", 401}, {"error", "unauthorized"}}}});
  a_.clock.advance(5s);
  a_.command({{"type", "sync_now"}});
  a_.settle();
  EXPECT_EQ(a_.phase(), SyncPhase::failed(SyncErrorKind::Unexpected));

  // A port nobody listens on: no answer, "offline".
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  ::close(fd);
  a_.service.base_url = "https://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
  const StoredSyncState before = a_.stored();
  a_.clock.advance(5s);
  a_.command({{"type", "sync_now"}});
  a_.settle();
  EXPECT_EQ(a_.phase(), SyncPhase::failed(SyncErrorKind::Offline));
  EXPECT_EQ(a_.stored(), before);
}

TEST_F(SyncService, AWorkerThreadReportsThroughTheChannel) {
  // The real worker: a detached thread that posts its one result.
  a_.service.start_worker = start_service_worker;
  SyncContext c = a_.ctx();
  start_sync(c);
  for (int i = 0; i < 2; ++i) {
    auto event = a_.events->recv_for(20s);
    ASSERT_TRUE(event.has_value()) << "no result from the worker";
    EXPECT_EQ(event->label, "");
    a_.dispatch(event->label, json::parse(event->json));
  }
  EXPECT_EQ(a_.phase(), SyncPhaseCode::Idle);
  EXPECT_EQ(a_.stored().last_synced_revision, 1u);

  // The same client for any exchange of its own: the answer reaches the worker's callback.
  const ServiceClient client{server_.url("https", "")};
  std::promise<Result<HttpResponse>> answered;
  ASSERT_TRUE(client.post_in_background("/v1/sync/pull", R"({"token":"tok-secret-1"})",
                                        [&](Result<HttpResponse> r) { answered.set_value(r); }));
  auto future = answered.get_future();
  ASSERT_EQ(future.wait_for(20s), std::future_status::ready);
  const Result<HttpResponse> r = future.get();
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(json::parse(r->body)["revision"], 1);
}

}  // namespace
}  // namespace bw
