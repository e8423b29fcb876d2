// The message dispatcher on the running program with in-memory page windows: the stages' order,
// the window-level commands, the privacy steps' gate and the settings commit behind a command.

#include "ui/ui_bridge.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "audio/audio_engine.h"
#include "gtk/desktop_probe.h"
#include "persistence_support.h"
#include "settings/app_settings.h"
#include "settings/defaults.h"
#include "settings/play_choice.h"
#include "settings/write_queue.h"
#include "support/test_app.h"

namespace bw {
namespace {

using json = nlohmann::json;

// Stand-in stages for the tests of the dispatch machinery, noting what they are offered.
std::vector<std::string> g_seen;
int g_commits = 0;

struct Stage {
  const char* name;
  const char* takes;
};
constexpr Stage STAGES[] = {
    {"panel", "set_volume"},        {"random", "random_toggle"},        {"bridge", "clear_history"},
    {"feedback", "feedback_hello"}, {"updater", "update_check"},        {"sync", "sync_now"},
    {"theater", "theater_hello"},   {"onboarding", "onboarding_ready"},
};

template <size_t I>
bool stage(App&, const PageMessage& m) {
  g_seen.push_back(STAGES[I].name);
  return m.type == STAGES[I].takes;
}

bool note_label_and_type(App&, const PageMessage& m) {
  g_seen.push_back(m.label + ":" + m.type);
  return true;
}

bool note_and_pass(App&, const PageMessage& m) {
  g_seen.push_back(m.label + ":" + m.type);
  return false;
}

bool set_volume_command(App& app, const PageMessage& m) {
  if (m.type != "set_volume") return false;
  app.settings->volume = m.body.value("value", 0.0f);
  ++g_commits;
  commit_settings(app);
  return true;
}

class Bridge : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("BRINDLEWICK_DATA_DIR", (dir_.path() / "data").string());
    g_seen.clear();
    g_commits = 0;
    t.load(default_settings());
    fake = &t.page_platform();
    pages = t.app.page_host.get();
    pages->set_ui_event_sender(t.app.ui_events);
  }
  void TearDown() override { wait_all_writes(); }

  void dispatch(const std::string& label, const json& message) { t.dispatch(label, message); }
  std::vector<std::string>& posted(const char* label) { return fake->by_label(label)->posted; }
  AppSettings& settings() { return *t.app.settings; }
  // The program's stages with the window-level commands replaced by a note of what reached them.
  std::vector<PageHandlerRow> stages_then_note() {
    std::vector<PageHandlerRow> table(page_handlers().begin(), page_handlers().end() - 1);
    table.push_back({"window", {}, note_label_and_type});
    return table;
  }

  test::TempDir dir_;
  test::ScopedEnv env_;
  test::TestApp t;
  test::FakePagePlatform* fake = nullptr;
  PageHost* pages = nullptr;
};

TEST(DispatchTable, TheStagesInTheirFixedOrder) {
  std::vector<std::string> names;
  for (const PageHandlerRow& row : page_handlers()) names.emplace_back(row.name);
  EXPECT_EQ(names, (std::vector<std::string>{"panel", "random", "bridge", "preview_stage",
                                             "privacy", "feedback", "updater", "sync", "theater",
                                             "guide", "window"}));
  for (const PageHandlerRow& row : page_handlers()) {
    if (row.name == "bridge") {
      EXPECT_EQ(row.types.data(), BRIDGE_COMMAND_TYPES.data());
    } else if (row.name == "feedback") {
      EXPECT_EQ(row.types.data(), FEEDBACK_TYPES.data());
    } else {
      EXPECT_TRUE(row.types.empty()) << row.name;
    }
  }
}

// Every stage takes exactly one type; a message must reach only the stages before the one that
// takes it, in the fixed order, and stop there.
TEST_F(Bridge, StagesRunInOrderAndTheFirstTakerEndsTheDispatch) {
  const PageHandlerRow table[] = {
      {"panel", {}, stage<0>},
      {"random", {}, stage<1>},
      {"bridge", BRIDGE_COMMAND_TYPES, stage<2>},
      {"feedback", FEEDBACK_TYPES, stage<3>},
      {"updater", {}, stage<4>},
      {"sync", {}, stage<5>},
      {"theater", {}, stage<6>},
      {"onboarding", {}, stage<7>},
  };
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
    g_seen.clear();
    dispatch_page_message(t.app, table, "settings", {{"type", c.type}});
    std::vector<std::string> want;
    for (size_t i = 0; i < c.stages_seen; ++i) {
      // The bridge's and feedback's stages are offered only their own types.
      if (all[i] == "bridge" && std::string(c.type) != "clear_history") continue;
      if (all[i] == "feedback") continue;
      want.push_back(all[i]);
    }
    EXPECT_EQ(g_seen, want) << c.type;
  }
  g_seen.clear();
  dispatch_page_message(t.app, table, "feedback", {{"type", "feedback_hello"}});
  EXPECT_EQ(g_seen, (std::vector<std::string>{"panel", "random", "feedback"}));
}

TEST_F(Bridge, WorkerResultsFromAPageAreDropped) {
  const PageHandlerRow table[] = {{"panel", {}, note_and_pass},
                                  {"updater", {}, note_label_and_type}};
  dispatch_page_message(t.app, table, "settings",
                        {{"type", "update_result"}, {"release", nullptr}});
  dispatch_page_message(t.app, table, "theater",
                        {{"type", "theater_export_enc_done"}, {"ok", true}});
  EXPECT_TRUE(g_seen.empty());
  dispatch_page_message(t.app, table, "", {{"type", "update_result"}, {"release", nullptr}});
  EXPECT_EQ(g_seen, (std::vector<std::string>{":update_result", ":update_result"}));
}

TEST_F(Bridge, NothingIsDispatchedBeforeTheSettingsAreLoaded) {
  test::TestApp early;
  early.app.ui_events = std::make_shared<UiEventChannel>();
  early.dispatch("settings", {{"type", "open_window"}, {"win", "gallery"}});
  open_window(early.app, "settings", "");
  EXPECT_EQ(early.app.page_host, nullptr);
  EXPECT_TRUE(early.app.running);
}

TEST_F(Bridge, ConsentOnlyFromThePrivacyPage) {
  ASSERT_TRUE(pages->open_or_show_window("privacy", "", false).ok());
  dispatch("settings", {{"type", "privacy_agree"}});
  dispatch("onboarding", {{"type", "accept_privacy"}});
  EXPECT_EQ(settings().privacy_notice_version, 0u);

  ::testing::internal::CaptureStdout();
  dispatch("privacy", {{"type", "privacy_agree"}});
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "已同意隐私说明（第 9 版）。\n");
  EXPECT_EQ(settings().privacy_notice_version, 9u);

  // The notice's close is the privacy stage's, not the later stages'.
  settings().privacy_notice_version = 0;
  ::testing::internal::CaptureStdout();
  dispatch_page_message(t.app, stages_then_note(), "privacy", {{"type", "window_closed"}});
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "未同意隐私说明，退出。\n");
  EXPECT_FALSE(t.app.running);
  EXPECT_TRUE(g_seen.empty());
}

TEST_F(Bridge, ReadyAndShownAnswerWithTheState) {
  const DesktopProbeOverride animations_on{true, false};
  ASSERT_TRUE(pages->open_or_show_window("settings", "", false).ok());
  ASSERT_TRUE(pages->open_or_show_window("preview-stage", "", false).ok());
  dispatch("settings", {{"type", "ready"}, {"win", "settings"}});
  ASSERT_EQ(posted("settings").size(), 1u);
  json full = json::parse(posted("settings").back());
  EXPECT_EQ(full["type"], "state");
  EXPECT_TRUE(full.contains("catalog"));
  EXPECT_TRUE(full.contains("runtime"));
  EXPECT_TRUE(full["random"].contains("baseline"));

  dispatch("settings", {{"type", "window_shown"}});
  json incremental = json::parse(posted("settings").back());
  EXPECT_FALSE(incremental.contains("catalog"));

  // The preview stage: ready still gets its full state, after the request for the frames the
  // settings page's ready prepared; shown gets nothing.
  dispatch("preview-stage", {{"type", "ready"}});
  ASSERT_EQ(posted("preview-stage").size(), 2u);
  EXPECT_EQ(json::parse(posted("preview-stage")[0])["type"], "stage_render");
  EXPECT_EQ(json::parse(posted("preview-stage")[1])["type"], "state");
  dispatch("preview-stage", {{"type", "window_shown"}});
  EXPECT_EQ(posted("preview-stage").size(), 2u);
  // Its ready goes on to the window-level commands; its frames and its close end at its stage.
  for (const char* type : {"ready", "stage_frames", "stage_frames_buf", "window_closed"}) {
    dispatch_page_message(t.app, stages_then_note(), "preview-stage", {{"type", type}});
  }
  EXPECT_EQ(g_seen, std::vector<std::string>{"preview-stage:ready"});
}

TEST_F(Bridge, OpenUrlAllowList) {
  struct Case {
    const char* url;
    bool opens;
  } cases[] = {
      {"https://example.invalid/x", true},
      {"mailto:", false},  // mail goes only from the feedback form, to support
      {"steam://run/1", true},
      {"http://example.invalid", false},
      {"HTTPS://example.invalid", false},
      {"file:///etc/passwd", false},
      {"https://a b", false},
      {"https://a\nb", false},
      {"javascript:alert(1)", false},
  };
  for (const Case& c : cases) {
    t.desktop.opened_uris.clear();
    dispatch("settings", {{"type", "open_url"}, {"url", c.url}});
    EXPECT_EQ(t.desktop.opened_uris.size(), c.opens ? 1u : 0u) << c.url;
  }
  t.desktop.opened_uris.clear();
  dispatch("settings", {{"type", "open_url"}, {"url", 5}});
  EXPECT_TRUE(t.desktop.opened_uris.empty());
}

TEST_F(Bridge, PreviewSoundAndPreviewDefaults) {
  AudioEngineOptions options;
  options.start_threads = false;
  t.app.audio = start_audio(options);
  t.app.audio->background.clear();
  settings().volume = 0.2f;
  dispatch("panel", {{"type", "preview_sound"}, {"sound", "chime"}});
  settings().volume = 0.8f;
  dispatch("panel", {{"type", "preview_sound"}, {"sound", "zap"}});
  dispatch("panel", {{"type", "preview_sound"}});
  const auto& urgent = t.app.audio->urgent;
  ASSERT_EQ(urgent.size(), 2u);
  EXPECT_FLOAT_EQ(urgent[0].gain, 0.5f);
  EXPECT_FLOAT_EQ(urgent[1].gain, 0.8f);
  EXPECT_EQ(urgent[1].speed_step, 0u);
  // --mute silences them.
  t.app.mute = true;
  dispatch("panel", {{"type", "preview_sound"}, {"sound", "soft"}});
  EXPECT_EQ(urgent.size(), 2u);

  settings().effect = EffectKind::Tv;
  EXPECT_EQ(preview_request(settings(), {{"effect", "PORTAL"}, {"style", "s"}, {"sound", "x"}}),
            (VariantPreview{EffectKind::Portal, "s", "x"}));
  EXPECT_EQ(preview_request(settings(), {{"effect", "nope"}, {"style", "s"}, {"sound", "x"}}),
            (VariantPreview{EffectKind::Tv, "s", "x"}));
  const std::string style = style_for_effect(settings(), EffectKind::Tv);
  EXPECT_EQ(preview_request(settings(), json::object()),
            (VariantPreview{EffectKind::Tv, style,
                            sound_for_variant(settings(), EffectKind::Tv, style)}));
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
  // The guide's page is the guide's to open: a replay, over the whole monitor.
  settings().privacy_notice_version = 9;
  dispatch("settings",
           {{"type", "open_window"}, {"win", "onboarding"}, {"params", {{"replay", 1}}}});
  dispatch("settings", {{"type", "open_window"}});  // no win: nothing
  EXPECT_EQ(fake->windows.size(), 2u);
  ASSERT_TRUE(fake->by_label("onboarding"));
  EXPECT_EQ(fake->by_label("onboarding")->url,
            "app://brindlewick/index.html?win=onboarding&replay=1");
  EXPECT_TRUE(t.app.guide.state && t.app.guide.state->replay);

  dispatch("settings", {{"type", "quit"}});
  EXPECT_FALSE(t.app.running);
  EXPECT_TRUE(pages->windows().empty());
}

TEST_F(Bridge, MessagesNobodyTakesAreDropped) {
  ASSERT_TRUE(pages->open_or_show_window("settings", "", false).ok());
  for (const json& m : {json::object(), json::array(), json("ready"), json{{"type", 3}},
                        json{{"type", "no_such_command"}}}) {
    dispatch("settings", m);
  }
  EXPECT_TRUE(posted("settings").empty());
  EXPECT_TRUE(t.app.running);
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
  std::vector<PageHandlerRow> table = {{"panel", {}, set_volume_command}};
  table.insert(table.end(), page_handlers().begin(), page_handlers().end());
  dispatch_page_message(t.app, table, "settings", {{"type", "set_volume"}, {"value", 0.65}});
  EXPECT_EQ(g_commits, 1);
  json state = json::parse(posted("settings").back());
  EXPECT_FALSE(state.contains("catalog"));
  EXPECT_NEAR(state["settings"]["volume"].get<double>(), 0.65, 1e-6);
  EXPECT_TRUE(posted("preview-stage").empty());
}

TEST_F(Bridge, OpenSettingsOwesTheGuideAndThePrivacyNoticeFirst) {
  // An unfinished guide comes first; it asks for the notice itself.
  settings().onboarding_completed = false;
  open_settings(t.app);
  ASSERT_TRUE(fake->by_label("onboarding"));
  EXPECT_TRUE(fake->by_label("onboarding")->topmost);
  EXPECT_FALSE(fake->by_label("privacy"));
  EXPECT_FALSE(fake->by_label("settings"));

  dispatch("onboarding", {{"type", "window_closed"}});
  EXPECT_FALSE(t.app.guide.state);
  pages->close_all_windows();
  settings().onboarding_completed = true;
  settings().privacy_notice_version = 8;
  open_settings(t.app);
  ASSERT_TRUE(fake->by_label("privacy"));
  EXPECT_TRUE(fake->by_label("privacy")->topmost);
  EXPECT_FALSE(fake->by_label("settings"));

  // Settings asked for by a page while the notice is still owed brings the notice along.
  pages->close_all_windows();
  dispatch("history", {{"type", "open_window"}, {"win", "settings"}});
  EXPECT_TRUE(fake->by_label("settings"));
  EXPECT_TRUE(fake->by_label("privacy"));

  settings().privacy_notice_version = 9;
  pages->close_all_windows();
  open_settings(t.app);
  EXPECT_TRUE(fake->by_label("settings"));
  EXPECT_FALSE(fake->by_label("privacy"));
}

TEST_F(Bridge, SettingsFromThePanelOpensBesideItsCard) {
  ASSERT_TRUE(pages->toggle_panel(std::nullopt, false).ok());
  pages->handle_window_command("panel", "rendered", {{"op", "rendered"}});
  pages->handle_window_command("panel", "painted", fake->painted("panel"));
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
