// The usage counts on a fake clock, account store and service: the queue file's format and load,
// when the file is saved, when uploads fall due, what each answer does to the counts, the switch,
// and one real exchange with the local HTTPS service.

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/http_client.h"
#include "settings/write_queue.h"
#include "support/fake_clock.h"
#include "support/https_server.h"
#include "sync/usage.h"

namespace bw {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_text(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

struct TempDir {
  TempDir() {
    char tmpl[] = "/tmp/bw-usage-XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() { fs::remove_all(path); }
  fs::path path;
};

// One program's usage counts: the state, a scripted service whose requests run when the test
// says so, the saves and printed lines noted.
class UsageRig {
 public:
  UsageRig() {
    account.set_device_id("dev-42");
    service.base_url = "https://svc.test";
    service.post = [this](const std::string& url, const std::string& body) -> Result<HttpResponse> {
      sent.push_back({url, body});
      if (answers.empty()) return Err("connection refused");
      Result<HttpResponse> a = answers.front();
      answers.pop_front();
      return a;
    };
    service.start_worker = [this](std::function<void()> work) {
      workers.push_back(std::move(work));
      return true;
    };
    edges.clock = &clock;
    edges.service = &service;
    edges.account = &account;
    edges.save = [this](const UsageCounts& c) { saves.push_back({clock.steady_now(), c}); };
    edges.print_out = [this](const std::string& line) { printed.push_back(line); };
    edges.arch = "x86_64";
  }

  Instant now() const { return clock.steady_now(); }
  void play(const std::string& key) { record_usage_play(state, key, now()); }
  std::optional<Instant> step() { return usage_main_loop_step(state, edges); }
  // Runs the started uploads, which are answered in order.
  void run_workers() {
    while (!workers.empty()) {
      auto work = std::move(workers.front());
      workers.pop_front();
      work();
    }
  }
  // Fills the queue as a load would.
  void queue(UsageCounts counts) {
    std::lock_guard guard(state.lock);
    state.counts = std::move(counts);
  }
  UsageCounts counts() {
    std::lock_guard guard(state.lock);
    return state.counts;
  }
  std::optional<Instant> next_send() {
    std::lock_guard guard(state.lock);
    return state.next_send_at;
  }
  // Steps every 100 ms for `span`; the first request sent, if any, and when.
  std::optional<Instant> step_until_sent(std::chrono::milliseconds span) {
    const Instant end = now() + span;
    const size_t started = workers.size();
    while (now() <= end) {
      step();
      if (workers.size() > started) return now();
      clock.advance(100ms);
    }
    return std::nullopt;
  }

  struct Sent {
    std::string url, body;
  };
  struct Save {
    Instant at;
    UsageCounts counts;
  };

  UsageState state;
  test::FakeClock clock{1767225600000};
  MemoryAccountStore account;
  ServiceClient service;
  UsageEdges edges;
  std::deque<Result<HttpResponse>> answers;
  std::vector<Sent> sent;
  std::deque<std::function<void()>> workers;
  std::vector<Save> saves;
  std::vector<std::string> printed;
};

TEST(UsageQueueFile, ReadsLenientlyAndWritesCompactSortedText) {
  struct Case {
    const char* text;
    std::optional<UsageCounts> expected;
  };
  const Case cases[] = {
      {R"({"version":1,"counts":{"tv":0,"":5,"portal.vortex":2}})", UsageCounts{{"portal.vortex", 2}}},
      {R"({"counts":{"tv":3}})", UsageCounts{{"tv", 3}}},
      {R"([1,{"tv":3,"mower":1}])", UsageCounts{{"mower", 1}, {"tv", 3}}},
      {R"({"version":1})", UsageCounts{}},
      {R"({"version":1,"counts":{"tv":1},"extra":[true]})", UsageCounts{{"tv", 1}}},
      {"not json", std::nullopt},
      {R"({"version":1,"counts":{"tv":1},"counts":{"tv":2}})", std::nullopt},
      {R"({"counts":{"tv":1,"tv":2}})", std::nullopt},
      {R"({"counts":{"tv":-1}})", std::nullopt},
      {R"({"counts":{"tv":1.5}})", std::nullopt},
      {R"({"counts":["tv"]})", std::nullopt},
      {R"({"version":"1","counts":{}})", std::nullopt},
      {R"([1])", std::nullopt},
      {"\xEF\xBB\xBF{\"counts\":{}}", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(usage_queue_from_json(c.text), c.expected) << c.text;
  }
  EXPECT_EQ(usage_queue_to_json({{"tv", 12}, {"portal.vortex", 3}}),
            R"({"version":1,"counts":{"portal.vortex":3,"tv":12}})");
}

TEST(UsageQueueFile, LoadFiltersKeepsAnUnreadableFileAndDeletesWhenOff) {
  TempDir dir;
  const fs::path file = dir.path / "usage-queue.json";
  UsageState state;

  write_text(file, R"({"version":1,"counts":{"tv":0,"":5,"portal.vortex":2}})");
  load_usage_queue(state, file, true);
  EXPECT_EQ(state.counts, (UsageCounts{{"portal.vortex", 2}}));
  EXPECT_TRUE(state.enabled);

  write_text(file, "{not json");
  load_usage_queue(state, file, true);
  EXPECT_TRUE(state.counts.empty());
  EXPECT_EQ(read_text(file), "{not json") << "left for the next save";

  write_text(file, R"({"counts":{"tv":4}})");
  load_usage_queue(state, file, false);
  EXPECT_TRUE(state.counts.empty());
  EXPECT_FALSE(state.enabled);
  EXPECT_FALSE(fs::exists(file));
  record_usage_play(state, "tv", Instant{});
  EXPECT_TRUE(state.counts.empty()) << "no counting while off";
}

TEST(UsageQueueFile, SavesThroughTheWriteQueueAndDeletesWhenEmpty) {
  TempDir dir;
  const fs::path file = dir.path / "usage-queue.json";
  WriteQueue queue;
  save_usage_queue({{"tv", 2}}, queue, file);
  queue.wait_pending_write(file);
  EXPECT_EQ(read_text(file), R"({"version":1,"counts":{"tv":2}})");
  save_usage_queue({}, queue, file);
  queue.wait_pending_write(file);
  EXPECT_FALSE(fs::exists(file));
}

TEST(UsageSaves, FiveSecondsAfterTheLastPlayAtMostFifteenAfterTheFirst) {
  struct Case {
    const char* name;
    std::vector<std::chrono::milliseconds> plays;  // from the start
    std::vector<std::chrono::milliseconds> saves;  // expected, from the start
  };
  std::vector<std::chrono::milliseconds> burst, steady;
  for (int i = 0; i < 10; ++i) burst.push_back(i * 300ms);  // ten plays within 3 s
  for (int i = 0; i < 6; ++i) steady.push_back(i * 4000ms);  // a play every 4 s
  const Case cases[] = {
      {"ten plays within 3 s", burst, {2700ms + 5s}},
      {"a play every 4 s", steady, {15s, 20s + 5s}},
      {"one play", {0ms}, {5s}},
  };
  for (const Case& c : cases) {
    UsageRig rig;
    const Instant start = rig.now();
    size_t next_play = 0;
    for (auto t = 0ms; t <= 40s; t += 100ms) {
      while (next_play < c.plays.size() && c.plays[next_play] <= t) {
        rig.play("tv");
        ++next_play;
      }
      rig.step();
      rig.clock.advance(100ms);
    }
    std::vector<std::chrono::milliseconds> at;
    for (const auto& s : rig.saves) {
      at.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(s.at - start));
    }
    EXPECT_EQ(at, c.saves) << c.name;
    ASSERT_FALSE(rig.saves.empty());
    EXPECT_EQ(rig.saves.back().counts.at("tv"), c.plays.size()) << c.name;
    EXPECT_TRUE(rig.sent.empty()) << "not armed: nothing is sent";
  }
}

TEST(UsageSchedule, PlaysMoveTheUploadOnlyOnceArmed) {
  UsageRig rig;
  const Instant t = rig.now();
  rig.play("tv");
  EXPECT_FALSE(rig.next_send()) << "not armed";
  start_usage_telemetry(rig.state, rig.now());
  EXPECT_EQ(rig.next_send(), t + 15s);
  EXPECT_EQ(rig.step(), t + 5s) << "the save comes first";

  UsageRig later;
  start_usage_telemetry(later.state, later.now());
  EXPECT_FALSE(later.next_send()) << "an empty queue schedules nothing";
  later.play("tv");
  EXPECT_EQ(later.next_send(), t + 300s);
  later.clock.advance(1s);
  later.play("mower");
  EXPECT_EQ(later.next_send(), t + 300s) << "a scheduled upload stays";
  later.queue({{"tv", 23}, {"mower", 1}});  // 24 in all
  later.clock.advance(1s);
  later.play("tv");  // 25: more than 24
  EXPECT_EQ(later.next_send(), t + 2s + 5s);
  later.clock.advance(1s);
  later.play("tv");
  EXPECT_EQ(later.next_send(), t + 2s + 5s) << "an earlier due instant stays";
}

TEST(UsageUpload, CapsAVariantAtTwoThousandAndSendsTheRestLater) {
  UsageRig rig;
  rig.queue({{"tv", 4500}, {"portal.vortex", 3}});
  start_usage_telemetry(rig.state, rig.now());
  const Instant armed = rig.now();
  EXPECT_EQ(rig.step_until_sent(20s), armed + 15s);
  ASSERT_EQ(rig.sent.size(), 0u) << "the request runs on the worker";
  rig.answers.push_back(HttpResponse{201, "{}"});
  rig.run_workers();
  ASSERT_EQ(rig.sent.size(), 1u);
  EXPECT_EQ(rig.sent[0].url, "https://svc.test/v1/usage/effects");
  EXPECT_EQ(json::parse(rig.sent[0].body)["counts"], (json{{"portal.vortex", 3}, {"tv", 2000}}));
  EXPECT_EQ(rig.counts(), (UsageCounts{{"tv", 2500}}));
  ASSERT_EQ(rig.saves.size(), 1u);
  EXPECT_EQ(rig.saves[0].counts, (UsageCounts{{"tv", 2500}}));
  EXPECT_EQ(rig.printed, std::vector<std::string>{"已上报特效使用统计：2 个变体，共 2003 次。"});

  const Instant delivered = rig.now();
  EXPECT_EQ(rig.step(), delivered + 300s);
  EXPECT_EQ(rig.step_until_sent(310s), delivered + 300s);
  rig.answers.push_back(HttpResponse{200, "{}"});
  rig.run_workers();
  EXPECT_EQ(json::parse(rig.sent[1].body)["counts"], (json{{"tv", 2000}}));
  EXPECT_EQ(rig.counts(), (UsageCounts{{"tv", 500}}));
}

TEST(UsageUpload, TwoUploadsStartAtLeastSixtySecondsApart) {
  UsageRig rig;
  rig.queue({{"tv", 1}});
  start_usage_telemetry(rig.state, rig.now());
  ASSERT_TRUE(rig.step_until_sent(20s));
  rig.answers.push_back(HttpResponse{200, "{}"});
  rig.run_workers();
  const Instant ended = rig.now();
  for (int i = 0; i < 25; ++i) rig.play("tv");  // past 24 right after the upload
  EXPECT_EQ(rig.next_send(), ended + 5s);
  EXPECT_EQ(rig.step_until_sent(120s), ended + 60s);
}

TEST(UsageUpload, AnswersThatFailKeepTheCountsAndRefusalsDropTheBatch) {
  struct Case {
    const char* name;
    std::optional<uint16_t> status;  // none: no answer
    UsageCounts left;
    bool saved;
    std::optional<std::chrono::seconds> next;
  };
  const UsageCounts queued{{"tv", 7}};
  const Case cases[] = {
      {"503", 503, queued, false, 1800s},
      {"no answer", std::nullopt, queued, false, 1800s},
      {"404", 404, queued, false, 1800s},
      {"400", 400, {}, true, std::nullopt},
      {"403", 403, {}, true, std::nullopt},
  };
  for (const Case& c : cases) {
    UsageRig rig;
    rig.queue(queued);
    start_usage_telemetry(rig.state, rig.now());
    ASSERT_TRUE(rig.step_until_sent(20s)) << c.name;
    if (c.status) rig.answers.push_back(HttpResponse{*c.status, "{}"});
    rig.run_workers();
    const Instant ended = rig.now();
    EXPECT_EQ(rig.counts(), c.left) << c.name;
    EXPECT_EQ(!rig.saves.empty(), c.saved) << c.name;
    EXPECT_TRUE(rig.printed.empty()) << c.name;
    if (c.next) {
      EXPECT_EQ(rig.next_send(), ended + *c.next) << c.name;
    } else {
      EXPECT_FALSE(rig.next_send()) << c.name;
    }
  }
}

TEST(UsageUpload, APlayDuringTheUploadSurvivesItsSubtraction) {
  UsageRig rig;
  rig.queue({{"tv", 3}});
  start_usage_telemetry(rig.state, rig.now());
  ASSERT_TRUE(rig.step_until_sent(20s));
  rig.play("tv");
  rig.play("mower");
  EXPECT_FALSE(rig.step_until_sent(10s)) << "one upload at a time";
  rig.answers.push_back(HttpResponse{200, "{}"});
  rig.run_workers();
  EXPECT_EQ(rig.counts(), (UsageCounts{{"mower", 1}, {"tv", 1}}));
  EXPECT_EQ(rig.saves.back().counts, rig.counts());
}

TEST(UsageSwitch, OffForgetsTheQueueAndOnStartsEmpty) {
  UsageRig rig;
  TempDir dir;
  const fs::path file = dir.path / "usage-queue.json";
  WriteQueue queue;
  rig.edges.save = [&](const UsageCounts& c) { save_usage_queue(c, queue, file); };
  start_usage_telemetry(rig.state, rig.now());
  rig.queue({{"tv", 3}});
  rig.play("tv");
  rig.clock.advance(5s);
  rig.step();
  queue.wait_pending_write(file);
  ASSERT_TRUE(fs::exists(file));

  // An upload on its way when the switch goes off still ends against the empty queue.
  rig.clock.advance(600s);
  ASSERT_TRUE(rig.step_until_sent(1s));
  set_usage_stats_enabled(rig.state, rig.edges, false);
  rig.play("tv");
  rig.answers.push_back(HttpResponse{200, "{}"});
  rig.run_workers();
  set_usage_stats_enabled(rig.state, rig.edges, true);
  queue.wait_pending_write(file);
  EXPECT_TRUE(rig.counts().empty());
  EXPECT_FALSE(rig.next_send());
  EXPECT_FALSE(fs::exists(file));

  rig.play("tv");
  EXPECT_EQ(rig.counts(), (UsageCounts{{"tv", 1}})) << "counting again once on";
  EXPECT_EQ(rig.next_send(), rig.now() + 300s);
}

TEST(UsageUpload, WithoutADeviceIdentifierAsksAgainAMinuteLater) {
  UsageRig rig;
  rig.account.set_device_id(std::nullopt);
  rig.queue({{"tv", 2}});
  start_usage_telemetry(rig.state, rig.now());
  rig.clock.advance(15s);
  const Instant asked = rig.now();
  EXPECT_EQ(rig.step(), asked + 60s);
  EXPECT_TRUE(rig.workers.empty());
  rig.account.set_device_id("dev-7");
  EXPECT_EQ(rig.step_until_sent(61s), asked + 60s);
  rig.run_workers();
  EXPECT_EQ(json::parse(rig.sent.at(0).body)["device"], "dev-7");
}

TEST(UsageUpload, NothingIsSentWithoutAServiceOrBeforeArming) {
  UsageRig rig;
  rig.queue({{"tv", 30}});
  EXPECT_FALSE(rig.step_until_sent(400s)) << "not armed";
  rig.service.base_url.clear();
  start_usage_telemetry(rig.state, rig.now());
  EXPECT_FALSE(rig.step_until_sent(400s)) << "a build without a service";
}

TEST(UsageSaveNow, WritesOnlyWhatIsUnsavedAndWaits) {
  UsageRig rig;
  int waits = 0;
  rig.edges.wait_saved = [&] { ++waits; };
  rig.queue({{"tv", 2}});
  save_usage_queue_now(rig.state, rig.edges);
  EXPECT_TRUE(rig.saves.empty());
  EXPECT_EQ(waits, 0);
  rig.play("tv");
  save_usage_queue_now(rig.state, rig.edges);
  ASSERT_EQ(rig.saves.size(), 1u);
  EXPECT_EQ(rig.saves[0].counts, (UsageCounts{{"tv", 3}}));
  EXPECT_EQ(waits, 1);
  rig.clock.advance(20s);
  rig.step();
  EXPECT_EQ(rig.saves.size(), 1u) << "nothing left to save";
}

TEST(UsageBody, DescribesThisMachineWithSortedKeys) {
  EXPECT_EQ(usage_payload_json("dev-1", {{"tv", 2}, {"portal.vortex", 1}}, "aarch64"),
            R"({"appVersion":"1.7.1","arch":"aarch64","counts":{"portal.vortex":1,"tv":2},)"
            R"("device":"dev-1","model":"Linux PC","platform":"linux"})");
}

// The real client against the local service: a delivered batch is subtracted and reported.
TEST(UsageService, ADeliveredBatchIsSubtractedAndReported) {
  test::HttpsServer server("IP:127.0.0.1", {}, "sync_test_service.py");
  ASSERT_TRUE(server.ready());
  set_http_ca_file_for_tests(server.cert());
  UsageRig rig;
  rig.service = ServiceClient{};
  rig.service.base_url = server.url("https", "");
  std::mutex printed_lock;
  std::vector<std::string> printed;
  rig.edges.print_out = [&](const std::string& line) {
    std::lock_guard guard(printed_lock);
    printed.push_back(line);
  };
  rig.edges.arch.clear();  // the kernel's own
  rig.queue({{"tv", 4}, {"portal.vortex", 1}});
  start_usage_telemetry(rig.state, rig.now());
  rig.clock.advance(15s);
  rig.play("tv");
  rig.step();
  for (int i = 0; i < 200; ++i) {
    {
      std::lock_guard guard(rig.state.lock);
      if (!rig.state.in_flight) break;
    }
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(rig.counts(), UsageCounts{});
  {
    std::lock_guard guard(printed_lock);
    EXPECT_EQ(printed, std::vector<std::string>{"已上报特效使用统计：2 个变体，共 6 次。"});
  }
  auto got = http_request("GET", server.url("https", "/__log"), std::nullopt);
  auto totals = http_request("GET", server.url("https", "/__usage"), std::nullopt);
  set_http_ca_file_for_tests("");
  ASSERT_TRUE(got.ok());
  const json entries = json::parse(got->body);
  ASSERT_EQ(entries.size(), 1u);
  const std::string body = entries[0]["body"];
  EXPECT_TRUE(body.starts_with(R"({"appVersion":"1.7.1","arch":")")) << body;
  EXPECT_NE(body.find(R"("counts":{"portal.vortex":1,"tv":5},"device":"dev-42",)"
                      R"("model":"Linux PC","platform":"linux"})"),
            std::string::npos)
      << body;
  ASSERT_TRUE(totals.ok());
  EXPECT_EQ(json::parse(totals->body), (json{{"portal.vortex", 1}, {"tv", 5}}));
}

}  // namespace
}  // namespace bw
