// The updater on the program (fake desktop, fake updater edges): its row in the dispatcher takes
// page commands from any page but worker results only from the workers, the panel's track and
// check reach it, start-up starts the background checks once consent is given, and the pages'
// state carries its object.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "gtk/desktop_probe.h"
#include "persistence_support.h"
#include "settings/defaults.h"
#include "settings/settings_load.h"
#include "settings/settings_save.h"
#include "settings/write_queue.h"
#include "support/test_app.h"
#include "support/updater_fakes.h"
#include "ui/ui_state.h"

namespace bw {
namespace {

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

}  // namespace
}  // namespace bw
