#include "theater_stats/theater_stats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "settings/write_queue.h"
#include "support/history_fakes.h"
#include "theater_stats/stats_period.h"

namespace bw {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::FakeClock;
using test::TEST_NOW_MS;

class TheaterStatsTest : public ::testing::Test {
 protected:
  fs::path file() const { return dir_.path() / THEATER_STATS_FILE_NAME; }

  test::ScopedTimeZone tz_{"UTC0"};
  test::TempDir dir_;
  WriteQueue writer_;
  TheaterStatsCell cell_;
};

TEST(TheaterStatsCounts, ADayGrowsByOnePlay) {
  TheaterStatsState stats;
  count_theater_play(stats, "portal", {2026, 3, 7}, 0);
  count_theater_play(stats, "portal", {2026, 3, 7}, 23);
  count_theater_play(stats, "tv", {2026, 3, 7}, 23);
  count_theater_play(stats, "tv", {2026, 3, 8}, 10);
  EXPECT_EQ(stats.all_time_total, 4u);
  const TheaterDayStats& day = stats.days.at("2026-03-07");
  EXPECT_EQ(day.total_played, 3u);
  EXPECT_EQ(day.by_effect, (std::map<std::string, uint64_t>{{"portal", 2}, {"tv", 1}}));
  EXPECT_EQ(day.by_hour, (std::map<std::string, uint64_t>{{"0", 1}, {"23", 2}}));
  EXPECT_EQ(write_theater_stats_json({stats.days, 4}),
            R"({"days":{"2026-03-07":{"byEffect":{"portal":2,"tv":1},"byHour":{"0":1,"23":2},)"
            R"("totalPlayed":3},"2026-03-08":{"byEffect":{"tv":1},"byHour":{"10":1},)"
            R"("totalPlayed":1}},"version":1})");
  EXPECT_EQ(write_theater_stats_json({}), R"({"days":{},"version":1})");
}

TEST(TheaterStatsCounts, APlayIsCountedAtItsLocalHour) {
  test::ScopedTimeZone tz("XST-9");  // nine hours ahead of UTC
  TheaterStatsCell cell;
  FakeClock clock(TEST_NOW_MS + 3 * 3600 * 1000 + 30 * 60 * 1000);  // 00:30 local, 8 March
  note_theater_play(cell, "tv", clock);
  clock.advance(23h + 29min);  // 23:59 local
  note_theater_play(cell, "tv", clock);
  const TheaterDayStats& day = cell.state.days.at("2026-03-08");
  EXPECT_EQ(day.by_hour, (std::map<std::string, uint64_t>{{"0", 1}, {"23", 1}}));
  EXPECT_EQ(cell.state.first_unsaved_at, Instant{} + 1h);
  EXPECT_EQ(cell.state.last_change_at, clock.steady_now());
  EXPECT_EQ(total_plays(cell), 2u);
}

TEST(TheaterStatsReading, KeepsWhatReadsAsCounts) {
  const auto days = parse_theater_stats(
      "\xEF\xBB\xBF\xEF\xBB\xBF"
      R"({"version":1,"days":{)"
      R"("a":{"totalPlayed":-1},"b":{"totalPlayed":1.5},"c":{"totalPlayed":"3"},)"
      R"("d":{"totalPlayed":3.0,"byHour":{"1":2,"2":-4,"3":"x"},"byEffect":7},)"
      R"("e":{"byEffect":{}},"f":[],"g":{"totalPlayed":9223372036854775808},)"
      R"("h":{"totalPlayed":2147483648.0},"i":{"totalPlayed":9223372036854775807}}})");
  ASSERT_TRUE(days.has_value());
  std::vector<std::string> keys;
  for (const auto& [key, day] : *days) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"d", "i"}));
  EXPECT_EQ(days->at("d").total_played, 3u);
  EXPECT_EQ(days->at("d").by_hour, (std::map<std::string, uint64_t>{{"1", 2}}));
  EXPECT_TRUE(days->at("d").by_effect.empty());

  struct Case {
    std::string bytes;
    bool readable;
  };
  const Case cases[] = {
      {"{}", true},  {R"({"days":{}})", true}, {R"({"days":[]})", false},
      {"[]", false}, {"not json", false},      {"{\"days\":{\"\xff\":{}}}", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(parse_theater_stats(c.bytes).has_value(), c.readable) << c.bytes;
}

TEST_F(TheaterStatsTest, LoadsTheFileWithoutWritingIt) {
  test::write_file(file(),
                   R"({"days":{"2026-03-01":{"totalPlayed":4},"2026-03-02":{"totalPlayed":5}}})");
  load_theater_stats(cell_, dir_.path(), {{1, "x.exe", "", 1, 1, "tv", "", {}}}, writer_);
  writer_.wait_all_writes();
  EXPECT_EQ(total_plays(cell_), 9u);
  EXPECT_EQ(cell_.state.days.size(), 2u) << "the legacy list is not used";
  EXPECT_EQ(test::list_names(dir_.path()), std::vector<std::string>{THEATER_STATS_FILE_NAME});
}

// A bad file goes aside under a dated name of its own: neither an earlier version's set-aside
// nor the one of the start before is replaced.
TEST_F(TheaterStatsTest, SetsABadFileAsideAndStartsEmpty) {
  test::write_file(dir_.path() / "theater-stats.json.bak", "an earlier version's");
  for (const char* bad : {"not json", "[\"not an object\"]"}) {
    test::write_file(file(), bad);
    load_theater_stats(cell_, dir_.path(), {}, writer_);
    writer_.wait_all_writes();
    EXPECT_EQ(total_plays(cell_), 0u);
    EXPECT_FALSE(fs::exists(file()));
  }
  std::vector<std::string> kept;
  for (const fs::path& p : test::set_asides(dir_.path(), THEATER_STATS_FILE_NAME)) {
    kept.push_back(test::read_file(p));
  }
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::string>{"[\"not an object\"]", "not json"}));
  EXPECT_EQ(test::read_file(dir_.path() / "theater-stats.json.bak"), "an earlier version's");
}

TEST_F(TheaterStatsTest, RebuildsFromTheLegacyList) {
  test::ScopedTimeZone tz("XST-9");
  std::vector<CloseHistoryEntry> legacy = {
      {1772884800, "a.exe", "", 1, 1, "tv", "default", {}},                // 21:00 local
      {1772884800 + 3 * 3600, "a.exe", "", 1, 1, "portal", "vortex", {}},  // 00:00 next day
      {1772884800, "a.exe", "", 1, 1, "tv", "default", "paused"},
  };
  load_theater_stats(cell_, dir_.path(), legacy, writer_);
  writer_.wait_all_writes();
  EXPECT_EQ(total_plays(cell_), 2u);
  EXPECT_EQ(test::read_file(file()),
            R"({"days":{"2026-03-07":{"byEffect":{"tv":1},"byHour":{"21":1},"totalPlayed":1},)"
            R"("2026-03-08":{"byEffect":{"portal":1},"byHour":{"0":1},"totalPlayed":1}},)"
            R"("version":1})");
  EXPECT_FALSE(cell_.state.last_change_at.has_value());
}

TEST_F(TheaterStatsTest, SavesAfterQuietOrAtTheLatestTwelveSecondsAfterAPlay) {
  FakeClock clock(TEST_NOW_MS);
  auto saves_over = [&](std::vector<int> plays_at, int until) {
    std::vector<int> saved_at;
    for (int tenth = 0; tenth <= until * 10; ++tenth) {
      if (std::count(plays_at.begin(), plays_at.end(), tenth))
        note_theater_play(cell_, "tv", clock);
      if (take_due_theater_stats(cell_, clock.steady_now())) saved_at.push_back(tenth);
      clock.advance(100ms);
    }
    return saved_at;
  };
  EXPECT_EQ(saves_over({0, 30}, 20), (std::vector<int>{70})) << "4 s after the second play";
  std::vector<int> steady;
  for (int t = 0; t <= 300; t += 30) steady.push_back(t);
  EXPECT_EQ(saves_over(steady, 30), (std::vector<int>{120, 270})) << "every 12 s";
  EXPECT_TRUE(take_due_theater_stats(cell_, clock.steady_now() + 1h).has_value())
      << "the last play waits for its quiet";
  EXPECT_FALSE(take_due_theater_stats(cell_, clock.steady_now() + 2h).has_value());
}

TEST_F(TheaterStatsTest, FlushWritesOnlyUnsavedPlays) {
  flush_theater_stats(cell_, writer_, dir_.path());
  EXPECT_FALSE(fs::exists(file()));
  note_theater_play(cell_, "tv", FakeClock(TEST_NOW_MS));
  flush_theater_stats(cell_, writer_, dir_.path());
  EXPECT_NE(test::read_file(file()).find("\"totalPlayed\":1"), std::string::npos);
  EXPECT_FALSE(cell_.state.last_change_at.has_value());

  run_theater_stats_turn(cell_, writer_, dir_.path(), Instant{} + 10h);
  EXPECT_TRUE(writer_.queued_jobs().empty()) << "nothing left to save";
}

TEST(StatsPeriods, RangesEndToday) {
  const LocalDate today{2026, 3, 7};
  struct Case {
    const char* id;
    const char* start;
  };
  const Case cases[] = {{"day", "2026-03-07"},     {"week", "2026-03-01"},
                        {"biweek", "2026-02-22"},  {"month", "2026-02-06"},
                        {"quarter", "2025-12-08"}, {"year", "2025-03-08"}};
  for (const Case& c : cases) {
    const auto period = parse_stats_period(c.id);
    ASSERT_TRUE(period.has_value()) << c.id;
    const StatsSummary s = summarize_theater_days({}, *period, today);
    EXPECT_EQ(s.start_iso, c.start) << c.id;
    EXPECT_EQ(s.end_iso, "2026-03-07") << c.id;
  }
  EXPECT_FALSE(parse_stats_period("Week").has_value());
  EXPECT_FALSE(parse_stats_period("").has_value());

  const StatsSummary custom =
      summarize_theater_days({}, StatsPeriod::Custom, today, {2026, 2, 10}, {2026, 2, 1});
  EXPECT_EQ(custom.start_iso, "2026-02-01");
  EXPECT_EQ(custom.end_iso, "2026-02-10");
  EXPECT_EQ(custom.total, 0);
  EXPECT_EQ(custom.active_days, 0u);
  EXPECT_TRUE(custom.top.empty());
  EXPECT_FALSE(custom.peak_hour.has_value());
  EXPECT_FALSE(custom.is_sample);
}

TEST(StatsPeriods, ReadsDateFields) {
  const LocalDate today{2026, 3, 7};
  const nlohmann::json message = {{"from", "2026-02-28"},  {"future", "2027-01-01"},
                                  {"feb30", "2026-02-30"}, {"number", 20260301},
                                  {"loose", "2026-3-1"},   {"junk", "2026-03-01x"}};
  struct Case {
    const char* field;
    std::optional<LocalDate> date;
  };
  const Case cases[] = {{"from", LocalDate{2026, 2, 28}},
                        {"future", today},
                        {"feb30", std::nullopt},
                        {"number", std::nullopt},
                        {"missing", std::nullopt},
                        {"loose", LocalDate{2026, 3, 1}},
                        {"junk", std::nullopt}};
  for (const Case& c : cases)
    EXPECT_EQ(read_date_param(message, c.field, today), c.date) << c.field;
}

TEST(StatsPeriods, SumsTopEffectsAndThePeakHour) {
  TheaterDays days;
  auto day = [](uint64_t total, std::map<std::string, uint64_t> effects,
                std::map<std::string, uint64_t> hours) {
    return TheaterDayStats{std::move(effects), std::move(hours), total};
  };
  days["2026-03-01"] = day(30, {{"tv", 7}, {"portal", 7}, {"bloom", 8}, {"scan", 3}},
                           {{"9", 12}, {"14", 12}, {"07", 1}, {"24", 50}});
  days["2026-03-02"] = day(14, {{"flux", 3}, {"mower", 3}, {"zero", 0}},
                           {{"-1", 40}, {"7a", 40}, {"+5", 2}, {"", 40}, {"+", 40}});
  days["2026-03-03"] = day(0, {{"ghost", 99}}, {{"1", 99}});
  days["2026-02-28"] = day(100, {{"old", 100}}, {{"1", 100}});
  const StatsSummary s = summarize_theater_days(days, StatsPeriod::Week, {2026, 3, 7});
  EXPECT_EQ(s.total, 44);
  EXPECT_EQ(s.active_days, 2u);
  const std::vector<std::pair<std::string, uint64_t>> top = {
      {"bloom", 8}, {"portal", 7}, {"tv", 7}, {"flux", 3}, {"mower", 3}};
  EXPECT_EQ(s.top, top);
  EXPECT_EQ(s.peak_hour, 9);
}

TEST(LocalMidnight, ResolvesSkippedAndDoubledMidnights) {
  struct Case {
    const char* tz;
    LocalDate date;
    int64_t utc;
  };
  const Case cases[] = {
      {"UTC0", {2026, 3, 7}, 1772841600},
      {"XST-9", {2026, 3, 7}, 1772841600 - 9 * 3600},
      // Clocks jump from 00:00 to 01:00 on 4 November 2018: the day starts at 01:00 (03:00 UTC).
      {"BRT3BRST,M11.1.0/0,M2.3.0/0", {2018, 11, 4}, 1541300400},
      // Clocks go back from 01:00 to 00:00 on 1 November 2026: the earlier midnight (05:00 UTC).
      {"CST6CDT,M3.2.0/0,M11.1.0/1", {2026, 11, 1}, 1793509200},
  };
  for (const Case& c : cases) {
    test::ScopedTimeZone tz(c.tz);
    EXPECT_EQ(local_midnight_utc(c.date), c.utc) << c.tz;
  }
  EXPECT_FALSE(local_midnight_utc({2026, 2, 30}).has_value());
}

TEST(LocalDates, KeysArithmeticAndParsing) {
  EXPECT_EQ(day_key({987, 3, 7}), "0987-03-07");
  EXPECT_EQ(add_days({2024, 2, 28}, 1), (LocalDate{2024, 2, 29}));
  EXPECT_EQ(add_days({2026, 1, 1}, -1), (LocalDate{2025, 12, 31}));
  EXPECT_EQ(parse_date_ymd("2024-02-29"), (LocalDate{2024, 2, 29}));
  for (const char* bad : {"2025-02-29", "2026-13-01", "2026-03", "2026/03/07", " 2026-03-07", ""}) {
    EXPECT_FALSE(parse_date_ymd(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace bw
