// The close history, the diagnostics capture and the play statistics in the running program on
// the fake desktop: the bridge's row with its pages, clipboard and feedback window, the turn's
// publish, and the flushes of Quit and shutdown.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>

#include "gtk/desktop_probe.h"
#include "persistence_support.h"
#include "settings/defaults.h"
#include "settings/settings_save.h"
#include "settings/write_queue.h"
#include "shell/recording.h"
#include "support/test_app.h"

namespace bw {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

AppSettings accepted_settings() {
  AppSettings s = default_settings();
  s.privacy_notice_version = 9;
  s.onboarding_completed = true;
  s.last_seen_app_version = "1.7.1";
  return s;
}

CloseEvent term_close() {
  CloseEvent c;
  c.exe = "xterm";
  c.title = "build log";
  c.rect = {10, 10, 810, 610};
  return c;
}

size_t line_count(const std::string& text) {
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

class Recording : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("BRINDLEWICK_DATA_DIR", data().string());
    env_.set("BRINDLEWICK_CACHE_DIR", (dir_.path() / "cache").string());
    env_.set("BRINDLEWICK_LANG", "en");
  }
  void TearDown() override { wait_all_writes(); }

  fs::path data() const { return dir_.path() / "data"; }
  // The program as the page commands find it: settings loaded, the watcher up, pages made.
  void load() {
    t.load(accepted_settings());
    create_watcher(t.app);
    ASSERT_TRUE(t.app.watcher.cell);
    fake = &t.page_platform();
    pages(t.app).set_ui_event_sender(t.app.ui_events);
  }
  test::FakeWindow* open(const char* label) {
    EXPECT_TRUE(pages(t.app).open_or_show_window(label, "", false).ok());
    return fake->by_label(label);
  }
  static json last(const test::FakeWindow* w) { return json::parse(w->posted.back()); }
  DiagnosticCapture& capture() { return t.app.watcher.cell->state.diagnostics; }

  test::TempDir dir_;
  test::ScopedEnv env_;
  DesktopProbeOverride probe_{true, false};
  test::TestApp t;
  test::FakePagePlatform* fake = nullptr;
};

TEST_F(Recording, BridgeCommandsReachTheCaptureClipboardAndFeedbackPage) {
  load();
  test::FakeWindow* history = open("history");
  t.dispatch("history", {{"type", "start_diagnostic"}});
  ASSERT_TRUE(capture().deadline.has_value()) << "the watcher's own capture runs";
  EXPECT_EQ(last(history)["type"], "diagnostic_update");
  EXPECT_EQ(last(history)["capturing"], true);

  // The privacy page's close is the refusal, never the end of a capture.
  t.app.settings->privacy_notice_version = 0;
  t.dispatch("privacy", {{"type", "window_closed"}});
  EXPECT_FALSE(t.app.running) << "the refusal quits";
  EXPECT_TRUE(capture().deadline.has_value());
  t.dispatch("history", {{"type", "window_closed"}});
  EXPECT_FALSE(capture().deadline.has_value());

  t.dispatch("history", {{"type", "diagnostic_copy"}});
  ASSERT_EQ(t.desktop.clipboard.size(), 1u);
  EXPECT_TRUE(t.desktop.clipboard[0].starts_with("Window Diagnostics")) << t.desktop.clipboard[0];

  t.dispatch("history", {{"type", "diagnostic_to_feedback"}});
  const test::FakeWindow* feedback = fake->by_label("feedback");
  ASSERT_NE(feedback, nullptr) << "the feedback page opens";
  EXPECT_NE(feedback->url.find("prefill=Window%20Diagnostics%20%28no%20titles"), std::string::npos)
      << feedback->url;

  t.dispatch("settings", {{"type", "history_set_excluded"}, {"exe", " Gimp "}});
  {
    std::lock_guard lock(t.app.watcher.cell->mutex);
    EXPECT_EQ(t.app.settings->excluded_apps, std::vector<std::string>{"gimp"});
  }
  wait_all_writes();
  EXPECT_NE(test::read_file(data() / "settings.json").find("\"gimp\""), std::string::npos)
      << "the change is committed";
}

TEST_F(Recording, ATurnPublishesTheCloseAndQuitWritesIt) {
  load();
  test::FakeWindow* history = open("history");
  history->visible = true;
  t.dispatch("history", {{"type", "window_shown"}});
  ASSERT_EQ(last(history)["type"], "history_update");
  const uint64_t shown_at = last(history)["revision"];

  t.app.close_records->append_close_record(true, term_close(), PlayedOutcome{"tv", "", true});
  history_turn(t.app, t.app.edges.clock->steady_now());
  const json append = last(history);
  EXPECT_EQ(append["type"], "history_append");
  EXPECT_EQ(append["prev_revision"], shown_at);
  EXPECT_EQ(append["record"]["title"], "build log") << "the page sees this run's title";
  EXPECT_FALSE(fs::exists(data() / "history.jsonl")) << "saved only after a quiet spell";

  run_command(t.app, AppCommand::Quit);
  const std::string lines = test::read_file(data() / "history.jsonl");
  EXPECT_EQ(line_count(lines), 1u) << "Quit writes the history at once";
  EXPECT_EQ(lines.find("build log"), std::string::npos) << "no title reaches the file";
}

TEST_F(Recording, StartUpLoadsAndShutdownWritesBothStores) {
  AppSettings stored = accepted_settings();
  const int64_t hour_ago = std::chrono::duration_cast<std::chrono::seconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count() -
                           3600;
  stored.stats.recent_history = {
      {hour_ago, "Term", "old title", 640, 480, "scan", "sweep", std::nullopt}};
  fs::create_directories(data());
  ASSERT_TRUE(save_settings(stored).ok());
  t.desktop.on_pump = [&, done = false]() mutable {
    if (done || !t.app.close_records) return;
    done = true;
    t.app.close_records->append_close_record(true, term_close(), PlayedOutcome{"tv", "", true});
    t.app.close_records->count_theater_play("tv", "2026-01-01", 9);
  };
  EXPECT_EQ(t.run(), 0);
  EXPECT_EQ(line_count(test::read_file(data() / "history.jsonl")), 2u)
      << "the legacy close and this run's";
  const json stats = json::parse(test::read_file(data() / "theater-stats.json"));
  uint64_t played = 0;
  for (const auto& [day, counts] : stats["days"].items())
    played += counts["totalPlayed"].get<uint64_t>();
  EXPECT_EQ(played, 2u) << stats.dump();
}

}  // namespace
}  // namespace bw
