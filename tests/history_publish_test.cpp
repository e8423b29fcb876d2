#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "history/diagnostics_report.h"
#include "history/history_file.h"
#include "history/history_recording.h"
#include "overlay/watcher.h"
#include "settings/defaults.h"
#include "settings/write_queue.h"
#include "support/history_fakes.h"
#include "theater_stats/theater_stats.h"

namespace bw {
namespace {

namespace fs = std::filesystem;
using test::FakeClock;
using test::FakePages;
using test::TEST_NOW_MS;

CloseEvent close_of(std::string exe, std::string title = {}, WindowRect rect = {0, 0, 800, 600},
                    double scale = 1.0) {
  CloseEvent c;
  c.exe = std::move(exe);
  c.title = std::move(title);
  c.rect = rect;
  c.scale = scale;
  return c;
}

const Outcome PLAYED = PlayedOutcome{"tv", "default", true};

nlohmann::json played_decision() {
  return {{"kind", "played"}, {"effect", "tv"}, {"style", "default"}};
}

class HistoryPublishTest : public ::testing::Test {
 protected:
  nlohmann::json last_post() const { return nlohmann::json::parse(pages_.posts.back().second); }
  void record(const CloseEvent& close, const Outcome& outcome = PLAYED) {
    append_close_record(block_, true, close, outcome);
  }

  test::ScopedTimeZone tz_{"UTC0"};
  test::TempDir dir_;
  FakeClock clock_{TEST_NOW_MS};
  WriteQueue writer_;
  HistoryBlock block_ = make_history_block(dir_.path(), clock_, writer_, skip_rule_matches);
  FakePages pages_;
  std::vector<SkipRule> rules_;
};

TEST_F(HistoryPublishTest, RecordsAClose) {
  record(close_of("Editor.EXE", "  Notes\t"));
  record(close_of("", " "), SkippedOutcome{{SkipReasonKind::Paused, ""}});
  record(close_of(".exe"));
  record(close_of("wide.exe", "", {0, 0, 1921, 1081}, 1.5));
  record(close_of("odd.exe", "", {500, 0, 400, 100}, 0.5));
  const auto& records = block_.store->records;
  ASSERT_EQ(records.size(), 5u);
  EXPECT_EQ(records[0].exe, "editor.exe");
  EXPECT_EQ(records[0].app_name, "Editor");
  EXPECT_EQ(records[0].title, "Notes");
  EXPECT_EQ(records[0].closed_at, TEST_NOW_MS);
  EXPECT_FALSE(records[0].loaded_from_disk);
  EXPECT_FALSE(records[1].exe.has_value());
  EXPECT_EQ(records[1].app_name, "\u2014");
  EXPECT_FALSE(records[1].title.has_value());
  EXPECT_EQ(records[2].exe, ".exe");
  EXPECT_EQ(records[2].app_name, "");
  EXPECT_EQ(records[3].width, 1281.0);
  EXPECT_EQ(records[3].height, 721.0);
  EXPECT_EQ(records[4].width, 0.0) << "right < left";
  EXPECT_EQ(records[4].height, 100.0) << "a scale of 0.5 counts as 1";
  EXPECT_EQ(block_.last_append_revision, 5u);
  EXPECT_EQ(block_.last_append_record->exe, "odd.exe");
}

TEST_F(HistoryPublishTest, HistoryOffRecordsNothing) {
  append_close_record(block_, false, close_of("a.exe"), PLAYED);
  EXPECT_FALSE(block_.store.has_value());
  record(close_of("a.exe"));
  append_close_record(block_, false, close_of("b.exe"), PLAYED);
  EXPECT_EQ(block_.store->revision, 1u);
  EXPECT_EQ(block_.store->records.size(), 1u);
  EXPECT_EQ(block_.last_append_record->exe, "a.exe");
}

TEST_F(HistoryPublishTest, SendsOneAppendForOneCloseAndAnUpdateOtherwise) {
  record(close_of("a.exe", "First"));
  pages_.show(HISTORY_PAGE);
  publish_history(block_, pages_, false, rules_);
  ASSERT_EQ(pages_.posts.size(), 1u);
  EXPECT_EQ(last_post()["type"], "history_update") << "the first send is always full";
  EXPECT_EQ(last_post()["revision"], 1);

  publish_history(block_, pages_, false, rules_);
  EXPECT_EQ(pages_.posts.size(), 1u) << "nothing changed";

  record(close_of("b.exe", "Second"));
  publish_history(block_, pages_, false, rules_);
  ASSERT_EQ(pages_.posts.size(), 2u);
  EXPECT_EQ(last_post()["type"], "history_append");
  EXPECT_EQ(last_post()["prev_revision"], 1);
  EXPECT_EQ(last_post()["revision"], 2);
  EXPECT_EQ(last_post()["record"]["title"], "Second");
  EXPECT_EQ(last_post()["record"]["loaded_from_disk"], false);
  EXPECT_TRUE(last_post()["rule_matches"].is_object());

  record(close_of("c.exe"));
  record(close_of("d.exe"));
  publish_history(block_, pages_, false, rules_);
  ASSERT_EQ(pages_.posts.size(), 3u);
  EXPECT_EQ(last_post()["type"], "history_update");
  EXPECT_EQ(last_post()["records"].size(), 4u);

  publish_history(block_, pages_, true, rules_);
  EXPECT_EQ(last_post()["type"], "history_update") << "send everything";
}

TEST_F(HistoryPublishTest, NothingIsBuiltWithoutAVisiblePage) {
  pages_.windows.insert(HISTORY_PAGE);  // a hidden window
  publish_history(block_, pages_, false, rules_);
  EXPECT_FALSE(block_.store.has_value()) << "not even loaded";

  record(close_of("a.exe"));
  publish_history(block_, pages_, false, rules_);
  EXPECT_TRUE(pages_.posts.empty());
  EXPECT_FALSE(block_.published_revision.has_value());
  flush_history(block_);
  EXPECT_TRUE(fs::exists(block_.path)) << "recorded and saved all the same";

  pages_.show(SETTINGS_PAGE);
  pages_.show(HISTORY_PAGE);
  publish_history(block_, pages_, false, rules_);
  ASSERT_EQ(pages_.posts.size(), 2u);
  EXPECT_EQ(pages_.posts[0].first, HISTORY_PAGE);
  EXPECT_EQ(pages_.posts[1].first, SETTINGS_PAGE);
  EXPECT_EQ(pages_.posts[0].second, pages_.posts[1].second);
}

TEST_F(HistoryPublishTest, TheTurnSavesWhenDueAndPublishes) {
  pages_.show(SETTINGS_PAGE);
  record(close_of("a.exe"));
  run_history_turn(block_, pages_, rules_);
  EXPECT_EQ(pages_.posts.size(), 1u);
  EXPECT_FALSE(fs::exists(block_.path)) << "not yet quiet for 2.5 s";
  clock_.advance(std::chrono::milliseconds(2500));
  run_history_turn(block_, pages_, rules_);
  writer_.wait_all_writes();
  EXPECT_NE(test::read_file(block_.path).find("a.exe"), std::string::npos);
  EXPECT_EQ(pages_.posts.size(), 1u) << "nothing new to send";
}

TEST_F(HistoryPublishTest, ReloadSendsAFullUpdateToThatPageOnly) {
  pages_.show(HISTORY_PAGE);
  record(close_of("a.exe"));
  reload_history(block_, pages_, SETTINGS_PAGE, rules_);
  ASSERT_EQ(pages_.posts.size(), 1u);
  EXPECT_EQ(pages_.posts[0].first, SETTINGS_PAGE);
  EXPECT_EQ(block_.published_revision, 1u);
  publish_history(block_, pages_, false, rules_);
  EXPECT_EQ(pages_.posts.size(), 1u) << "already sent";
}

TEST_F(HistoryPublishTest, CountsRuleMatchesButNeverAgainstTitlesFromDisk) {
  test::write_file(block_.path, [] {
    std::string out;
    append_history_line(out, test::test_record("disk", TEST_NOW_MS - 10));
    return out;
  }());
  record(close_of("notepad.exe"));
  record(close_of("notepad.exe", "Draft"));
  record(close_of(""));
  auto rule = [](std::string id, auto&& set) {
    SkipRule r;
    r.id = std::move(id);
    r.exe = "notepad.exe";
    set(r);
    return r;
  };
  rules_ = {
      rule("untitled", [](SkipRule& r) { r.title_is_empty = true; }),
      rule("draft", [](SkipRule& r) { r.title_contains = "draft"; }),
      rule("small", [](SkipRule& r) { r.max_width = 1000; }),
      rule("off",
           [](SkipRule& r) {
             r.max_width = 1000;
             r.enabled = false;
           }),
      rule("twice", [](SkipRule& r) { r.max_width = 1000; }),
      rule("twice", [](SkipRule& r) { r.max_width = 10; }),
  };
  const auto counts = count_rule_matches(loaded_history(block_).records, rules_, skip_rule_matches);
  const std::map<std::string, uint64_t> expected{
      {"untitled", 1}, {"draft", 1}, {"small", 3}, {"off", 0}, {"twice", 0}};
  EXPECT_EQ(counts, expected);
}

// Titles live in memory only: not in the history file, the statistics or the report.
TEST_F(HistoryPublishTest, NoTitleReachesAFile) {
  const std::string secret = "Secret Title 7c1";
  CloseEvent close = close_of("Editor.exe", secret);
  record(close);
  pages_.show(HISTORY_PAGE);
  publish_history(block_, pages_, false, rules_);
  EXPECT_NE(pages_.posts.back().second.find(secret), std::string::npos) << "the page sees it";
  flush_history(block_);

  TheaterStatsCell stats;
  note_theater_play(stats, "tv", clock_);
  flush_theater_stats(stats, writer_, dir_.path());

  DiagnosticCapture capture;
  start_diagnostic_capture(capture, clock_.steady_now());
  record_diagnostic_event(capture, build_diagnostic_event(close, played_decision(), false, 1),
                          clock_.steady_now());
  const DiagnosticView view = read_diagnostic_capture(capture, clock_.steady_now());
  ASSERT_EQ(view.events.size(), 1u);

  EXPECT_EQ(test::list_names(dir_.path()),
            (std::vector<std::string>{"history.jsonl", "theater-stats.json"}));
  for (const std::string& text :
       {test::read_file(block_.path), test::read_file(dir_.path() / THEATER_STATS_FILE_NAME),
        diagnostics_report_text(default_settings(), view.events, "6.1.0"),
        diagnostic_update_json(view)}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << text;
  }
}

TEST_F(HistoryPublishTest, RuleCountsFollowAppendsAndRecordsThatAgeOut) {
  std::string lines;
  for (int i = 0; i < 5; ++i) {
    append_history_line(lines, test::test_record("disk" + std::to_string(i),
                                                 TEST_NOW_MS - 30 * test::DAY_MS + (i + 1) * 1000));
  }
  test::write_file(block_.path, lines);
  SkipRule small{.id = "small", .exe = "notepad.exe", .max_width = 1000};
  SkipRule draft{.id = "draft", .exe = "notepad.exe", .title_contains = "draft"};
  rules_ = {small, draft};
  pages_.show(HISTORY_PAGE);
  publish_history(block_, pages_, false, rules_);
  for (int step = 0; step < 8; ++step) {
    clock_.advance(std::chrono::seconds(1));  // one record from disk ages out per step
    record(close_of("notepad.exe", step % 2 ? "Draft" : "", {0, 0, step < 4 ? 800 : 1600, 600}));
    if (step == 5) rules_.push_back(SkipRule{.id = "new", .exe = "notepad.exe", .max_width = 900});
    publish_history(block_, pages_, false, rules_);
    const nlohmann::json sent = last_post();
    EXPECT_EQ(sent["type"], "history_append") << step;
    const auto full = count_rule_matches(block_.store->records, rules_, skip_rule_matches);
    EXPECT_EQ(sent["rule_matches"], nlohmann::json(full)) << "step " << step;
  }
  EXPECT_EQ(block_.store->records.size(), 8u) << "every record from disk aged out";
}

TEST(MessageIdField, OnlyAStringCounts) {
  EXPECT_EQ(message_id_field(nlohmann::json{{"id", "r1"}}), "r1");
  EXPECT_FALSE(message_id_field(nlohmann::json{{"id", 1}}).has_value());
  EXPECT_FALSE(message_id_field(nlohmann::json{{"type", "x"}}).has_value());
  EXPECT_FALSE(message_id_field(nlohmann::json::array()).has_value());
}

}  // namespace
}  // namespace bw
