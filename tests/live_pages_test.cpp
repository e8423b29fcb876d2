// The program's page wiring with an in-memory window system: the tray's commands reach real page
// windows, page commands end in the real settings commit, and the privacy notice's consent and
// refusal run their steps in order.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "gtk/desktop_probe.h"
#include "persistence_support.h"
#include "settings/app_settings.h"
#include "settings/defaults.h"
#include "settings/settings_save.h"
#include "settings/write_queue.h"
#include "shell/app.h"
#include "shell/guide_host.h"
#include "shell/main_loop.h"
#include "support/test_app.h"
#include "ui/page_window.h"

namespace bw {
namespace {

namespace fs = std::filesystem;
using Calls = std::vector<std::string>;

class ProgramPages : public ::testing::Test {
 protected:
  void SetUp() override {
    test::use_private_folders(env_, dir_.path());
    AppSettings s = default_settings();
    s.onboarding_completed = true;
    s.privacy_notice_version = 0;
    t.load(s);
    // The tray and the watcher as start-up leaves them.
    ASSERT_TRUE(create_tray(t.app).ok());
    create_watcher(t.app);
    ASSERT_NE(t.app.watcher.cell, nullptr);
    pages(t.app).set_ui_event_sender(t.app.ui_events);
    t.desktop.calls.clear();
  }
  void TearDown() override { wait_all_writes(); }

  AppSettings& settings() { return *t.app.settings; }
  PageHost& host() { return *t.app.page_host; }
  const test::FakeWindow* window(const std::string& label) { return t.window(label); }
  bool watching() {
    std::lock_guard<std::mutex> lock(t.app.watcher.cell->mutex);
    return t.app.watcher.cell->state.watching_enabled;
  }
  bool online() { return t.app.updater.consented && t.app.usage.armed; }

  test::TempDir dir_;
  test::ScopedEnv env_;
  DesktopProbeOverride probe_{false, false};
  test::TestApp t;
};

TEST_F(ProgramPages, AgreeingClosesTheNoticeSavesAndStartsWatching) {
  open_window(t.app, "privacy", "");
  ASSERT_NE(window("privacy"), nullptr);
  EXPECT_TRUE(window("privacy")->topmost);
  EXPECT_FALSE(watching());

  // Consent is the notice's own to give.
  t.dispatch("settings", {{"type", "privacy_agree"}});
  EXPECT_EQ(settings().privacy_notice_version, 0u);
  EXPECT_NE(window("privacy"), nullptr);

  ::testing::internal::CaptureStdout();
  t.dispatch("privacy", {{"type", "privacy_agree"}});
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "已同意隐私说明（第 9 版）。\n");
  EXPECT_EQ(window("privacy"), nullptr);
  EXPECT_EQ(settings().privacy_notice_version, 9u);
  // Saved at once, not queued.
  EXPECT_NE(
      test::read_file(dir_.path() / "data" / "settings.json").find("\"privacy_notice_version\": 9"),
      std::string::npos);
  // Watching starts, the tray follows, then the online work that waited for consent.
  EXPECT_TRUE(watching());
  EXPECT_EQ(t.desktop.calls, Calls{"tray.set_tooltip(Brindlewick · Old TV)"});
  EXPECT_TRUE(online());
  // The window went by the host's hand: no close event follows that would read as a refusal.
  t.drain();
  EXPECT_TRUE(t.app.running);
}

TEST_F(ProgramPages, TheShortAcceptanceAlsoCompletesTheGuideAndKeepsTheWindow) {
  settings().onboarding_completed = false;
  open_window(t.app, "privacy", "");
  t.dispatch("privacy", {{"type", "accept_privacy"}});
  EXPECT_EQ(settings().privacy_notice_version, 9u);
  EXPECT_TRUE(settings().onboarding_completed);
  ASSERT_NE(window("privacy"), nullptr);
  EXPECT_EQ(window("privacy")->posted.back(),
            R"({"message":"Privacy accepted — Brindlewick is ready","type":"toast"})");
  EXPECT_TRUE(watching());
  EXPECT_TRUE(online());
  EXPECT_TRUE(t.desktop.calls.empty()) << "the short form leaves the tray alone";
}

TEST_F(ProgramPages, ClosingTheNoticeWithoutConsentQuitsAndWithConsentDoesNothing) {
  open_window(t.app, "privacy", "");
  open_window(t.app, "gallery", "");
  t.drain();
  ASSERT_TRUE(t.app.running);

  // The window manager's close button on the notice.
  ::testing::internal::CaptureStdout();
  host().on_close_request(*host().find_window("privacy"));
  t.drain();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "未同意隐私说明，退出。\n");
  EXPECT_FALSE(t.app.running);
  EXPECT_TRUE(host().windows().empty());
  EXPECT_EQ(settings().privacy_notice_version, 0u);

  // The read-only notice of a user who agreed long ago closes like any page.
  t.app.running = true;
  settings().privacy_notice_version = 9;
  open_window(t.app, "privacy", "");
  open_window(t.app, "gallery", "");
  EXPECT_FALSE(window("privacy")->topmost);
  ::testing::internal::CaptureStdout();
  host().on_close_request(*host().find_window("privacy"));
  t.drain();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(t.app.running);
  EXPECT_NE(window("gallery"), nullptr);
}

// In random mode the tray's tip names the shuffle, not the effect no close may play.
TEST_F(ProgramPages, TheTraysTipFollowsRandomMode) {
  settings().privacy_notice_version = 9;
  open_window(t.app, "settings", "");
  t.drain();
  for (const auto& [on, tip] : {std::pair{true, "Brindlewick · Random Shuffle"},
                                std::pair{false, "Brindlewick · Old TV"}}) {
    t.desktop.calls.clear();
    t.dispatch("settings", {{"type", "set_random"}, {"on", on}});
    EXPECT_EQ(t.desktop.calls, Calls{std::string("tray.set_tooltip(") + tip + ")"}) << on;
  }
}

TEST_F(ProgramPages, PageCommandsEndInTheSettingsCommit) {
  settings().privacy_notice_version = 9;
  open_window(t.app, "random", "");
  t.drain();
  t.desktop.calls.clear();
  const size_t posts = window("random")->posted.size();
  const size_t before = settings().random_presets.size();

  t.dispatch("random", {{"type", "preset_save_new"}, {"name", "Evening"}});
  ASSERT_EQ(settings().random_presets.size(), before + 1);
  // The commit: the save queued, the tray and the pages brought up to date.
  EXPECT_EQ(t.desktop.calls, Calls{"tray.set_tooltip(Brindlewick · Old TV)"});
  EXPECT_GT(window("random")->posted.size(), posts);
  wait_all_writes();
  EXPECT_NE(test::read_file(dir_.path() / "data" / "settings.json").find("Evening"),
            std::string::npos);

  // The quit message of a page goes the whole quit road.
  t.dispatch("random", {{"type", "quit"}});
  EXPECT_FALSE(t.app.running);
  EXPECT_TRUE(host().windows().empty());
}

TEST_F(ProgramPages, TheStateCarriesTheOverlaysGpu) {
  t.app.gpu = GpuDescription{"llvmpipe", 0, 1.0f, 64, false, GpuQuality::Balanced};
  open_window(t.app, "gallery", "");
  t.dispatch("gallery", {{"type", "ready"}});
  const auto& posted = window("gallery")->posted;
  ASSERT_FALSE(posted.empty());
  const auto state = nlohmann::json::parse(posted.back());
  EXPECT_EQ(state["gpu"]["adapter_name"], "llvmpipe");
  EXPECT_EQ(state["gpu"]["raymarch_steps"], 64);
  EXPECT_EQ(state["channel"], "release");
}

// The tray's commands through the main loop's code handling.
using ProgramCommands = ProgramPages;

TEST_F(ProgramCommands, SettingsOpensThePageAndTheNoticeStillOwed) {
  settings().privacy_notice_version = 8;
  on_code(t.app, MENU_ID_SETTINGS, CodeSource::InProcess);
  ASSERT_NE(window("settings"), nullptr);
  EXPECT_TRUE(window("settings")->visible);
  ASSERT_NE(window("privacy"), nullptr);
  EXPECT_TRUE(window("privacy")->topmost);

  // From another process only Quit is heard.
  host().close_all_windows();
  on_code(t.app, MENU_ID_SETTINGS, CodeSource::Outside);
  EXPECT_EQ(window("settings"), nullptr);
}

// Start-up sends a fresh install to the first-run guide: its page over the whole monitor, above
// the panel and the dashboard, which step aside. The notice is agreed to in the guide, which
// ends as a finished one.
TEST_F(ProgramCommands, AFreshInstallOpensTheGuideWhichTakesConsentAndEnds) {
  settings().onboarding_completed = false;
  settings().privacy_notice_version = 0;
  ASSERT_TRUE(host().open_or_show_window("settings", "", false).ok());
  open_onboarding(t.app, "");
  ASSERT_NE(window("onboarding"), nullptr);
  EXPECT_TRUE(window("onboarding")->visible);
  EXPECT_TRUE(window("onboarding")->topmost);
  EXPECT_EQ(window("onboarding")->client, t.page_platform().monitor.work);
  EXPECT_FALSE(window("settings")->visible);
  EXPECT_EQ(window("privacy"), nullptr);
  ASSERT_TRUE(t.app.guide.state);

  t.dispatch("onboarding", {{"type", "onboarding_consent"}});
  EXPECT_EQ(settings().privacy_notice_version, 9u);
  EXPECT_TRUE(watching());
  EXPECT_TRUE(online());
  t.dispatch("onboarding", {{"type", "onboarding_complete"}, {"then", "none"}});
  EXPECT_TRUE(settings().onboarding_completed);
  EXPECT_NE(t.desktop.out.find("首次设置引导已完成。"), std::string::npos);
  // The guide fades away and ends on a later turn.
  ASSERT_TRUE(t.app.guide.state->end_at);
  step_guide(t.app, *t.app.guide.state->end_at);
  EXPECT_FALSE(t.app.guide.state);
  EXPECT_EQ(window("onboarding"), nullptr);
  EXPECT_EQ(window("privacy"), nullptr);
}

TEST_F(ProgramCommands, AnAcceptedNoticeStillLeavesTheGuideOwedUntilItIsDone) {
  settings().onboarding_completed = false;
  settings().privacy_notice_version = 9;
  open_onboarding(t.app, "");
  open_settings(t.app);
  t.dispatch("panel", {{"type", "open_window"}, {"win", "onboarding"}});
  ASSERT_NE(window("onboarding"), nullptr);
  EXPECT_EQ(window("settings"), nullptr);
  EXPECT_EQ(host().windows().size(), 1u);
  // Asked for again while it is open, the guide is told to come back, and only that.
  const auto& posted = window("onboarding")->posted;
  ASSERT_GE(posted.size(), 2u);
  EXPECT_EQ(posted[posted.size() - 1], R"({"type":"onboarding_resume"})");
  EXPECT_EQ(posted[posted.size() - 2], R"({"type":"onboarding_resume"})");
}

TEST_F(ProgramCommands, AReplayEndsTheOpenGuideAndStartsOverWithoutTheNotice) {
  settings().onboarding_completed = true;
  settings().privacy_notice_version = 5;  // an older notice does not count
  ASSERT_TRUE(host().open_or_show_window("privacy", "", false).ok());
  t.dispatch("settings",
             {{"type", "open_window"}, {"win", "onboarding"}, {"params", {{"replay", "1"}}}});
  ASSERT_NE(window("onboarding"), nullptr);
  EXPECT_EQ(window("privacy"), nullptr);
  ASSERT_TRUE(t.app.guide.state && t.app.guide.state->replay);
  // Closing the replay of a finished guide brings the notice still owed, on top.
  host().request_window_close("onboarding");
  drain_ui_events(t.app);
  EXPECT_FALSE(t.app.guide.state);
  ASSERT_NE(window("privacy"), nullptr);
  EXPECT_TRUE(window("privacy")->topmost);
}

TEST_F(ProgramCommands, TheTrayIconTogglesAndPrewarmsThePanel) {
  settings().privacy_notice_version = 9;
  test::FakePagePlatform& platform = t.page_platform();
  on_code(t.app, TRAY_HOVER, CodeSource::InProcess);
  ASSERT_NE(window("panel"), nullptr);
  EXPECT_FALSE(window("panel")->visible);
  EXPECT_EQ(platform.timers.at({*host().find_window("panel"), KEEP_ALIVE_TIMER}), 180000u);

  // A click shows the prewarmed panel once its page has laid itself out, also when it follows
  // the hover at once; without an icon rectangle the panel has no anchor.
  host().handle_window_command("panel", "rendered", {{"op", "rendered"}});
  EXPECT_FALSE(window("panel")->visible);
  platform.clock += std::chrono::milliseconds(50);
  on_code(t.app, TRAY_LEFT_CLICK, CodeSource::InProcess);
  EXPECT_TRUE(window("panel")->visible);
  EXPECT_FALSE(host().record("panel")->anchor.has_value());
  on_code(t.app, TRAY_LEFT_CLICK, CodeSource::InProcess);
  EXPECT_FALSE(window("panel")->visible);
  // Right after that hide the same click is not taken for another.
  platform.clock += std::chrono::milliseconds(50);
  on_code(t.app, TRAY_LEFT_CLICK, CodeSource::InProcess);
  EXPECT_FALSE(window("panel")->visible);

  // Quit closes every page before the loop ends.
  on_code(t.app, MENU_ID_QUIT, CodeSource::Outside);
  EXPECT_TRUE(host().windows().empty());
  EXPECT_FALSE(t.app.running);
}

// The web views skip the engine's GPU compositing on a software rasteriser, and only there: the
// platform is told which before its first window.
TEST(ProgramPageEngine, IsToldWhetherTheProgramDrawsOnASoftwareRasteriser) {
  for (const bool warp : {true, false}) {
    test::TestApp t;
    t.app.gpu = GpuDescription{};
    t.app.gpu->is_warp = warp;
    EXPECT_EQ(t.page_platform().software_rendering, warp);
    EXPECT_TRUE(t.desktop.page_platform->windows.empty());
  }
}

}  // namespace
}  // namespace bw
