#include "history/history_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <thread>

#include "history/history_file.h"
#include "settings/write_queue.h"
#include "support/history_fakes.h"
#include "support/hostile_files.h"
#include "support/small_disk.h"

namespace bw {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::DAY_MS;
using test::FakeClock;
using test::TEST_NOW_MS;
using test::test_record;

std::string line_of(const CloseRecord& r) {
  std::string out;
  append_history_line(out, r);
  return out;
}

std::vector<std::string> ids_of(const HistoryStore& store) {
  std::vector<std::string> ids;
  for (const CloseRecord& r : store.records) ids.push_back(r.id);
  return ids;
}

size_t line_count(const std::string& text) {
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

class HistoryStoreTest : public ::testing::Test {
 protected:
  test::ScopedTimeZone tz_{"UTC0"};
  test::TempDir dir_;
  fs::path path_ = dir_.path() / "history.jsonl";
  FakeClock clock_{TEST_NOW_MS};
  WriteQueue writer_;  // with its own writer thread
};

TEST(HistoryLine, WritesSevenMembersAndThePageFormAddsTitleAndOrigin) {
  CloseRecord r = test_record("A", 1700000000000);
  r.width = 1280;
  r.height = 720.5;
  r.title = "Secret \"plan\"";
  EXPECT_EQ(line_of(r),
            R"({"id":"A","closed_at":1700000000000,"exe":"notepad.exe","app_name":"Notepad",)"
            R"("width":1280.0,"height":720.5,"outcome":{"kind":"played","effect":"tv",)"
            R"("style":"default","snapshot":true}})"
            "\n");
  r.exe.reset();
  r.outcome = SkippedOutcome{{SkipReasonKind::Rule, "r7"}};
  EXPECT_EQ(history_record_json(r),
            R"({"id":"A","closed_at":1700000000000,"exe":null,"app_name":"Notepad",)"
            R"("width":1280.0,"height":720.5,"outcome":{"kind":"skipped","reason":)"
            R"({"kind":"rule","id":"r7"}},"title":"Secret \"plan\"","loaded_from_disk":false})");
}

TEST(HistoryLine, ReadsTheFileFormStrictly) {
  const std::string played = R"({"kind":"played","effect":"tv","style":"s","snapshot":true})";
  auto rec = [](const std::string& outcome) {
    return R"({"id":"x","closed_at":5,"exe":"a.exe","app_name":"A","width":1,"height":2,)"
           R"("outcome":)" +
           outcome + "}";
  };
  struct Case {
    std::string line;
    bool ok;
    const char* why;
  };
  const Case cases[] = {
      {rec(played), true, "the written form"},
      {R"(["x",5,null,"A",1.0,2.0,)" + played + "]", true, "the array form"},
      {"  " + rec(played) + " \t", true, "white space around the value"},
      {rec(R"({"snapshot":false,"style":"s","effect":"e","kind":"played","extra":1})"), true,
       "kind last, an unknown member"},
      {rec(R"({"kind":"skipped","reason":{"id":"r1","kind":2}})"), true, "reason kind as 2"},
      {rec(R"({"kind":"skipped","reason":{"kind":"paused"}})"), true, "a plain skip"},
      {rec(R"({"kind":"played","effect":"tv","style":"s"})"), false, "no snapshot"},
      {rec(R"({"kind":"skipped","reason":{"kind":7}})"), false, "reason kind 7"},
      {rec(R"({"kind":"skipped","reason":{"kind":"bored"}})"), false, "unknown reason"},
      {rec(R"({"kind":"skipped","reason":{"kind":"rule"}})"), false, "rule without id"},
      {rec(R"({"kind":"gone"})"), false, "unknown outcome kind"},
      {rec(R"({"kind":"played","kind":"played","effect":"tv","style":"s","snapshot":true})"), false,
       "kind twice"},
      {R"({"id":"x","id":"y","closed_at":5,"exe":null,"app_name":"A","width":1,"height":2,)"
       R"("outcome":)" +
           played + "}",
       false, "id twice"},
      {R"({"id":7,"closed_at":5,"exe":null,"app_name":"A","width":1,"height":2,"outcome":)" +
           played + "}",
       false, "a number for the id"},
      {R"({"id":"x","closed_at":5,"exe":null,"app_name":"A","width":1,"outcome":)" + played + "}",
       false, "no height"},
      {rec(played) + "x", false, "trailing characters"},
      {"   ", false, "only spaces"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_history_line(c.line).ok(), c.ok) << c.why;
  }
  const auto rule = read_history_line(rec(R"({"kind":"skipped","reason":{"id":"r1","kind":2}})"));
  ASSERT_TRUE(rule.ok());
  EXPECT_EQ(rule->outcome, Outcome(SkippedOutcome{{SkipReasonKind::Rule, "r1"}}));
  EXPECT_TRUE(rule->loaded_from_disk);
  EXPECT_FALSE(rule->title.has_value());
}

TEST_F(HistoryStoreTest, LoadsTheFileByItsRules) {
  const int64_t t = TEST_NOW_MS - 1000;
  const std::string a = line_of(test_record("A", t - 20));
  const std::string b = line_of(test_record("B", t - 10));
  const std::string old = line_of(test_record("OLD", TEST_NOW_MS - 31 * DAY_MS));
  std::string crlf_a = a;
  crlf_a.insert(crlf_a.size() - 1, "\r");
  struct Case {
    const char* why;
    std::string content;
    std::vector<std::string> ids;
    uint64_t lines;
    bool rewrite;
  };
  const Case cases[] = {
      {"clean lines", a + b, {"A", "B"}, 2, false},
      {"an empty line is no line", a + "\n" + b, {"A", "B"}, 2, false},
      {"carriage returns", crlf_a + b, {"A", "B"}, 2, false},
      {"a line of spaces is a bad line", a + "   \n" + b, {"A", "B"}, 3, true},
      {"the same id twice: the first wins",
       a + line_of(test_record("A", t)) + b,
       {"A", "B"},
       3,
       true},
      {"31 days old", old + a, {"A"}, 2, true},
      {"out of order lines are sorted", b + a, {"A", "B"}, 2, false},
  };
  for (const Case& c : cases) {
    test::write_file(path_, c.content);
    const HistoryStore store = read_history_file(path_, clock_);
    EXPECT_EQ(ids_of(store), c.ids) << c.why;
    EXPECT_EQ(store.lines_on_disk, c.lines) << c.why;
    EXPECT_EQ(store.needs_rewrite, c.rewrite) << c.why;
    EXPECT_EQ(store.last_change_at.has_value(), c.rewrite) << c.why;
    EXPECT_EQ(store.revision, 0u);
  }

  fs::remove(path_);
  const HistoryStore missing = read_history_file(path_, clock_);
  EXPECT_TRUE(missing.records.empty());
  EXPECT_FALSE(missing.needs_rewrite);
  EXPECT_FALSE(missing.last_change_at.has_value());
}

// A history that does not read whole is set aside once, under a dated name of its own, before
// the rewrite replaces it; every whole record in it stays in the history, and the start says
// where it went.
TEST_F(HistoryStoreTest, AHistoryThatDoesNotReadWholeIsKeptAsideWithItsWholeRecords) {
  const std::string a = line_of(test_record("A", TEST_NOW_MS - 30));
  const std::string b = line_of(test_record("B", TEST_NOW_MS - 20));
  // A record with brackets and quotes in its strings, joined to the next.
  CloseRecord tricky = test_record("C", TEST_NOW_MS - 10);
  tricky.app_name = "Say \"}{\" [x]";
  const std::string c = line_of(tricky);
  const std::string joined_ab = a.substr(0, a.size() - 1) + b;
  struct Case {
    const char* why;
    std::string content;
    std::vector<std::string> ids;
  };
  const Case cases[] = {
      {"a damaged line between two", a + "{\"id\":\"X\",\"closed_at\n" + b, {"A", "B"}},
      {"two records on one line", joined_ab + c, {"A", "B", "C"}},
      {"a joined line with brackets in a string", a + c.substr(0, c.size() - 1) + " " + b,
       {"A", "B", "C"}},
      {"a cut-off record before a whole one on its line",
       a.substr(0, a.size() / 2) + b.substr(0, b.size() - 1) + "\n" + c, {"B", "C"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.why);
    for (const fs::path& earlier : test::set_asides(dir_.path(), "history.jsonl")) {
      fs::remove(earlier);
    }
    test::write_file(path_, k.content);
    testing::internal::CaptureStderr();
    HistoryStore store = read_history_file(path_, clock_);
    const std::string said = testing::internal::GetCapturedStderr();
    const fs::path aside = test::only_set_aside(dir_.path(), "history.jsonl");
    EXPECT_EQ(ids_of(store), k.ids);
    EXPECT_EQ(test::read_file(aside), k.content);
    EXPECT_NE(said.find(HISTORY_SET_ASIDE + path_.string()), std::string::npos) << said;
    EXPECT_NE(said.find(aside.string()), std::string::npos) << said;
    // The rewrite puts each whole record on a line of its own; the next start finds nothing to
    // keep aside, and the copy stays as it was.
    save_history(store, true, writer_, clock_);
    testing::internal::CaptureStderr();
    EXPECT_EQ(ids_of(read_history_file(path_, clock_)), k.ids);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(line_count(test::read_file(path_)), k.ids.size());
    EXPECT_EQ(test::set_asides(dir_.path(), "history.jsonl"), std::vector<fs::path>{aside});
    EXPECT_EQ(test::read_file(aside), k.content);
  }
}

// A second history that does not read never replaces the set-aside of the first: one past the
// cap, then at the next start one with a torn line, are both kept, each whole.
TEST_F(HistoryStoreTest, ASecondSetAsideKeepsTheFirst) {
  ASSERT_TRUE(test::make_large_file(path_, HISTORY_FILE_MAX_BYTES + 1));
  testing::internal::CaptureStderr();
  HistoryStore store = read_history_file(path_, clock_);
  save_history(store, true, writer_, clock_);
  const std::string torn = line_of(test_record("A", TEST_NOW_MS - 20)) + "{\"id\":\"B\",\"clo";
  test::write_file(path_, torn);
  store = read_history_file(path_, clock_);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(ids_of(store), std::vector<std::string>{"A"});
  const std::vector<fs::path> asides = test::set_asides(dir_.path(), "history.jsonl");
  ASSERT_EQ(asides.size(), 2u);
  std::vector<uintmax_t> sizes = {fs::file_size(asides[0]), fs::file_size(asides[1])};
  std::sort(sizes.begin(), sizes.end());
  EXPECT_EQ(sizes, (std::vector<uintmax_t>{torn.size(), HISTORY_FILE_MAX_BYTES + 1}));
  for (const fs::path& aside : asides) {
    EXPECT_NE(said.find("已另存为 " + aside.string()), std::string::npos) << said;
  }
}

// What cannot be read as the history (past its cap, a FIFO, a link to a device) is moved aside
// unread, as it stands, and an empty history takes its place.
TEST_F(HistoryStoreTest, AHistoryThatCannotBeReadIsMovedAsideUnread) {
  const auto aside = [&] { return test::only_set_aside(dir_.path(), "history.jsonl"); };
  const auto remove_asides = [&] {
    for (const fs::path& p : test::set_asides(dir_.path(), "history.jsonl")) fs::remove(p);
  };
  const fs::path device = test::zero_device(dir_.path());
  for (const auto& [kind, name] : test::UNREADABLE_KINDS) {
    SCOPED_TRACE(name);
    fs::remove(path_);
    remove_asides();
    ASSERT_TRUE(test::plant(kind, path_, device));
    HistoryStore store;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(test::finishes_without_blocking(
        {path_}, [&] { store = read_history_file(path_, clock_); }));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(store.records.empty());
    EXPECT_TRUE(test::still_planted(kind, aside(), device));
    EXPECT_NE(said.find(HISTORY_SET_ASIDE + path_.string()), std::string::npos) << said;
    insert_close_record(store, test_record("N", TEST_NOW_MS), clock_);
    save_history(store, true, writer_, clock_);
    EXPECT_EQ(test::read_file(path_), line_of(test_record("N", TEST_NOW_MS)));
    EXPECT_TRUE(test::still_planted(kind, aside(), device));
  }
  // One just past the cap goes aside too.
  remove_asides();
  ASSERT_TRUE(test::make_large_file(path_, HISTORY_FILE_MAX_BYTES + 1));
  EXPECT_TRUE(read_history_file(path_, clock_).records.empty());
  EXPECT_EQ(fs::file_size(aside()), HISTORY_FILE_MAX_BYTES + 1);
}

TEST_F(HistoryStoreTest, ByteOrderMarksBeforeTheFirstLineAreSkipped) {
  const std::string a = line_of(test_record("A", TEST_NOW_MS - 20));
  const std::string b = line_of(test_record("B", TEST_NOW_MS - 10));
  const std::string bom = "\xEF\xBB\xBF";
  struct Case {
    std::string content;
    std::vector<std::string> ids;
  };
  const Case cases[] = {
      {bom + a, {"A"}},
      {bom + a + b, {"A", "B"}},
      {bom + bom + a + b, {"A", "B"}},
      // Only the file's start may carry one: elsewhere the line is damaged, its record kept.
      {a + bom + b, {"A", "B"}},
  };
  for (const Case& c : cases) {
    test::write_file(path_, c.content);
    HistoryStore store = read_history_file(path_, clock_);
    EXPECT_EQ(ids_of(store), c.ids) << c.content;
    // A rewrite keeps every record that loaded.
    store.needs_rewrite = true;
    store.last_change_at = store.first_unsaved_at = clock_.steady_now();
    save_history(store, true, writer_, clock_);
    EXPECT_EQ(ids_of(read_history_file(path_, clock_)), c.ids) << c.content;
  }
}

TEST_F(HistoryStoreTest, ADuplicateIsWrittenOnceAfterTheRewrite) {
  const std::string a = line_of(test_record("A", TEST_NOW_MS - 50));
  test::write_file(path_, a + a + line_of(test_record("B", TEST_NOW_MS - 40)));
  HistoryStore store = read_history_file(path_, clock_);
  save_history(store, true, writer_, clock_);
  const std::string text = test::read_file(path_);
  EXPECT_EQ(line_count(text), 2u);
  EXPECT_EQ(text.find("\"A\""), text.rfind("\"A\""));
}

TEST_F(HistoryStoreTest, KeepsTheNewest8000) {
  std::string content;
  for (int i = 0; i < 8003; ++i)
    content += line_of(test_record(std::to_string(i), TEST_NOW_MS - 9000 + i));
  test::write_file(path_, content);
  HistoryStore store = read_history_file(path_, clock_);
  ASSERT_EQ(store.records.size(), HISTORY_MAX_RECORDS);
  EXPECT_EQ(store.records.front().id, "3");
  EXPECT_TRUE(store.needs_rewrite);

  // The 8001st record drops the oldest and is appended; no rewrite before the thresholds say so.
  save_history(store, true, writer_, clock_);
  insert_close_record(store, test_record("new", TEST_NOW_MS), clock_);
  EXPECT_EQ(store.records.size(), HISTORY_MAX_RECORDS);
  EXPECT_EQ(store.records.front().id, "4");
  EXPECT_EQ(store.records.back().id, "new");
  EXPECT_EQ(store.pending_appends.size(), 1u);
  EXPECT_FALSE(store.needs_rewrite);
  EXPECT_EQ(store.today_count, HISTORY_MAX_RECORDS) << "one of today's in, one out";
  const uint64_t kept = store.today_count;
  recount_today(store, clock_.utc_now_ms());
  EXPECT_EQ(store.today_count, kept);
}

TEST_F(HistoryStoreTest, InsertsInOrderAndDropsWhatIsTooOld) {
  HistoryStore store;
  store.path = path_;
  for (auto [id, dt] : {std::pair{"a", 10}, {"b", 20}, {"c", 20}, {"d", 30}}) {
    insert_close_record(store, test_record(id, TEST_NOW_MS - 100 + dt), clock_);
  }
  EXPECT_FALSE(store.needs_rewrite);
  EXPECT_EQ(store.revision, 4u);

  insert_close_record(store, test_record("x", TEST_NOW_MS - 80), clock_);
  EXPECT_EQ(ids_of(store), (std::vector<std::string>{"a", "b", "c", "x", "d"}));
  EXPECT_TRUE(store.needs_rewrite) << "an out-of-order insert rewrites the file";

  HistoryStore fresh;
  fresh.path = path_;
  insert_close_record(fresh, test_record("stale", TEST_NOW_MS - 31 * DAY_MS), clock_);
  EXPECT_TRUE(fresh.records.empty());
  EXPECT_TRUE(fresh.pending_appends.empty());
  EXPECT_FALSE(fresh.needs_rewrite);
  EXPECT_EQ(fresh.revision, 1u);

  const size_t pending = store.pending_appends.size();
  insert_close_record(store, test_record("stale", TEST_NOW_MS - 31 * DAY_MS), clock_);
  EXPECT_EQ(store.records.size(), 5u) << "placed in order, then dropped at once";
  EXPECT_EQ(store.pending_appends.size(), pending) << "never queued for appending";
}

TEST_F(HistoryStoreTest, RewriteThresholds) {
  struct Case {
    uint64_t lines_on_disk;
    uint64_t appended_before;
    bool ages_out;
    bool rewrite;
  };
  const Case cases[] = {
      {8501, 499, false, true}, {8500, 499, false, false}, {8501, 498, false, false},
      {100, 499, true, true},   {100, 498, true, false},
  };
  for (const Case& c : cases) {
    HistoryStore store;
    store.path = path_;
    if (c.ages_out) store.records.push_back(test_record("old", TEST_NOW_MS - 31 * DAY_MS));
    store.lines_on_disk = c.lines_on_disk;
    store.appended_since_rewrite = c.appended_before;
    insert_close_record(store, test_record("new", TEST_NOW_MS), clock_);
    EXPECT_EQ(store.needs_rewrite, c.rewrite)
        << c.lines_on_disk << " lines, " << c.appended_before << " appended";
  }
}

TEST_F(HistoryStoreTest, CountsTodaysCloses) {
  HistoryStore store;
  store.path = path_;
  const int64_t midnight = TEST_NOW_MS - 12 * 3600 * 1000;
  insert_close_record(store, test_record("yesterday", midnight - 1), clock_);
  insert_close_record(store, test_record("midnight", midnight), clock_);
  insert_close_record(store, test_record("noon", TEST_NOW_MS), clock_);
  EXPECT_EQ(store.today_count, 2u);
  EXPECT_EQ(store.today_start, midnight);
  EXPECT_EQ(store.today_end, midnight + DAY_MS);
  clock_.advance(std::chrono::hours(12));  // the next day
  insert_close_record(store, test_record("late", clock_.utc_now_ms()), clock_);
  EXPECT_EQ(store.today_count, 1u);
}

TEST_F(HistoryStoreTest, BatchesAppendsOverAQuietPeriod) {
  test::write_file(path_, "{ \"kept\": \"as it was\" }\n");
  HistoryStore store = read_history_file(path_, clock_);
  store.needs_rewrite = false;  // as if that odd line were a record
  store.last_change_at.reset();
  store.first_unsaved_at.reset();

  insert_close_record(store, test_record("one", TEST_NOW_MS), clock_);
  clock_.advance(500ms);
  insert_close_record(store, test_record("two", clock_.utc_now_ms()), clock_);
  clock_.advance(2499ms);
  save_history(store, false, writer_, clock_);
  EXPECT_EQ(store.pending_appends.size(), 2u) << "2.5 s have not passed";
  clock_.advance(1ms);
  save_history(store, false, writer_, clock_);
  EXPECT_TRUE(store.pending_appends.empty());
  writer_.wait_pending_write(path_);
  const std::string text = test::read_file(path_);
  EXPECT_EQ(text.rfind("{ \"kept\": \"as it was\" }\n", 0), 0u) << "appended, not rewritten";
  EXPECT_EQ(line_count(text), 3u);
  EXPECT_EQ(store.lines_on_disk, 3u);

  // An out-of-order close makes the next save a full rewrite.
  insert_close_record(store, test_record("early", TEST_NOW_MS - 5), clock_);
  save_history(store, true, writer_, clock_);
  const HistoryStore reread = read_history_file(path_, clock_);
  EXPECT_EQ(ids_of(reread), (std::vector<std::string>{"early", "one", "two"}));
  EXPECT_FALSE(reread.needs_rewrite);
}

TEST_F(HistoryStoreTest, SteadyClosesAreSavedEveryTenSeconds) {
  HistoryStore store;
  store.path = path_;
  std::vector<int> saved_at;
  for (int second = 0; second <= 25; ++second) {
    insert_close_record(store, test_record(std::to_string(second), clock_.utc_now_ms()), clock_);
    save_history(store, false, writer_, clock_);
    if (store.pending_appends.empty()) saved_at.push_back(second);
    clock_.advance(1s);
  }
  EXPECT_EQ(saved_at, (std::vector<int>{10, 21}));
  writer_.wait_all_writes();
  EXPECT_EQ(line_count(test::read_file(path_)), 22u);
}

TEST_F(HistoryStoreTest, AForcedSaveWithNothingToDoStillWaitsForTheFile) {
  HistoryStore store;
  store.path = path_;
  writer_.queue_write(WriteJob::replace(path_, "slow", [] {
    std::this_thread::sleep_for(200ms);
    return std::optional<std::string>("written\n");
  }));
  save_history(store, true, writer_, clock_);
  EXPECT_EQ(test::read_file(path_), "written\n");
}

TEST_F(HistoryStoreTest, MigratesTheLegacyFile) {
  const fs::path legacy = dir_.path() / "history.json";
  auto legacy_object = [](const CloseRecord& r) {
    std::string line = line_of(r);
    line.pop_back();
    return line;
  };
  test::write_file(legacy, R"({"records":[)" + legacy_object(test_record("L1", TEST_NOW_MS - 9)) +
                               R"(,"junk",{"bad":1},)" +
                               legacy_object(test_record("L2", TEST_NOW_MS - 8)) + "]}");
  HistoryStore store = read_history_file(path_, clock_);
  EXPECT_EQ(ids_of(store), (std::vector<std::string>{"L1", "L2"}));
  EXPECT_TRUE(store.legacy_present);
  EXPECT_TRUE(store.needs_rewrite);
  save_history(store, true, writer_, clock_);
  EXPECT_EQ(line_count(test::read_file(path_)), 2u);
  EXPECT_FALSE(fs::exists(legacy));

  // With both files, a legacy record the file already has is dropped; an unreadable legacy
  // file is kept after the rewrite.
  test::write_file(legacy, R"({"records":[)" + legacy_object(test_record("L1", TEST_NOW_MS)) + "," +
                               legacy_object(test_record("L3", TEST_NOW_MS - 1)) + "]}");
  EXPECT_EQ(ids_of(read_history_file(path_, clock_)), (std::vector<std::string>{"L1", "L2", "L3"}));
  test::write_file(legacy, "not json");
  HistoryStore kept = read_history_file(path_, clock_);
  EXPECT_TRUE(kept.legacy_present);
  save_history(kept, true, writer_, clock_);
  EXPECT_TRUE(fs::exists(legacy));
}

TEST_F(HistoryStoreTest, ClearingEmptiesTheStoreAndRemovesTheFiles) {
  HistoryStore store;
  store.path = path_;
  store.legacy_path = dir_.path() / "history.json";
  insert_close_record(store, test_record("a", TEST_NOW_MS), clock_);
  save_history(store, true, writer_, clock_);
  test::write_file(*store.legacy_path, "{}");
  clear_history_store(store, writer_, clock_);
  writer_.wait_all_writes();
  EXPECT_TRUE(store.records.empty());
  EXPECT_EQ(store.revision, 2u);
  EXPECT_EQ(store.today_count, 0u);
  EXPECT_FALSE(fs::exists(path_));
  EXPECT_FALSE(fs::exists(*store.legacy_path));
}

// The history in a folder whose disk fills up and empties again: appends and rewrites fail part
// way, and once there is room every record of before and after is in the file, once, whole.
class HistoryOnAFullDisk : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    env_.set("BRINDLEWICK_CACHE_DIR", (cache_.path() / "cache").string());
    std::string why_not;
    if (std::string(GetParam()) == "tmpfs") {
      disk_ = test::OwnTmpfsDisk::make(64, &why_not);
      if (!disk_) GTEST_SKIP() << why_not;
    } else {
      disk_ = std::make_unique<test::FileSizeLimitDisk>();
    }
    path_ = disk_->dir() / "history.jsonl";
  }

  void add(HistoryStore& store, const std::string& prefix, int n) {
    for (int i = 0; i < n; ++i) {
      clock_.advance(1ms);
      insert_close_record(store, test_record(prefix + std::to_string(i), clock_.utc_now_ms()),
                          clock_);
      expected_.push_back(prefix + std::to_string(i));
    }
  }

  // The file as a restarted program reads it: every expected record once, nothing torn.
  void expect_whole_file(const char* when) {
    SCOPED_TRACE(when);
    writer_.wait_all_writes();
    const std::string text = test::read_file(path_);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      EXPECT_TRUE(read_history_line(line).ok()) << line;
    }
    const HistoryStore reread = read_history_file(path_, clock_);
    std::vector<std::string> ids = ids_of(reread);
    std::vector<std::string> want = expected_;
    std::sort(ids.begin(), ids.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(ids, want);
    EXPECT_EQ(reread.lines_on_disk, expected_.size());
    EXPECT_FALSE(reread.needs_rewrite);
  }

  // Lines of the developer log that name the history's file.
  size_t logged_failures() {
    return test::occurrences(test::read_file(cache_.path() / "cache" / "logs" / "brindlewick.log"),
                             path_.string());
  }

  test::ScopedTimeZone tz_{"UTC0"};
  test::TempDir cache_;
  test::ScopedEnv env_;
  std::unique_ptr<test::SmallDisk> disk_;
  fs::path path_;
  FakeClock clock_{TEST_NOW_MS - DAY_MS};
  WriteQueue writer_;
  std::vector<std::string> expected_;
};

TEST_P(HistoryOnAFullDisk, NoRecordIsLostOrTorn) {
  // The older file's two records, to be moved into history.jsonl by the first rewrite.
  const fs::path legacy = disk_->dir() / "history.json";
  std::string l1 = line_of(test_record("L1", clock_.utc_now_ms() - 2));
  std::string l2 = line_of(test_record("L2", clock_.utc_now_ms() - 1));
  l1.pop_back();
  l2.pop_back();
  test::write_file(legacy, R"({"records":[)" + l1 + "," + l2 + "]}");
  expected_ = {"L1", "L2"};
  HistoryStore store = read_history_file(path_, clock_);
  add(store, "a", 40);

  // A rewrite on the full disk leaves both files as they were and stays due.
  disk_->fill();
  save_history(store, true, writer_, clock_);
  EXPECT_FALSE(fs::exists(path_) && !test::read_file(path_).empty());
  EXPECT_TRUE(fs::exists(legacy));
  EXPECT_TRUE(store.needs_rewrite);
  EXPECT_TRUE(store.legacy_present);
  ASSERT_TRUE(store.retry_at.has_value());
  disk_->free_space();
  clock_.advance(HISTORY_SAVE_RETRY - 1ms);
  save_history(store, false, writer_, clock_);
  EXPECT_TRUE(store.needs_rewrite) << "not before the retry is due";
  clock_.advance(1ms);
  save_history(store, false, writer_, clock_);
  expect_whole_file("the retried rewrite");
  EXPECT_FALSE(fs::exists(legacy));

  // An append that fails part way is cut off again, and its records wait for the next save.
  const std::string before = test::read_file(path_);
  disk_->fill();
  add(store, "b", 30);
  save_history(store, true, writer_, clock_);
  EXPECT_EQ(test::read_file(path_), before);
  EXPECT_EQ(store.pending_appends.size(), 30u);
  EXPECT_EQ(store.lines_on_disk, 42u);
  // Then an out-of-order close: the rewrite fails too, and the old file stands.
  clock_.advance(1ms);
  insert_close_record(store, test_record("early", clock_.utc_now_ms() - 60000), clock_);
  expected_.push_back("early");
  save_history(store, true, writer_, clock_);
  EXPECT_EQ(test::read_file(path_), before);
  EXPECT_TRUE(store.needs_rewrite);
  // Room again: the next close's save writes everything.
  disk_->free_space();
  add(store, "c", 1);
  clock_.advance(HISTORY_SAVE_QUIET);
  save_history(store, false, writer_, clock_);
  expect_whole_file("the rewrite after the failed append and rewrite");

  // Two closes on the full disk, then one with room: all three are appended, none glued.
  disk_->fill();
  add(store, "d", 30);
  save_history(store, true, writer_, clock_);
  disk_->free_space();
  add(store, "e", 1);
  clock_.advance(HISTORY_SAVE_QUIET);
  save_history(store, false, writer_, clock_);
  EXPECT_FALSE(store.needs_rewrite) << "an append suffices";
  expect_whole_file("the append after the failed one");

  // One line in the developer log per run of failures, not per failed write.
  EXPECT_EQ(logged_failures(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Disks, HistoryOnAFullDisk, ::testing::Values("file_size_limit", "tmpfs"),
                         [](const auto& param) { return std::string(param.param); });

TEST(LegacyCloseRecord, IdsComeFromTheEntries) {
  const int64_t at = TEST_NOW_MS / 1000 - 60;
  const CloseHistoryEntry a{at, "notepad.exe", "", 800, 600, "tv", "default", {}};
  CloseHistoryEntry b = a;
  b.skipped_reason = "paused";
  CloseHistoryEntry titled = a;
  titled.title = "a title";
  const std::vector<std::string> ids = legacy_close_ids({a, b, a});
  ASSERT_EQ(ids.size(), 3u);
  EXPECT_EQ(legacy_close_ids({a, b, a}), ids) << "the same list gives the same ids";
  EXPECT_EQ(legacy_close_ids({titled}).front(), ids[0]) << "titles are never stored";
  EXPECT_NE(ids[0], ids[1]);
  EXPECT_NE(ids[0], ids[2]) << "a second equal entry is a record of its own";
  CloseHistoryEntry blank_reason = a;
  blank_reason.skipped_reason = "";
  EXPECT_NE(legacy_close_ids({blank_reason}).front(), ids[0]);
  EXPECT_EQ(ids[0].size(), 36u);

  HistoryStore store;
  insert_close_record(store, legacy_close_record(a, ids[0]), FakeClock(TEST_NOW_MS));
  EXPECT_TRUE(history_holds(store, at * 1000, ids[0]));
  EXPECT_FALSE(history_holds(store, at * 1000, ids[1]));
  EXPECT_FALSE(history_holds(store, at * 1000 + 1, ids[0]));
}

TEST(LegacyCloseRecord, FromAnEntryOfTheOldList) {
  CloseHistoryEntry e{1700000000, "Notepad.EXE", "a title", 800, 600, "tv", "default", {}};
  const CloseRecord played = legacy_close_record(e, "id-1");
  EXPECT_EQ(played.id, "id-1");
  EXPECT_EQ(played.closed_at, 1700000000000);
  EXPECT_EQ(played.exe, "notepad.exe");
  EXPECT_EQ(played.app_name, "Notepad");
  EXPECT_EQ(played.width, 800.0);
  EXPECT_EQ(played.outcome, Outcome(PlayedOutcome{"tv", "default", true}));
  EXPECT_FALSE(played.title.has_value());
  EXPECT_TRUE(played.loaded_from_disk);

  struct Case {
    std::optional<std::string> reason;
    Outcome outcome;
  };
  const Case cases[] = {
      {"paused", SkippedOutcome{{SkipReasonKind::Paused, ""}}},
      {"full_screen", SkippedOutcome{{SkipReasonKind::FullScreen, ""}}},
      {"something else", PlayedOutcome{"tv", "default", true}},
  };
  for (const Case& c : cases) {
    e.skipped_reason = c.reason;
    EXPECT_EQ(legacy_close_record(e, "x").outcome, c.outcome) << *c.reason;
  }
  e.exe_name.clear();
  EXPECT_EQ(legacy_close_record(e, "x").app_name, "\u2014");
  EXPECT_FALSE(legacy_close_record(e, "x").exe.has_value());
}

}  // namespace
}  // namespace bw
