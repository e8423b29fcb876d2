// The turn's steps on the fake desktop and its fake clock: their order, the wait that ends at the
// earliest instant any of them asked for, and the timed work of the statistics and the
// diagnostics with time passing only where the loop sleeps.

#include "shell/timed_work.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "gtk/desktop_probe.h"
#include "persistence_support.h"
#include "settings/defaults.h"
#include "settings/write_queue.h"
#include "shell/main_loop.h"
#include "shell/recording.h"
#include "support/test_app.h"

namespace bw {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using Calls = std::vector<std::string>;
using Times = std::vector<milliseconds>;
using json = nlohmann::json;

struct NamedStep {
  const char* name;
  TurnStep TurnSteps::*member;
};

const NamedStep STEPS[] = {
    {"preview_stage", &TurnSteps::preview_stage},
    {"theater_stats", &TurnSteps::theater_stats},
    {"ticket", &TurnSteps::ticket},
    {"history", &TurnSteps::history},
    {"usage", &TurnSteps::usage},
    {"sync", &TurnSteps::sync},
    {"closes", &TurnSteps::closes},
    {"guide", &TurnSteps::guide},
    {"memory_trim", &TurnSteps::memory_trim},
};

// Something that happens at an instant of the run (a close, a page's command); the loop is woken
// for it as the real sources wake it.
struct Happening {
  milliseconds at;
  std::function<void(App&, Instant)> run;
};

class TimedWork : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("BRINDLEWICK_DATA_DIR", data().string());
    env_.set("BRINDLEWICK_CACHE_DIR", (dir_.path() / "cache").string());
    env_.set("BRINDLEWICK_LANG", "en");
    AppSettings s = default_settings();
    s.privacy_notice_version = 9;
    s.onboarding_completed = true;
    t.load(s);
    start = t.fake_time().steady_now();
    t.desktop.quit_when_script_ends = false;
  }
  void TearDown() override { wait_all_writes(); }

  std::filesystem::path data() const { return dir_.path() / "data"; }
  milliseconds since_start(Instant now) const {
    return std::chrono::duration_cast<milliseconds>(now - start);
  }

  // The happenings take the close step's place (they count plays or press buttons as closes and
  // pages would); the loop then runs on the fake clock for `span`. The instants of the turns.
  Times run_for(milliseconds span, std::deque<Happening> happenings) {
    t.app.turn_steps.closes = [this, happenings = std::move(happenings)](
                                  App& app, Instant now) mutable -> Due {
      if (happenings.empty()) return std::nullopt;
      if (since_start(now) < happenings.front().at) return start + happenings.front().at;
      happenings.front().run(app, now);
      happenings.pop_front();
      return now;
    };
    return t.run_turns_for(span);
  }

  test::TempDir dir_;
  test::ScopedEnv env_;
  DesktopProbeOverride probe_{true, false};
  test::TestApp t;
  Instant start;
};

TEST_F(TimedWork, ATurnRunsItsStepsInTheirOrderBetweenPumpAndSleep) {
  for (const NamedStep& step : STEPS) {
    t.app.turn_steps.*step.member = [this, name = step.name](App&, Instant now) -> Due {
      t.desktop.rec(name);
      EXPECT_EQ(now, t.desktop.clock.steady_now()) << name << " is given the app clock's time";
      return std::nullopt;
    };
  }
  t.desktop.ui_script = {{{"settings", R"({"type":"open_url","url":"https://a.invalid/"})"}}};
  t.desktop.calls.clear();
  run_turn(t.app);
  EXPECT_EQ(t.desktop.calls, (Calls{"pump", "preview_stage", "theater_stats", "ticket", "history",
                                    "usage", "sync", "closes", "guide", "memory_trim", "sleep"}));
  EXPECT_EQ(t.desktop.opened_uris, Calls{"https://a.invalid/"})
      << "the page messages are handled before the steps";
}

TEST_F(TimedWork, TheTurnSleepsUntilTheEarliestInstantItsStepsAskedFor) {
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, milliseconds>> due;  // by step, from now
    bool frame = false;                                     // the preview stage runs a timeline
    milliseconds wait;
  };
  const Case cases[] = {
      {"nothing due", {}, false, IDLE_WAIT_LONGEST},
      {"the earliest of several",
       {{"theater_stats", 4s}, {"usage", 15s}, {"memory_trim", 20s}, {"sync", 1800s}},
       false,
       4s},
      {"a running timeline", {{"history", 2500ms}, {"guide", 500ms}}, true, TIMELINE_STEP},
      {"a deadline already passed", {{"sync", -1s}, {"ticket", 300ms}}, false, 0ms},
      {"due this instant", {{"usage", 0ms}}, false, 0ms},
      {"further than the longest wait", {{"memory_trim", 2h}}, false, IDLE_WAIT_LONGEST},
  };
  for (const Case& c : cases) {
    for (const NamedStep& step : STEPS) {
      std::optional<milliseconds> offset;
      for (const auto& [name, at] : c.due) {
        if (std::string(name) == step.name) offset = at;
      }
      const bool frame = c.frame && std::string(step.name) == "preview_stage";
      t.app.turn_steps.*step.member = [offset, frame](App&, Instant now) -> Due {
        if (frame) return next_frame(now);
        if (offset) return now + *offset;
        return std::nullopt;
      };
    }
    t.desktop.waits.clear();
    run_turn(t.app);
    ASSERT_EQ(t.desktop.waits.size(), 1u);
    EXPECT_FALSE(t.desktop.waits[0].ready_now) << c.what;
    EXPECT_EQ(t.desktop.waits[0].longest, c.wait) << c.what;
  }
  // A deadline 2.5 ms ahead is not woken for early.
  t.app.turn_steps = {};
  t.app.turn_steps.ticket = [](App&, Instant now) -> Due { return now + 2500us; };
  t.desktop.waits.clear();
  run_turn(t.app);
  EXPECT_EQ(t.desktop.waits.at(0).longest, 3ms);
}

TEST_F(TimedWork, AHandledCloseBringsTheNextTurnAtOnce) {
  t.app.settings->enabled = false;  // the close is skipped: nothing plays
  create_watcher(t.app);
  const Instant now = t.desktop.clock.steady_now();
  EXPECT_EQ(closes_turn(t.app, now), std::nullopt) << "no close waiting";
  CloseEvent close;
  close.exe = "xterm";
  close.rect = {0, 0, 400, 300};
  t.app.closing.closes->send(close);
  EXPECT_EQ(closes_turn(t.app, now), Due(now))
      << "the steps before the closes see the recorded close in the next turn";
  EXPECT_EQ(t.app.closing.closes->size(), 0u);
}

bool stats_unsaved(App& app) {
  std::lock_guard<std::mutex> lock(app.theater_stats.mutex);
  return app.theater_stats.state.last_change_at.has_value();
}

TEST_F(TimedWork, StatisticsAreSavedAfterQuietTimeAndAtTheLatestAfterTwelveSeconds) {
  struct Case {
    const char* what;
    Times plays;
    Times saves;
    Times turns;
  };
  const Case cases[] = {
      {"one play", {0s}, {4s}, {0s, 0s, 4s}},
      {"a play every 3 s",
       {0s, 3s, 6s, 9s, 12s, 15s},
       // 12 s after the first play, though the last came 3 s before; the play counted in the
       // same turn starts the next batch.
       {12s, 19s},
       {0s, 0s, 3s, 3s, 6s, 6s, 9s, 9s, 12s, 12s, 15s, 15s, 19s}},
      {"two plays close together", {0s, 1500ms}, {5500ms}, {0s, 0s, 1500ms, 1500ms, 5500ms}},
  };
  for (const Case& c : cases) {
    t.app.turn_steps = {};
    t.app.theater_stats.state = {};
    std::filesystem::remove(data() / "theater-stats.json");
    start = t.desktop.clock.steady_now();
    Times saves;
    t.app.turn_steps.theater_stats = [&](App& app, Instant now) {
      const bool unsaved = stats_unsaved(app);
      const Due due = theater_stats_turn(app, now);
      if (unsaved && !stats_unsaved(app)) saves.push_back(since_start(now));
      return due;
    };
    std::deque<Happening> plays;
    for (milliseconds at : c.plays) {
      plays.push_back({at, [](App& app, Instant now) {
                         note_theater_play_at(app.theater_stats, "tv", {2026, 1, 1}, 9, now);
                       }});
    }
    const Times turns = run_for(30s, std::move(plays));
    EXPECT_EQ(saves, c.saves) << c.what;
    // The loop slept from one play or save to the next: no turn in between, none after.
    EXPECT_EQ(turns, c.turns) << c.what;
    wait_all_writes();
    const json file = json::parse(test::read_file(data() / "theater-stats.json"));
    EXPECT_EQ(file["days"]["2026-01-01"]["totalPlayed"], c.plays.size()) << c.what;
  }
}

TEST_F(TimedWork, ADiagnosticsCapturePublishesOnceASecondAndOnceMoreWhenItEnds) {
  struct Case {
    const char* what;
    std::optional<milliseconds> stopped_at;  // the page's stop; none: the capture's 15 s
    Times publishes;
  };
  Times every_second;
  for (int s = 0; s <= 15; ++s) every_second.push_back(std::chrono::seconds(s));
  const Case cases[] = {
      {"a whole capture", std::nullopt, every_second},
      {"stopped after 2.5 s", 2500ms, {0s, 1s, 2s, 2500ms}},
  };
  create_watcher(t.app);
  WatcherCell& cell = *t.app.watcher.cell;
  ASSERT_TRUE(pages(t.app).open_or_show_window("history", "", false).ok());
  const test::FakeWindow* history = t.window("history");
  for (const Case& c : cases) {
    t.app.turn_steps = {};
    start = t.desktop.clock.steady_now();
    std::vector<std::pair<milliseconds, bool>> seen;  // publish instant, capturing
    t.app.turn_steps.history = [&](App& app, Instant now) {
      const size_t before = history->posted.size();
      const Due due = history_turn(app, now);
      for (size_t i = before; i < history->posted.size(); ++i) {
        const json update = json::parse(history->posted[i]);
        if (update["type"] == "diagnostic_update") {
          seen.emplace_back(since_start(now), update["capturing"].get<bool>());
        }
      }
      return due;
    };
    std::deque<Happening> script = {{0s, [&](App&, Instant now) {
                                       std::lock_guard<std::mutex> lock(cell.mutex);
                                       start_diagnostic_capture(cell.state.diagnostics, now);
                                     }}};
    if (c.stopped_at) {
      script.push_back({*c.stopped_at, [&](App&, Instant) {
                          std::lock_guard<std::mutex> lock(cell.mutex);
                          stop_diagnostic_capture(cell.state.diagnostics);
                        }});
    }
    const Times turns = run_for(30s, std::move(script));
    Times publishes;
    for (const auto& [at, capturing] : seen) publishes.push_back(at);
    EXPECT_EQ(publishes, c.publishes) << c.what;
    ASSERT_FALSE(seen.empty());
    EXPECT_FALSE(seen.back().second) << c.what << ": the last update says it is over";
    for (size_t i = 0; i + 1 < seen.size(); ++i) EXPECT_TRUE(seen[i].second) << c.what;
    // One turn for each publish, one more for the start and one for an early stop.
    EXPECT_EQ(turns.size(), publishes.size() + 1 + (c.stopped_at ? 1 : 0)) << c.what;
  }
}

TEST_F(TimedWork, AShownHistoryLosesItsOldestCloseTheMomentItIsThirtyDaysOld) {
  create_watcher(t.app);
  ASSERT_TRUE(pages(t.app).open_or_show_window("history", "", false).ok());
  test::FakeWindow* history = t.page_platform().by_label("history");
  CloseEvent close;
  close.exe = "xterm";
  close.rect = {0, 0, 400, 300};
  append_close_record(app_history(t.app), true, close, PlayedOutcome{"tv", "", false});
  flush_history(app_history(t.app));  // nothing left to save
  test::FakeClock& clock = t.desktop.clock;
  clock.advance(std::chrono::hours(24 * 30) - 2s);
  const Instant now = clock.steady_now();
  history->visible = false;
  EXPECT_EQ(history_turn(t.app, now), std::nullopt) << "no page shows the list";

  history->visible = true;
  const Due due = history_turn(t.app, now);
  ASSERT_TRUE(due.has_value());
  EXPECT_EQ(*due - now, 2001ms) << "just past 30 days";
  EXPECT_EQ(json::parse(history->posted.back())["records"].size(), 1u);

  clock.advance(2001ms);
  history_turn(t.app, clock.steady_now());
  EXPECT_EQ(json::parse(history->posted.back())["records"].size(), 0u);
}

}  // namespace
}  // namespace bw
