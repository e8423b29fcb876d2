// The theater on the program with fake windows, clock and sounds: opening and placement, the
// phases and the ticket step of the main loop's turn, click-through, and the page commands as
// the dispatcher hands them over.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "persistence_support.h"
#include "settings/defaults.h"
#include "settings/write_queue.h"
#include "shell/main_loop.h"
#include "shell/theater_host.h"
#include "support/history_fakes.h"
#include "support/test_app.h"
#include "theater_stats/theater_layout.h"
#include "theater_stats/ticket_link.h"

namespace bw {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;
using test::FakeClock;
using test::FakeWindow;
using test::TEST_NOW_MS;

class Theater : public ::testing::Test {
 protected:
  void SetUp() override {
    test::use_private_folders(env_, dir_.path());
    AppSettings s = default_settings();
    s.privacy_notice_version = 9;
    s.onboarding_completed = true;
    s.volume = 0.6f;
    t.load(s);
    TheaterEdges& e = t.app.theater.edges;
    e.clock = &clock;
    e.reduce_motion = [this] { return reduce_motion; };
    e.sound = [this](const std::string& id, float gain) {
      sounds.push_back(id + "@" + std::to_string(gain).substr(0, 3));
    };
    e.copy_text = [this](const std::string& text) {
      copied.push_back(text);
      return copy_ok;
    };
    e.open_uri = [this](const std::string& uri) { opened.push_back(uri); };
    e.pointer = [this] { return pointer; };
    e.number_locale = [] { return std::string("de-DE"); };
    e.save_settings = [this](const AppSettings& saved) {
      saved_website.push_back(saved.theater_show_website);
    };
    e.save_stats = [this](TheaterStatsSnapshot snap) { saved_stats.push_back(std::move(snap)); };
    e.site_host = "example.org";
    t.desktop.quit_when_script_ends = false;
    t.page_platform();
  }
  void TearDown() override { wait_all_writes(); }

  void send(const std::string& label, json message) { t.dispatch(label, message); }
  void open(const std::string& from = "panel") {
    send(from, {{"type", "open_window"}, {"win", "theater"}, {"params", json::object()}});
  }
  void hello_both() {
    send("theater-ticket", {{"type", "theater_hello"}});
    send("theater", {{"type", "theater_hello"}});
  }
  // Turns of the main loop 8 ms apart until `ms` after the phase began, each running the step.
  void turns_until(int64_t ms) {
    const Instant end = entered + std::chrono::milliseconds(ms);
    while (clock.steady_now() < end) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(end - clock.steady_now());
      clock.advance(std::min<std::chrono::milliseconds>(8ms, left));
      turn();
    }
  }
  // One turn of the main loop: the pump, the page messages, the ticket step and the rest.
  void turn() { run_turn(t.app); }
  void begin_phase() { entered = clock.steady_now(); }

  FakeWindow* ticket() { return t.page_platform().by_label("theater-ticket"); }
  FakeWindow* inspector() { return t.page_platform().by_label("theater"); }
  // The types of the messages a page received, from `from` on.
  static std::vector<std::string> types(const FakeWindow* w, size_t from = 0) {
    std::vector<std::string> out;
    for (size_t i = from; w && i < w->posted.size(); ++i) {
      out.push_back(json::parse(w->posted[i]).value("type", ""));
    }
    return out;
  }
  static json last_of(const FakeWindow* w, const std::string& type) {
    for (auto it = w->posted.rbegin(); it != w->posted.rend(); ++it) {
      json j = json::parse(*it);
      if (j.value("type", "") == type) return j;
    }
    return nullptr;
  }
  const TheaterState& state() { return *t.app.theater.state; }
  // Opened and entered, both pages ready.
  void open_and_enter() {
    open();
    hello_both();
    begin_phase();
  }

  test::ScopedTimeZone tz_{"UTC0"};
  test::TempDir dir_;
  test::ScopedEnv env_;
  test::TestApp t;
  FakeClock clock{TEST_NOW_MS};
  Instant entered{};
  bool reduce_motion = false;
  bool copy_ok = true;
  std::optional<ScreenPoint> pointer;
  std::vector<std::string> sounds, copied, opened;
  std::vector<bool> saved_website;
  std::vector<TheaterStatsSnapshot> saved_stats;
};

TEST_F(Theater, OpensBothWindowsHiddenWherePlacementSays) {
  t.app.page_host->set_ui_event_sender(t.app.ui_events);
  ASSERT_TRUE(t.app.page_host->open_or_show_window("settings", "", false).ok());
  open();
  ASSERT_TRUE(ticket() && inspector());
  EXPECT_FALSE(ticket()->visible);
  EXPECT_FALSE(inspector()->visible);
  EXPECT_FALSE(t.page_platform().by_label("settings")->visible);
  EXPECT_EQ(ticket()->url.find("win=theater-ticket") != std::string::npos, true);
  // 1920 x 1040 at 100 %: the card and the inspector centred as a group, 24 DIP apart.
  EXPECT_EQ(ticket()->client, (ScreenRect{335, 340, 1235, 700}));
  EXPECT_EQ(inspector()->client, (ScreenRect{1177, 254, 1503, 786}));
  EXPECT_EQ(state().phase, TheaterPhase::Opening);
  EXPECT_EQ(state().period, StatsPeriod::Month);
  EXPECT_EQ(state().custom_end, (LocalDate{2026, 3, 7}));
  EXPECT_EQ(state().custom_start, (LocalDate{2026, 2, 6}));
  EXPECT_EQ(state().rng_state & 1, 1u);
  // A system close of either window comes back as a request, which the theater answers.
  EXPECT_TRUE(t.app.page_host->record("theater")->intercept_close);
  EXPECT_TRUE(t.app.page_host->record("theater-ticket")->intercept_close);

  // Opening again while the pages load changes nothing.
  const size_t made = t.page_platform().next;
  open("history");
  EXPECT_EQ(t.page_platform().next, made);
  EXPECT_FALSE(ticket()->visible);
}

TEST_F(Theater, PlacementFollowsTheMonitorUnderThePointer) {
  struct Case {
    ScreenRect work;
    double scale;
    ScreenPoint ticket, inspector;
  } cases[] = {
      {{0, 0, 1105, 700}, 1.0, {-66, 170}, {763, 84}},
      {{0, 0, 1106, 700}, 1.0, {-66, 170}, {764, 84}},
      {{0, 0, 1118, 700}, 1.0, {-66, 170}, {776, 84}},
      {{0, 0, 2880, 1560}, 1.5, {503, 510}, {1766, 381}},
  };
  for (const Case& c : cases) {
    t.page_platform().monitor = {c.work, c.scale};
    open();
    EXPECT_EQ(ticket()->client.left, c.ticket.x) << c.work.width();
    EXPECT_EQ(ticket()->client.top, c.ticket.y) << c.work.width();
    EXPECT_EQ(inspector()->client.left, c.inspector.x) << c.work.width();
    EXPECT_EQ(inspector()->client.top, c.inspector.y) << c.work.width();
    EXPECT_EQ(state().scale, c.scale);
    send("theater", {{"type", "theater_close"}});  // still opening: gone at once
    EXPECT_FALSE(t.app.theater.state);
  }
}

TEST_F(Theater, BothPagesSayHelloThenTheTicketEjects) {
  open();
  send("theater-ticket", {{"type", "theater_hello"}});
  EXPECT_EQ(state().phase, TheaterPhase::Opening);
  EXPECT_EQ(types(ticket()), (std::vector<std::string>{"theater_state"}));
  send("theater", {{"type", "theater_hello"}});
  EXPECT_EQ(state().phase, TheaterPhase::Entering);
  EXPECT_TRUE(ticket()->visible);
  EXPECT_FALSE(inspector()->visible);
  EXPECT_EQ(last_of(ticket(), "theater_enter"),
            (json{{"type", "theater_enter"}, {"mode", "eject"}}));
  // The state follows the enter, to both pages.
  EXPECT_EQ(types(ticket()).back(), "theater_state");
  EXPECT_EQ(types(inspector()).back(), "theater_state");
  const json st = last_of(inspector(), "theater_state");
  EXPECT_EQ(st["number_locale"], "de-DE");
  EXPECT_EQ(st["model"]["period"], "month");
  EXPECT_EQ(st["summary"]["range_label"], "2026-02-06 — 2026-03-07");
  EXPECT_EQ(st["closing"], false);
}

TEST_F(Theater, EnterTimelineThroughTheTurns) {
  for (double scale : {1.0, 1.5}) {
    SCOPED_TRACE(scale);
    sounds.clear();
    t.page_platform().monitor = {
        scale == 1.0 ? ScreenRect{0, 0, 1920, 1040} : ScreenRect{0, 0, 2880, 1560}, scale};
    open_and_enter();
    const int32_t rest_y = state().inspector_y;
    EXPECT_EQ(next_turn_wait(t.app, theater_due(t.app, t.app.edges.clock->steady_now())).longest, 8ms);  // the timeline runs in 8 ms turns
    turns_until(8);
    EXPECT_TRUE(sounds.empty());
    turns_until(16);  // the first turn after 15 ms
    EXPECT_EQ(sounds, (std::vector<std::string>{"theater-ticket-eject@0.6"}));
    turns_until(168);
    EXPECT_FALSE(inspector()->visible);
    turns_until(176);
    EXPECT_TRUE(inspector()->visible);
    EXPECT_EQ(inspector()->client.top - rest_y, scale == 1.0 ? 14 : 21);
    int32_t last = inspector()->client.top - rest_y;
    for (int64_t e = 184; e <= 520; e += 8) {
      turns_until(e);
      const int32_t d = inspector()->client.top - rest_y;
      EXPECT_LE(d, last) << "at " << e << " ms";
      last = d;
    }
    EXPECT_EQ(inspector()->client.top, rest_y);
    turns_until(680);
    EXPECT_EQ(state().phase, TheaterPhase::Entering);
    turns_until(688);
    EXPECT_EQ(state().phase, TheaterPhase::Shown);
    // Shown, the step follows the pointer at every turn.
    EXPECT_EQ(next_turn_wait(t.app, theater_due(t.app, t.app.edges.clock->steady_now())).longest, 8ms);
    EXPECT_EQ(inspector()->client.top, rest_y);
    EXPECT_EQ(sounds.size(), 1u);
    send("theater", {{"type", "window_closed"}});
    EXPECT_FALSE(t.app.theater.state);
    EXPECT_FALSE(ticket());
  }
}

TEST_F(Theater, NoEjectSoundWhenMutedQuietOrInstant) {
  struct Case {
    const char* what;
    bool reduce, mute, sound;
    float volume;
  } cases[] = {
      {"instant", true, false, true, 0.6f},
      {"--mute", false, true, true, 0.6f},
      {"sound off", false, false, false, 0.6f},
      {"volume 0", false, false, true, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reduce_motion = c.reduce;
    t.app.mute = c.mute;
    t.app.settings->sound_enabled = c.sound;
    t.app.settings->volume = c.volume;
    sounds.clear();
    open_and_enter();
    turns_until(200);
    send("theater", {{"type", "theater_roll_signature"}});
    send("theater", {{"type", "theater_close"}});
    turns_until(200 + 420);
    EXPECT_TRUE(sounds.empty());
    EXPECT_FALSE(t.app.theater.state);
  }
}

TEST_F(Theater, ReducedMotionFadesWithoutTimeline) {
  reduce_motion = true;
  open_and_enter();
  EXPECT_EQ(last_of(ticket(), "theater_enter")["mode"], "fade");
  EXPECT_EQ(state().phase, TheaterPhase::Shown);
  EXPECT_TRUE(inspector()->visible);
  EXPECT_EQ(last_of(inspector(), "theater_state")["reduce_motion"], true);
  send("theater-ticket", {{"type", "theater_close"}});
  EXPECT_EQ(last_of(ticket(), "theater_exit")["mode"], "fade");
  begin_phase();
  turns_until(169);
  EXPECT_TRUE(t.app.theater.state);
  turns_until(170);
  EXPECT_FALSE(t.app.theater.state);
  EXPECT_FALSE(ticket());
  EXPECT_FALSE(inspector());
}

TEST_F(Theater, LeavingClosesAfterTheReturn) {
  open_and_enter();
  turns_until(700);
  send("theater", {{"type", "window_close_request"}});
  EXPECT_EQ(state().phase, TheaterPhase::Leaving);
  EXPECT_FALSE(inspector()->visible);  // hidden, not closed
  EXPECT_TRUE(ticket()->visible);
  EXPECT_EQ(last_of(ticket(), "theater_exit"),
            (json{{"type", "theater_exit"}, {"mode", "return"}}));
  EXPECT_EQ(last_of(ticket(), "theater_state")["closing"], true);
  EXPECT_EQ(ticket()->input_region, ScreenRect{});  // everything clicks through
  EXPECT_EQ(sounds.back(), "theater-ticket-return@0.6");
  // A second close while leaving changes nothing.
  const size_t posted = ticket()->posted.size();
  send("theater", {{"type", "theater_close"}});
  EXPECT_EQ(ticket()->posted.size(), posted);
  begin_phase();
  turns_until(419);
  EXPECT_TRUE(t.app.theater.state);
  turns_until(420);
  EXPECT_FALSE(t.app.theater.state);
  EXPECT_FALSE(ticket());
  EXPECT_FALSE(inspector());
  EXPECT_EQ(next_turn_wait(t.app, theater_due(t.app, t.app.edges.clock->steady_now())).longest, IDLE_WAIT_LONGEST);
}

TEST_F(Theater, ClosingWhileOpeningSkipsTheExit) {
  open();
  send("theater-ticket", {{"type", "theater_hello"}});
  send("theater", {{"type", "window_close_request"}});
  EXPECT_FALSE(t.app.theater.state);
  EXPECT_FALSE(ticket());
  EXPECT_TRUE(sounds.empty());
}

TEST_F(Theater, ReopeningWhileLeavingEntersAgain) {
  open_and_enter();
  turns_until(700);
  send("theater", {{"type", "theater_close"}});
  begin_phase();
  turns_until(200);
  const size_t before = ticket()->posted.size();
  open("history");
  begin_phase();
  EXPECT_EQ(state().phase, TheaterPhase::Entering);
  EXPECT_EQ(state().click_through, CLICK_THROUGH_UNSET);
  EXPECT_EQ(types(ticket(), before).front(), "theater_enter");
  turns_until(500);
  EXPECT_TRUE(t.app.theater.state);
  EXPECT_TRUE(inspector()->visible);
}

TEST_F(Theater, OpeningWhileShownBringsBothForward) {
  open_and_enter();
  turns_until(700);
  t.page_platform().minimize(*t.app.page_host->find_window("theater"));
  open("history");
  EXPECT_FALSE(inspector()->minimized);
  EXPECT_TRUE(inspector()->visible);
  EXPECT_TRUE(ticket()->visible);
  EXPECT_EQ(state().phase, TheaterPhase::Shown);
}

TEST_F(Theater, TheMarginsClickThroughAndTheCardDoesNot) {
  t.page_platform().monitor = {{0, 0, 2880, 1560}, 1.5};
  open_and_enter();
  const ScreenRect c = ticket()->client;
  struct Case {
    ScreenPoint at;
    std::optional<ScreenRect> region;
  } cases[] = {
      {{c.left + 10, c.top + 10}, ScreenRect{}},
      {{c.left + 600, c.top + 200}, ScreenRect{123, 120, 1227, 420}},
      {{c.left + 122, c.top + 200}, ScreenRect{}},  // 81.3 DIP: just left of the card
      {{c.left + 123, c.top + 121}, ScreenRect{123, 120, 1227, 420}},
  };
  for (const Case& k : cases) {
    pointer = k.at;
    turn();
    EXPECT_EQ(ticket()->input_region, k.region) << k.at.x - c.left << "," << k.at.y - c.top;
  }
  // An unreadable pointer counts as (0, 0), far from the card.
  pointer.reset();
  turn();
  EXPECT_EQ(ticket()->input_region, ScreenRect{});
}

TEST_F(Theater, CommandsChangeTheStateAndPushIt) {
  open_and_enter();
  auto pushes = [this] { return types(inspector()).size(); };
  struct Case {
    json message;
    bool pushed;
  } cases[] = {
      {{{"type", "theater_set_period"}, {"period", "fortnight"}}, false},
      {{{"type", "theater_set_period"}, {"period", 3}}, false},
      {{{"type", "theater_set_period"}, {"period", "week"}}, true},
      {{{"type", "theater_select_theme"}, {"theme", "purple"}}, false},
      {{{"type", "theater_select_theme"}, {"theme", "noir"}}, true},
      {{{"type", "theater_set_note"}, {"note", std::string(250, 'n')}}, true},
      {{{"type", "theater_set_auto_motion"}, {"enabled", true}}, true},
      {{{"type", "theater_set_custom_range"}, {"start", "2026-01-05"}, {"end", "2027-01-01"}},
       true},
      {{{"type", "theater_set_sample"}, {"enabled", true}}, false},
      // The save dialog is cancelled (the fake's answer): nothing happens.
      {{{"type", "theater_export"}, {"format", "gif"}}, false},
      // No frame buffer on these pages: the copy fails at once and says so.
      {{{"type", "theater_copy_png"}}, true},
  };
  for (const Case& c : cases) {
    const size_t before = pushes();
    send("theater", c.message);
    EXPECT_EQ(pushes() > before, c.pushed) << c.message.dump();
  }
  EXPECT_EQ(state().period, StatsPeriod::Week);
  EXPECT_EQ(state().theme, "noir");
  EXPECT_EQ(state().note, std::string(200, 'n'));
  EXPECT_TRUE(state().auto_motion);
  EXPECT_EQ(state().custom_start, (LocalDate{2026, 1, 5}));
  EXPECT_EQ(state().custom_end, (LocalDate{2026, 3, 7}));  // clamped to today
  send("theater", {{"type", "theater_set_custom_range"}, {"start", "2026-02-30"}});
  EXPECT_EQ(state().custom_start, (LocalDate{2026, 1, 5}));
  send("theater", {{"type", "theater_set_auto_motion"}, {"enabled", "yes"}});
  EXPECT_FALSE(state().auto_motion);

  const json st = last_of(ticket(), "theater_state");
  EXPECT_EQ(st["model"]["theme"], "noir");
  EXPECT_EQ(st["model"]["note"].get<std::string>().size(), 200u);
  EXPECT_EQ(st["model"]["note_clean"], std::string(24, 'n'));
  EXPECT_EQ(st["summary"]["period"], "week");

  // The theater's own commands come only from its pages.
  send("panel", {{"type", "theater_set_period"}, {"period", "year"}});
  EXPECT_EQ(state().period, StatsPeriod::Week);

  send("theater", {{"type", "theater_set_show_website"}, {"enabled", false}});
  EXPECT_FALSE(t.app.settings->theater_show_website);
  EXPECT_EQ(saved_website, std::vector<bool>{false});
  EXPECT_EQ(last_of(inspector(), "theater_state")["model"]["show_website"], false);
}

TEST_F(Theater, LinkCopyAndOpenAndTheNoticeExpiry) {
  {
    std::lock_guard lock(t.app.theater_stats.mutex);
    count_theater_play(t.app.theater_stats.state, "portal", {2026, 3, 6}, 21);
  }
  open_and_enter();
  send("theater", {{"type", "theater_set_note"}, {"note", "C++ & co"}});
  send("theater", {{"type", "theater_copy_link"}});
  const std::string link =
      "https://example.org/ticket?v=1&lang=en&p=month&s=2026-02-06&e=2026-03-07&n=1&d=1"
      "&top=portal:1&h=21&t=gold&m=C%2B%2B%20%26%20co";
  EXPECT_EQ(copied, std::vector<std::string>{link});
  EXPECT_EQ(last_of(inspector(), "theater_state")["model"]["export"],
            (json{{"kind", "done"}, {"message_key", THEATER_LINK_COPIED}}));
  send("theater", {{"type", "theater_open_web"}});
  EXPECT_EQ(opened, std::vector<std::string>{link});

  begin_phase();
  turns_until(2999);
  EXPECT_EQ(state().export_status.kind, ExportStatus::Kind::Done);
  turns_until(3000);
  EXPECT_EQ(state().export_status.kind, ExportStatus::Kind::Idle);
  EXPECT_EQ(last_of(inspector(), "theater_state")["model"]["export"], (json{{"kind", "idle"}}));

  copy_ok = false;
  send("theater", {{"type", "theater_copy_link"}});
  EXPECT_EQ(last_of(inspector(), "theater_state")["model"]["export"],
            (json{{"kind", "failed"}, {"message_key", "Export failed."}}));
  turns_until(7000);
  EXPECT_EQ(state().export_status.kind, ExportStatus::Kind::Failed);  // a failure stays
}

TEST_F(Theater, RollingTheDiceTellsBothPages) {
  open_and_enter();
  send("theater", {{"type", "theater_roll_signature"}});
  const json roll = last_of(ticket(), "theater_signature_roll");
  EXPECT_EQ(roll, last_of(inspector(), "theater_signature_roll"));
  EXPECT_EQ(roll["animate"], true);
  const auto& lines = signature_lines(0);
  EXPECT_NE(std::find(lines.begin(), lines.end(), roll["next_note"].get<std::string>()),
            lines.end());
  EXPECT_EQ(roll["faces"][2], state().die_face);
  EXPECT_NE(state().die_face, 5);
  EXPECT_EQ(state().note, roll["next_note"]);
  EXPECT_EQ(sounds.back(), "dice-roll@0.6");
  EXPECT_EQ(types(inspector()).back(), "theater_state");
  const std::string first = state().note;
  send("theater", {{"type", "theater_roll_signature"}});
  EXPECT_NE(state().note, first);
}

TEST_F(Theater, ClearStatsFromThePanel) {
  {
    std::lock_guard lock(t.app.theater_stats.mutex);
    count_theater_play(t.app.theater_stats.state, "tv", {2026, 3, 6}, 9);
    count_theater_play(t.app.theater_stats.state, "tv", {2026, 3, 7}, 9);
  }
  open_and_enter();
  EXPECT_EQ(last_of(inspector(), "theater_state")["model"]["total_all_time"], 2);
  send("panel", {{"type", "clear_stats"}});
  EXPECT_EQ(total_plays(t.app.theater_stats), 0u);
  ASSERT_EQ(saved_stats.size(), 1u);
  EXPECT_TRUE(saved_stats[0].days.empty());
  EXPECT_EQ(last_of(inspector(), "theater_state")["model"]["total_all_time"], 0);
  EXPECT_EQ(last_of(inspector(), "theater_state")["summary"]["total"], 0);
  // Also without the theater open.
  send("theater", {{"type", "theater_close"}});
  send("settings", {{"type", "clear_stats"}});
  EXPECT_EQ(saved_stats.size(), 2u);
}

TEST_F(Theater, TheStateBroadcastAlsoPushesTheTheaterState) {
  open_and_enter();
  const size_t before = ticket()->posted.size();
  broadcast_state(t.app);
  // The visible pages' state first, then the theater's own.
  EXPECT_EQ(types(ticket(), before), (std::vector<std::string>{"state", "theater_state"}));
  // Shutdown drops the theater with its windows.
  drop_theater_windows(t.app);
  EXPECT_FALSE(t.app.theater.state);
  EXPECT_FALSE(ticket());
}

TEST_F(Theater, OtherWindowsAreNotTheTheaters) {
  send("panel", {{"type", "open_window"}, {"win", "history"}});
  EXPECT_FALSE(t.app.theater.state);
  EXPECT_TRUE(t.page_platform().by_label("history"));
  send("theater", {{"type", "theater_hello"}});  // no theater: nothing to post to
  send("theater", {{"type", "theater_copy_link"}});
  EXPECT_TRUE(copied.empty());
}

// The pages' tests replay this message: it is what the program sends for a month of plays.
TEST_F(Theater, TheFixtureThePagesAreTestedWithIsWhatTheProgramSends) {
  const std::pair<const char*, int> plays[] = {{"portal", 180},  {"tv", 64},    {"scan", 41},
                                               {"confetti", 22}, {"prism", 15}, {"bloom", 3}};
  {
    std::lock_guard lock(t.app.theater_stats.mutex);
    int n = 0;
    for (auto [effect, count] : plays) {
      for (int i = 0; i < count; ++i, ++n) {
        count_theater_play(t.app.theater_stats.state, effect,
                           {2026, 2, static_cast<unsigned>(10 + n % 19)},
                           n % 3 == 0 ? 21 : 9 + n % 5);
      }
    }
  }
  open_and_enter();
  send("theater", {{"type", "theater_set_note"}, {"note", "Bravo, encore tonight!"}});
  const json sent = last_of(inspector(), "theater_state");
  const std::string path = BW_SOURCE_DIR "/web/tests/fixtures/theater/month.json";
  if (std::getenv("BW_UPDATE_FIXTURES")) std::ofstream(path) << sent.dump(2) << "\n";
  std::ifstream in(path);
  ASSERT_TRUE(in) << path;
  EXPECT_EQ(json::parse(in), sent) << sent.dump(2);
}

}  // namespace
}  // namespace bw
