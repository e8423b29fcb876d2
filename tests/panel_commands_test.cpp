// The panel's commands on a fake context: what each changes in the settings, what follows it
// (watcher copy, commit, broadcast, preview, test close), and the values pages must not get in.
#include "ui/panel_commands.h"

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "settings/catalog.h"
#include "settings/defaults.h"

namespace bw::panel_commands_test {
namespace {

using json = nlohmann::json;

struct FakeServices final : PanelServices {
  std::vector<std::string> calls;
  bool launch_fails = false;
  bool dark_desktop = false;

  void play_sound(const std::string& sound, float gain, float speed) override {
    calls.push_back("sound " + sound + " " + std::to_string(gain) + " " + std::to_string(speed));
  }
  Result<void> set_launch_at_login(bool on) override {
    calls.push_back(std::string("launch ") + (on ? "on" : "off"));
    if (launch_fails) return Err("写不了自启动项");
    return {};
  }
  json running_apps(bool mark_frontmost) override {
    calls.push_back(std::string("apps ") + (mark_frontmost ? "frontmost" : "plain"));
    return json::array({{{"exe", "editor"}, {"name", "Editor"}}});
  }
  void open_startup_settings() override { calls.push_back("startup settings"); }
  bool desktop_prefers_dark() override { return dark_desktop; }
  void check_or_install_update() override { calls.push_back("update"); }
  void set_update_track(bool fast) override {
    calls.push_back(std::string("track ") + (fast ? "fast" : "stable"));
  }
};

// What a command asked to follow it, as one comparable text.
std::string follows(const PanelReplies& r) {
  std::string out;
  auto add = [&](bool on, const char* what) {
    if (!on) return;
    if (!out.empty()) out += ",";
    out += what;
  };
  add(r.update_watcher, "watcher");
  add(r.commit, "commit");
  add(r.broadcast, "broadcast");
  add(r.show_stage, "stage");
  add(r.play_test, "test");
  if (r.preview) {
    if (!out.empty()) out += ",";
    out += "preview " + std::string(catalog_effect(r.preview->effect).id) + "." + r.preview->style +
           " " + r.preview->sound;
  }
  return out;
}

struct Sent {
  bool taken = false;
  PanelReplies out;
};

struct Panel {
  PanelState state;
  AppSettings s = default_settings();
  FakeServices services;

  Sent send(const json& message, const std::string& label = "panel") {
    Sent run;
    const std::string type =
        message.is_object() && message.contains("type") && message["type"].is_string()
            ? message["type"].get<std::string>()
            : "";
    run.taken = handle_panel_action(state, s, services, PageMessage{label, type, message}, run.out);
    return run;
  }
};

struct Case {
  const char* name;
  std::function<void(Panel&)> before;
  json message;
  std::function<void(const Panel&)> check;
  std::string follow;
};

TEST(PanelCommands, EachCommandChangesItsSettingAndSaysWhatFollows) {
  const Case cases[] = {
      {"volume to the nearest twentieth",
       nullptr,
       {{"type", "set_volume"}, {"volume", 0.52}},
       [](const Panel& p) {
         EXPECT_FLOAT_EQ(p.s.volume, 0.5f);
         EXPECT_EQ(p.state.remembered_volume_step, 10);
       },
       "commit,test"},
      {"volume half-way rounds up",
       nullptr,
       {{"type", "set_volume"}, {"volume", 0.53}},
       [](const Panel& p) { EXPECT_FLOAT_EQ(p.s.volume, 0.55f); },
       "commit,test"},
      {"a drag moves the volume only",
       [](Panel& p) { p.state.remembered_volume_step = 4; },
       {{"type", "set_volume"}, {"volume", 0.9}, {"editing", true}},
       [](const Panel& p) {
         EXPECT_FLOAT_EQ(p.s.volume, 0.9f);
         EXPECT_EQ(p.state.remembered_volume_step, 4);
       },
       "broadcast"},
      {"volume with an effect previews it",
       nullptr,
       {{"type", "set_volume"}, {"volume", 0.4}, {"effect", "portal"}, {"style", "astral"}},
       [](const Panel& p) { EXPECT_FLOAT_EQ(p.s.volume, 0.4f); },
       "commit,preview portal.astral astral-rift"},
      {"silent volume plays nothing",
       nullptr,
       {{"type", "set_volume"}, {"volume", 0.01}},
       [](const Panel& p) { EXPECT_FLOAT_EQ(p.s.volume, 0.0f); },
       "commit"},
      {"volume of the wrong type keeps the volume",
       nullptr,
       {{"type", "set_volume"}, {"volume", "loud"}},
       [](const Panel& p) { EXPECT_FLOAT_EQ(p.s.volume, 0.3f); },
       "commit,test"},
      {"sound on at volume 0 restores the remembered level",
       [](Panel& p) {
         p.state.remembered_volume_step = 14;
         p.s.volume = 0.0f;
       },
       {{"type", "set_sound_on"}},
       [](const Panel& p) {
         EXPECT_TRUE(p.s.sound_enabled);
         EXPECT_FLOAT_EQ(p.s.volume, 0.7f);
       },
       "commit"},
      {"sound on at volume 0 with nothing remembered",
       [](Panel& p) { p.s.volume = 0.0f; },
       {{"type", "set_sound_on"}},
       [](const Panel& p) {
         EXPECT_TRUE(p.s.sound_enabled);
         EXPECT_FLOAT_EQ(p.s.volume, 0.3f);
       },
       "commit"},
      {"sound off keeps the volume",
       nullptr,
       {{"type", "set_sound_on"}, {"on", false}},
       [](const Panel& p) {
         EXPECT_FALSE(p.s.sound_enabled);
         EXPECT_FLOAT_EQ(p.s.volume, 0.3f);
       },
       "commit"},
      {"late close 650 falls back to 500",
       [](Panel& p) { p.s.late_close_threshold_ms = 800; },
       {{"type", "set_late_close_threshold"}, {"ms", 650}},
       [](const Panel& p) { EXPECT_EQ(p.s.late_close_threshold_ms, 500u); },
       "watcher,commit"},
      {"late close as a float is no whole number",
       [](Panel& p) { p.s.late_close_threshold_ms = 300; },
       {{"type", "set_late_close_threshold"}, {"ms", 800.0}},
       [](const Panel& p) { EXPECT_EQ(p.s.late_close_threshold_ms, 500u); },
       "watcher,commit"},
      {"late close 800",
       nullptr,
       {{"type", "set_late_close_threshold"}, {"ms", 800}},
       [](const Panel& p) { EXPECT_EQ(p.s.late_close_threshold_ms, 800u); },
       "watcher,commit"},
      {"sidebar 89.9 collapses",
       nullptr,
       {{"type", "set_sidebar_width"}, {"width", 89.9}},
       [](const Panel& p) { EXPECT_EQ(p.s.dashboard_sidebar_width, 76.0); },
       "commit"},
      {"sidebar 90 is the narrowest open width",
       nullptr,
       {{"type", "set_sidebar_width"}, {"width", 90}},
       [](const Panel& p) { EXPECT_EQ(p.s.dashboard_sidebar_width, 172.0); },
       "commit"},
      {"sidebar 500 is the widest",
       nullptr,
       {{"type", "set_sidebar_width"}, {"width", 500}, {"editing", true}},
       [](const Panel& p) { EXPECT_EQ(p.s.dashboard_sidebar_width, 280.0); },
       "broadcast"},
      {"sidebar without a width",
       [](Panel& p) { p.s.dashboard_sidebar_width = 250; },
       {{"type", "set_sidebar_width"}},
       [](const Panel& p) { EXPECT_EQ(p.s.dashboard_sidebar_width, 214.0); },
       "commit"},
      {"meeting mode in capitals is not mute only",
       [](Panel& p) { p.s.meeting_quiet_mode = "mute_only"; },
       {{"type", "set_meeting_quiet_mode"}, {"mode", "MUTE_ONLY"}},
       [](const Panel& p) { EXPECT_EQ(p.s.meeting_quiet_mode, "pause_all"); },
       "watcher,commit"},
      {"meeting mode mute only",
       nullptr,
       {{"type", "set_meeting_quiet_mode"}, {"mode", "mute_only"}},
       [](const Panel& p) { EXPECT_EQ(p.s.meeting_quiet_mode, "mute_only"); },
       "watcher,commit"},
      {"an excluded exe is lower-cased and listed once",
       [](Panel& p) {
         p.s.excluded_apps = {"notepad.exe", "term", "notepad.exe"};
       },
       {{"type", "set_app_excluded"}, {"exe", "Notepad.EXE"}},
       [](const Panel& p) {
         EXPECT_EQ(p.s.excluded_apps, (std::vector<std::string>{"term", "notepad.exe"}));
       },
       "watcher,commit"},
      {"an exe taken off the list",
       [](Panel& p) {
         p.s.excluded_apps = {"notepad.exe", "term", "notepad.exe"};
       },
       {{"type", "set_app_excluded"}, {"exe", "notepad.exe"}, {"excluded", false}},
       [](const Panel& p) { EXPECT_EQ(p.s.excluded_apps, std::vector<std::string>{"term"}); },
       "watcher,commit"},
      {"a meeting app added",
       nullptr,
       {{"type", "set_meeting_quiet_app"}, {"exe", "Zoom"}},
       [](const Panel& p) {
         EXPECT_EQ(p.s.meeting_quiet_custom_apps, std::vector<std::string>{"zoom"});
       },
       "watcher,commit"},
      {"an exe that is no text changes nothing",
       nullptr,
       {{"type", "set_app_excluded"}, {"exe", 12}},
       [](const Panel& p) { EXPECT_TRUE(p.s.excluded_apps.empty()); },
       ""},
      {"an effect in capitals is chosen and random mode ends",
       [](Panel& p) { p.s.random_enabled = true; },
       {{"type", "choose_effect"}, {"effect", "PORTAL"}},
       [](const Panel& p) {
         EXPECT_EQ(p.s.effect, EffectKind::Portal);
         EXPECT_FALSE(p.s.random_enabled);
       },
       "commit,preview portal.vortex chime"},
      {"an unknown effect changes nothing",
       nullptr,
       {{"type", "choose_effect"}, {"effect", "fireworks"}},
       [](const Panel& p) { EXPECT_EQ(p.s.effect, EffectKind::Tv); },
       ""},
      {"a style the effect lacks stores its default",
       nullptr,
       {{"type", "choose_style"}, {"effect", "portal"}, {"style", "bogus"}},
       [](const Panel& p) { EXPECT_EQ(p.s.styles.at("portal"), "vortex"); },
       "commit,preview portal.vortex chime"},
      {"a style in the catalogue's own form",
       nullptr,
       {{"type", "choose_style"}, {"effect", "portal"}, {"style", "ASTRAL"}},
       [](const Panel& p) { EXPECT_EQ(p.s.styles.at("portal"), "astral"); },
       "commit,preview portal.astral astral-rift"},
      {"an offered sound is stored",
       nullptr,
       {{"type", "choose_sound"}, {"effect", "tv"}, {"sound", "zap"}},
       [](const Panel& p) { EXPECT_EQ(p.s.sounds.at("tv"), "zap"); },
       "commit,preview tv.default zap"},
      {"a sound the style does not offer only previews",
       nullptr,
       {{"type", "choose_sound"}, {"effect", "tv"}, {"sound", "mowing"}},
       [](const Panel& p) {
         EXPECT_FALSE(p.s.sounds.count("tv") && p.s.sounds.at("tv") == "mowing");
       },
       "preview tv.default mowing"},
      {"speed above 20 is 20",
       nullptr,
       {{"type", "set_variant_speed"}, {"effect", "portal"}, {"step", 25}},
       [](const Panel& p) { EXPECT_EQ(p.s.variant_speed_steps.at("portal.vortex"), 20); },
       "commit,preview portal.vortex chime"},
      {"a negative speed removes the step",
       [](Panel& p) { p.s.variant_speed_steps["portal.vortex"] = 5; },
       {{"type", "set_variant_speed"}, {"effect", "portal"}, {"step", -3}},
       [](const Panel& p) { EXPECT_EQ(p.s.variant_speed_steps.count("portal.vortex"), 0u); },
       "commit,preview portal.vortex chime"},
      {"a speed drag broadcasts only",
       nullptr,
       {{"type", "set_variant_speed"}, {"effect", "portal"}, {"step", 6}, {"editing", true}},
       [](const Panel& p) { EXPECT_EQ(p.s.variant_speed_steps.at("portal.vortex"), 6); },
       "broadcast"},
      {"follow the cursor on a style that can",
       nullptr,
       {{"type", "toggle_follow_cursor"}, {"effect", "portal"}, {"style", "vortex"}},
       [](const Panel& p) {
         EXPECT_EQ(p.s.follow_cursor_variants, std::vector<std::string>{"portal.vortex"});
       },
       "commit,preview portal.vortex chime"},
      {"follow the cursor on a style that cannot",
       nullptr,
       {{"type", "toggle_follow_cursor"}, {"effect", "tv"}},
       [](const Panel& p) { EXPECT_TRUE(p.s.follow_cursor_variants.empty()); },
       ""},
      {"random mode on plays a test",
       nullptr,
       {{"type", "set_random"}},
       [](const Panel& p) { EXPECT_TRUE(p.s.random_enabled); },
       "commit,test"},
      {"an unknown preset changes nothing",
       nullptr,
       {{"type", "apply_random_preset"}, {"id", "nope"}},
       [](const Panel& p) { EXPECT_FALSE(p.s.random_enabled); },
       ""},
      {"pause toggles",
       nullptr,
       {{"type", "set_enabled"}},
       [](const Panel& p) { EXPECT_FALSE(p.s.enabled); },
       "watcher,commit"},
      {"language without lang",
       [](Panel& p) { p.s.language = "ja"; },
       {{"type", "set_language"}},
       [](const Panel& p) { EXPECT_EQ(p.s.language, "system"); },
       "commit"},
      {"appearance of an unknown mode follows the system",
       [](Panel& p) { p.s.appearance = Appearance::Dark; },
       {{"type", "set_appearance"}, {"mode", "sepia"}},
       [](const Panel& p) { EXPECT_EQ(p.s.appearance, Appearance::System); },
       "commit"},
      {"a pack toggled twice",
       [](Panel& p) {
         p.s.collapsed_packs = {"cyber", "launch"};
       },
       {{"type", "toggle_pack_collapsed"}, {"pack", "cyber"}},
       [](const Panel& p) { EXPECT_EQ(p.s.collapsed_packs, std::vector<std::string>{"launch"}); },
       "commit"},
      {"collapsed packs keep only the ids of packs",
       nullptr,
       {{"type", "set_collapsed_packs"}, {"packs", {"cyber", 3, "nope", "cyber", nullptr, ""}}},
       [](const Panel& p) {
         EXPECT_EQ(p.s.collapsed_packs, (std::vector<std::string>{"cyber", "cyber"}));
       },
       "commit"},
      {"a general section toggled",
       nullptr,
       {{"type", "toggle_general_section"}, {"section", "rules"}},
       [](const Panel& p) {
         EXPECT_EQ(p.s.collapsed_general_sections, std::vector<std::string>{"rules"});
       },
       "commit"},
      {"a language of the list",
       nullptr,
       {{"type", "set_language"}, {"lang", "pt-BR"}},
       [](const Panel& p) { EXPECT_EQ(p.s.language, "pt-BR"); },
       "commit"},
      {"a program name is trimmed before it is listed",
       nullptr,
       {{"type", "set_meeting_quiet_app"}, {"exe", " \u3000Zoom.EXE\t"}},
       [](const Panel& p) {
         EXPECT_EQ(p.s.meeting_quiet_custom_apps, std::vector<std::string>{"zoom.exe"});
       },
       "watcher,commit"},
      {"a program name as long as a file name may be",
       nullptr,
       {{"type", "set_app_excluded"}, {"exe", std::string(255, 'a')}},
       [](const Panel& p) {
         EXPECT_EQ(p.s.excluded_apps, std::vector<std::string>{std::string(255, 'a')});
       },
       "watcher,commit"},
      {"meeting quiet without on is on",
       nullptr,
       {{"type", "set_meeting_quiet"}},
       [](const Panel& p) { EXPECT_TRUE(p.s.skip_rules.skip_meetings); },
       "watcher,commit"},
      {"capture off",
       nullptr,
       {{"type", "set_capture_enabled"}, {"on", false}},
       [](const Panel& p) { EXPECT_FALSE(p.s.capture_window_content); },
       "watcher,commit"},
      {"late closes toggled",
       nullptr,
       {{"type", "set_skip_late_close"}},
       [](const Panel& p) { EXPECT_TRUE(p.s.skip_late_close); },
       "watcher,commit"},
      {"full-screen windows toggled",
       nullptr,
       {{"type", "set_play_full_screen_windows"}},
       [](const Panel& p) { EXPECT_FALSE(p.s.play_full_screen_windows); },
       "commit"},
      {"history off",
       nullptr,
       {{"type", "set_history_enabled"}, {"on", false}},
       [](const Panel& p) { EXPECT_FALSE(p.s.history_enabled); },
       "commit"},
      {"usage statistics toggled",
       nullptr,
       {{"type", "set_usage_stats_enabled"}},
       [](const Panel& p) { EXPECT_FALSE(p.s.usage_stats_enabled); },
       "commit"},
      {"launching at login written",
       nullptr,
       {{"type", "set_launch_at_login"}, {"on", true}},
       [](const Panel& p) {
         EXPECT_TRUE(p.s.launch_at_login);
         EXPECT_EQ(p.services.calls, std::vector<std::string>{"launch on"});
       },
       "commit"},
      {"a failed launch-at-login write keeps the field",
       [](Panel& p) { p.services.launch_fails = true; },
       {{"type", "set_launch_at_login"}, {"on", true}},
       [](const Panel& p) { EXPECT_FALSE(p.s.launch_at_login); },
       "commit"},
      {"launching at login without on turns it off",
       [](Panel& p) { p.s.launch_at_login = true; },
       {{"type", "set_launch_at_login"}},
       [](const Panel& p) { EXPECT_FALSE(p.s.launch_at_login); },
       "commit"},
      {"an audition plays at a gain of at least 0.3",
       [](Panel& p) { p.s.volume = 0.1f; },
       {{"type", "audition_sound"}, {"sound", "zap"}},
       [](const Panel& p) {
         EXPECT_EQ(p.services.calls, std::vector<std::string>{"sound zap 0.300000 1.000000"});
       },
       ""},
      {"the update track goes to the updater, which saves it",
       nullptr,
       {{"type", "set_update_track"}, {"track", "fast"}},
       [](const Panel& p) {
         EXPECT_EQ(p.services.calls, std::vector<std::string>{"track fast"});
         EXPECT_EQ(p.s.update_track, UpdateTrack::Stable) << "not the panel's to change";
       },
       ""},
      {"any track but \"fast\" is stable",
       nullptr,
       {{"type", "set_update_track"}, {"track", "Fast"}},
       [](const Panel& p) {
         EXPECT_EQ(p.services.calls, std::vector<std::string>{"track stable"});
       },
       ""},
      {"check and install both go to the updater's one action",
       nullptr,
       {{"type", "install_update"}},
       [](const Panel& p) { EXPECT_EQ(p.services.calls, std::vector<std::string>{"update"}); },
       ""},
      {"the startup settings open",
       nullptr,
       {{"type", "open_startup_settings"}},
       [](const Panel& p) {
         EXPECT_EQ(p.services.calls, std::vector<std::string>{"startup settings"});
       },
       ""},
      {"the panel shown prepares the stage",
       nullptr,
       {{"type", "panel_shown"}},
       nullptr,
       "broadcast,stage"},
      {"the test button", nullptr, {{"type", "play_test"}}, nullptr, "test"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Panel panel;
    if (c.before) c.before(panel);
    const Sent run = panel.send(c.message);
    EXPECT_TRUE(run.taken);
    EXPECT_EQ(follows(run.out), c.follow);
    if (c.check) c.check(panel);
  }
}

// What no page may store: each is refused as the field's other writers refuse it, and nothing
// is saved.
TEST(PanelCommands, HostileValuesChangeNothing) {
  const std::string huge(1 << 20, 'x');
  const json messages[] = {
      {{"type", "set_app_excluded"}, {"exe", ""}},
      {{"type", "set_app_excluded"}, {"exe", " \t "}},
      {{"type", "set_app_excluded"}, {"exe", huge}},
      {{"type", "set_app_excluded"}, {"exe", std::string(256, 'a')}},
      {{"type", "set_app_excluded"}, {"exe", ""}, {"excluded", false}},
      {{"type", "set_meeting_quiet_app"}, {"exe", ""}},
      {{"type", "set_meeting_quiet_app"}, {"exe", huge}},
      {{"type", "set_language"}, {"lang", ""}},
      {{"type", "set_language"}, {"lang", huge}},
      {{"type", "set_language"}, {"lang", "../../etc/passwd"}},
      {{"type", "set_language"}, {"lang", "EN"}},
      {{"type", "set_language"}, {"lang", "klingon"}},
      {{"type", "toggle_general_section"}, {"section", "privacy"}},
      {{"type", "toggle_general_section"}, {"section", ""}},
      {{"type", "toggle_general_section"}, {"section", huge}},
      {{"type", "toggle_pack_collapsed"}, {"pack", "Cyber"}},
      {{"type", "toggle_pack_collapsed"}, {"pack", huge}},
  };
  for (const json& message : messages) {
    Panel panel;
    const Sent run = panel.send(message);
    const std::string shown = message.dump().substr(0, 80);
    EXPECT_TRUE(run.taken) << shown;
    EXPECT_EQ(follows(run.out), "") << shown;
    EXPECT_TRUE(panel.s == default_settings()) << shown;
  }
}

TEST(PanelCommands, RunningAppsAnswerTheAskingPageWithTheFrontmostOnlyForThePanel) {
  Panel panel;
  Sent run = panel.send({{"type", "running_apps"}}, "panel");
  ASSERT_EQ(run.out.posts.size(), 1u);
  EXPECT_EQ(run.out.posts[0].first, "panel");
  EXPECT_EQ(run.out.posts[0].second["type"], "running_apps");
  EXPECT_EQ(run.out.posts[0].second["apps"][0]["exe"], "editor");
  run = panel.send({{"type", "running_apps"}}, "settings");
  EXPECT_EQ(run.out.posts.at(0).first, "settings");
  EXPECT_EQ(panel.services.calls, (std::vector<std::string>{"apps frontmost", "apps plain"}));
}

TEST(PanelCommands, OtherMessagesAreNotTakenAndChangeNothing) {
  for (const json& message :
       {json{{"type", "SET_VOLUME"}, {"volume", 1.0}}, json{{"type", "history_request"}},
        json::array({"set_volume"}), json{{"volume", 1.0}}}) {
    Panel panel;
    const Sent run = panel.send(message);
    EXPECT_FALSE(run.taken) << message.dump();
    EXPECT_EQ(follows(run.out), "") << message.dump();
    EXPECT_FLOAT_EQ(panel.s.volume, 0.3f);
  }
}

TEST(PanelCommands, TheReleaseAfterADragRemembersTheLevelForTheSoundToggle) {
  Panel panel;
  panel.send({{"type", "set_volume"}, {"volume", 0.8}, {"editing", true}});
  EXPECT_EQ(panel.state.remembered_volume_step, 6) << "the level before the drag";
  panel.send({{"type", "set_volume"}, {"volume", 0.8}});
  panel.send({{"type", "set_volume"}, {"volume", 0.0}});
  EXPECT_TRUE(panel.s.sound_enabled);
  panel.send({{"type", "set_sound_on"}});
  EXPECT_FLOAT_EQ(panel.s.volume, 0.8f);
  panel.send({{"type", "set_sound_on"}});
  EXPECT_FALSE(panel.s.sound_enabled);
  EXPECT_FLOAT_EQ(panel.s.volume, 0.8f);
}

}  // namespace
}  // namespace bw::panel_commands_test
