// The updater's state on fakes: its message table, the scheduling of checks and their results,
// the release notes' tidying and language choice, and the "update" object of the pages' state.
// Workers run only when a test runs them, their sleeps move a hand-driven clock, and HTTP answers
// come from a table, so nothing here waits or reaches a network.

#include "updater/updater.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/version.h"
#include "support/updater_fakes.h"
#include "updater/changelog_entries.h"
#include "updater/update_decision.h"

namespace bw::updater_test {
namespace {

using nlohmann::json;
using Code = UpdateStatusCode;
using Kind = ChangelogState::Kind;
using namespace std::chrono_literals;

const std::string LATEST = "https://dl.test/win-latest.json";

UpdateRelease release_of(std::string version, uint64_t build,
                         std::optional<std::string> minimum = std::nullopt) {
  UpdateRelease r;
  r.version = std::move(version);
  r.build = build;
  r.url = "https://dl.test/setup";
  r.sha256 = "00";
  r.minimum_system_version = std::move(minimum);
  return r;
}

ChangelogFeed feed_of(std::string track, std::string version) {
  ChangelogFeed feed;
  feed.track = std::move(track);
  ChangelogRelease r;
  r.version = std::move(version);
  r.build = 120;
  r.changelog["en"] = {std::nullopt, {{"added", "unordered", {"Something"}}}};
  feed.releases.push_back(std::move(r));
  return feed;
}

json result_message(uint64_t generation, bool user, const std::optional<UpdateRelease>& r) {
  return {{"type", "update_result"},
          {"generation", generation},
          {"user", user},
          {"release", r ? update_release_to_json(*r) : json(nullptr)}};
}

// What an operation asked to follow and how many workers it started, as one text.
std::string follows(const UpdaterReplies& r, size_t workers) {
  std::string out;
  auto add = [&](bool on, const std::string& what) {
    if (!on) return;
    if (!out.empty()) out += ",";
    out += what;
  };
  add(r.save_settings_now, "save");
  add(r.commit, "commit");
  add(r.broadcast, "broadcast");
  add(r.open_privacy, "privacy");
  add(workers > 0, "workers=" + std::to_string(workers));
  return out;
}

void set_status(test::FakeUpdater& u, UpdateStatus status) { u.state.status = std::move(status); }

// Each updater message against the state it starts from: what follows and what it leaves.
TEST(UpdaterMessages, Table) {
  using U = test::FakeUpdater;
  struct Case {
    const char* name;
    std::function<void(U&)> before;
    json message;
    const char* follow;
    std::function<void(U&)> check;
  };
  const Case cases[] = {
      {"a switch to the fast track saves it, makes pending results stale and checks again",
       [](U& u) {
         u.state.consented = true;
         u.state.check_generation = 3;
         set_status(u, UpdateStatus::offering(Code::Available, release_of("1.8.0", 120)));
       },
       {{"type", "update_set_track"}, {"track", "fast"}},
       "save,broadcast,workers=1",
       [](U& u) {
         EXPECT_EQ(u.state.track, UpdateTrack::Fast);
         EXPECT_EQ(u.settings.update_track, UpdateTrack::Fast);
         EXPECT_EQ(u.state.status, UpdateStatus::of(Code::Checking)) << "the offer is dropped";
         EXPECT_EQ(u.state.check_generation, 5u);
         EXPECT_EQ(u.state.changelog_generation, 1u);
       }},
      {"a track that differs from \"fast\" in case is the stable one already in force",
       nullptr,
       {{"type", "update_set_track"}, {"track", "FAST"}},
       "",
       [](U& u) { EXPECT_EQ(u.state.check_generation, 0u); }},
      {"a switch without a track goes to stable, with no check before consent",
       [](U& u) {
         u.state.track = UpdateTrack::Fast;
         set_status(u, UpdateStatus::failed(UpdateFailure::Offline));
       },
       {{"type", "update_set_track"}},
       "save,broadcast",
       [](U& u) {
         EXPECT_EQ(u.state.track, UpdateTrack::Stable);
         EXPECT_EQ(u.code(), Code::Idle);
       }},
      {"a switch while installing changes nothing",
       [](U& u) { set_status(u, UpdateStatus::of(Code::Installing)); },
       {{"type", "update_set_track"}, {"track", "fast"}},
       "",
       [](U& u) {
         EXPECT_EQ(u.state.track, UpdateTrack::Stable);
         EXPECT_EQ(u.settings.update_track, UpdateTrack::Stable);
       }},
      {"a switch while unavailable saves the track and starts no check",
       [](U& u) {
         u.state.consented = true;
         set_status(u, UpdateStatus::of(Code::Unavailable));
       },
       {{"type", "update_set_track"}, {"track", "fast"}},
       "save,broadcast",
       [](U& u) { EXPECT_EQ(u.code(), Code::Unavailable); }},
      {"a switch with notes held fetches the new track's notes",
       [](U& u) {
         u.state.consented = true;
         u.state.changelog = ChangelogState::loaded(feed_of("stable", "1.7.1"));
         u.state.changelog_generation = 2;
       },
       {{"type", "update_set_track"}, {"track", "fast"}},
       "save,broadcast,workers=2",
       [](U& u) {
         EXPECT_EQ(u.state.changelog.kind, Kind::Loading);
         EXPECT_EQ(u.state.changelog_generation, 4u);
       }},
      {"a switch with the notes never asked for does not fetch them",
       [](U& u) { u.state.consented = true; },
       {{"type", "update_set_track"}, {"track", "fast"}},
       "save,broadcast,workers=1",
       [](U& u) { EXPECT_EQ(u.state.changelog.kind, Kind::NotLoaded); }},
      {"percent 250 counts as 100",
       [](U& u) { set_status(u, UpdateStatus::of(Code::Installing)); },
       {{"type", "update_progress"}, {"percent", 250}},
       "broadcast",
       [](U& u) {
         EXPECT_TRUE(u.state.progress_known);
         EXPECT_EQ(u.state.progress_percent, 100);
       }},
      {"percent -5 is no percentage",
       [](U& u) {
         set_status(u, UpdateStatus::of(Code::Installing));
         u.state.progress_known = true;
       },
       {{"type", "update_progress"}, {"percent", -5}},
       "broadcast",
       [](U& u) { EXPECT_FALSE(u.state.progress_known); }},
      {"percent 12.5 is no percentage",
       [](U& u) {
         set_status(u, UpdateStatus::of(Code::Installing));
         u.state.progress_known = true;
       },
       {{"type", "update_progress"}, {"percent", 12.5}},
       "broadcast",
       [](U& u) { EXPECT_FALSE(u.state.progress_known); }},
      {"progress while not installing only broadcasts",
       nullptr,
       {{"type", "update_progress"}, {"percent", 40}},
       "broadcast",
       [](U& u) { EXPECT_FALSE(u.state.progress_known); }},
      {"an install failure named exactly",
       [](U& u) { set_status(u, UpdateStatus::of(Code::Installing)); },
       {{"type", "update_install_failed"}, {"failure", "unwritable"}},
       "broadcast",
       [](U& u) { EXPECT_EQ(u.state.status, UpdateStatus::failed(UpdateFailure::Unwritable)); }},
      {"an install failure named in other case is offline",
       [](U& u) { set_status(u, UpdateStatus::of(Code::Installing)); },
       {{"type", "update_install_failed"}, {"failure", "Unwritable"}},
       "broadcast",
       [](U& u) { EXPECT_EQ(u.state.status, UpdateStatus::failed(UpdateFailure::Offline)); }},
      {"an install failure without a name is offline",
       [](U& u) { set_status(u, UpdateStatus::of(Code::Installing)); },
       {{"type", "update_install_failed"}},
       "broadcast",
       [](U& u) { EXPECT_EQ(u.state.status, UpdateStatus::failed(UpdateFailure::Offline)); }},
      {"a verification failure",
       [](U& u) { set_status(u, UpdateStatus::of(Code::Installing)); },
       {{"type", "update_install_failed"}, {"failure", "verification_failed"}},
       "broadcast",
       [](U& u) {
         EXPECT_EQ(u.state.status, UpdateStatus::failed(UpdateFailure::VerificationFailed));
       }},
      {"a stale changelog result is ignored entirely",
       [](U& u) {
         u.state.changelog = {Kind::Loading, std::nullopt};
         u.state.changelog_generation = 2;
       },
       {{"type", "changelog_result"},
        {"generation", 1},
        {"from_cache", false},
        {"feed", changelog_feed_to_json(feed_of("stable", "1.7.1"))}},
       "",
       [](U& u) { EXPECT_EQ(u.state.changelog.kind, Kind::Loading); }},
      {"a cached feed is shown",
       [](U& u) {
         u.state.changelog = {Kind::Loading, std::nullopt};
         u.state.changelog_generation = 2;
       },
       {{"type", "changelog_result"},
        {"generation", 2},
        {"from_cache", true},
        {"feed", changelog_feed_to_json(feed_of("stable", "1.7.1"))}},
       "broadcast",
       [](U& u) {
         EXPECT_EQ(u.state.changelog, ChangelogState::loaded(feed_of("stable", "1.7.1")));
       }},
      {"a failed fetch after the cached feed keeps it and broadcasts nothing",
       [](U& u) {
         u.state.changelog = ChangelogState::loaded(feed_of("stable", "1.7.1"));
         u.state.changelog_generation = 2;
       },
       {{"type", "changelog_result"}, {"generation", 2}, {"from_cache", false}, {"feed", nullptr}},
       "",
       [](U& u) { EXPECT_EQ(u.state.changelog.kind, Kind::Loaded); }},
      {"a failed fetch with nothing cached fails",
       [](U& u) {
         u.state.changelog = {Kind::Loading, std::nullopt};
         u.state.changelog_generation = 2;
       },
       {{"type", "changelog_result"}, {"generation", 2}, {"from_cache", false}},
       "broadcast",
       [](U& u) { EXPECT_EQ(u.state.changelog.kind, Kind::Failed); }},
      {"a feed that does not read counts as none",
       [](U& u) {
         u.state.changelog = {Kind::Loading, std::nullopt};
         u.state.changelog_generation = 2;
       },
       {{"type", "changelog_result"},
        {"generation", 2},
        {"from_cache", true},
        {"feed", {{"releases", json::array({{{"version", "1.8.0"}}})}}}},
       "",
       [](U& u) { EXPECT_EQ(u.state.changelog.kind, Kind::Loading); }},
      {"dismissing when the last seen version is this one only broadcasts",
       [](U& u) {
         u.state.just_updated_version = APP_VERSION;
         u.settings.last_seen_app_version = APP_VERSION;
       },
       {{"type", "dismiss_just_updated"}},
       "broadcast",
       [](U& u) { EXPECT_FALSE(u.state.just_updated_version); }},
      {"dismissing after an update commits this version as seen",
       [](U& u) {
         u.state.just_updated_version = APP_VERSION;
         u.settings.last_seen_app_version = "1.6.0";
       },
       {{"type", "dismiss_just_updated"}},
       "commit",
       [](U& u) {
         EXPECT_FALSE(u.state.just_updated_version);
         EXPECT_EQ(u.settings.last_seen_app_version, APP_VERSION);
       }},
      {"a reset of an older check only broadcasts",
       [](U& u) {
         set_status(u, UpdateStatus::of(Code::UpToDate));
         u.state.check_generation = 3;
       },
       {{"type", "update_reset_up_to_date"}, {"generation", 2}},
       "broadcast",
       [](U& u) { EXPECT_EQ(u.code(), Code::UpToDate); }},
      {"a reset after the status moved on only broadcasts",
       [](U& u) {
         set_status(u, UpdateStatus::of(Code::Checking));
         u.state.check_generation = 3;
       },
       {{"type", "update_reset_up_to_date"}, {"generation", 3}},
       "broadcast",
       [](U& u) { EXPECT_EQ(u.code(), Code::Checking); }},
      {"the reset of the newest check returns to idle",
       [](U& u) {
         set_status(u, UpdateStatus::of(Code::UpToDate));
         u.state.check_generation = 3;
       },
       {{"type", "update_reset_up_to_date"}, {"generation", 3}},
       "broadcast",
       [](U& u) { EXPECT_EQ(u.code(), Code::Idle); }},
      {"switching to stable while a release is available does nothing",
       [](U& u) { set_status(u, UpdateStatus::offering(Code::Available, release_of("1.8", 1))); },
       {{"type", "update_switch_to_stable"}},
       "",
       [](U& u) { EXPECT_EQ(u.code(), Code::Available); }},
      {"switching to stable before consent opens the privacy page",
       [](U& u) { u.settings.privacy_notice_version = 8; },
       {{"type", "update_switch_to_stable"}},
       "privacy",
       nullptr},
      {"a check before consent opens the privacy page",
       [](U& u) { u.settings.privacy_notice_version = 8; },
       {{"type", "check_update"}},
       "privacy",
       [](U& u) { EXPECT_EQ(u.code(), Code::Idle); }},
      {"the button's check",
       [](U& u) { u.state.consented = true; },
       {{"type", "update_check_or_install"}},
       "broadcast,workers=1",
       [](U& u) { EXPECT_EQ(u.code(), Code::Checking); }},
      {"the background schedule's check shows nothing",
       [](U& u) { u.state.consented = true; },
       {{"type", "update_background_check"}},
       "broadcast,workers=1",
       [](U& u) {
         EXPECT_EQ(u.code(), Code::Idle);
         EXPECT_EQ(u.state.check_generation, 1u);
       }},
      {"release notes before consent start nothing",
       [](U& u) { u.settings.privacy_notice_version = 8; },
       {{"type", "changelog_load"}},
       "",
       [](U& u) { EXPECT_EQ(u.state.changelog.kind, Kind::NotLoaded); }},
      {"release notes are loaded on request",
       nullptr,
       {{"type", "changelog_load"}, {"force", false}},
       "broadcast,workers=1",
       [](U& u) { EXPECT_EQ(u.state.changelog.kind, Kind::Loading); }},
      {"a ready message for no install of this run is dropped",
       [](U& u) { set_status(u, UpdateStatus::of(Code::Installing)); },
       {{"type", "update_in_place_ready"}, {"path", "/tmp/x"}, {"dir", "/tmp"}},
       "",
       [](U& u) { EXPECT_EQ(u.code(), Code::Installing); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::FakeUpdater u;
    if (c.before) c.before(u);
    const UpdaterReplies out = u.send(c.message);
    EXPECT_EQ(follows(out, u.workers.size()), c.follow);
    if (c.check) c.check(u);
  }
}

TEST(UpdaterMessages, OtherTypesAreLeftToTheNextHandler) {
  test::FakeUpdater u;
  for (const char* type : {"UPDATE_RESULT", "check_updates", "sync_now", ""}) {
    u.run([&](UpdaterContext& ctx) {
      EXPECT_FALSE(handle_update_message(ctx, type, {{"type", type}})) << type;
    });
  }
  EXPECT_TRUE(is_update_message("update_install_failed"));
  EXPECT_FALSE(is_update_message("install_update")) << "the panel's command, not the updater's";
}

TEST(UpdaterScheduling, NothingStartsBeforeNetworkUseIsAllowed) {
  test::FakeUpdater u;
  for (bool user : {true, false}) {
    const UpdaterReplies out = u.run([&](UpdaterContext& ctx) { request_update_check(ctx, user); });
    EXPECT_EQ(follows(out, u.workers.size()), "") << user;
  }
  EXPECT_EQ(u.state.check_generation, 0u);
}

TEST(UpdaterScheduling, ABackgroundCheckWaitsForTheUsersCheckAndAUserCheckOvertakesIt) {
  test::FakeUpdater u;
  u.state.consented = true;
  u.run([](UpdaterContext& ctx) { request_update_check(ctx, true); });
  const UpdaterReplies skipped =
      u.run([](UpdaterContext& ctx) { request_update_check(ctx, false); });
  EXPECT_EQ(follows(skipped, u.workers.size() - 1), "") << "skipped without a broadcast";
  EXPECT_EQ(u.state.check_generation, 1u);

  // The other way round: the background check's answer arrives after the user asked again.
  test::FakeUpdater v;
  v.state.consented = true;
  v.run([](UpdaterContext& ctx) { request_update_check(ctx, false); });
  v.run([](UpdaterContext& ctx) { request_update_check(ctx, true); });
  EXPECT_EQ(v.state.check_generation, 2u);
  const UpdaterReplies stale = v.send(result_message(1, false, release_of("1.8.0", 120)));
  EXPECT_EQ(follows(stale, 0), "");
  EXPECT_EQ(v.code(), Code::Checking);
  v.send(result_message(2, true, std::nullopt));
  EXPECT_EQ(v.state.status, UpdateStatus::failed(UpdateFailure::Offline));
}

TEST(UpdaterScheduling, TwoUserChecksWithinFourSecondsReturnToIdleAfterTheSecond) {
  test::FakeUpdater u;
  u.state.consented = true;
  u.web[LATEST] = {200, update_release_to_json(release_of(APP_VERSION, APP_BUILD)).dump()};
  auto check = [&] {
    u.run([](UpdaterContext& ctx) { request_update_check(ctx, true); });
    u.workers.back()();  // the check itself, on the fake web
    u.workers.pop_back();
    u.deliver();
    EXPECT_EQ(u.code(), Code::UpToDate);
  };
  check();
  check();
  ASSERT_EQ(u.workers.size(), 2u) << "one reset per up_to_date";
  u.run_workers();
  EXPECT_EQ(u.sleeps, (std::vector<std::chrono::seconds>{4s, 4s}));
  const std::vector<json> resets = u.posted();
  ASSERT_EQ(resets.size(), 2u);
  EXPECT_EQ(resets[0], (json{{"type", "update_reset_up_to_date"}, {"generation", 1}}));
  u.send(resets[0]);
  EXPECT_EQ(u.code(), Code::UpToDate) << "the first reset belongs to an older check";
  u.send(resets[1]);
  EXPECT_EQ(u.code(), Code::Idle);
}

TEST(UpdaterScheduling, BackgroundChecksStartOnceAtEightSecondsThenDaily) {
  test::FakeUpdater u;
  u.sleep_budget = 2;
  start_update_checks(u.state, u.edges, u.events);
  start_update_checks(u.state, u.edges, u.events);
  ASSERT_EQ(u.workers.size(), 1u);
  u.run_workers();
  EXPECT_EQ(u.sleeps, (std::vector<std::chrono::seconds>{8s, 86400s})) << "then daily";
  EXPECT_EQ(u.posted(), (std::vector<json>(2, {{"type", "update_background_check"}})));
  EXPECT_TRUE(u.state.consented);

  test::FakeUpdater passive;
  passive.state.status = UpdateStatus::of(Code::Unavailable);
  start_update_checks(passive.state, passive.edges, passive.events);
  EXPECT_TRUE(passive.state.consented) << "network use is allowed all the same";
  EXPECT_TRUE(passive.workers.empty());
}

TEST(UpdaterScheduling, ACheckWhoseWorkerCannotStartEndsWithoutARelease) {
  test::FakeUpdater u;
  u.state.consented = true;
  u.workers_start = false;
  u.run([](UpdaterContext& ctx) { request_update_check(ctx, true); });
  u.deliver();
  EXPECT_EQ(u.state.status, UpdateStatus::failed(UpdateFailure::Offline));
}

// A verified release against the running 1.7.1 (110) on kernel 6.1.0: the status a user's check
// leaves.
TEST(UpdaterResults, DecisionTable) {
  struct Case {
    const char* version;
    uint64_t build;
    std::optional<std::string> minimum;
    UpdateTrack track;
    Code want;
  };
  const auto S = UpdateTrack::Stable;
  const auto F = UpdateTrack::Fast;
  const Case cases[] = {
      {"1.7.1", 111, std::nullopt, S, Code::Available},
      {"1.7.1", 111, std::nullopt, F, Code::Available},
      {"1.7.1", 110, std::nullopt, S, Code::UpToDate},
      {"1.7.1", 110, std::nullopt, F, Code::UpToDate},
      {"1.7.1", 109, std::nullopt, S, Code::AheadOfStable},
      {"1.7.1", 109, std::nullopt, F, Code::UpToDate},
      {"1.7.0", 200, std::nullopt, S, Code::AheadOfStable},
      {"1.8", 0, std::nullopt, S, Code::Available},
      {"v1.8.0", 500, std::nullopt, S, Code::AheadOfStable},  // "v1" reads as 0
      {"v1.8.0", 500, std::nullopt, F, Code::UpToDate},
      {"1.8.0", 120, "6.2", S, Code::UpToDate},  // needs a newer system
      {"1.8.0", 120, "6.1.0", S, Code::Available},
      {"1.8.0", 120, "6.1", S, Code::Available},  // padded: 6.1.0
      {"1.8.0", 120, "6.1.0.1", S, Code::UpToDate},
      {"1.8.0", 120, "  ", S, Code::Available},
      {"1.7.0", 200, "7", S, Code::UpToDate},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.version) + " (" + std::to_string(c.build) + ") min " +
                 c.minimum.value_or("-") + (c.track == F ? " fast" : " stable"));
    test::FakeUpdater u;
    u.state.consented = true;
    u.state.track = c.track;
    u.run([](UpdaterContext& ctx) { request_update_check(ctx, true); });
    u.send(result_message(1, true, release_of(c.version, c.build, c.minimum)));
    EXPECT_EQ(u.code(), c.want);
    std::lock_guard lock(u.state.mutex);
    EXPECT_EQ(u.state.status.release.has_value(),
              c.want == Code::Available || c.want == Code::AheadOfStable);
  }
}

TEST(UpdaterResults, SystemVersionsComparePieceByPiece) {
  EXPECT_TRUE(system_version_at_least("10.0.19045", "10.0"));
  EXPECT_FALSE(system_version_at_least("10.0.22631", "10.0.26100"));
  EXPECT_FALSE(system_version_at_least("", "5.10")) << "an unreadable version is 0";
  EXPECT_TRUE(system_version_at_least("6.1.0", "+6. 1 .x"));
}

TEST(UpdaterResults, BackgroundChecksOfferWithdrawOrLeaveTheStatusAlone) {
  struct Case {
    const char* name;
    UpdateStatus before;
    std::optional<UpdateRelease> release;
    Code want;
  };
  const UpdateRelease same = release_of(APP_VERSION, APP_BUILD);
  const Case cases[] = {
      {"a newer release is offered", UpdateStatus::of(Code::Idle), release_of("1.8.0", 120),
       Code::Available},
      {"nothing newer withdraws an offer",
       UpdateStatus::offering(Code::Available, release_of("1.8.0", 120)), same, Code::Idle},
      {"nothing newer leaves a failure", UpdateStatus::failed(UpdateFailure::Offline), same,
       Code::Failed},
      {"no release leaves an offer",
       UpdateStatus::offering(Code::Available, release_of("1.8.0", 120)), std::nullopt,
       Code::Available},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::FakeUpdater u;
    u.state.consented = true;
    u.state.status = c.before;
    u.run([](UpdaterContext& ctx) { request_update_check(ctx, false); });
    const UpdaterReplies out = u.send(result_message(1, false, c.release));
    EXPECT_EQ(u.code(), c.want);
    EXPECT_TRUE(out.broadcast);
    EXPECT_EQ(u.workers.size(), 1u) << "the check only: no reset without up_to_date";
  }
}

TEST(UpdaterChangelog, ASecondLoadWaitsForTheFirstUnlessForced) {
  test::FakeUpdater u;
  u.run([](UpdaterContext& ctx) { request_changelog(ctx, false); });
  const UpdaterReplies again = u.run([](UpdaterContext& ctx) { request_changelog(ctx, false); });
  EXPECT_EQ(follows(again, u.workers.size() - 1), "");
  u.run([](UpdaterContext& ctx) { request_changelog(ctx, true); });
  ASSERT_EQ(u.workers.size(), 2u);
  u.web["https://dl.test/win-changelog.json"] = {
      200, changelog_feed_to_json(feed_of("stable", "1.8.0")).dump()};
  u.run_workers();
  // The first fetch's feed, then the second fetch's copy of it from the cache and its own.
  const std::vector<json> results = u.posted();
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[1]["from_cache"], true);
  u.send(results[1]);
  u.send(results[2]);
  u.send(results[0]);
  EXPECT_EQ(u.state.changelog_generation, 2u);
  EXPECT_EQ(u.state.changelog, ChangelogState::loaded(feed_of("stable", "1.8.0")))
      << "the first fetch's result came late and was dropped";
  EXPECT_EQ(u.requests.size(), 2u);
  // The held feed of the track in force serves the next plain load.
  const UpdaterReplies held = u.run([](UpdaterContext& ctx) { request_changelog(ctx, false); });
  EXPECT_EQ(follows(held, u.workers.size()), "");
}

TEST(UpdaterChangelog, ABuildWithoutHostOrKeyNeverAsks) {
  test::FakeUpdater u("");
  u.edges.offered = false;
  init_updater_state(u.state, u.settings, u.edges);
  start_update_checks(u.state, u.edges, u.events);
  u.send({{"type", "changelog_load"}, {"force", true}});
  u.send({{"type", "check_update"}});
  EXPECT_TRUE(u.workers.empty());
  EXPECT_EQ(u.code(), Code::Unavailable);
  const json view = u.view();
  EXPECT_EQ(view["status"], "unavailable");
  EXPECT_EQ(view["track"], "stable");
  EXPECT_EQ(view["current"]["label"], "v1.7.1 (110)");
  EXPECT_EQ(view["changelog"],
            (json{{"status", "unavailable"}, {"track", "stable"}, {"releases", json::array()}}));
}

TEST(UpdaterStart, TheInstalledCopyOfABuildThatOffersUpdatesStartsIdle) {
  for (bool installed : {true, false}) {
    test::FakeUpdater u;
    u.settings.update_track = UpdateTrack::Fast;
    u.edges.installed_copy = [installed] { return installed; };
    init_updater_state(u.state, u.settings, u.edges);
    EXPECT_EQ(u.code(), installed ? Code::Idle : Code::Unavailable);
    EXPECT_EQ(u.state.track, UpdateTrack::Fast);
  }
}

TEST(ChangelogEntries, LanguageCandidates) {
  using V = std::vector<std::string>;
  EXPECT_EQ(language_candidates("zh-Hant"), (V{"zh-Hant", "zh-Hant", "zh-Hans", "zh", "en"}));
  EXPECT_EQ(language_candidates("pt-BR"), (V{"pt-BR", "pt-BR", "pt", "en"}));
  EXPECT_EQ(language_candidates("fr"), (V{"fr", "fr", "en"}));
  EXPECT_EQ(language_candidates("zh_CN"), (V{"zh-CN", "zh-Hans", "zh", "en"}));
  EXPECT_EQ(language_candidates("zh-HK"), (V{"zh-HK", "zh-Hant", "zh-Hans", "zh", "en"}));
}

TEST(ChangelogEntries, SplitNotes) {
  using V = std::vector<std::string>;
  EXPECT_EQ(split_notes("更快的启动；更少的内存。"), (V{"更快的启动", "更少的内存"}));
  EXPECT_EQ(split_notes(" One. ; ;Two;"), (V{"One", "Two"}));
  EXPECT_EQ(split_notes("..。Three.。 "), (V{"Three"}));
  EXPECT_EQ(split_notes(";；. 。"), V{});
}

TEST(ChangelogEntries, SectionsAreTidied) {
  const std::vector<ChangelogSection> in = {
      {"FIXED ", "ORDERED", {" a ", "", "b"}},
      {"removed", "numbered", {"c"}},
      {"", "unordered", {"  ", ""}},
      {"Changed", " Ordered ", {"d"}},
  };
  const std::vector<ChangelogSection> want = {
      {"fixed", "ordered", {"a", "b"}},
      {"improved", "unordered", {"c"}},
      {"changed", "ordered", {"d"}},
  };
  EXPECT_EQ(parse_changelog_kind(in), want);
  EXPECT_FALSE(changelog_entries({"   ", {{"added", "unordered", {" "}}}}));
  EXPECT_EQ(changelog_entries({" Lead ", {}}), (ChangelogEntries{"Lead", {}}));
}

TEST(ChangelogEntries, NotesFallBackThroughLanguagesAndTheSummary) {
  const LocalizedChangelog blank{"  ", {}};
  const LocalizedChangelog german{std::nullopt, {{"added", "unordered", {"Neu"}}}};
  const LocalizedChangelog english{"Hello", {}};
  // The first candidate gives nothing, the next one does.
  EXPECT_EQ(
      release_changelog_for_language({{"zh-Hant", blank}, {"zh-Hans", english}}, {}, "zh-Hant"),
      (ChangelogEntries{"Hello", {}}));
  // No candidate at all: any language, in order of the codes.
  EXPECT_EQ(release_changelog_for_language({{"fr", german}, {"de", english}}, {}, "ja"),
            (ChangelogEntries{"Hello", {}}));
  // No notes anywhere: the summary's phrases.
  const ChangelogEntries from_summary{std::nullopt,
                                      {{"improved", "unordered", {"更快的启动", "更少的内存"}}}};
  EXPECT_EQ(release_changelog_for_language({{"en", blank}},
                                           {{"zh-Hans", "更快的启动；更少的内存。"}}, "zh-Hans"),
            from_summary);
  // A summary of separators alone is its own only item.
  EXPECT_EQ(release_changelog_for_language({}, {{"en", " ;。 "}}, "en"),
            (ChangelogEntries{std::nullopt, {{"improved", "unordered", {";。"}}}}));
  EXPECT_FALSE(release_changelog_for_language({}, {{"en", "  "}}, "en"));
}

TEST(UpdateStateJson, EachStatusCarriesOnlyItsOwnParts) {
  struct Case {
    UpdateStatus status;
    const char* name;
    json failure;
    bool release;
  };
  const UpdateRelease r = release_of("1.8.0", 120);
  const Case cases[] = {
      {UpdateStatus::of(Code::Unavailable), "unavailable", nullptr, false},
      {UpdateStatus::of(Code::StoreManaged), "store_managed", nullptr, false},
      {UpdateStatus::of(Code::SteamManaged), "steam_managed", nullptr, false},
      {UpdateStatus::of(Code::DevChannel), "dev_channel", nullptr, false},
      {UpdateStatus::of(Code::Idle), "idle", nullptr, false},
      {UpdateStatus::of(Code::Checking), "checking", nullptr, false},
      {UpdateStatus::of(Code::UpToDate), "up_to_date", nullptr, false},
      {UpdateStatus::offering(Code::Available, r), "available", nullptr, true},
      {UpdateStatus::offering(Code::AheadOfStable, r), "ahead_of_stable", nullptr, true},
      {UpdateStatus::of(Code::Installing), "installing", nullptr, false},
      {UpdateStatus::failed(UpdateFailure::Offline), "failed", "offline", false},
      {UpdateStatus::failed(UpdateFailure::VerificationFailed), "failed", "verification_failed",
       false},
      {UpdateStatus::failed(UpdateFailure::Unwritable), "failed", "unwritable", false},
  };
  for (const Case& c : cases) {
    test::FakeUpdater u;
    u.state.status = c.status;
    const json v = u.view();
    EXPECT_EQ(v["status"], c.name);
    EXPECT_EQ(v["failure"], c.failure) << c.name;
    EXPECT_EQ(v["release"].is_object(), c.release) << c.name;
    EXPECT_EQ(v["progress"], nullptr) << c.name;
    EXPECT_EQ(v["current"],
              (json{{"version", "1.7.1"}, {"build", 110}, {"label", "v1.7.1 (110)"}}));
  }
}

TEST(UpdateStateJson, ProgressIsZeroWhenAnInstallStartsAndGoneAfterItFails) {
  test::FakeUpdater u;
  u.state.status = UpdateStatus::of(Code::Installing);
  u.state.progress_known = true;
  u.state.progress_percent = 0;
  EXPECT_EQ(u.view()["progress"], 0);
  u.send({{"type", "update_install_failed"}, {"failure", "offline"}});
  EXPECT_EQ(u.view()["progress"], nullptr);
}

TEST(UpdateStateJson, TheOfferedReleaseInTheInterfaceLanguage) {
  UpdateRelease r = release_of("1.8.0", 120);
  r.published_at = "2026-03-01T08:00:00Z";
  r.promoted_at = "2026-3-1";
  r.summary = {{"pt", " Mais rápido "}, {"en", "Faster"}};
  r.payload = UpdatePayload{"https://dl.test/app.gz", std::nullopt, std::nullopt, "a", "b"};
  test::FakeUpdater u;
  u.state.status = UpdateStatus::offering(Code::Available, r);
  const json v = u.view("pt-BR");
  EXPECT_EQ(
      v["release"],
      (json{{"version", "1.8.0"},
            {"build", 120},
            {"published_at", "2026-03-01"},
            {"promoted_at", nullptr},
            {"summary", "Mais rápido"},
            {"changelog",
             {{"sections",
               {{{"kind", "improved"}, {"style", "unordered"}, {"items", {"Mais rápido"}}}}}}},
            {"mode", "in_place"}}));
  r.summary = {{"pt-BR", " "}, {"en", "Faster"}};
  r.payload.reset();
  u.state.status = UpdateStatus::offering(Code::AheadOfStable, r);
  EXPECT_EQ(u.view("pt-BR")["release"]["summary"], "Faster");
  EXPECT_EQ(u.view("pt-BR")["release"]["mode"], "installer");
}

TEST(UpdateStateJson, AForcedReloadKeepsTheLoadedFeedOnShow) {
  test::FakeUpdater u;
  u.state.just_updated_version = "1.7.1";
  u.state.consented = true;
  u.state.track = UpdateTrack::Fast;
  ChangelogFeed feed = feed_of("stable", "1.8.0");
  feed.updated_at = "2026-03-02T00:00:00Z";
  feed.latest_version = "1.8.0";
  feed.releases.push_back({"1.7.9", 119, "fast", "2026-02-01", std::nullopt, std::nullopt, {}, {}});
  u.state.changelog = ChangelogState::loaded(feed);
  u.run([](UpdaterContext& ctx) { request_changelog(ctx, true); });
  const json v = u.view();
  EXPECT_EQ(v["consented"], true);
  EXPECT_EQ(v["track"], "fast");
  EXPECT_EQ(v["just_updated_version"], "1.7.1");
  EXPECT_EQ(v["changelog"],
            (json{{"status", "loaded"},
                  {"track", "stable"},
                  {"updated_at", "2026-03-02"},
                  {"latest_version", "1.8.0"},
                  {"stable_version", nullptr},
                  {"releases",
                   {{{"version", "1.8.0"},
                     {"build", 120},
                     {"track", "stable"},
                     {"published_at", nullptr},
                     {"promoted_at", nullptr},
                     {"content",
                      {{"sections",
                        {{{"kind", "added"}, {"style", "unordered"}, {"items", {"Something"}}}}}}}},
                    {{"version", "1.7.9"},
                     {"build", 119},
                     {"track", "fast"},
                     {"published_at", "2026-02-01"},
                     {"promoted_at", nullptr},
                     {"content", nullptr}}}}}));
  for (auto [kind, name] : {std::pair{Kind::NotLoaded, "idle"}, std::pair{Kind::Loading, "loading"},
                            std::pair{Kind::Failed, "failed"}}) {
    u.state.changelog = {kind, std::nullopt};
    EXPECT_EQ(u.view()["changelog"],
              (json{{"status", name}, {"track", "fast"}, {"releases", json::array()}}));
  }
}

}  // namespace
}  // namespace bw::updater_test
