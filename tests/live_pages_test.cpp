// The program's page wiring with an in-memory window system: the tray's commands reach real page
// windows, page commands end in the real settings commit, and the privacy notice's consent and
// refusal run their steps in order.

#include "shell/live_pages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "persistence_support.h"
#include "settings/app_settings.h"
#include "settings/defaults.h"
#include "settings/settings_save.h"
#include "settings/write_queue.h"
#include "shell/desktop_probe.h"
#include "shell/live_services.h"
#include "shell/main_loop.h"
#include "support/fake_tray_backend.h"
#include "support/recording_shell.h"
#include "ui/page_window.h"
#include "ui_test_support.h"

namespace bw {
namespace {

namespace fs = std::filesystem;

// The recording shell with the two seams the privacy steps and the commit add.
class Shell : public test::RecordingShell {
 public:
  void update_watcher_settings(LoopContext&) override { rec("update_watcher_settings"); }
  void refresh(LoopContext&) override { rec("tray.refresh"); }
};

class LivePagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/bw-livepages-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    env_.set("BRINDLEWICK_DATA_DIR", dir_.string());
    settings_ = default_settings();
    settings_.onboarding_completed = true;
    settings_.privacy_notice_version = 0;
    ctx_.settings = &settings_;
    ctx_.services = &services_;
    ctx_.ui_events = std::make_shared<UiEventChannel>();
    pages_.set_ui_event_sender(ctx_.ui_events);
  }

  void TearDown() override {
    wait_all_writes();
    fs::remove_all(dir_);
  }

  test::FakePagePlatform& platform() {
    return static_cast<test::FakePagePlatform&>(host_.platform());
  }
  const test::FakeWindow* window(const std::string& label) {
    auto id = host_.find_window(label);
    return id ? &platform().windows.at(*id) : nullptr;
  }
  // What the main loop does with the page events of one turn.
  void drain() {
    while (auto event = ctx_.ui_events->try_recv()) {
      if (auto message = parse_ui_event(event->json)) pages_.dispatch(ctx_, event->label, *message);
    }
  }
  bool called(const std::string& call) {
    return std::find(shell_.calls.begin(), shell_.calls.end(), call) != shell_.calls.end();
  }

  test::ScopedEnv env_;
  fs::path dir_;
  AppSettings settings_;
  Shell shell_;
  ShellServices services_ = shell_.services();
  LoopContext ctx_;
  PageHost host_{std::make_unique<test::FakePagePlatform>()};
  LivePages pages_{host_};
};

TEST_F(LivePagesTest, AgreeingClosesTheNoticeSavesAndStartsWatching) {
  pages_.open_window(ctx_, "privacy", "");
  ASSERT_NE(window("privacy"), nullptr);
  EXPECT_TRUE(window("privacy")->topmost);

  // Consent is the notice's own to give.
  pages_.dispatch(ctx_, "settings", {{"type", "privacy_agree"}});
  EXPECT_EQ(settings_.privacy_notice_version, 0u);
  EXPECT_NE(window("privacy"), nullptr);

  ::testing::internal::CaptureStdout();
  pages_.dispatch(ctx_, "privacy", {{"type", "privacy_agree"}});
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "已同意隐私说明（第 9 版）。\n");
  EXPECT_EQ(window("privacy"), nullptr);
  EXPECT_EQ(settings_.privacy_notice_version, 9u);
  // Saved at once, not queued.
  EXPECT_NE(test::read_file(dir_ / "settings.json").find("\"privacy_notice_version\": 9"),
            std::string::npos);
  EXPECT_EQ(shell_.calls, (std::vector<std::string>{"update_watcher_settings", "tray.refresh",
                                                    "start_update_checks(yes)",
                                                    "start_usage_telemetry", "start_sync"}));
  // The window went by the host's hand: no close event follows that would read as a refusal.
  drain();
  EXPECT_TRUE(ctx_.running);
}

TEST_F(LivePagesTest, TheShortAcceptanceAlsoCompletesTheGuideAndKeepsTheWindow) {
  settings_.onboarding_completed = false;
  pages_.open_window(ctx_, "privacy", "");
  pages_.dispatch(ctx_, "privacy", {{"type", "accept_privacy"}});
  EXPECT_EQ(settings_.privacy_notice_version, 9u);
  EXPECT_TRUE(settings_.onboarding_completed);
  ASSERT_NE(window("privacy"), nullptr);
  EXPECT_EQ(window("privacy")->posted.back(),
            R"({"message":"Privacy accepted — Brindlewick is ready","type":"toast"})");
  EXPECT_EQ(shell_.calls,
            (std::vector<std::string>{"update_watcher_settings", "start_update_checks(yes)",
                                      "start_usage_telemetry", "start_sync"}));
}

TEST_F(LivePagesTest, ClosingTheNoticeWithoutConsentQuitsAndWithConsentDoesNothing) {
  pages_.open_window(ctx_, "privacy", "");
  pages_.open_window(ctx_, "gallery", "");
  drain();
  ASSERT_TRUE(ctx_.running);

  // The window manager's close button on the notice.
  ::testing::internal::CaptureStdout();
  host_.on_close_request(*host_.find_window("privacy"));
  drain();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "未同意隐私说明，退出。\n");
  EXPECT_FALSE(ctx_.running);
  EXPECT_EQ(shell_.calls, (std::vector<std::string>{"flush_history", "save_usage_queue_now",
                                                    "close_all_windows"}));
  EXPECT_EQ(settings_.privacy_notice_version, 0u);

  // The read-only notice of a user who agreed long ago closes like any page.
  ctx_.running = true;
  shell_.calls.clear();
  settings_.privacy_notice_version = 9;
  pages_.open_window(ctx_, "privacy", "");
  EXPECT_FALSE(window("privacy")->topmost);
  ::testing::internal::CaptureStdout();
  host_.on_close_request(*host_.find_window("privacy"));
  drain();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(ctx_.running);
  EXPECT_TRUE(shell_.calls.empty());
}

TEST_F(LivePagesTest, PageCommandsEndInTheSettingsCommit) {
  settings_.privacy_notice_version = 9;
  pages_.open_window(ctx_, "random", "");
  drain();
  shell_.calls.clear();
  const size_t before = settings_.random_presets.size();

  pages_.dispatch(ctx_, "random", {{"type", "preset_save_new"}, {"name", "Evening"}});
  ASSERT_EQ(settings_.random_presets.size(), before + 1);
  // The commit: the save queued, the tray and the pages brought up to date.
  EXPECT_TRUE(called("tray.refresh"));
  EXPECT_TRUE(called("broadcast_state"));
  wait_all_writes();
  EXPECT_NE(test::read_file(dir_ / "settings.json").find("Evening"), std::string::npos);

  // The quit message of a page goes the whole quit road.
  shell_.calls.clear();
  pages_.dispatch(ctx_, "random", {{"type", "quit"}});
  EXPECT_FALSE(ctx_.running);
  EXPECT_EQ(shell_.calls, (std::vector<std::string>{"flush_history", "save_usage_queue_now",
                                                    "close_all_windows"}));
}

TEST_F(LivePagesTest, TheStateCarriesTheOverlaysGpu) {
  pages_.gpu = AdapterInfo{"llvmpipe", 0, false, GpuQuality::Balanced, 64};
  pages_.open_window(ctx_, "gallery", "");
  pages_.dispatch(ctx_, "gallery", {{"type", "ready"}});
  const auto& posted = window("gallery")->posted;
  ASSERT_FALSE(posted.empty());
  const auto state = nlohmann::json::parse(posted.back());
  EXPECT_EQ(state["gpu"]["adapter_name"], "llvmpipe");
  EXPECT_EQ(state["gpu"]["raymarch_steps"], 64);
  EXPECT_EQ(state["channel"], "release");
}

// The tray's commands through the main loop of the running program's services.
class LiveCommandsTest : public LivePagesTest {
 protected:
  struct NoPlatform : LoopPlatform {
    bool pump(const std::function<void(uint32_t, CodeSource)>&) override { return true; }
    void sleep_turn() override {}
  };

  void SetUp() override {
    LivePagesTest::SetUp();
    set_main_page_host(&host_);
  }
  void TearDown() override {
    live_.reset();
    set_main_page_host(nullptr);
    LivePagesTest::TearDown();
  }

  void start() {
    live_ = std::make_unique<LiveServices>(testing::fake_factory(tray_));
    live_services_ = std::make_unique<ShellServices>(live_->services());
    ctx_.services = live_services_.get();
    loop_ = std::make_unique<MainLoop>(ctx_, *live_services_, platform_);
  }

  DesktopProbeOverride probe_{false, false};
  testing::FakeTrayBackend::State tray_;
  std::unique_ptr<LiveServices> live_;
  std::unique_ptr<ShellServices> live_services_;
  NoPlatform platform_;
  std::unique_ptr<MainLoop> loop_;
};

TEST_F(LiveCommandsTest, SettingsOpensThePageAndTheNoticeStillOwed) {
  settings_.privacy_notice_version = 8;
  start();
  loop_->on_code(MENU_ID_SETTINGS, CodeSource::InProcess);
  ASSERT_NE(window("settings"), nullptr);
  EXPECT_TRUE(window("settings")->visible);
  ASSERT_NE(window("privacy"), nullptr);
  EXPECT_TRUE(window("privacy")->topmost);

  // From another process only Quit is heard.
  host_.close_all_windows();
  loop_->on_code(MENU_ID_SETTINGS, CodeSource::Outside);
  EXPECT_EQ(window("settings"), nullptr);
}

// Start-up sends a fresh install to the first-run guide. Until the guide is built its stand-in
// brings up what the guide ends with: the notice, on top, while it is still owed.
TEST_F(LiveCommandsTest, AFreshInstallOpensTheNoticeOnTopWhereTheGuideWouldStart) {
  settings_.onboarding_completed = false;
  settings_.privacy_notice_version = 0;
  start();
  live_services_->guide.open_onboarding(ctx_, "");
  ASSERT_NE(window("privacy"), nullptr);
  EXPECT_TRUE(window("privacy")->topmost);
  EXPECT_EQ(host_.windows().size(), 1u);

  // Agreeing there is the whole acceptance; the guide stays owed, and the next start opens
  // nothing.
  live_services_->panel.dispatch(ctx_, "privacy", {{"type", "privacy_agree"}});
  EXPECT_EQ(settings_.privacy_notice_version, 9u);
  EXPECT_FALSE(settings_.onboarding_completed);
  EXPECT_TRUE(host_.windows().empty());
  live_services_->guide.open_onboarding(ctx_, "");
  EXPECT_TRUE(host_.windows().empty());
}

TEST_F(LiveCommandsTest, TheGuideStandInOpensNothingOnceTheNoticeIsAccepted) {
  settings_.onboarding_completed = false;
  settings_.privacy_notice_version = 9;
  start();
  live_services_->guide.open_onboarding(ctx_, "");
  live_services_->panel.open_settings(ctx_);
  live_services_->panel.dispatch(ctx_, "panel", {{"type", "open_window"}, {"win", "onboarding"}});
  EXPECT_TRUE(host_.windows().empty());
}

TEST_F(LiveCommandsTest, EveryWayIntoTheGuideLeadsToThePendingNotice) {
  settings_.onboarding_completed = false;
  settings_.privacy_notice_version = 5;  // an older notice does not count
  start();
  // The dashboard opener of start-up goes to the guide first, so the dashboard stays shut.
  live_services_->panel.open_settings(ctx_);
  EXPECT_EQ(window("settings"), nullptr);
  ASSERT_NE(window("privacy"), nullptr);
  EXPECT_TRUE(window("privacy")->topmost);

  // A page's way in, a replay included.
  host_.close_all_windows();
  live_services_->panel.dispatch(
      ctx_, "settings",
      {{"type", "open_window"}, {"win", "onboarding"}, {"params", {{"replay", "1"}}}});
  ASSERT_NE(window("privacy"), nullptr);
  EXPECT_TRUE(window("privacy")->topmost);
  EXPECT_EQ(host_.windows().size(), 1u);
}

TEST_F(LiveCommandsTest, TheTrayIconTogglesAndPrewarmsThePanel) {
  settings_.privacy_notice_version = 9;
  start();
  loop_->on_code(TRAY_HOVER, CodeSource::InProcess);
  ASSERT_NE(window("panel"), nullptr);
  EXPECT_FALSE(window("panel")->visible);
  EXPECT_EQ(platform().timers.at({*host_.find_window("panel"), KEEP_ALIVE_TIMER}), 180000u);

  // A click shows the prewarmed panel, also when it follows the hover at once; without an icon
  // rectangle the panel has no anchor.
  platform().clock += std::chrono::milliseconds(50);
  loop_->on_code(TRAY_LEFT_CLICK, CodeSource::InProcess);
  EXPECT_TRUE(window("panel")->visible);
  EXPECT_FALSE(host_.record("panel")->anchor.has_value());
  loop_->on_code(TRAY_LEFT_CLICK, CodeSource::InProcess);
  EXPECT_FALSE(window("panel")->visible);
  // Right after that hide the same click is not taken for another.
  platform().clock += std::chrono::milliseconds(50);
  loop_->on_code(TRAY_LEFT_CLICK, CodeSource::InProcess);
  EXPECT_FALSE(window("panel")->visible);

  // Quit closes every page before the loop ends.
  loop_->on_code(MENU_ID_QUIT, CodeSource::Outside);
  EXPECT_TRUE(host_.windows().empty());
  EXPECT_FALSE(ctx_.running);
}

}  // namespace
}  // namespace bw
