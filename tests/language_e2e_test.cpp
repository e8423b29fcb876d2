// The real program in another interface language on a desktop like a user's (Xvfb with openbox,
// xcompmgr and an XEmbed tray): the tray panel, the icon's menu and the settings window, each kept
// as a screenshot for a reviewer (ui-shots/language-<code>-*.png); the menu's pause item, chosen by
// keyboard, leaves the icon's title in that language.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "base/l10n.h"
#include "support/composited_desktop.h"
#include "support/program_session.h"
#include "x11/x11_connection.h"
#include "x11/x11_window_queries.h"

namespace bw::language_e2e_test {
namespace {

using namespace std::chrono_literals;

constexpr int SCREEN_W = 1280, SCREEN_H = 800;
constexpr int PANEL_MIN_WIDTH = 340;
constexpr int SETTINGS_MIN_WIDTH = 700;

class LanguageE2E : public test::CompositedDesktopTest {
 protected:
  LanguageE2E() : CompositedDesktopTest(SCREEN_W, SCREEN_H) {}

  // The shown page window at least `min_width` wide.
  std::optional<WindowHandle> wait_for_page(int min_width,
                                            int timeout_ms = int(test::WAIT_LIMIT.count())) {
    X11WindowQueries queries(*conn_);
    std::optional<WindowHandle> found;
    test::wait_until(
        [&] {
          for (WindowHandle w : test::program_page_windows(*conn_, program_->pid())) {
            auto r = queries.window_frame_rect(w);
            if (r && r->width() >= min_width) found = w;
          }
          return found.has_value();
        },
        timeout_ms);
    return found;
  }

  // A page paints a moment after its window maps, later on a loaded machine.
  void keep_after_paint(const std::string& name) {
    std::this_thread::sleep_for(3s);
    test::keep_screenshot(name, framebuffer());
  }
};

TEST_F(LanguageE2E, PanelMenuAndSettingsWindowSpeakTheChosenLanguage) {
  start_trayer();
  for (const char* code : {"de", "ar"}) {
    SCOPED_TRACE(code);
    const std::string lang = code;
    session_ = std::make_unique<test::ProgramSession>(*display_);
    session_->write_settings(R"({"privacy_notice_version": 9, "onboarding_completed": true})");
    program_ = &session_->start(
        {"--mute"},
        {{"BRINDLEWICK_LANG", lang},
         // No session bus: the icon docks in the XEmbed tray and the program opens its own menu.
         {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (session_->dir() / "no-bus").string()}});
    ASSERT_TRUE(program_->wait_for_output(test::PROGRAM_STARTED, test::WAIT_LIMIT)) << output();

    const std::string icon = test::wait_for_tray_icon(*display_);
    ASSERT_FALSE(icon.empty()) << "the icon never reached the tray\n" << output();
    ASSERT_TRUE(test::click_icon_until_page(*display_, *conn_, icon, program_->pid()))
        << "no panel after clicking the icon\n"
        << output();
    ASSERT_TRUE(wait_for_page(PANEL_MIN_WIDTH).has_value()) << output();
    keep_after_paint("language-" + lang + "-panel");

    // The menu opens at the pointer; the panel gives way to it.
    const auto open_menu = [&] {
      xdotool("mousemove --window " + icon + " 8 8 sleep 0.3 click 3");
      std::this_thread::sleep_for(1500ms);
    };
    open_menu();
    test::keep_screenshot("language-" + lang + "-tray-menu", framebuffer());
    // Its second item pauses; the icon's title says so in the language.
    xdotool("key Down sleep 0.2 key Down sleep 0.2 key Return");
    const std::string paused = translate(lang, "Brindlewick (Paused)");
    ASSERT_NE(paused, "Brindlewick (Paused)") << "no " << lang << " text for the paused title";
    std::string title;
    EXPECT_TRUE(test::wait_until([&] {
      title = xdotool("getwindowname " + icon);
      if (!title.empty() && title.back() == '\n') title.pop_back();
      return title == paused;
    })) << "the icon's title reads \""
        << title << "\"\n"
        << output();

    // Its first item opens the settings window.
    open_menu();
    xdotool("key Down sleep 0.2 key Return");
    ASSERT_TRUE(wait_for_page(SETTINGS_MIN_WIDTH).has_value())
        << "no settings window from the menu\n"
        << output();
    keep_after_paint("language-" + lang + "-settings");

    ASSERT_TRUE(test::send_quit(*conn_));
    auto done = program_->wait(test::WAIT_LIMIT);
    ASSERT_TRUE(done.has_value()) << "the program did not quit";
    EXPECT_EQ(done->exit_code, 0) << done->err;
    program_ = nullptr;
  }
}

}  // namespace
}  // namespace bw::language_e2e_test
