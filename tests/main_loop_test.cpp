#include "shell/main_loop.h"

#include <gtest/gtest.h>

#include "gtk/desktop_probe.h"
#include "persistence_support.h"
#include "settings/defaults.h"
#include "settings/settings_load.h"
#include "settings/write_queue.h"
#include "shell/app.h"
#include "support/test_app.h"

namespace bw {
namespace {

using Calls = std::vector<std::string>;
using json = nlohmann::json;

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
      {std::string("{\"a\":1}\0x", 8), false},  // a NUL is not the end of the text
      {std::string(128, '[') + std::string(128, ']'), true},
      {std::string(129, '[') + std::string(129, ']'), false},
      {std::string(1000000, '[') + std::string(1000000, ']'), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_ui_event(c.text).has_value(), c.ok) << c.text.substr(0, 200);
  }
}

// The loop of the running program on the fake desktop, its settings loaded, a tray icon shown.
class Loop : public ::testing::Test {
 protected:
  void SetUp() override {
    test::use_private_folders(env_, dir_.path());
    AppSettings s = default_settings();
    s.privacy_notice_version = 9;
    s.onboarding_completed = true;
    t.load(s);
    ASSERT_TRUE(create_tray(t.app).ok());
    t.desktop.calls.clear();
  }
  void TearDown() override { wait_all_writes(); }

  // Runs the loop; returns the calls of the desktop, pumps and sleeps left out.
  Calls run_loop() {
    t.app.running = true;
    t.desktop.calls.clear();
    run_main_loop(t.app);
    Calls out;
    for (const auto& c : t.desktop.calls) {
      if (c != "pump" && c != "sleep") out.push_back(c);
    }
    return out;
  }
  size_t windows() { return t.app.page_host ? t.app.page_host->windows().size() : 0; }

  test::TempDir dir_;
  test::ScopedEnv env_;
  DesktopProbeOverride probe_{true, false};
  test::TestApp t;
};

TEST_F(Loop, TurnOrderAndTheFlagTestedAfterTheSleep) {
  t.desktop.quit_when_script_ends = false;
  t.app.running = false;  // the first turn still runs
  t.desktop.calls.clear();
  // A page message queued by the pump is handled in the same turn, before the sleep.
  t.desktop.ui_script = {{{"settings", R"({"type":"open_url","url":"https://a.invalid/"})"}}};
  t.desktop.on_pump = [&] { EXPECT_TRUE(t.desktop.opened_uris.empty()); };
  run_turn(t.app);
  EXPECT_EQ(t.desktop.calls, (Calls{"pump", "sleep"}));
  EXPECT_EQ(t.desktop.opened_uris, Calls{"https://a.invalid/"});
}

TEST_F(Loop, OutsideProcessesCanOnlyQuit) {
  t.desktop.script.push_back({{MENU_ID_SETTINGS, CodeSource::Outside},
                              {TRAY_LEFT_CLICK, CodeSource::Outside},
                              {TRAY_RIGHT_CLICK, CodeSource::Outside},
                              {TRAY_REFRESH, CodeSource::Outside},
                              {MENU_ID_TOGGLE_PAUSE, CodeSource::Outside},
                              {42, CodeSource::Outside}});
  EXPECT_EQ(run_loop(), Calls{});
  EXPECT_EQ(windows(), 0u);
  EXPECT_TRUE(t.app.settings->enabled);
  EXPECT_FALSE(t.app.running);  // the outside Quit after the script
}

TEST_F(Loop, TrayCodesFromInsideTheProcess) {
  struct Case {
    uint32_t code;
    std::optional<uint32_t> menu;  // the item picked when the menu opens
    Calls calls;
    bool enabled;
  };
  const Case cases[] = {
      {TRAY_LEFT_CLICK, {}, {}, true},
      {TRAY_HOVER, {}, {}, true},
      {TRAY_RIGHT_CLICK,
       MENU_ID_TOGGLE_PAUSE,
       {"tray.popup_menu", "tray.set_tooltip(Brindlewick (Paused))"},
       false},
      {TRAY_RIGHT_CLICK, MENU_ID_SETTINGS, {"tray.popup_menu"}, true},
      {TRAY_RIGHT_CLICK, {}, {"tray.popup_menu"}, true},
      {MENU_ID_TOGGLE_PAUSE, {}, {"tray.set_tooltip(Brindlewick (Paused))"}, false},
      {7, {}, {}, true},
  };
  for (const auto& c : cases) {
    t.app.settings->enabled = true;
    t.desktop.menu_choice = c.menu;
    t.desktop.script = {{{c.code, CodeSource::InProcess}}};
    EXPECT_EQ(run_loop(), c.calls) << c.code;
    EXPECT_EQ(t.app.settings->enabled, c.enabled) << c.code;
  }
}

TEST_F(Loop, TrayCodesOpenAndPrewarmTheirPages) {
  struct Case {
    uint32_t code;
    const char* page;
    bool visible;
  };
  const Case cases[] = {
      {TRAY_LEFT_CLICK, "panel", false},  // shown once its page reports it is drawn
      {TRAY_HOVER, "panel", false},
      {MENU_ID_SETTINGS, "settings", true},
  };
  for (const auto& c : cases) {
    if (t.app.page_host) t.app.page_host->close_all_windows();
    on_code(t.app, c.code, CodeSource::InProcess);
    ASSERT_NE(t.window(c.page), nullptr) << c.code;
    EXPECT_EQ(t.window(c.page)->visible, c.visible) << c.code;
  }
}

TEST_F(Loop, TheRefreshRedrawsTheIconAndSendsTheState) {
  ASSERT_TRUE(pages(t.app).open_or_show_window("gallery", "", false).ok());
  const size_t icons = t.desktop.tray.icons.size();
  on_code(t.app, TRAY_REFRESH, CodeSource::InProcess);
  EXPECT_EQ(t.desktop.tray.icons.size(), icons + 1);
  ASSERT_EQ(t.window("gallery")->posted.size(), 1u);
  EXPECT_EQ(json::parse(t.window("gallery")->posted[0])["type"], "state");
}

TEST_F(Loop, MenuQuitEndsTheLoopAfterTheTurn) {
  t.desktop.menu_choice = MENU_ID_QUIT;
  t.desktop.quit_when_script_ends = false;
  t.desktop.script = {{{TRAY_RIGHT_CLICK, CodeSource::InProcess}}};
  // A page message queued in the same turn is still dispatched.
  t.desktop.ui_script = {{{"settings", R"({"type":"open_url","url":"https://a.invalid/"})"}}};
  EXPECT_EQ(run_loop(), Calls{"tray.popup_menu"});
  EXPECT_FALSE(t.app.running);
  EXPECT_EQ(t.desktop.opened_uris, Calls{"https://a.invalid/"});
  EXPECT_EQ(std::count(t.desktop.calls.begin(), t.desktop.calls.end(), "sleep"), 1);
}

TEST_F(Loop, PanelAnchorDarkFlagAndFailures) {
  t.app.settings->appearance = Appearance::Dark;
  t.desktop.tray.rect = TrayIconRect{10, 10, 24, 24};
  on_code(t.app, TRAY_LEFT_CLICK, CodeSource::InProcess);
  ASSERT_NE(t.window("panel"), nullptr);
  EXPECT_TRUE(t.window("panel")->dark);
  EXPECT_EQ(t.app.page_host->record("panel")->anchor, (ScreenRect{10, 10, 34, 34}));

  t.app.page_host->close_all_windows();
  t.app.settings->appearance = Appearance::Light;
  t.desktop.tray.rect = TrayIconRect{10, 10, 0, 24};  // empty: no anchor
  on_code(t.app, TRAY_LEFT_CLICK, CodeSource::InProcess);
  ASSERT_NE(t.window("panel"), nullptr);
  EXPECT_FALSE(t.window("panel")->dark);
  EXPECT_FALSE(t.app.page_host->record("panel")->anchor.has_value());

  // A web engine that cannot start is told apart by its code, whatever its text.
  t.app.page_host->close_all_windows();
  t.desktop.page_platform->create_error = Err("未找到运行时", ErrCode::WebEngineUnavailable);
  ::testing::internal::CaptureStderr();
  on_code(t.app, TRAY_LEFT_CLICK, CodeSource::InProcess);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "打开托盘面板失败：创建界面窗口失败: 未找到运行时\n");
  EXPECT_EQ(t.window("panel"), nullptr);
}

TEST_F(Loop, OpenSettingsAddsThePrivacyPageWhileItIsOwed) {
  struct Case {
    uint32_t privacy;
    bool guide_done;
    bool privacy_page;
  };
  const Case cases[] = {{9, true, false}, {8, true, true}, {8, false, false}};
  for (const auto& c : cases) {
    if (t.app.page_host) t.app.page_host->close_all_windows();
    t.app.settings->privacy_notice_version = c.privacy;
    t.app.settings->onboarding_completed = c.guide_done;
    on_code(t.app, MENU_ID_SETTINGS, CodeSource::InProcess);
    EXPECT_NE(t.window("settings"), nullptr) << c.privacy << c.guide_done;
    EXPECT_EQ(t.window("privacy") != nullptr, c.privacy_page) << c.privacy << c.guide_done;
    if (c.privacy_page) {
      EXPECT_TRUE(t.window("privacy")->topmost);
    }
  }
}

TEST_F(Loop, UiEventsNeedStrictJson) {
  t.desktop.ui_script = {{{"panel", "{\"type\":\"open_url\",\"url\":\"https://a.invalid/\"}\n"},
                          {"panel", "{\"type\":\"open_url\",\"url\":\"https://b.invalid/\"} x"},
                          {"", "not json"},
                          {"", "[1]"}}};
  run_loop();
  EXPECT_EQ(t.desktop.opened_uris, Calls{"https://a.invalid/"});
}

TEST_F(Loop, LostDisplayQuitsWithAMessage) {
  ASSERT_TRUE(pages(t.app).open_or_show_window("gallery", "", false).ok());
  t.desktop.display_lost_at_end = true;
  ::testing::internal::CaptureStderr();
  run_loop();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "与 X11 显示的连接已断开，程序退出。\n");
  EXPECT_FALSE(t.app.running);
  EXPECT_EQ(windows(), 0u);
}

// The tray's pause item on the live settings: the record flips, the save is queued and the icon,
// tip and menu show the paused state.
TEST_F(Loop, TogglePauseFlipsSavesAndRedrawsTheTray) {
  EXPECT_EQ(t.desktop.tray.tooltips.back(), "Brindlewick · Old TV");

  toggle_pause(t.app);
  EXPECT_FALSE(t.app.settings->enabled);
  EXPECT_EQ(t.desktop.tray.tooltips.back(), "Brindlewick (Paused)");
  EXPECT_EQ(t.desktop.tray.icons.back().first.filename(), "tray-light-paused-16.png");
  ASSERT_EQ(t.desktop.tray.menu.size(), 4u);
  EXPECT_EQ(t.desktop.tray.menu[1].caption, "Resume Close Animations");
  wait_all_writes();
  EXPECT_FALSE(
      parse_settings(test::read_file(dir_.path() / "data" / "settings.json")).settings.enabled);

  // The icon's own input stays inside the process.
  t.desktop.tray.handler(TrayInput::MenuItem, MENU_ID_TOGGLE_PAUSE);
  EXPECT_EQ(take_posted_app_code(), MENU_ID_TOGGLE_PAUSE);
  t.desktop.tray.handler(TrayInput::LeftClick, 0);
  EXPECT_EQ(take_posted_app_code(), TRAY_LEFT_CLICK);
}

}  // namespace
}  // namespace bw
