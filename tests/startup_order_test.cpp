#include <gtest/gtest.h>

#include "support/recording_shell.h"
#include "updater/version.h"

namespace bw {
namespace {

using Calls = std::vector<std::string>;

SettingsView accepted_view() {
  SettingsView v;
  v.gpu_quality = GpuQuality::High;
  v.effect = EffectKind::Scan;
  v.privacy_notice_version = 9;
  v.onboarding_completed = true;
  v.last_seen_app_version = "1.7.1";
  return v;
}

int run(test::RecordingShell& r, std::vector<std::string> args = {}) {
  auto s = r.services();
  return run_shell(parse_launch_options(args), s, r);
}

// The calls between two markers (exclusive).
Calls between(const Calls& calls, const std::string& from, const std::string& to) {
  auto a = std::find(calls.begin(), calls.end(), from);
  auto b = std::find(a, calls.end(), to);
  if (a == calls.end()) return {};
  return Calls(a + 1, b);
}

TEST(Startup, StartsRunsAndShutsDownInOrder) {
  test::RecordingShell r;
  r.view_value = accepted_view();
  EXPECT_EQ(run(r), 0);
  const Calls want = {
      "connect_display",
      "load_state",
      "start_audio",
      "acquire_single_instance(once)",
      "start_leftover_cleanup(/opt/bw/brindlewick)",
      "start_overlay_thread(1)",
      "start_shader_warmup(48,4)",
      "create_host_window",
      "tray.create(host=yes)",
      "tray.set_startup_tooltip",
      "create_watcher(ui_events=yes)",
      "start_window_sweep",
      "install_window_events",
      "updater.init_state",
      "start_update_checks(yes)",
      "start_usage_telemetry",
      "start_sync",
      // First turn: the outside Quit arrives through the pump; the turn still finishes.
      "pump",
      "set_ui_event_sender(yes)",
      "flush_history",
      "save_usage_queue_now",
      "close_all_windows",
      "on_preview_stage_timer",
      "run_timed_work",
      "run_close_pipeline",
      "run_guide_work",
      "sleep",
      // Shutdown.
      "shutdown_overlay_thread",
      "flush_history",
      "drop_theater_windows",
      "flush_theater_stats",
      "save_usage_queue_now",
      "wait_all_writes",
      "release_single_instance",
      "remove_window_events",
      "drop_watcher",
      "tray.destroy",
      "destroy_host_window",
      "release_overlay",
  };
  EXPECT_EQ(r.calls, want);
  EXPECT_EQ(r.out, "Brindlewick Windows 已启动（GPU: llvmpipe，档位: Balanced，光线步进: 48）\n");
  EXPECT_EQ(r.err, "");
}

TEST(Startup, SecondInstanceStopsAfterTheTestModeBranch) {
  test::RecordingShell r;
  r.acquire_result = false;
  EXPECT_EQ(run(r), 0);
  EXPECT_EQ(r.calls, (Calls{"connect_display", "load_state", "start_audio",
                            "acquire_single_instance(once)"}));
  EXPECT_EQ(r.out, "Brindlewick 已在后台运行，跳过重复启动。\n");

  test::RecordingShell relaunch;
  relaunch.acquire_result = false;
  EXPECT_EQ(run(relaunch, {"--relaunch"}), 0);
  EXPECT_EQ(relaunch.calls.back(), "acquire_single_instance(relaunch)");
}

TEST(Startup, GuardErrorIsReportedNotTakenForAnotherInstance) {
  test::RecordingShell r;
  r.acquire_result = Err("无法打开单实例锁文件 /run/x: Permission denied");
  EXPECT_EQ(run(r), 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "单实例检查失败：无法打开单实例锁文件 /run/x: Permission denied\n");
}

TEST(Startup, TestModesRunBeforeTheGuardAndEndTheRun) {
  for (auto [args, mode] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"--test"}, "test"},
           {{"--benchmark-all"}, "benchmark"},
           {{"--test-webview", "--test"}, "webview"}}) {
    test::RecordingShell r;
    r.acquire_result = false;  // an instance already runs: the test mode still runs
    r.test_mode_exit = 1;
    EXPECT_EQ(run(r, args), 1);
    EXPECT_EQ(r.calls, (Calls{"connect_display", "load_state", "start_audio",
                              "run_test_mode(" + mode + ")"}));
  }
}

TEST(Startup, FatalStepsEndWithExitCodeOne) {
  {
    test::RecordingShell r;
    r.display_ok = false;
    EXPECT_EQ(run(r), 1);
    EXPECT_EQ(r.calls, Calls{"connect_display"});
    EXPECT_EQ(r.err, "没有可用的 X11 显示\n");
  }
  {
    test::RecordingShell r;
    r.overlay_result = Err("渲染线程初始化异常退出");
    EXPECT_EQ(run(r), 1);
    EXPECT_EQ(r.err, "初始化 D3D11/DirectComposition 引擎失败：渲染线程初始化异常退出\n");
    EXPECT_EQ(std::count(r.calls.begin(), r.calls.end(), "create_host_window"), 0);
  }
  {
    test::RecordingShell r;
    r.host_ok = false;
    EXPECT_EQ(run(r), 1);
    EXPECT_EQ(r.err, "初始化系统托盘失败：创建托盘宿主窗口失败: X 错误 11\n");
  }
  {
    test::RecordingShell r;
    r.tray_ok = false;
    EXPECT_EQ(run(r), 1);
    EXPECT_EQ(r.err, "初始化系统托盘失败：Shell_NotifyIconW(NIM_ADD) 失败\n");
    EXPECT_EQ(r.calls.back(), "destroy_host_window");
    EXPECT_EQ(r.out, "");  // no started line
  }
  {
    test::RecordingShell r;
    r.events_ok = false;
    EXPECT_EQ(run(r), 1);
    EXPECT_EQ(r.err, "窗口监听初始化失败：SetWinEventHook 安装失败\n");
    EXPECT_EQ(r.calls.back(), "install_window_events");
  }
}

TEST(Startup, UpdateLogLineEscapesControlCharacters) {
  test::RecordingShell r;
  EXPECT_EQ(run(r, {"--from-update", "1.7.0"}), 0);
  EXPECT_EQ(
      between(r.calls, "start_leftover_cleanup(/opt/bw/brindlewick)", "start_overlay_thread(0)"),
      Calls{"log_line(已从 v1.7.0 原地更新至 v1.7.1 (110))"});

  test::RecordingShell forged;
  EXPECT_EQ(run(forged, {"--from-update", "1.0\n[2026-01-01T00:00:00Z] fake"}), 0);
  EXPECT_NE(std::find(forged.calls.begin(), forged.calls.end(),
                      "log_line(已从 v1.0\\n[2026-01-01T00:00:00Z] fake 原地更新至 v1.7.1 (110))"),
            forged.calls.end());
}

TEST(Startup, FirstPageFollowsGuideNoticeAndOptions) {
  struct Case {
    bool onboarding;
    uint32_t privacy;
    std::vector<std::string> args;
    Calls want;
  };
  const Case cases[] = {
      {false, 9, {"--dashboard"}, {"open_onboarding()"}},
      {true, 9, {"--dashboard"}, {"open_settings"}},
      {true, 9, {"--dashboard", "--autostart"}, {}},
      {true, 9, {"--restore-window", "settings"}, {"open_window(settings,)"}},
      {true, 9, {"--restore-window", "Settings"}, {}},
      {true, 9, {}, {}},
      {true, 8, {"--dashboard"}, {"open_window(privacy,)", "set_window_topmost(privacy,on)"}},
  };
  for (const auto& c : cases) {
    test::RecordingShell r;
    r.view_value = accepted_view();
    r.view_value.onboarding_completed = c.onboarding;
    r.view_value.privacy_notice_version = c.privacy;
    EXPECT_EQ(run(r, c.args), 0);
    const std::string before = c.privacy >= 9 ? "start_sync" : "updater.init_state";
    EXPECT_EQ(between(r.calls, before, "pump"), c.want)
        << c.onboarding << " " << c.privacy << " " << (c.args.empty() ? "" : c.args[0]);
  }
}

TEST(Startup, NoOnlineWorkBeforeTheNoticeIsAccepted) {
  test::RecordingShell r;
  r.view_value = accepted_view();
  r.view_value.privacy_notice_version = 8;
  EXPECT_EQ(run(r), 0);
  for (const char* c : {"start_update_checks(yes)", "start_usage_telemetry", "start_sync"}) {
    EXPECT_EQ(std::count(r.calls.begin(), r.calls.end(), c), 0) << c;
  }
}

TEST(Version, PartsAreTrimmedDecimalNumbers) {
  struct Case {
    const char* text;
    AppVersionParts want;
  };
  const Case cases[] = {
      {"1.7.1", {1, 7, 1}},   {" 2 . 0 .3 ", {2, 0, 3}},
      {"1.7", {1, 7, 0}},     {"1.x.5", {1, 0, 5}},
      {"", {0, 0, 0}},        {"4294967295.4294967296.1", {4294967295u, 0, 1}},
      {"1.7.1.9", {1, 7, 1}}, {"-1.2.3", {0, 2, 3}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_version(c.text), c.want) << c.text;
  EXPECT_GT(parse_version("1.7.1"), parse_version("1.6.99"));
  EXPECT_GT(parse_version("1.10.0"), parse_version("1.9.9"));
}

TEST(Startup, VersionBookkeeping) {
  struct Case {
    std::optional<std::string> seen;
    Calls want;
  };
  const Case cases[] = {
      {"1.6.9", {"set_just_updated(1.7.1)"}},
      {" 1.7.0\t", {"set_just_updated(1.7.1)"}},
      {"1.7.1", {}},
      {"2.0.0", {"set_last_seen_app_version(1.7.1)", "queue_settings_save"}},
      {" 1.7.1 ", {}},
      {"1.07.1", {"set_last_seen_app_version(1.7.1)", "queue_settings_save"}},
      {"1.7.1.0", {"set_last_seen_app_version(1.7.1)", "queue_settings_save"}},
      {std::nullopt, {"set_last_seen_app_version(1.7.1)", "queue_settings_save"}},
      {"   ", {"set_last_seen_app_version(1.7.1)", "queue_settings_save"}},
  };
  for (const auto& c : cases) {
    test::RecordingShell r;
    r.view_value = accepted_view();
    r.view_value.privacy_notice_version = 8;
    r.view_value.last_seen_app_version = c.seen;
    EXPECT_EQ(run(r), 0);
    EXPECT_EQ(between(r.calls, "updater.init_state", "open_window(privacy,)"), c.want)
        << c.seen.value_or("(none)");
  }
}

}  // namespace
}  // namespace bw
