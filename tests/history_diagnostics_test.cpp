#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/os_version.h"
#include "history/diagnostics_report.h"
#include "settings/defaults.h"
#include "support/history_fakes.h"

namespace bw {
namespace {

using namespace std::chrono_literals;

const Instant T0 = Instant{} + std::chrono::hours(2);

DiagnosticEvent event(std::string exe, std::string decision, std::optional<nlohmann::json> app,
                      bool minimized = false) {
  DiagnosticEvent e;
  e.id = "id-" + exe;
  e.exe = exe.empty() ? std::nullopt : std::optional<std::string>(exe);
  e.app_name = exe;
  e.width = 800;
  e.height = 600;
  e.source = "object_destroy";
  e.watcher_decision = std::move(decision);
  e.app_decision = std::move(app);
  e.minimized = minimized;
  return e;
}

nlohmann::json played(const char* effect, const char* style) {
  return {{"kind", "played"}, {"effect", effect}, {"style", style}};
}

TEST(DiagnosticCaptureView, EndsFifteenSecondsAfterTheStart) {
  DiagnosticCapture capture;
  start_diagnostic_capture(capture, T0);
  DiagnosticView view = read_diagnostic_capture(capture, T0);
  EXPECT_TRUE(view.capturing);
  EXPECT_EQ(view.seconds_remaining, 15u);
  EXPECT_EQ(read_diagnostic_capture(capture, T0 + 14100ms).seconds_remaining, 1u);

  record_diagnostic_event(capture, event("a.exe", "eligible", {}), T0 + 1s);
  record_diagnostic_event(capture, event("late.exe", "eligible", {}), T0 + 15200ms);
  view = read_diagnostic_capture(capture, T0 + 15200ms);
  EXPECT_FALSE(view.capturing);
  EXPECT_EQ(view.seconds_remaining, 0u);
  ASSERT_EQ(view.events.size(), 1u) << "the late event is dropped, the others stay";
  EXPECT_FALSE(diagnostic_capture_running(capture, T0 + 1s)) << "stays ended";

  const nlohmann::json update = nlohmann::json::parse(diagnostic_update_json(view));
  EXPECT_EQ(update.dump().substr(0, 23), R"({"capturing":false,"eve)") << "keys sorted";
  EXPECT_EQ(update["type"], "diagnostic_update");
  EXPECT_TRUE(update["events"][0]["app_decision"].is_null());

  start_diagnostic_capture(capture, T0);
  stop_diagnostic_capture(capture);
  EXPECT_FALSE(read_diagnostic_capture(capture, T0).capturing);
}

TEST(DiagnosticsPush, OncePerSecondAndOnceMoreAtTheEnd) {
  DiagnosticsPush push;
  struct Step {
    std::chrono::milliseconds at;
    bool capturing;
    bool due;
  };
  const Step steps[] = {
      {0ms, false, false},    {8ms, true, true},    {500ms, true, false},  {1007ms, true, false},
      {1008ms, true, true},   {2100ms, true, true}, {2300ms, false, true}, {2308ms, false, false},
      {5000ms, false, false}, {5008ms, true, true},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(diagnostics_push_due(push, s.capturing, T0 + s.at), s.due) << s.at.count() << " ms";
  }
}

TEST(DiagnosticsTurn, PushesWhileCapturingAndOnceAtTheEnd) {
  std::mutex lock;
  DiagnosticCapture capture;
  DiagnosticsPush push;
  test::FakePages pages;
  pages.windows = {HISTORY_PAGE};
  run_diagnostics_turn(push, lock, capture, pages, T0);
  EXPECT_TRUE(pages.posts.empty()) << "idle";
  start_diagnostic_capture(capture, T0);
  for (auto at : {0ms, 8ms, 1000ms, 15000ms, 15008ms}) {
    run_diagnostics_turn(push, lock, capture, pages, T0 + at);
  }
  ASSERT_EQ(pages.posts.size(), 3u);
  EXPECT_EQ(nlohmann::json::parse(pages.posts[1].second)["seconds_remaining"], 14);
  EXPECT_EQ(nlohmann::json::parse(pages.posts[2].second)["capturing"], false);
  EXPECT_FALSE(capture.deadline.has_value());
}

TEST(PublishDiagnostics, ToEveryPageWithAWindowHistoryFirst) {
  test::FakePages pages;
  publish_diagnostics(pages, "{}");
  EXPECT_TRUE(pages.posts.empty());
  pages.windows = {SETTINGS_PAGE, HISTORY_PAGE};  // hidden windows count
  publish_diagnostics(pages, "{}");
  ASSERT_EQ(pages.posts.size(), 2u);
  EXPECT_EQ(pages.posts[0].first, HISTORY_PAGE);
  EXPECT_EQ(pages.posts[1].first, SETTINGS_PAGE);
}

TEST(DiagnosticsReport, NumbersAppsAndNamesDecisions) {
  std::vector<DiagnosticEvent> events = {
      event("notepad.exe", "eligible", played("tv", "default")),
      event("notepad.exe", "eligible", nlohmann::json{{"kind", "rule"}, {"id", "r1"}}),
      event("paint.exe", "minimized", {}, true),
      event("", "eligible", played("zap", "default")),
      event("calc.exe", "eligible", played("zap", "glow")),
      event("calc.exe", "too_small", nlohmann::json::object()),
  };
  events[3].app_name = "";
  events[4].full_screen = true;
  events[4].layer = 1;
  AppSettings settings = default_settings();
  settings.capture_window_content = false;
  const std::string report = diagnostics_report_text(settings, events, "6.1.0");
  EXPECT_EQ(report,
            test::read_file(std::string(BW_TEST_DIR) + "/fixtures/history/diagnostics_report.txt"));
  EXPECT_EQ(report.find("notepad"), std::string::npos) << "no app is named";

  settings.capture_window_content = true;
  EXPECT_EQ(diagnostics_report_text(settings, {}, "6.1.0"),
            "Window Diagnostics (no titles/app names/screenshots/device IDs)\n"
            "App: v1.7.1 (110) | Linux 6.1.0 | WindowCapture: on\n"
            "Events: 0 (no window close events captured during window)\n");
}

TEST(KernelVersion, LeadingDottedDigits) {
  const std::pair<const char*, const char*> cases[] = {
      {"6.1.0-18-amd64", "6.1.0"}, {"5.15.0", "5.15.0"}, {"6.8.", "6.8"},
      {"4.19.0.x", "4.19.0"},      {"rc1", ""},          {"", ""},
  };
  for (const auto& [release, digits] : cases) {
    EXPECT_EQ(kernel_version_digits(release), digits) << release;
  }
  const std::string running = windows_version_string();
  EXPECT_FALSE(running.empty());
  EXPECT_EQ(kernel_version_digits(running), running);
}

}  // namespace
}  // namespace bw
