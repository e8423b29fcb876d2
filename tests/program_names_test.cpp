#include "settings/program_names.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "overlay/watcher.h"
#include "overlay/window_sweep.h"
#include "settings/app_settings.h"
#include "settings/defaults.h"
#include "settings/play_choice.h"
#include "shell/close_handling.h"
#include "support/fake_window_system.h"

namespace bw {
namespace {

TEST(ProgramNames, ExeSuffixIsOptionalAndAsciiCaseIgnored) {
  struct Case {
    const char* a;
    const char* b;
    bool match;
  };
  const Case cases[] = {
      {"zoom.exe", "zoom", true},
      {"zoom.exe", "Zoom", true},
      {"zoom.exe", "zoom.EXE", true},
      {"zoom", "ZOOM.Exe", true},
      {"zoom.exe", "zoomer", false},
      {"zoom.exe", "zoom.exe.exe", false},
      {"zoom.exe", "zoom.ex", false},
      {"zoomexe", "zoom", false},
      {"obs64.exe", "obs", false},
      {".exe", "", false},
      {".exe", ".EXE", true},
      {"", "", true},
      {"Ä.exe", "ä", false},  // only ASCII letters fold
      {"ms-teams.exe", "ms-teams", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(program_names_match(c.a, c.b), c.match) << c.a << " vs " << c.b;
    EXPECT_EQ(program_names_match(c.b, c.a), c.match) << c.b << " vs " << c.a;
  }
}

// Stored names are written the Windows way; the Linux process of the same program is "zoom".
TEST(ProgramNames, EveryListMatchesLinuxProcessNames) {
  AppSettings s = default_settings();
  s.privacy_notice_version = 9;
  s.excluded_apps = {"Notes.EXE"};
  s.app_skip_rules = {SkipRule{.id = "r", .exe = "Viewer.exe", .title_is_empty = true}};
  s.app_rules = {AppEffectRule{.id = "a", .exe_name = "Paint.exe", .effect = EffectKind::Portal}};

  EXPECT_EQ(watcher_decision("SnippingTool", "", 800, 600, s.skip_rules), "excluded_subrole");
  EXPECT_EQ(watcher_decision("snippingtoolx", "", 800, 600, s.skip_rules), std::nullopt);

  CloseEvent close;
  close.rect = {0, 0, 800, 600};
  close.scale = 1.0;
  close.exe = "notes";
  auto skip = decide_skip(s, close, MeetingView{}, false);
  ASSERT_TRUE(skip.has_value());
  EXPECT_EQ(skip->kind, SkipReasonKind::AppExcluded);
  close.exe = "viewer";
  skip = decide_skip(s, close, MeetingView{}, false);
  ASSERT_TRUE(skip.has_value());
  EXPECT_EQ(skip->kind, SkipReasonKind::Rule);
  close.exe = "viewer2";
  EXPECT_FALSE(decide_skip(s, close, MeetingView{}, false).has_value());

  EXPECT_EQ(resolve_play_choice(s, "paint", 1, nullptr).effect, EffectKind::Portal);

  WatcherCell cell;
  apply_runtime_settings(cell.state, s);
  FakeWindowSystem ws;
  FakeWindow zoom{.pid = 13, .exe = "zoom"};
  zoom.picture = solid_picture(zoom.frame.width(), zoom.frame.height(), 1, 2, 3);
  ws.add(3, zoom);
  watcher_sweep(cell, ws, 1, Instant{} + std::chrono::hours(1));
  EXPECT_TRUE(cell.state.meeting_active);
  EXPECT_EQ(cell.state.active_meeting_app, "zoom");
}

TEST(NewInstallDefaults, AddLinuxNamesWithoutChangingStoredDefaults) {
  const AppSettings fresh = new_install_settings();
  const SkipRules stored = default_skip_rules();
  for (const auto* list : {&stored.excluded_exes, &stored.meeting_exes}) {
    EXPECT_TRUE(std::all_of(list->begin(), list->end(),
                            [](const std::string& n) { return n.ends_with(".exe"); }));
  }
  // The Windows names come first, as stored; Linux names follow.
  ASSERT_GT(fresh.skip_rules.excluded_exes.size(), stored.excluded_exes.size());
  EXPECT_TRUE(std::equal(stored.excluded_exes.begin(), stored.excluded_exes.end(),
                         fresh.skip_rules.excluded_exes.begin()));
  ASSERT_GT(fresh.skip_rules.meeting_exes.size(), stored.meeting_exes.size());
  EXPECT_TRUE(std::equal(stored.meeting_exes.begin(), stored.meeting_exes.end(),
                         fresh.skip_rules.meeting_exes.begin()));

  AppSettings rest = fresh;
  rest.skip_rules = default_skip_rules();
  EXPECT_EQ(rest, default_settings());

  // An existing file without these keys reads the stored defaults, not the new install's.
  auto read = app_settings_from_text("{}");
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read->skip_rules.excluded_exes, stored.excluded_exes);
  EXPECT_EQ(read->skip_rules.meeting_exes, stored.meeting_exes);

  struct Case {
    const char* process;
    bool excluded;
    bool meeting;
  };
  const Case cases[] = {{"flameshot", true, false},
                        {"plasmashell", true, false},
                        {"obs", false, true},
                        {"teams-for-linux", false, true},
                        {"xterm", false, false}};
  const auto in = [](const std::vector<std::string>& list, const char* name) {
    return std::any_of(list.begin(), list.end(),
                       [&](const std::string& n) { return program_names_match(n, name); });
  };
  for (const Case& c : cases) {
    EXPECT_EQ(in(fresh.skip_rules.excluded_exes, c.process), c.excluded) << c.process;
    EXPECT_EQ(in(fresh.skip_rules.meeting_exes, c.process), c.meeting) << c.process;
    EXPECT_FALSE(in(stored.excluded_exes, c.process) || in(stored.meeting_exes, c.process));
  }
}

}  // namespace
}  // namespace bw
