#include <gtest/gtest.h>

#include "history/records.h"

namespace bw {
namespace {

TEST(AppNameFromExe, DropsTheExeEndingAndCapitalises) {
  struct Case {
    const char* exe;
    std::optional<std::string> name;
  };
  const Case cases[] = {
      {"notepad.exe", "Notepad"}, {"chrome.EXE", "Chrome"},
      {"odd.Exe", "Odd.Exe"},     {"firefox", "Firefox"},
      {"7zip.exe", "7zip"},       {"ßtool", "SStool"},
      {"élan.exe", "Élan"},       {".exe", std::nullopt},
      {"", std::nullopt},         {"exe", "Exe"},
  };
  for (const Case& c : cases) EXPECT_EQ(app_name_from_exe(c.exe), c.name) << c.exe;
}

TEST(DipExtent, RoundsHalvesAwayFromZeroAndScalesAboveOne) {
  EXPECT_EQ(dip_extent(301, 2.0), 151);
  EXPECT_EQ(dip_extent(300, 0.5), 300);
  EXPECT_EQ(dip_extent(-20, 1.0), 0);
  EXPECT_EQ(dip_extent(100, 1.5), 67);
  EXPECT_EQ(dip_extent(100, std::nan("")), 100);  // NaN is not above 1
}

TEST(OutcomeJson, KindFirstThenTheVariantsMembers) {
  EXPECT_EQ(outcome_json(PlayedOutcome{"tv", "default", true}).dump(),
            R"({"kind":"played","effect":"tv","style":"default","snapshot":true})");
  EXPECT_EQ(outcome_json(SkippedOutcome{{SkipReasonKind::Rule, "r7"}}).dump(),
            R"({"kind":"skipped","reason":{"kind":"rule","id":"r7"}})");
  const char* tags[] = {"paused",  "app_excluded",  "rule",       "reduce_motion",
                        "delayed", "meeting_quiet", "full_screen"};
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(skip_reason_tag(static_cast<SkipReasonKind>(i)), tags[i]);
  }
}

TEST(MakeCloseRecord, FromAClose) {
  CloseEvent c;
  c.exe = "Editor.EXE";
  c.title = "  Notes \t";
  c.rect = WindowRect{0, 0, 1001, 600};
  c.scale = 2.0;
  const CloseRecord r = make_close_record(c, PlayedOutcome{"tv", "default", false}, 1234);
  EXPECT_EQ(r.id.size(), 36u);
  EXPECT_EQ(r.closed_at, 1234);
  EXPECT_EQ(r.exe, "editor.exe");
  EXPECT_EQ(r.app_name, "Editor");
  EXPECT_EQ(r.width, 501.0);
  EXPECT_EQ(r.height, 300.0);
  EXPECT_EQ(r.title, "Notes");
  EXPECT_FALSE(r.loaded_from_disk);

  c.exe.clear();
  c.title = " ";
  const CloseRecord blank = make_close_record(c, SkippedOutcome{}, 1);
  EXPECT_FALSE(blank.exe.has_value());
  EXPECT_EQ(blank.app_name, "\u2014");
  EXPECT_FALSE(blank.title.has_value());

  c.exe = ".exe";
  EXPECT_EQ(make_close_record(c, SkippedOutcome{}, 1).app_name, "") << "nothing left of the name";
}

TEST(DiagnosticCapture, KeepsTheNewestThirtyWhileRunning) {
  const Instant t = Instant{} + std::chrono::hours(1);
  DiagnosticCapture capture;
  record_diagnostic_event(capture, DiagnosticEvent{.id = "early"}, t);
  EXPECT_TRUE(capture.events.empty()) << "no capture running";

  start_diagnostic_capture(capture, t);
  for (int i = 0; i < 32; ++i) {
    record_diagnostic_event(capture, DiagnosticEvent{.id = std::to_string(i)}, t);
  }
  ASSERT_EQ(capture.events.size(), 30u);
  EXPECT_EQ(capture.events.front().id, "31");
  EXPECT_EQ(capture.events.back().id, "2");

  record_diagnostic_event(capture, DiagnosticEvent{.id = "late"}, t + std::chrono::seconds(15));
  EXPECT_EQ(capture.events.front().id, "31");
  EXPECT_FALSE(capture.deadline.has_value());

  start_diagnostic_capture(capture, t);
  EXPECT_TRUE(capture.events.empty());
}

TEST(BuildDiagnosticEvent, FromAHandledClose) {
  CloseEvent c;
  c.exe = "Zoom.exe";
  c.class_name = "ZClass";
  c.rect = WindowRect{0, 0, 300, 200};
  c.topmost = true;
  c.full_screen = true;
  c.trigger = TRIGGER_HIDE;
  const DiagnosticEvent e = build_diagnostic_event(c, {{"kind", "paused"}}, true, 99);
  const auto j = diagnostic_event_json(e);
  EXPECT_EQ(j["app_name"], "Zoom");
  EXPECT_EQ(j["exe"], "zoom.exe");
  EXPECT_EQ(j["layer"], 1);
  EXPECT_EQ(j["full_screen"], true);
  EXPECT_EQ(j["minimized"], false);
  EXPECT_EQ(j["source"], "object_hide");
  EXPECT_EQ(j["watcher_decision"], "eligible");
  EXPECT_EQ(j["app_decision"]["kind"], "paused");
  EXPECT_EQ(j["at"], 99);
  EXPECT_EQ(j.begin().key(), "app_decision") << "members in alphabetical order";
}

}  // namespace
}  // namespace bw
