#include <gtest/gtest.h>

#include <algorithm>

#include "gtk/desktop_probe.h"
#include "persistence_support.h"
#include "settings/defaults.h"
#include "settings/settings_load.h"
#include "settings/settings_save.h"
#include "settings/write_queue.h"
#include "support/test_app.h"
#include "updater/version.h"

namespace bw {
namespace {

namespace fs = std::filesystem;
using Calls = std::vector<std::string>;

AppSettings accepted_settings() {
  AppSettings s = default_settings();
  s.gpu_quality = GpuQuality::High;
  s.effect = EffectKind::Scan;
  s.privacy_notice_version = 9;
  s.onboarding_completed = true;
  s.last_seen_app_version = "1.7.1";
  return s;
}

// A start of the program on the fake desktop, with its own data and cache folders and the
// settings.json that start-up reads.
class Startup : public ::testing::Test {
 protected:
  void SetUp() override {
    test::use_private_folders(env_, dir_.path());
    write_settings(accepted_settings());
  }
  void TearDown() override { wait_all_writes(); }

  void write_settings(const AppSettings& s) {
    fs::create_directories(dir_.path() / "data");
    ASSERT_TRUE(save_settings(s).ok());
  }
  AppSettings saved() {
    wait_all_writes();
    return parse_settings(test::read_file(dir_.path() / "data" / "settings.json")).settings;
  }

  test::TempDir dir_;
  test::ScopedEnv env_;
  DesktopProbeOverride probe_{true, false};
};

TEST_F(Startup, StartsRunsAndShutsDownInOrder) {
  test::TestApp t;
  EXPECT_EQ(t.run(), 0);
  const Calls want = {
      "connect_display",
      "start_audio(settings=yes)",
      "acquire_single_instance(once)",
      "executable_path",  // for the leftover cleanup
      "start_overlay_thread(1)",
      "start_shader_warmup(48,4)",
      "create_host_window",
      "tray.create(host=yes)",
      "tray.set_tooltip(Brindlewick)",
      "tray.set_tooltip(Brindlewick · Pixel Scan)",
      // A quit signal ends start-up at once until here; from the started line on it asks the
      // loop for the orderly quit.
      "take_quit_signals",
      "create_watcher(ui_events=yes)",
      "start_window_sweep",
      "install_window_events",
      // First turn: the outside Quit arrives through the pump; the turn still finishes.
      "pump",
      "sleep",
      // Shutdown.
      "shutdown_overlay_thread",
      "release_single_instance",
      "remove_window_events",
      "tray.destroy",
      "destroy_host_window",
  };
  EXPECT_EQ(t.desktop.calls, want);
  EXPECT_EQ(t.desktop.out,
            "Brindlewick Linux 已启动（GPU: llvmpipe，档位: Balanced，光线步进: 48）\n");
  EXPECT_EQ(t.desktop.err, "");
  // The online work that waits for the notice started.
  EXPECT_TRUE(t.app.updater.consented);
  EXPECT_TRUE(t.app.usage.armed);
  EXPECT_FALSE(t.app.running);
  EXPECT_EQ(t.app.watch, nullptr);
  EXPECT_EQ(t.app.tray, nullptr);
}

TEST_F(Startup, SecondInstanceStopsAfterTheTestModeBranch) {
  test::TestApp t;
  t.desktop.acquire_result = false;
  EXPECT_EQ(t.run(), 0);
  EXPECT_EQ(t.desktop.calls, (Calls{"connect_display", "start_audio(settings=yes)",
                                    "acquire_single_instance(once)"}));
  EXPECT_EQ(t.desktop.out, "Brindlewick 已在后台运行，跳过重复启动。\n");

  test::TestApp relaunch;
  relaunch.desktop.acquire_result = false;
  EXPECT_EQ(relaunch.run({"--relaunch"}), 0);
  EXPECT_EQ(relaunch.desktop.calls.back(), "acquire_single_instance(relaunch)");
}

TEST_F(Startup, GuardErrorIsReportedNotTakenForAnotherInstance) {
  test::TestApp t;
  t.desktop.acquire_result = Err("无法打开单实例锁文件 /run/x: Permission denied");
  EXPECT_EQ(t.run(), 1);
  EXPECT_EQ(t.desktop.out, "");
  EXPECT_EQ(t.desktop.err, "单实例检查失败：无法打开单实例锁文件 /run/x: Permission denied\n");
}

TEST_F(Startup, TestModesRunBeforeTheGuardAndEndTheRun) {
  for (auto [args, mode] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"--test"}, "test"},
           {{"--benchmark-all"}, "benchmark"},
           {{"--test-webview", "--test"}, "webview"}}) {
    test::TestApp t;
    t.desktop.acquire_result = false;  // an instance already runs: the test mode still runs
    t.desktop.test_mode_exit = 1;
    EXPECT_EQ(t.run(args), 1);
    EXPECT_EQ(t.desktop.calls, (Calls{"connect_display", "start_audio(settings=yes)",
                                      "run_test_mode(" + mode + ")"}));
  }
}

TEST_F(Startup, FatalStepsEndWithExitCodeOne) {
  {
    test::TestApp t;
    t.desktop.display_ok = false;
    EXPECT_EQ(t.run(), 1);
    EXPECT_EQ(t.desktop.calls, Calls{"connect_display"});
    EXPECT_EQ(t.desktop.err, "没有可用的 X11 显示\n");
  }
  {
    test::TestApp t;
    t.desktop.overlay_result = Err("渲染线程初始化异常退出");
    EXPECT_EQ(t.run(), 1);
    EXPECT_EQ(t.desktop.err, "初始化 D3D11/DirectComposition 引擎失败：渲染线程初始化异常退出\n");
    EXPECT_EQ(std::count(t.desktop.calls.begin(), t.desktop.calls.end(), "create_host_window"), 0);
  }
  {
    test::TestApp t;
    t.desktop.host_ok = false;
    EXPECT_EQ(t.run(), 1);
    EXPECT_EQ(t.desktop.err, "初始化系统托盘失败：创建托盘宿主窗口失败: X 错误 11\n");
  }
  {
    test::TestApp t;
    t.desktop.tray_ok = false;
    EXPECT_EQ(t.run(), 1);
    EXPECT_EQ(t.desktop.err, "初始化系统托盘失败：Shell_NotifyIconW(NIM_ADD) 失败\n");
    EXPECT_EQ(t.desktop.calls.back(), "destroy_host_window");
    EXPECT_EQ(t.desktop.out, "");  // no started line
  }
  {
    test::TestApp t;
    t.desktop.events_ok = false;
    EXPECT_EQ(t.run(), 1);
    EXPECT_EQ(t.desktop.err, "窗口监听初始化失败：SetWinEventHook 安装失败\n");
    EXPECT_EQ(t.desktop.calls.back(), "install_window_events");
  }
}

TEST_F(Startup, AFailedStartStillEndsTheOverlayThread) {
  test::FakeDesktop desktop;
  desktop.tray_ok = false;
  {
    App app(desktop.edges());
    desktop.app = &app;
    EXPECT_EQ(run_app(app, {}), 1);
  }
  EXPECT_EQ(desktop.calls.back(), "shutdown_overlay_thread");
}

TEST_F(Startup, UpdateLogLineEscapesControlCharacters) {
  const fs::path log = dir_.path() / "cache" / "logs" / "brindlewick.log";
  test::TestApp t;
  EXPECT_EQ(t.run({"--from-update", "1.7.0"}), 0);
  EXPECT_NE(test::read_file(log).find("] 已从 v1.7.0 原地更新至 v1.7.1 (110)\n"),
            std::string::npos);

  test::TestApp forged;
  EXPECT_EQ(forged.run({"--from-update", "1.0\n[2026-01-01T00:00:00Z] fake"}), 0);
  EXPECT_NE(test::read_file(log).find(
                "] 已从 v1.0\\n[2026-01-01T00:00:00Z] fake 原地更新至 v1.7.1 (110)\n"),
            std::string::npos);
}

TEST_F(Startup, FirstPageFollowsGuideNoticeAndOptions) {
  struct Case {
    bool onboarding;
    uint32_t privacy;
    std::vector<std::string> args;
    std::vector<std::string> pages;  // the page windows open when the loop starts
    bool privacy_on_top;
  };
  const Case cases[] = {
      {false, 9, {"--dashboard"}, {"onboarding"}, false},
      {true, 9, {"--dashboard"}, {"settings"}, false},
      {true, 9, {"--dashboard", "--autostart"}, {}, false},
      {true, 9, {"--restore-window", "settings"}, {"settings"}, false},
      {true, 9, {"--restore-window", "Settings"}, {}, false},
      {true, 9, {}, {}, false},
      {true, 8, {"--dashboard"}, {"privacy"}, true},
      {false, 8, {}, {"onboarding"}, false},  // the guide asks for the notice itself
  };
  for (const auto& c : cases) {
    AppSettings s = accepted_settings();
    s.onboarding_completed = c.onboarding;
    s.privacy_notice_version = c.privacy;
    write_settings(s);
    test::TestApp t;
    // The pages as the first turn finds them.
    std::vector<std::string> open;
    bool on_top = false;
    t.desktop.on_pump = [&] {
      if (!t.app.page_host || !open.empty()) return;
      for (const auto& w : t.app.page_host->windows()) {
        open.push_back(w->label);
        if (w->label == "privacy") on_top = t.window("privacy")->topmost;
      }
    };
    EXPECT_EQ(t.run(c.args), 0);
    const std::string what = std::to_string(c.onboarding) + " " + std::to_string(c.privacy) + " " +
                             (c.args.empty() ? "" : c.args[0]);
    EXPECT_EQ(open, c.pages) << what;
    EXPECT_EQ(on_top, c.privacy_on_top) << what;
  }
}

TEST_F(Startup, NoOnlineWorkBeforeTheNoticeIsAccepted) {
  AppSettings s = accepted_settings();
  s.privacy_notice_version = 8;
  write_settings(s);
  test::TestApp t;
  EXPECT_EQ(t.run(), 0);
  EXPECT_FALSE(t.app.updater.consented);
  EXPECT_FALSE(t.app.usage.armed);
}

TEST(Version, PartsAreTrimmedDecimalNumbers) {
  struct Case {
    const char* text;
    AppVersionParts want;
  };
  const Case cases[] = {
      {"1.7.1", {1, 7, 1}},   {" 2 . 0 .3 ", {2, 0, 3}},
      {"1.7", {1, 7, 0}},     {"1.x.5", {1, 0, 5}},
      {"", {0, 0, 0}},        {"4294967296.18446744073709551616.1", {4294967296u, 0, 1}},
      {"1.7.1.9", {1, 7, 1}}, {"-1.2.3", {0, 2, 3}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_version(c.text), c.want) << c.text;
  EXPECT_GT(parse_version("1.7.1"), parse_version("1.6.99"));
  EXPECT_GT(parse_version("1.10.0"), parse_version("1.9.9"));
}

TEST_F(Startup, VersionBookkeeping) {
  struct Case {
    std::optional<std::string> seen;
    std::optional<std::string> just_updated;
    std::optional<std::string> stored;  // what settings.json holds afterwards
  };
  const Case cases[] = {
      {"1.6.9", "1.7.1", "1.6.9"},          {" 1.7.0\t", "1.7.1", " 1.7.0\t"},
      {"1.7.1", std::nullopt, "1.7.1"},     {"2.0.0", std::nullopt, "1.7.1"},
      {" 1.7.1 ", std::nullopt, " 1.7.1 "}, {"1.07.1", std::nullopt, "1.7.1"},
      {"1.7.1.0", std::nullopt, "1.7.1"},   {std::nullopt, std::nullopt, "1.7.1"},
      {"   ", std::nullopt, "1.7.1"},
  };
  for (const auto& c : cases) {
    AppSettings s = accepted_settings();
    s.privacy_notice_version = 8;
    s.last_seen_app_version = c.seen;
    write_settings(s);
    test::TestApp t;
    EXPECT_EQ(t.run(), 0);
    const std::string what = c.seen.value_or("(none)");
    EXPECT_EQ(t.app.updater.just_updated_version, c.just_updated) << what;
    EXPECT_EQ(saved().last_seen_app_version, c.stored) << what;
  }
}

}  // namespace
}  // namespace bw
