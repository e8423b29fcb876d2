#include "shell/main_loop.h"

#include <gtest/gtest.h>

#include "persistence_support.h"
#include "settings/settings_load.h"
#include "settings/write_queue.h"
#include "shell/desktop_probe.h"
#include "shell/live_services.h"
#include "support/fake_tray_backend.h"
#include "support/recording_shell.h"

namespace bw {
namespace {

using Calls = std::vector<std::string>;

TEST(UiEventParse, OnlyWhiteSpaceMayFollowTheValue) {
  struct Case {
    std::string text;
    bool ok;
  };
  const Case cases[] = {
      {R"({"type":"ready"})", true},
      {"{\"type\":\"ready\"}\n", true},
      {"  {\"a\":1} \t\r\n", true},
      {"[1,2]", true},
      {"{\"a\":1}x", false},
      {"{\"a\":1}{\"b\":2}", false},
      {"{\"a\":1}\v", false},
      {"{\"a\":1}\xC2\xA0", false},  // no-break space is not JSON white space
      {"{\"a\":1}//c", false},
      {"", false},
      {"{\"a\":\"\xff\"}", false},
      {"{\"a\":", false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_ui_event(c.text).has_value(), c.ok) << c.text;
}

class Loop : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx.ui_events = std::make_shared<UiEventChannel>();
    r.seen_ctx = &ctx;
  }
  // Runs the loop; returns the calls after the scripted turns, pumps and timed work left out.
  Calls run_loop() {
    auto s = r.services();
    MainLoop loop(ctx, s, r);
    loop.run();
    Calls out;
    for (const auto& c : r.calls) {
      if (c == "pump" || c == "sleep" || c == "on_preview_stage_timer" || c == "run_timed_work" ||
          c == "run_close_pipeline" || c == "run_guide_work") {
        continue;
      }
      out.push_back(c);
    }
    return out;
  }
  static const Calls& quit_calls() {
    static const Calls q = {"set_ui_event_sender(yes)", "flush_history", "save_usage_queue_now",
                            "close_all_windows"};
    return q;
  }
  static Calls with_quit(Calls c) {
    c.insert(c.end(), quit_calls().begin(), quit_calls().end());
    return c;
  }
  LoopContext ctx;
  test::RecordingShell r;
};

TEST_F(Loop, TurnOrderAndTheFlagTestedAfterTheSleep) {
  ctx.running = false;  // the first turn still runs
  r.quit_when_script_ends = false;
  auto s = r.services();
  MainLoop(ctx, s, r).run();
  EXPECT_EQ(r.calls, (Calls{"pump", "on_preview_stage_timer", "run_timed_work",
                            "run_close_pipeline", "run_guide_work", "sleep"}));
}

TEST_F(Loop, OutsideProcessesCanOnlyQuit) {
  r.script.push_back({{MENU_ID_SETTINGS, CodeSource::Outside},
                      {TRAY_LEFT_CLICK, CodeSource::Outside},
                      {TRAY_RIGHT_CLICK, CodeSource::Outside},
                      {TRAY_REFRESH, CodeSource::Outside},
                      {MENU_ID_TOGGLE_PAUSE, CodeSource::Outside},
                      {42, CodeSource::Outside}});
  EXPECT_EQ(run_loop(), quit_calls());
  EXPECT_TRUE(r.view_value.enabled);
}

TEST_F(Loop, TrayCodesFromInsideTheProcess) {
  struct Case {
    uint32_t code;
    std::optional<uint32_t> menu;
    Calls want;
  };
  const Case cases[] = {
      {TRAY_LEFT_CLICK,
       {},
       {"set_ui_event_sender(yes)", "broadcast_state", "toggle_panel(none,light)"}},
      {TRAY_HOVER, {}, {"set_ui_event_sender(yes)", "prewarm_window(panel,light)"}},
      {TRAY_REFRESH,
       {},
       {"set_ui_event_sender(yes)", "tray.refresh_icon", "broadcast_state", "resume_onboarding"}},
      {TRAY_RIGHT_CLICK,
       MENU_ID_TOGGLE_PAUSE,
       {"set_ui_event_sender(yes)", "tray.show_menu", "toggle_pause"}},
      {TRAY_RIGHT_CLICK,
       MENU_ID_SETTINGS,
       {"set_ui_event_sender(yes)", "tray.show_menu", "open_window(settings,)"}},
      {TRAY_RIGHT_CLICK, 1004, {"set_ui_event_sender(yes)", "tray.show_menu"}},
      {TRAY_RIGHT_CLICK, {}, {"set_ui_event_sender(yes)", "tray.show_menu"}},
      {MENU_ID_TOGGLE_PAUSE, {}, {"set_ui_event_sender(yes)", "toggle_pause"}},
      {7, {}, {"set_ui_event_sender(yes)"}},
  };
  for (const auto& c : cases) {
    r.calls.clear();
    r.menu_choice = c.menu;
    r.script = {{{c.code, CodeSource::InProcess}}};
    ctx.running = true;
    EXPECT_EQ(run_loop(), with_quit(c.want)) << c.code;
  }
}

TEST_F(Loop, MenuQuitEndsTheLoopAfterTheTurn) {
  r.menu_choice = MENU_ID_QUIT;
  r.quit_when_script_ends = false;
  r.script = {{{TRAY_RIGHT_CLICK, CodeSource::InProcess}}};
  // A page message queued in the same turn is still dispatched.
  r.ui_script = {{{"settings", R"({"type":"x"})"}}};
  Calls want = {
      "set_ui_event_sender(yes)", "tray.show_menu",    "flush_history",
      "save_usage_queue_now",     "close_all_windows", R"(dispatch(settings,{"type":"x"}))"};
  EXPECT_EQ(run_loop(), want);
  EXPECT_FALSE(ctx.running);
  EXPECT_EQ(std::count(r.calls.begin(), r.calls.end(), "sleep"), 1);
}

TEST_F(Loop, PanelAnchorDarkFlagAndFailures) {
  r.dark = true;
  r.rect = IconRect{10, 10, 34, 34};
  r.script = {{{TRAY_LEFT_CLICK, CodeSource::InProcess}}};
  EXPECT_EQ(run_loop(), with_quit({"set_ui_event_sender(yes)", "broadcast_state",
                                   "toggle_panel(anchor,dark)"}));

  r.calls.clear();
  ctx.running = true;
  r.dark = false;
  r.rect = IconRect{10, 10, 10, 34};  // empty: no anchor
  r.toggle_result = Err("未找到 WebView2 运行时");
  r.script = {{{TRAY_LEFT_CLICK, CodeSource::InProcess}}};
  ::testing::internal::CaptureStderr();
  Calls got = run_loop();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "打开托盘面板失败：未找到 WebView2 运行时\n");
  EXPECT_EQ(got, with_quit({"set_ui_event_sender(yes)", "broadcast_state",
                            "toggle_panel(none,light)", "prompt_webview_runtime"}));

  r.calls.clear();
  ctx.running = true;
  r.toggle_result = Err("其他错误");
  r.script = {{{TRAY_LEFT_CLICK, CodeSource::InProcess}}};
  ::testing::internal::CaptureStderr();
  got = run_loop();
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(got.begin(), got.end(), "prompt_webview_runtime"), 0);
}

TEST_F(Loop, OpenSettingsAddsThePrivacyPageWhileItIsOwed) {
  struct Case {
    uint32_t privacy;
    bool guide_done;
    Calls want;
  };
  const Case cases[] = {
      {9, true, {"open_window(settings,)"}},
      {8,
       true,
       {"open_window(settings,)", "open_window(privacy,)", "set_window_topmost(privacy,on)"}},
      {8, false, {"open_window(settings,)"}},
  };
  for (const auto& c : cases) {
    r.calls.clear();
    ctx.running = true;
    r.view_value.privacy_notice_version = c.privacy;
    r.view_value.onboarding_completed = c.guide_done;
    r.script = {{{MENU_ID_SETTINGS, CodeSource::InProcess}}};
    Calls want = {"set_ui_event_sender(yes)"};
    want.insert(want.end(), c.want.begin(), c.want.end());
    EXPECT_EQ(run_loop(), with_quit(want)) << c.privacy << c.guide_done;
  }
}

TEST_F(Loop, UiEventsNeedStrictJson) {
  r.ui_script = {{{"panel", "{\"type\":\"a\"}\n"},
                  {"panel", "{\"type\":\"b\"} trailing"},
                  {"", "not json"},
                  {"", "[1]"}}};
  Calls want = quit_calls();
  want.push_back(R"(dispatch(panel,{"type":"a"}))");
  want.push_back("dispatch(,[1])");
  EXPECT_EQ(run_loop(), want);
}

TEST_F(Loop, LostDisplayQuitsWithAMessage) {
  r.display_lost_at_end = true;
  ::testing::internal::CaptureStderr();
  Calls got = run_loop();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "与 X11 显示的连接已断开，程序退出。\n");
  EXPECT_EQ(got, (Calls{"flush_history", "save_usage_queue_now", "close_all_windows"}));
  EXPECT_FALSE(ctx.running);
}

// The tray's pause item on the live settings: the record flips, the save is queued and the icon,
// tip and menu show the paused state.
TEST(LiveServicesTest, TogglePauseFlipsSavesAndRedrawsTheTray) {
  test::TempDir dir;
  test::ScopedEnv env;
  env.set("BRINDLEWICK_DATA_DIR", (dir.path() / "data").string());
  env.set("BRINDLEWICK_CACHE_DIR", (dir.path() / "cache").string());
  env.set("BRINDLEWICK_LANG", "en");
  DesktopProbeOverride probe(true, false);
  testing::FakeTrayBackend::State tray;
  LiveServices live(testing::fake_factory(tray));
  ShellServices s = live.services();
  LoopContext ctx;
  ctx.services = &s;

  live.load_state(ctx);
  ASSERT_NE(ctx.settings, nullptr);
  ASSERT_TRUE(live.create(ctx).ok());
  EXPECT_NE(ctx.tray, nullptr);
  live.set_startup_tooltip(ctx);
  EXPECT_EQ(tray.tooltips.back(), "Brindlewick · Old TV");

  live.toggle_pause(ctx);
  EXPECT_FALSE(ctx.settings->enabled);
  EXPECT_EQ(tray.tooltips.back(), "Brindlewick (Paused)");
  EXPECT_EQ(tray.icons.back().first.filename(), "tray-light-paused-16.png");
  ASSERT_EQ(tray.menu.size(), 4u);
  EXPECT_EQ(tray.menu[1].caption, "Resume Close Animations");
  wait_all_writes();
  EXPECT_FALSE(
      parse_settings(test::read_file(dir.path() / "data" / "settings.json")).settings.enabled);

  // The icon's own input stays inside the process.
  tray.handler(TrayInput::MenuItem, MENU_ID_TOGGLE_PAUSE);
  EXPECT_EQ(take_posted_app_code(), MENU_ID_TOGGLE_PAUSE);
  tray.handler(TrayInput::LeftClick, 0);
  EXPECT_EQ(take_posted_app_code(), TRAY_LEFT_CLICK);
  live.destroy();
}

}  // namespace
}  // namespace bw
