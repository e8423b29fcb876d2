// The first-run guide's share of the main loop's turn, on the fake desktop and its fake clock with
// time passing only where the loop sleeps: turns every frame while a fade or a demo runs, the dim
// applied and hidden, the demo's end and its wait for shaders, the foreground watch, the animation
// setting read again, and the end of the guide at its instant.

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "persistence_support.h"
#include "settings/defaults.h"
#include "settings/write_queue.h"
#include "shell/guide_host.h"
#include "support/guide_fakes.h"
#include "support/test_app.h"

namespace bw {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using json = nlohmann::json;

constexpr uint32_t OWN_PID = 777;

class GuideTurns : public ::testing::Test, public test::FakeGuideWorld {
 protected:
  void SetUp() override {
    test::use_private_folders(env_, dir_.path());
    AppSettings s = default_settings();
    s.privacy_notice_version = 0;
    s.onboarding_completed = false;
    s.language = "en";
    t.load(s);
    start = t.fake_time().steady_now();
    t.desktop.quit_when_script_ends = false;
    fill_guide_fakes(t.app.guide.edges, OWN_PID);
    open_onboarding(t.app, "");
    ASSERT_TRUE(t.app.guide.state);
  }
  void TearDown() override { wait_all_writes(); }

  milliseconds now() const {
    return std::chrono::duration_cast<milliseconds>(t.desktop.clock.steady_now() - start);
  }
  void send(const std::string& type, json body = json::object()) {
    body["type"] = type;
    t.dispatch("onboarding", body);
  }
  // Turns for `span` from now; their instants, counted from the start of the test.
  std::vector<milliseconds> run_for(milliseconds span) {
    const milliseconds from = now();
    std::vector<milliseconds> turns = t.run_turns_for(span);
    for (milliseconds& at : turns) at += from;
    return turns;
  }
  // The guide page's messages of the given type, in order.
  std::vector<json> posted(const std::string& type) {
    std::vector<json> out;
    const test::FakeWindow* w = t.window("onboarding");
    if (!w) return out;
    for (const std::string& text : w->posted) {
      json m = json::parse(text, nullptr, false);
      if (m.is_object() && m.value("type", "") == type) out.push_back(m);
    }
    return out;
  }
  uint8_t alpha() { return desktop().dims.at(0)->alpha; }

  test::TempDir dir_;
  test::ScopedEnv env_;
  test::TestApp t;
  Instant start;
};

// Gaps between turns up to `until`.
milliseconds widest_gap(const std::vector<milliseconds>& turns, milliseconds from, milliseconds until) {
  milliseconds widest{0};
  for (size_t i = 1; i < turns.size(); ++i) {
    if (turns[i - 1] >= from && turns[i] <= until) widest = std::max(widest, turns[i] - turns[i - 1]);
  }
  return widest;
}

TEST_F(GuideTurns, AFadeTurnsEveryFrameAndTheDimIsTheRoundedClampedProduct) {
  // A page that has drawn: until then, without a compositor, the turns look for its first frame.
  t.app.page_host->handle_window_command("onboarding", "painted",
                                         t.page_platform().painted("onboarding"));
  send("onboarding_dim", {{"darkness", 0.74}, {"ms", 420}, {"curve", {0.42, 0, 0.58, 1}}});
  const auto turns = run_for(1000ms);
  EXPECT_LE(widest_gap(turns, 0ms, 420ms), 8ms);
  EXPECT_EQ(alpha(), 189);  // round(0.74 x 255)
  // Once still, the turns wait for what comes next (the animation setting's half-second).
  EXPECT_GE(widest_gap(turns, 440ms, 1000ms), 200ms);

  // The pause fades the product away on frame turns and hides the dim once it is out.
  send("onboarding_mode", {{"mode", "paused"}});
  const milliseconds paused_at = now();
  std::vector<uint8_t> seen;
  t.desktop.on_pump = [&] {
    if (t.app.guide.state && !desktop().dims.empty()) seen.push_back(alpha());
  };
  const auto fade = run_for(600ms);
  t.desktop.on_pump = nullptr;
  EXPECT_LE(widest_gap(fade, paused_at, paused_at + 250ms), 8ms);
  EXPECT_TRUE(std::is_sorted(seen.rbegin(), seen.rend()));
  EXPECT_EQ(alpha(), 0);
  EXPECT_FALSE(desktop().dims[0]->visible);
  EXPECT_FALSE(t.app.guide.state->visible);
}

TEST_F(GuideTurns, ADemoEndsWhenTheOverlayStopsShowingItOrAfterTenSeconds) {
  const json rect{{"x", 498}, {"y", 350}, {"w", 520}, {"h", 340}};
  send("onboarding_play", {{"effect", "tv"}, {"rect", rect}, {"play_token", 5}});
  ASSERT_EQ(posted("onboarding_play_started").size(), 1u);
  auto turns = run_for(300ms);
  EXPECT_LE(widest_gap(turns, 0ms, 300ms), 8ms);  // the play counter is looked at every frame
  EXPECT_TRUE(posted("onboarding_played").empty());
  showing = 0;
  run_for(20ms);
  ASSERT_EQ(posted("onboarding_played").size(), 1u);
  EXPECT_EQ(posted("onboarding_played")[0]["play_token"], 5);

  send("onboarding_play", {{"effect", "tv"}, {"rect", rect}, {"play_token", 6}});
  const milliseconds played_at = now();
  run_for(9900ms);
  EXPECT_EQ(posted("onboarding_played").size(), 1u);
  run_for(200ms);
  ASSERT_EQ(posted("onboarding_played").size(), 2u);
  EXPECT_EQ(posted("onboarding_played")[1]["play_token"], 6);
  EXPECT_GE(now() - played_at, 10000ms);
}

TEST_F(GuideTurns, AWaitingDemoPlaysOnceItsShadersAreReadyOrIsGivenUpAfterEightSeconds) {
  const json rect{{"x", 498}, {"y", 350}, {"w", 520}, {"h", 340}};
  not_ready = {"portal"};
  send("onboarding_play", {{"effect", "portal"}, {"rect", rect}, {"play_token", 3}});
  ASSERT_EQ(posted("onboarding_play_preparing").size(), 1u);
  run_for(1000ms);
  EXPECT_TRUE(plays.empty());
  not_ready.clear();
  const auto turns = run_for(16ms);
  ASSERT_EQ(plays.size(), 1u);
  EXPECT_EQ(posted("onboarding_play_started").back()["ok"], true);
  EXPECT_LE(widest_gap(turns, 0ms, now()), 8ms);

  not_ready = {"bloom"};
  send("onboarding_play", {{"effect", "bloom"}, {"rect", rect}, {"play_token", 4}});
  const milliseconds asked = now();
  run_for(7900ms);
  EXPECT_EQ(posted("onboarding_played").size(), 0u);
  run_for(200ms);
  const auto started = posted("onboarding_play_started");
  ASSERT_EQ(started.size(), 2u);
  EXPECT_EQ(started.back(), (json{{"ok", false}, {"play_token", 4}, {"type", "onboarding_play_started"}}));
  ASSERT_FALSE(posted("onboarding_played").empty());
  EXPECT_EQ(posted("onboarding_played").back()["play_token"], 4);
  EXPECT_NE(t.desktop.err.find("引导演示等待着色器编译超时，已回退跳过。"), std::string::npos);
  EXPECT_GE(now() - asked, 8000ms);
  EXPECT_EQ(plays.size(), 1u);
}

TEST_F(GuideTurns, AnotherProgramInFrontIsNoticedHalfASecondAfterTheStage) {
  send("onboarding_mode", {{"mode", "stage"}});
  const milliseconds staged = now();
  desktop().foreground = 4321;
  t.desktop.on_pump = [&] {
    if (posted("onboarding_pause").empty()) return;
    t.desktop.on_pump = nullptr;
    EXPECT_GE(now() - staged, 500ms);
    EXPECT_LE(now() - staged, 500ms + FOREGROUND_POLL);
  };
  run_for(800ms);
  EXPECT_EQ(posted("onboarding_pause").size(), 1u);
  EXPECT_NE(t.desktop.out.find("首次设置引导：前台换成了别的程序，收成小卡。"), std::string::npos);
}

TEST_F(GuideTurns, TheAnimationSettingIsReadAgainEveryHalfSecond) {
  run_for(100ms);
  animations = false;
  const milliseconds changed = now();
  t.desktop.on_pump = [&] {
    if (posted("onboarding_reduce_motion").empty()) return;
    t.desktop.on_pump = nullptr;
    EXPECT_LE(now() - changed, 500ms);
  };
  run_for(1000ms);
  ASSERT_EQ(posted("onboarding_reduce_motion").size(), 1u);
  EXPECT_EQ(posted("onboarding_reduce_motion")[0]["reduce_motion"], true);
}

TEST_F(GuideTurns, TheGuideEndsOnTheTurnOfItsInstant) {
  send("onboarding_dim", {{"darkness", 0.6}});
  run_for(100ms);
  send("onboarding_consent");
  send("onboarding_complete");
  const milliseconds completed = now();
  ASSERT_TRUE(t.app.guide.state->end_at);
  std::vector<milliseconds> turns = run_for(400ms);
  EXPECT_FALSE(t.app.guide.state);
  EXPECT_EQ(t.window("onboarding"), nullptr);
  EXPECT_TRUE(desktop().dims.empty());
  // A turn comes exactly at the end instant.
  EXPECT_NE(std::find(turns.begin(), turns.end(), completed + 240ms), turns.end());
  EXPECT_TRUE(t.app.settings->onboarding_completed);
  EXPECT_EQ(t.app.settings->privacy_notice_version, 9u);
}

}  // namespace
}  // namespace bw
