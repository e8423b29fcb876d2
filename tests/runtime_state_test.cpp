// The pages' runtime facts: the autostart entry's real state, the meeting app and excluded apps,
// the day's closes, and the running applications with the one the user was working in.
#include "ui/runtime_state.h"

#include <gtest/gtest.h>

#include <ctime>

#include "base/local_date.h"
#include "persistence_support.h"
#include "settings/autostart.h"
#include "settings/defaults.h"
#include "settings/install_files.h"
#include "support/fake_window_system.h"
#include "support/hostile_files.h"

namespace bw {
namespace {

using json = nlohmann::json;

TEST(RuntimeState, LaunchAtLoginIsWhatTheAutostartEntrySays) {
  test::TempDir dir;
  struct Case {
    const char* name;
    const char* entry;  // none: no file
    const char* status;
  };
  const Case cases[] = {
      {"no entry", nullptr, "off"},
      {"the program's own entry", nullptr, "on"},
      {"an entry of the user's of that name",
       "[Desktop Entry]\nType=Application\nExec=/opt/bw/brindlewick\n", "theirs"},
      // The user's, switched off or not: the pages say the entry is theirs.
      {"an entry of the user's, hidden", "[Desktop Entry]\nExec=x\nHidden = true\n", "theirs"},
      {"an entry of the user's switched off in the session settings",
       "[Desktop Entry]\nExec=x\nX-GNOME-Autostart-enabled=false\n", "theirs"},
      {"a hidden action is not the entry",
       "[Desktop Entry]\nExec=x\n[Desktop Action quit]\nHidden=true\n", "theirs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir.path() / (std::string(c.name) + ".desktop");
    if (c.entry) test::write_file(path, c.entry);
    if (std::string_view(c.status) == "on") {
      test::write_file(path, autostart_entry_text("/opt/bw/brindlewick"));
    }
    EXPECT_EQ(launch_at_login_status(path), c.status);
  }
  // The program's own entry, which the desktop's startup applications switched off.
  const Result<std::string> exe = current_exe_path();
  ASSERT_TRUE(exe);
  const std::string program = (std::filesystem::path(*exe).parent_path() / MAIN_EXE_NAME).string();
  for (const char* off : {"Hidden=true", "X-GNOME-Autostart-enabled=false"}) {
    SCOPED_TRACE(off);
    const auto path = dir.path() / "switched-off.desktop";
    test::write_file(path, "[Desktop Entry]\nType=Application\nExec=" +
                               quote_desktop_exec_arg(program) + "\n" + off + "\n");
    EXPECT_EQ(launch_at_login_status(path), "needs_approval");
  }
  // The setting is not what the pages see.
  AppSettings s = default_settings();
  s.launch_at_login = true;
  EXPECT_EQ(runtime_json(s, nullptr, RuntimeFacts{})["launch_at_login"], "off");
}

// Read on the main thread whenever a page asks: a FIFO, a link to a device or a huge file there
// neither holds the thread nor is read whole, and counts as no entry.
TEST(RuntimeState, AnEntryThatIsNoFileOfTheDesktopsIsOff) {
  test::TempDir dir;
  const auto device = test::zero_device(dir.path());
  for (const auto& [kind, name] : test::UNREADABLE_KINDS) {
    SCOPED_TRACE(name);
    const auto path = dir.path() / "brindlewick.desktop";
    std::filesystem::remove(path);
    ASSERT_TRUE(test::plant(kind, path, device));
    std::string status;
    EXPECT_TRUE(test::finishes_without_blocking({path}, [&] {
      status = launch_at_login_status(path);
    }));
    EXPECT_EQ(status, "off");
    EXPECT_TRUE(test::still_planted(kind, path, device));
  }
  // A link to an entry kept elsewhere (dotfiles) is that entry.
  const auto kept = dir.path() / "dotfiles.desktop";
  test::write_file(kept, "[Desktop Entry]\nExec=x\nHidden=true\n");
  const auto link = dir.path() / "linked.desktop";
  std::filesystem::create_symlink(kept, link);
  EXPECT_EQ(launch_at_login_status(link), "theirs");
}

TEST(RuntimeState, TheObjectCarriesTheMeetingAppAndTheListedApps) {
  AppSettings s = default_settings();
  s.excluded_apps = {"chrome.exe", "gimp"};
  s.meeting_quiet_custom_apps = {"zoom"};
  WatcherCell cell;
  cell.state.meeting_active = true;
  cell.state.active_meeting_app = "teams";
  cell.state.watching_enabled = true;
  RuntimeFacts facts;
  facts.reduce_motion = true;
  facts.closes_today = 4;
  facts.theater_total_plays = 70;
  const json runtime = runtime_json(s, &cell, facts);
  EXPECT_EQ(
      runtime,
      (json{{"active_meeting_app", "Teams"},
            {"can_relaunch", true},
            {"closes_today", 4},
            {"excluded_apps",
             {{{"exe", "chrome.exe"}, {"name", "Chrome"}}, {{"exe", "gimp"}, {"name", "Gimp"}}}},
            {"is_watching", true},
            {"launch_at_login", "off"},
            {"meeting_quiet_custom_apps", {{{"exe", "zoom"}, {"name", "Zoom"}}}},
            {"reduce_motion", true},
            {"theater_total_plays", 70}}));
  cell.state.meeting_active = false;
  EXPECT_TRUE(runtime_json(s, &cell, facts)["active_meeting_app"].is_null());
}

// "Running" only while closes are really watched: not before start-up made the watcher, not while
// the notice waits for agreement or the program is paused.
TEST(RuntimeState, WatchingOnlyWhileTheWatcherWatches) {
  const AppSettings s = default_settings();
  EXPECT_EQ(runtime_json(s, nullptr, RuntimeFacts{})["is_watching"], false);
  WatcherCell cell;
  struct Case {
    bool enabled;
    uint32_t notice;
    bool watching;
  };
  for (const Case& c : {Case{true, 0, false}, Case{true, 9, true}, Case{false, 9, false}}) {
    AppSettings settings = default_settings();
    settings.enabled = c.enabled;
    settings.privacy_notice_version = c.notice;
    update_watcher_settings(cell, settings);
    EXPECT_EQ(runtime_json(settings, &cell, RuntimeFacts{})["is_watching"], c.watching)
        << c.enabled << " " << c.notice;
  }
}

int64_t local_ms(int year, int month, int day, int hour, int minute) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_isdst = -1;
  return int64_t(std::mktime(&tm)) * 1000;
}

TEST(RuntimeState, ClosesTodayStartAtLocalMidnight) {
  HistoryStore store;
  for (int64_t at : {local_ms(2026, 3, 9, 12, 0), local_ms(2026, 3, 9, 23, 59),
                     local_ms(2026, 3, 10, 0, 0), local_ms(2026, 3, 10, 9, 30)}) {
    CloseRecord r;
    r.closed_at = at;
    store.records.push_back(r);
  }
  const int64_t now = local_ms(2026, 3, 10, 10, 0);
  EXPECT_EQ(closes_today(store, now), 2u);
  // The store's own count of the day wins; another day's is not used.
  store.today_date = LocalDate{2026, 3, 10};
  store.today_count = 7;
  EXPECT_EQ(closes_today(store, now), 7u);
  store.today_date = LocalDate{2026, 3, 9};
  EXPECT_EQ(closes_today(store, now), 2u);
}

class RunningApps : public ::testing::Test {
 protected:
  void track(WindowHandle hwnd, const char* exe, FakeWindow window = {}) {
    TrackedWindow t;
    t.exe = exe;
    t.pid = window.pid;
    t.topmost = window.topmost;
    t.standing = window.candidate ? WindowStanding::Candidate : window.left_out;
    cell.state.windows[hwnd] = t;
    window.exe = exe;
    windows.add(hwnd, window);
  }
  json apps(bool frontmost) { return list_running_apps(&cell, &windows, frontmost, own); }

  WatcherCell cell;
  FakeWindowSystem windows;
  OwnProcess own{777, "brindlewick"};
};

TEST_F(RunningApps, EachExeOnceSortedWithoutOurs) {
  track(1, "notepad.exe");
  track(2, "Notepad.exe");
  track(3, "notepad.exe");
  track(4, "brindlewick", FakeWindow{.pid = 777});
  track(5, "Zed");
  track(6, "alacritty");
  // A minimized program runs all the same; a desktop panel tracked for the diagnostics is none.
  track(7, "mpv", FakeWindow{.candidate = false, .left_out = WindowStanding::Minimized});
  track(8, "tint2", FakeWindow{.candidate = false, .left_out = WindowStanding::Subrole});
  EXPECT_EQ(apps(false), (json{{{"exe", "alacritty"}, {"name", "Alacritty"}},
                               {{"exe", "mpv"}, {"name", "Mpv"}},
                               {{"exe", "notepad.exe"}, {"name", "Notepad"}},
                               {{"exe", "zed"}, {"name", "Zed"}}}));
}

TEST_F(RunningApps, TheFrontmostIsTheTopWindowThatIsNotOnTopMinimisedOrOurs) {
  // Top-most first: our panel, an always-on-top clock, a minimised editor, then the terminal.
  track(1, "brindlewick", FakeWindow{.pid = 777});
  track(2, "clock", FakeWindow{.topmost = true, .pid = 10});
  track(3, "editor", FakeWindow{.minimized = true, .pid = 11});
  track(4, "term", FakeWindow{.pid = 12});
  track(5, "browser", FakeWindow{.pid = 13});
  const json marked = apps(true);
  std::vector<std::string> front;
  for (const json& app : marked) {
    if (app.contains("frontmost")) front.push_back(app["exe"]);
  }
  EXPECT_EQ(front, std::vector<std::string>{"term"});
  EXPECT_EQ(marked.size(), 4u) << "the always-on-top clock is still listed";
  for (const json& app : apps(false)) EXPECT_FALSE(app.contains("frontmost"));
}

}  // namespace
}  // namespace bw
