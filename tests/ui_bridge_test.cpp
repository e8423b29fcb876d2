#include "ui/ui_bridge.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "settings/app_settings.h"
#include "settings/defaults.h"
#include "shell/loop_context.h"
#include "ui/page_window.h"
#include "ui/panel_seam.h"
#include "ui_test_support.h"

namespace bw {
namespace {

using json = nlohmann::json;

class Bridge : public ::testing::Test {
 protected:
  Bridge() : settings(default_settings()) {
    auto p = std::make_unique<test::FakePagePlatform>();
    fake = p.get();
    pages = std::make_unique<PageHost>(std::move(p));
    pages->set_ui_event_sender(events);
    services.other_edition = [] { return std::nullopt; };
    services.shell_open = [this](const std::string& uri) { opened.push_back(uri); };
    services.play_sound = [this](const std::string& sound, float gain, float speed, float offset) {
      sounds.push_back({sound, gain, speed, offset});
    };
    services.privacy_agree = [this](BridgeContext&) { calls.push_back("privacy_agree"); };
    services.privacy_closed = [this](BridgeContext&) { calls.push_back("privacy_closed"); };
    services.preview_stage_ready = [this](BridgeContext&) { calls.push_back("stage_ready"); };
    services.preview_stage_closed = [this](BridgeContext&) { calls.push_back("stage_closed"); };
    services.preview_stage_frames = [this](BridgeContext&, const std::string& type, const json&) {
      calls.push_back(type);
    };
    services.show_preview_stage = [this](BridgeContext&) { calls.push_back("show_stage"); };
    services.sync_tick = [this](BridgeContext&) { calls.push_back("sync_tick"); };
    services.reload_history = [this](BridgeContext&, const std::string& label) {
      calls.push_back("reload_history " + label);
    };
    services.preview_play = [this](BridgeContext&, EffectKind e, const std::string& style,
                                   const std::string& sound) {
      calls.push_back("preview " + std::to_string(static_cast<int>(e)) + " " + style + " " + sound);
    };
    services.open_onboarding = [this](BridgeContext&, const std::string& q) {
      calls.push_back("onboarding " + q);
    };
  }

  BridgeContext ctx() {
    return BridgeContext{settings, *pages,       events,    running,  false,
                         false,    std::nullopt, &handlers, &services};
  }
  void dispatch(const std::string& label, const json& message) {
    BridgeContext c = ctx();
    ui_bridge_dispatch(c, label, message);
  }
  std::vector<std::string>& posted(const char* label) { return fake->by_label(label)->posted; }

  struct Sound {
    std::string id;
    float gain, speed, offset;
  };
  AppSettings settings;
  bool running = true;
  UiEventSender events = std::make_shared<UiEventChannel>();
  test::FakePagePlatform* fake = nullptr;
  std::unique_ptr<PageHost> pages;
  BridgeHandlers handlers;
  BridgeServices services;
  std::vector<std::string> calls, opened;
  std::vector<Sound> sounds;
};

// Every stage takes exactly one type; a message must reach only the stages before the one that
// takes it, in the fixed order, and stop there.
TEST_F(Bridge, StagesRunInOrderAndTheFirstTakerEndsTheDispatch) {
  std::vector<std::string> seen;
  auto stage = [&](const char* name, const char* takes) {
    return [&seen, name, takes](BridgeContext&, const std::string&, const std::string& type,
                                const json&) {
      seen.push_back(name);
      return type == takes;
    };
  };
  handlers.panel = [&](BridgeContext&, const std::string&, const json& m) {
    seen.push_back("panel");
    return message_type(m) == "set_volume";
  };
  handlers.random = stage("random", "random_toggle");
  handlers.bridge_commands = stage("bridge", "clear_history");
  handlers.feedback = stage("feedback", "feedback_hello");
  handlers.updater = stage("updater", "update_check");
  handlers.sync = stage("sync", "sync_now");
  handlers.theater = stage("theater", "theater_hello");
  handlers.onboarding = stage("onboarding", "onboarding_ready");

  const std::vector<std::string> all = {"panel",   "random", "bridge",  "feedback",
                                        "updater", "sync",   "theater", "onboarding"};
  struct Case {
    const char* type;
    size_t stages_seen;  // how many of `all` saw it (stages skip types that are not theirs)
  } cases[] = {
      {"set_volume", 1}, {"random_toggle", 2}, {"clear_history", 3},    {"update_check", 5},
      {"sync_now", 6},   {"theater_hello", 7}, {"onboarding_ready", 8}, {"quit_nothing", 8},
  };
  for (const Case& c : cases) {
    seen.clear();
    dispatch("settings", {{"type", c.type}});
    std::vector<std::string> want;
    for (size_t i = 0; i < c.stages_seen; ++i) {
      // The bridge's and feedback's stages are offered only their own types.
      if (all[i] == "bridge" && std::string(c.type) != "clear_history") continue;
      if (all[i] == "feedback") continue;
      want.push_back(all[i]);
    }
    EXPECT_EQ(seen, want) << c.type;
  }
  seen.clear();
  dispatch("feedback", {{"type", "feedback_hello"}});
  EXPECT_EQ(seen, (std::vector<std::string>{"panel", "random", "feedback"}));
}

TEST_F(Bridge, WorkerResultsFromAPageAreDropped) {
  std::vector<std::string> updater_saw;
  handlers.updater = [&](BridgeContext&, const std::string& label, const std::string& type,
                         const json&) {
    updater_saw.push_back(label + ":" + type);
    return true;
  };
  bool panel_saw = false;
  handlers.panel = [&](BridgeContext&, const std::string&, const json&) {
    panel_saw = true;
    return false;
  };
  dispatch("settings", {{"type", "update_result"}, {"release", nullptr}});
  dispatch("theater", {{"type", "theater_export_enc_done"}, {"ok", true}});
  EXPECT_FALSE(panel_saw);
  EXPECT_TRUE(updater_saw.empty());
  dispatch("", {{"type", "update_result"}, {"release", nullptr}});
  EXPECT_EQ(updater_saw, std::vector<std::string>{":update_result"});
}

TEST_F(Bridge, ConsentOnlyFromThePrivacyPage) {
  dispatch("settings", {{"type", "privacy_agree"}});
  dispatch("onboarding", {{"type", "accept_privacy"}});
  EXPECT_TRUE(calls.empty());
  dispatch("privacy", {{"type", "privacy_agree"}});
  dispatch("privacy", {{"type", "window_closed"}});
  EXPECT_EQ(calls, (std::vector<std::string>{"privacy_agree", "privacy_closed"}));
}

TEST_F(Bridge, ReadyAndShownAnswerWithTheState) {
  ASSERT_TRUE(pages->open_or_show_window("settings", "", false).ok());
  ASSERT_TRUE(pages->open_or_show_window("preview-stage", "", false).ok());
  dispatch("settings", {{"type", "ready"}, {"win", "settings"}});
  ASSERT_EQ(posted("settings").size(), 1u);
  json full = json::parse(posted("settings").back());
  EXPECT_EQ(full["type"], "state");
  EXPECT_TRUE(full.contains("catalog"));
  EXPECT_TRUE(full.contains("runtime"));
  EXPECT_EQ(calls, (std::vector<std::string>{"show_stage", "sync_tick"}));

  calls.clear();
  dispatch("settings", {{"type", "window_shown"}});
  json incremental = json::parse(posted("settings").back());
  EXPECT_FALSE(incremental.contains("catalog"));
  EXPECT_EQ(calls, std::vector<std::string>{"reload_history settings"});

  // The preview stage: ready marks it and still gets its full state; shown gets nothing.
  calls.clear();
  dispatch("preview-stage", {{"type", "ready"}});
  EXPECT_EQ(calls, std::vector<std::string>{"stage_ready"});
  EXPECT_EQ(posted("preview-stage").size(), 1u);
  dispatch("preview-stage", {{"type", "window_shown"}});
  EXPECT_EQ(posted("preview-stage").size(), 1u);
  dispatch("preview-stage", {{"type", "stage_frames"}});
  dispatch("preview-stage", {{"type", "window_closed"}});
  EXPECT_EQ(calls, (std::vector<std::string>{"stage_ready", "stage_frames", "stage_closed"}));
}

TEST_F(Bridge, OpenUrlAllowList) {
  struct Case {
    const char* url;
    bool opens;
  } cases[] = {
      {"https://example.invalid/x", true},
      {"mailto:", true},
      {"steam://run/1", true},
      {"http://example.invalid", false},
      {"HTTPS://example.invalid", false},
      {"file:///etc/passwd", false},
      {"https://a b", false},
      {"https://a\nb", false},
      {"javascript:alert(1)", false},
  };
  for (const Case& c : cases) {
    opened.clear();
    dispatch("settings", {{"type", "open_url"}, {"url", c.url}});
    EXPECT_EQ(opened.size(), c.opens ? 1u : 0u) << c.url;
  }
  opened.clear();
  dispatch("settings", {{"type", "open_url"}, {"url", 5}});
  EXPECT_TRUE(opened.empty());
}

TEST_F(Bridge, PreviewSoundAndPreviewDefaults) {
  settings.volume = 0.2f;
  dispatch("panel", {{"type", "preview_sound"}, {"sound", "chime"}});
  settings.volume = 0.8f;
  dispatch("panel", {{"type", "preview_sound"}, {"sound", "chime"}});
  dispatch("panel", {{"type", "preview_sound"}});
  ASSERT_EQ(sounds.size(), 2u);
  EXPECT_FLOAT_EQ(sounds[0].gain, 0.5f);
  EXPECT_FLOAT_EQ(sounds[1].gain, 0.8f);
  EXPECT_FLOAT_EQ(sounds[1].speed, 1.0f);

  settings.effect = EffectKind::Tv;
  dispatch("panel", {{"type", "preview"}, {"effect", "PORTAL"}, {"style", "s"}, {"sound", "x"}});
  dispatch("panel", {{"type", "preview"}, {"effect", "nope"}, {"style", "s"}, {"sound", "x"}});
  EXPECT_EQ(calls, (std::vector<std::string>{"preview 2 s x", "preview 0 s x"}));
}

TEST_F(Bridge, OpenWindowAndWindowOps) {
  dispatch("history", {{"type", "open_window"},
                       {"win", "history"},
                       {"params", {{"selection", "all"}, {"diagnostics", 1}}}});
  ASSERT_TRUE(fake->by_label("history"));
  EXPECT_EQ(fake->by_label("history")->url,
            "app://brindlewick/index.html?win=history&diagnostics=1&selection=all");
  dispatch("history", {{"type", "window"}, {"op", "title"}, {"title", "History"}});
  EXPECT_EQ(fake->by_label("history")->title, "History");
  dispatch("settings",
           {{"type", "open_window"}, {"win", "onboarding"}, {"params", {{"replay", 1}}}});
  EXPECT_EQ(calls, std::vector<std::string>{"onboarding replay=1"});
  dispatch("settings", {{"type", "open_window"}});  // no win: nothing
  EXPECT_EQ(fake->windows.size(), 1u);

  dispatch("settings", {{"type", "quit"}});
  EXPECT_FALSE(running);
  EXPECT_TRUE(pages->windows().empty());
}

TEST_F(Bridge, MessagesNobodyTakesAreDropped) {
  ASSERT_TRUE(pages->open_or_show_window("settings", "", false).ok());
  for (const json& m : {json::object(), json::array(), json("ready"), json{{"type", 3}},
                        json{{"type", "no_such_command"}}}) {
    dispatch("settings", m);
  }
  EXPECT_TRUE(posted("settings").empty());
  EXPECT_TRUE(running);
}

TEST_F(Bridge, QueryEncoding) {
  EXPECT_EQ(encode_query_params(json::object()), "");
  EXPECT_EQ(encode_query_params({{"selection", "all"}, {"diagnostics", 1}}),
            "diagnostics=1&selection=all");
  EXPECT_EQ(encode_query_params({{"q", "a b/é"}, {"o", {{"x", true}}}}),
            "o=%7B%22x%22%3Atrue%7D&q=a%20b%2F%C3%A9");
  EXPECT_EQ(percent_encode("AZaz09-._~"), "AZaz09-._~");
}

TEST_F(Bridge, SettingsChangeCommitsAndBroadcasts) {
  ASSERT_TRUE(pages->open_or_show_window("settings", "", false).ok());
  ASSERT_TRUE(pages->open_or_show_window("preview-stage", "", false).ok());
  int commits = 0;
  services.commit_settings = [&](BridgeContext& c) {
    ++commits;
    broadcast_state(c);
  };
  handlers.panel = [](BridgeContext& c, const std::string&, const json& m) {
    if (message_type(m) != "set_volume") return false;
    c.settings.volume = m.value("value", 0.0f);
    commit_settings(c);
    return true;
  };
  dispatch("settings", {{"type", "set_volume"}, {"value", 0.65}});
  EXPECT_EQ(commits, 1);
  json state = json::parse(posted("settings").back());
  EXPECT_FALSE(state.contains("catalog"));
  EXPECT_NEAR(state["settings"]["volume"].get<double>(), 0.65, 1e-6);
  EXPECT_TRUE(posted("preview-stage").empty());
}

}  // namespace
}  // namespace bw

namespace bw {
namespace {

TEST(PanelSeamAdapter, LoopContextReachesTheDispatcherAndWindows) {
  auto p = std::make_unique<test::FakePagePlatform>();
  test::FakePagePlatform* fake = p.get();
  PageHost pages(std::move(p));
  PagePanelSeam seam(pages);
  seam.services.other_edition = [] { return std::nullopt; };
  AppSettings settings = default_settings();
  LoopContext ctx;
  ctx.ui_events = std::make_shared<UiEventChannel>();

  // Before the settings exist nothing is dispatched.
  seam.open_window(ctx, "settings", "");
  EXPECT_TRUE(fake->windows.empty());

  ctx.settings = &settings;
  seam.set_ui_event_sender(ctx.ui_events);
  seam.open_window(ctx, "settings", "");
  ASSERT_TRUE(fake->by_label("settings"));
  seam.dispatch(ctx, "settings", {{"type", "ready"}});
  EXPECT_NE(fake->by_label("settings")->posted.back().find(R"("catalog":)"), std::string::npos);

  ASSERT_TRUE(seam.toggle_panel(IconRect{1700, 1040, 1724, 1080}, false).ok());
  EXPECT_EQ(pages.record("panel")->anchor, (ScreenRect{1700, 1040, 1724, 1080}));
  seam.dispatch(ctx, "settings", {{"type", "quit"}});
  EXPECT_FALSE(ctx.running);
  EXPECT_TRUE(fake->windows.empty());
}

}  // namespace
}  // namespace bw

namespace bw {
namespace {

TEST_F(Bridge, OpenSettingsOwesTheGuideAndThePrivacyNoticeFirst) {
  int privacy_windows = 0;
  services.open_privacy_window = [&](BridgeContext&) { ++privacy_windows; };
  settings.onboarding_completed = false;
  BridgeContext c = ctx();
  open_settings(c);
  EXPECT_EQ(calls, std::vector<std::string>{"onboarding "});
  EXPECT_TRUE(fake->windows.empty());

  settings.onboarding_completed = true;
  settings.privacy_notice_version = 8;
  open_settings(c);
  ASSERT_TRUE(fake->by_label("privacy"));
  EXPECT_TRUE(fake->by_label("privacy")->topmost);
  EXPECT_FALSE(fake->by_label("settings"));

  // Settings asked for by a page while the notice is still owed brings the notice along.
  dispatch("history", {{"type", "open_window"}, {"win", "settings"}});
  EXPECT_TRUE(fake->by_label("settings"));
  EXPECT_EQ(privacy_windows, 1);

  settings.privacy_notice_version = 9;
  pages->close_all_windows();
  open_settings(c);
  EXPECT_TRUE(fake->by_label("settings"));
  EXPECT_FALSE(fake->by_label("privacy"));
}

TEST_F(Bridge, SettingsFromThePanelOpensBesideItsCard) {
  ASSERT_TRUE(pages->toggle_panel(std::nullopt, false).ok());
  pages->handle_window_command("panel", "rendered", {{"op", "rendered"}});
  ASSERT_TRUE(pages->is_window_visible("panel"));
  dispatch("panel", {{"type", "open_window"}, {"win", "settings"}});
  EXPECT_FALSE(pages->is_window_visible("panel"));
  EXPECT_EQ(fake->by_label("settings")->client, (ScreenRect{1064, 364, 1904, 1024}));
  // From another page the same command shows it where it is.
  fake->by_label("settings")->client = {10, 10, 850, 670};
  dispatch("history", {{"type", "open_window"}, {"win", "settings"}});
  EXPECT_EQ(fake->by_label("settings")->client, (ScreenRect{10, 10, 850, 670}));
}

}  // namespace
}  // namespace bw
