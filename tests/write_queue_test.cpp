#include "settings/write_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "persistence_support.h"

namespace bw {
namespace {

namespace fs = std::filesystem;
using Kind = QueuedJobInfo::Kind;

// What the writer did, in order, across threads.
class Events {
 public:
  void add(const std::string& e) {
    std::lock_guard lock(m_);
    list_.push_back(e);
  }
  std::vector<std::string> list() {
    std::lock_guard lock(m_);
    return list_;
  }

 private:
  std::mutex m_;
  std::vector<std::string> list_;
};

// Holds the writer inside a producer until the test opens it, so what is queued meanwhile stays
// queued.
class Gate {
 public:
  void enter_and_wait() {
    std::unique_lock lock(m_);
    entered_ = true;
    cv_.notify_all();
    cv_.wait(lock, [&] { return open_; });
  }
  void wait_entered() {
    std::unique_lock lock(m_);
    cv_.wait(lock, [&] { return entered_; });
  }
  void open() {
    std::lock_guard lock(m_);
    open_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool entered_ = false;
  bool open_ = false;
};

// A producer that records its call; `alive` expires when the producer is destroyed.
WriteProducer producer(Events& events, std::string bytes, std::weak_ptr<int>* alive = nullptr) {
  auto token = std::make_shared<int>(0);
  if (alive) *alive = token;
  return [&events, bytes = std::move(bytes), token]() -> std::optional<std::string> {
    events.add(bytes);
    return bytes;
  };
}

WriteProducer gated(Gate& gate, Events& events, std::string bytes) {
  return [&gate, &events, bytes = std::move(bytes)]() -> std::optional<std::string> {
    events.add(bytes);
    gate.enter_and_wait();
    return bytes;
  };
}

struct QueueFixture : ::testing::Test {
  test::TempDir tmp;
  Events events;
  std::mutex report_m;
  std::vector<std::string> reports;
  Gate gate;  // before the queue: the queue's end waits for a writer held at the gate
  WriteQueue queue{WriteQueue::Options{start_writer_thread, [this](const std::string& line) {
                                         std::lock_guard lock(report_m);
                                         reports.push_back(line);
                                       }}};

  ~QueueFixture() override { gate.open(); }  // a failed check must not leave the writer held

  fs::path at(const std::string& name) const { return tmp.path() / name; }

  // Puts the writer to work on another file until gate.open().
  void block_writer() {
    queue.queue_write(WriteJob::replace(at("blocker"), "blocker", gated(gate, events, "blocker")));
    gate.wait_entered();
  }

  std::vector<std::pair<std::string, size_t>> queued() {
    std::vector<std::pair<std::string, size_t>> out;
    for (const QueuedJobInfo& j : queue.queued_jobs()) {
      const char* kind = j.kind == Kind::Replace  ? "replace"
                         : j.kind == Kind::Append ? "append"
                                                  : "remove";
      out.emplace_back(j.path.filename().string() + " " + kind, j.producers);
    }
    return out;
  }
};

using Queued = std::vector<std::pair<std::string, size_t>>;

TEST(WriteQueuePaths, SamePathRule) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"/d/settings.json", "/d/settings.json", true},
      {"/d//settings.json/", "/d/settings.json", true},
      {"/d\\settings.json", "/d/settings.json", true},
      {"/d/./settings.json", "/d/settings.json", true},
      {"/d/Settings.json", "/d/settings.json", false},
      {"d/settings.json", "/d/settings.json", false},
      {"./d/x", "d/x", false},
      {"/d/x", "/d/x/y", false},
  };
  for (const Case& c : cases) EXPECT_EQ(same_path(c.a, c.b), c.same) << c.a << " vs " << c.b;
}

TEST_F(QueueFixture, NewestReplaceWinsWhileWaiting) {
  block_writer();
  std::weak_ptr<int> first;
  queue.queue_write(WriteJob::replace(at("settings.json"), "l", producer(events, "one", &first)));
  queue.queue_write(WriteJob::replace(fs::path(tmp.path().string() + "//./settings.json"), "l",
                                      producer(events, "two")));
  EXPECT_TRUE(first.expired());  // dropped unrun at once
  EXPECT_EQ(queued(), (Queued{{"settings.json replace", 1}}));
  gate.open();
  queue.wait_all_writes();
  EXPECT_EQ(events.list(), (std::vector<std::string>{"blocker", "two"}));
  EXPECT_EQ(test::read_file(at("settings.json")), "two");
  EXPECT_TRUE(reports.empty());
}

TEST_F(QueueFixture, WriteInProgressIsNotDropped) {
  const fs::path path = at("settings.json");
  queue.queue_write(WriteJob::replace(path, "l", gated(gate, events, "one"), {},
                                      [this] { events.add("one written"); }));
  gate.wait_entered();
  queue.queue_write(WriteJob::replace(path, "l", producer(events, "two")));
  EXPECT_EQ(queued(), (Queued{{"settings.json replace", 1}}));
  gate.open();
  queue.wait_pending_write(path);
  EXPECT_EQ(events.list(), (std::vector<std::string>{"one", "one written", "two"}));
  EXPECT_EQ(test::read_file(path), "two");
}

TEST_F(QueueFixture, AppendsMergeAndKeepTheirPlaceAfterRewrites) {
  block_writer();
  const fs::path h = at("history.jsonl");
  std::weak_ptr<int> early;
  queue.queue_append(h, "append failed", producer(events, "1", &early));
  queue.queue_append(h, "other label", producer(events, "2"));
  queue.queue_append(h, "append failed", producer(events, "3"));
  EXPECT_EQ(queued(), (Queued{{"history.jsonl append", 3}}));

  queue.queue_write(WriteJob::replace(h, "save failed", producer(events, "R")));
  EXPECT_TRUE(early.expired());  // the rewrite drops the queued append
  queue.queue_append(h, "append failed", producer(events, "x"));
  queue.queue_append(at("other.jsonl"), "append failed", producer(events, "o"));
  queue.queue_append(h, "append failed", producer(events, "y"));
  // The newest job of the path is the append behind the rewrite: "y" joins it.
  EXPECT_EQ(queued(), (Queued{{"history.jsonl replace", 1},
                              {"history.jsonl append", 2},
                              {"other.jsonl append", 1}}));
  gate.open();
  queue.wait_all_writes();
  EXPECT_EQ(test::read_file(h), "Rxy");
  EXPECT_EQ(test::read_file(at("other.jsonl")), "o");
  EXPECT_EQ(events.list(), (std::vector<std::string>{"blocker", "R", "x", "y", "o"}));
}

TEST_F(QueueFixture, EmptyAppendCreatesNothingAndRemoveIsSilent) {
  const fs::path h = at("sub") / "history.jsonl";
  queue.queue_append(h, "l", [] { return std::optional<std::string>(); });
  queue.queue_append(h, "l", [] { return std::optional<std::string>(""); });
  queue.queue_remove(at("missing.json"));
  queue.wait_all_writes();
  EXPECT_FALSE(fs::exists(at("sub")));

  test::write_file(at("usage-queue.json"), "old");
  block_writer();
  std::weak_ptr<int> replaced;
  queue.queue_write(
      WriteJob::replace(at("usage-queue.json"), "l", producer(events, "new", &replaced)));
  // The file was the program's own ("old" read as its format), so the removal may take it.
  queue.queue_remove(at("usage-queue.json"),
                     OwnFormat{[](std::string_view c) { return c == "old"; }, 64, {}});
  EXPECT_TRUE(replaced.expired());
  EXPECT_EQ(queued(), (Queued{{"usage-queue.json remove", 0}}));
  gate.open();
  queue.wait_all_writes();
  EXPECT_FALSE(fs::exists(at("usage-queue.json")));
  EXPECT_TRUE(reports.empty());
}

TEST_F(QueueFixture, GuardProducerAndAfterWriteAction) {
  test::write_file(at("history.json"), "older list");
  std::weak_ptr<int> skipped;
  bool skipped_action_ran = false;
  // Guard says no: nothing written, the producer and the action are dropped unrun.
  queue.queue_write(WriteJob::replace(
      at("settings.json"), "l", producer(events, "no", &skipped), [] { return false; },
      [&] { skipped_action_ran = true; }));
  queue.wait_all_writes();
  EXPECT_TRUE(skipped.expired());
  EXPECT_FALSE(skipped_action_ran);
  EXPECT_FALSE(fs::exists(at("settings.json")));

  // A producer with nothing to write ends the job quietly, also without its action.
  queue.queue_write(WriteJob::replace(
      at("settings.json"), "l", [] { return std::optional<std::string>(); }, {},
      [&] { skipped_action_ran = true; }));
  queue.queue_write(WriteJob::replace(
      at("history.jsonl"), "l", producer(events, "h"), [] { return true; },
      remove_file_job(at("history.json"),
                      OwnFormat{[](std::string_view c) { return c == "older list"; }, 64, {}})));
  queue.wait_all_writes();
  EXPECT_FALSE(skipped_action_ran);
  EXPECT_FALSE(fs::exists(at("settings.json")));
  EXPECT_EQ(test::read_file(at("history.jsonl")), "h");
  EXPECT_FALSE(fs::exists(at("history.json")));
  EXPECT_TRUE(reports.empty());
}

TEST_F(QueueFixture, FailuresPrintOneLineAndKeepTheOldFile) {
  // The rename fails: a non-empty folder stands where the file goes.
  fs::create_directories(at("settings.json") / "x");
  bool action_ran = false;
  queue.queue_write(WriteJob::replace(at("settings.json"), "写入配置文件失败",
                                      producer(events, "s"), {}, [&] { action_ran = true; }));
  // The append's folder cannot be made: a file is in the way.
  test::write_file(at("plain"), "p");
  queue.queue_append(at("plain") / "history.jsonl", "关窗记录追加失败", producer(events, "a"));
  // A producer that throws is reported and the writer goes on.
  queue.queue_write(
      WriteJob::replace(at("theater-stats.json"), "谢幕剧场统计保存失败",
                        []() -> std::optional<std::string> { throw std::runtime_error("boom"); }));
  queue.queue_write(WriteJob::replace(at("after.json"), "l", producer(events, "after")));
  queue.wait_all_writes();

  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(reports[0].rfind("写入配置文件失败：", 0), 0u) << reports[0];
  EXPECT_NE(reports[0].find("(os error"), std::string::npos) << reports[0];
  EXPECT_EQ(reports[1].rfind("关窗记录追加失败：", 0), 0u) << reports[1];
  // Each line names its file, also where the error's own text does not.
  EXPECT_NE(reports[0].find(at("settings.json").string()), std::string::npos) << reports[0];
  EXPECT_EQ(reports[2], "谢幕剧场统计保存失败：boom（" + at("theater-stats.json").string() + "）");
  EXPECT_FALSE(action_ran);
  EXPECT_TRUE(fs::is_directory(at("settings.json") / "x"));
  EXPECT_EQ(test::read_file(at("after.json")), "after");
  EXPECT_EQ(test::list_names(tmp.path()),
            (std::vector<std::string>{"after.json", "plain", "settings.json"}));
}

TEST_F(QueueFixture, JobsTellHowTheyEnded) {
  std::mutex m;
  std::vector<std::string> ended;
  auto done = [&](std::string name) -> WriteDone {
    return [&, name](bool written) {
      std::lock_guard lock(m);
      ended.push_back(name + (written ? " written" : " not written"));
    };
  };
  fs::create_directories(at("busy") / "x");  // a replace of "busy" cannot rename
  block_writer();
  const fs::path h = at("history.jsonl");
  queue.queue_append(h, "l", producer(events, "1"), done("dropped append"));
  queue.queue_write(WriteJob::replace(h, "l", producer(events, "R"), {}, {}, done("rewrite")));
  queue.queue_append(h, "l", producer(events, "2"), done("append 2"));
  queue.queue_append(h, "l", producer(events, "3"), done("append 3"));
  queue.queue_write(
      WriteJob::replace(at("busy"), "l", producer(events, "b"), {}, {}, done("failed replace")));
  queue.queue_write(WriteJob::replace(
      at("guarded"), "l", producer(events, "g"), [] { return false; }, {}, done("refused")));
  gate.open();
  queue.wait_all_writes();
  EXPECT_EQ(ended,
            (std::vector<std::string>{"rewrite written", "append 2 written", "append 3 written",
                                      "failed replace not written", "refused not written"}));
  EXPECT_EQ(test::read_file(h), "R23");
}

TEST(WriteQueueLog, AFileFailingAgainIsLoggedOnceUntilItIsWritten) {
  test::TempDir tmp;
  test::ScopedEnv env;
  env.set("BRINDLEWICK_CACHE_DIR", (tmp.path() / "cache").string());
  std::vector<std::string> reports;
  WriteQueue queue{WriteQueue::Options{start_writer_thread,
                                       [&](const std::string& line) { reports.push_back(line); }}};
  auto bytes = [] { return std::optional<std::string>("{}"); };
  const fs::path stats = tmp.path() / "theater-stats.json";
  const fs::path settings = tmp.path() / "settings.json";
  fs::create_directories(stats / "x");  // a folder in the way: every write of it fails
  for (int i = 0; i < 3; ++i) {
    queue.queue_write(WriteJob::replace(stats, "谢幕剧场统计保存失败", bytes));
    queue.wait_all_writes();
  }
  fs::remove_all(stats);
  queue.queue_write(WriteJob::replace(stats, "谢幕剧场统计保存失败", bytes));
  queue.queue_write(WriteJob::replace(settings, "写入配置文件失败", bytes));
  queue.wait_all_writes();
  fs::remove(stats);
  fs::create_directories(stats / "x");
  queue.queue_write(WriteJob::replace(stats, "谢幕剧场统计保存失败", bytes));
  queue.wait_all_writes();

  EXPECT_EQ(reports.size(), 4u) << "standard error hears of every failure";
  const std::string log = test::read_file(tmp.path() / "cache" / "logs" / "brindlewick.log");
  std::vector<std::string> lines;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) lines.push_back(line.substr(line.find("] ") + 2));
  ASSERT_EQ(lines.size(), 2u) << log;
  // The file is named once, by the change that failed.
  EXPECT_EQ(lines[0], "谢幕剧场统计保存失败：" + stats.string() + "：Is a directory (os error 21)");
  EXPECT_EQ(lines[1], lines[0]) << "failing again after a write is a new run";
}

TEST_F(QueueFixture, WaitingForOnePathOrForAll) {
  queue.wait_all_writes();  // empty queue: at once
  block_writer();
  queue.wait_pending_write(at("settings.json"));  // nothing for it: at once, writer busy
  queue.queue_write(WriteJob::replace(at("settings.json"), "l", producer(events, "s")));

  std::atomic<int> returned{0};
  std::thread path_waiter([&] {
    queue.wait_pending_write(tmp.path() / "settings.json");
    returned |= 1;
  });
  std::thread all_waiter([&] {
    queue.wait_all_writes();
    returned |= 2;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(returned.load(), 0);  // still held by the blocker ahead of the job
  gate.open();
  path_waiter.join();
  all_waiter.join();
  EXPECT_EQ(returned.load(), 3);
  EXPECT_EQ(test::read_file(at("settings.json")), "s");
}

TEST(WriteQueueFallback, WithoutAWriterThreadJobsRunOnTheCaller) {
  test::TempDir tmp;
  test::ScopedEnv env;
  env.set("BRINDLEWICK_CACHE_DIR", (tmp.path() / "cache").string());
  std::vector<std::string> reports;
  WriteQueue queue{WriteQueue::Options{[](std::thread&, std::function<void()>) { return false; },
                                       [&](const std::string& line) { reports.push_back(line); }}};
  EXPECT_FALSE(queue.has_writer_thread());

  queue.queue_write(WriteJob::replace(tmp.path() / "settings.json", "l",
                                      [] { return std::optional<std::string>("s"); }));
  EXPECT_EQ(test::read_file(tmp.path() / "settings.json"), "s");  // written before returning
  queue.queue_append(tmp.path() / "h.jsonl", "l", [] { return std::optional<std::string>("a"); });
  queue.queue_append(tmp.path() / "h.jsonl", "l", [] { return std::optional<std::string>("b"); });
  EXPECT_EQ(test::read_file(tmp.path() / "h.jsonl"), "ab");
  queue.wait_pending_write(tmp.path() / "settings.json");
  queue.wait_all_writes();
  EXPECT_TRUE(reports.empty());
  EXPECT_NE(test::read_file(tmp.path() / "cache" / "logs" / "brindlewick.log")
                .find("后台写入线程无法启动"),
            std::string::npos);
}

TEST(WriteQueueGlobal, StartsItsNamedThreadOnFirstUse) {
  test::TempDir tmp;
  wait_all_writes();  // the first use starts the thread
  queue_write(WriteJob::replace(tmp.path() / "a" / "sync-state.json", "写入同步状态失败",
                                [] { return std::optional<std::string>("{}"); }));
  queue_append(tmp.path() / "h.jsonl", "l", [] { return std::optional<std::string>("1\n"); });
  wait_pending_write(tmp.path() / "a" / "sync-state.json");
  wait_all_writes();
  EXPECT_EQ(test::read_file(tmp.path() / "a" / "sync-state.json"), "{}");
  EXPECT_EQ(test::read_file(tmp.path() / "h.jsonl"), "1\n");
  queue_remove(tmp.path() / "h.jsonl", OwnFormat{[](std::string_view c) { return c == "1\n"; }});
  wait_all_writes();
  EXPECT_FALSE(fs::exists(tmp.path() / "h.jsonl"));

  bool named = false;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    if (test::read_file(task.path() / "comm") == "brindlewick-io\n") named = true;
  }
  EXPECT_TRUE(named);
}

}  // namespace
}  // namespace bw
