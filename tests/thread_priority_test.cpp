// The scheduling a thread asks for: what the broker is asked for when the thread may not take it
// itself, the quiet fallback when nothing is granted, and what the threads it starts inherit.
// Each case runs its requests on threads of its own: a thread's scheduling is not undone.

#include "base/thread_priority.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/process.h"
#include "gtk/realtime_kit.h"
#include "support/processes.h"
#include "support/user_scheduling.h"
#include "support/wait.h"

namespace bw {
namespace {

using test::nice_of;
using test::policy_of;

struct BrokerCall {
  std::string method;
  pid_t thread = 0;
  int64_t value = 0;
  rlim_t realtime_cpu_limit = 0;  // the process's RLIMIT_RTTIME (hard) when it was called
};

// Grants or refuses as told, and remembers who asked for what.
class RecordingBroker final : public SchedulingBroker {
 public:
  std::optional<Limits> limits_answer = Limits{20, -15, 200'000};
  bool refuse_realtime = false;
  bool refuse_high_priority = false;
  // How many of the next requests are refused for the broker's limits.
  std::atomic<int> busy_left{0};

  std::atomic<int> limits_asked{0};

  Result<Limits> limits() override {
    ++limits_asked;
    if (!limits_answer) return Err("no limits");
    return *limits_answer;
  }
  Result<void> make_realtime(pid_t thread, uint32_t level) override {
    return note("realtime", thread, level, refuse_realtime);
  }
  Result<void> make_high_priority(pid_t thread, int32_t nice) override {
    return note("high", thread, nice, refuse_high_priority);
  }
  std::vector<BrokerCall> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  Result<void> note(const char* method, pid_t thread, int64_t value, bool refuse) {
    rlimit cpu{};
    getrlimit(RLIMIT_RTTIME, &cpu);
    std::lock_guard lock(mutex_);
    calls_.push_back({method, thread, value, cpu.rlim_max});
    if (refuse) return Err("refused");
    if (busy_left > 0) {
      --busy_left;
      return Err("busy", ErrCode::LimitReached);
    }
    return {};
  }
  std::mutex mutex_;
  std::vector<BrokerCall> calls_;
};

struct Asked {
  bool granted = false;
  pid_t thread = 0;
};

// Asks on a new thread (and keeps it until the answer is read).
Asked ask_on_new_thread(ThreadPriority priority) {
  Asked asked;
  std::thread([&] {
    asked.thread = gettid();
    asked.granted = prioritize_this_thread(priority);
  }).join();
  return asked;
}

class ThreadPriorityTest : public ::testing::Test {
 protected:
  std::vector<std::string> lines() { return caught_.lines(); }
  test::CaughtSchedulingLines caught_;
};

TEST_F(ThreadPriorityTest, AThreadThatMayNotRaiseItselfAsksTheBrokerWithinItsLimits) {
  struct Case {
    const char* name;
    ThreadPriority priority;
    SchedulingBroker::Limits limits;
    const char* method;
    int64_t value;
    rlim_t cpu_limit;  // RLIMIT_RTTIME at the call at most (0: not checked)
  } cases[] = {
      {"raised", ThreadPriority::Raised, {20, -15, 200'000}, "high", RAISED_NICE, 0},
      {"raised, broker allows less", ThreadPriority::Raised, {20, -5, 200'000}, "high", -5, 0},
      {"realtime",
       ThreadPriority::Realtime,
       {20, -15, 150'000},
       "realtime",
       REALTIME_LEVEL,
       150'000},
      {"realtime, broker allows less",
       ThreadPriority::Realtime,
       {3, -15, 200'000},
       "realtime",
       3,
       200'000},
  };
  test::UserScheduling user;
  for (const Case& c : cases) {
    auto broker = std::make_shared<RecordingBroker>();
    broker->limits_answer = c.limits;
    set_scheduling_broker(broker);
    const Asked asked = ask_on_new_thread(c.priority);
    EXPECT_TRUE(asked.granted) << c.name;
    const std::vector<BrokerCall> calls = broker->calls();
    ASSERT_EQ(calls.size(), 1u) << c.name;
    EXPECT_EQ(calls[0].method, c.method) << c.name;
    EXPECT_EQ(calls[0].thread, asked.thread) << c.name;
    EXPECT_EQ(calls[0].value, c.value) << c.name;
    if (c.cpu_limit != 0) {
      // The broker refuses a realtime thread to a process that could hold a core with it.
      EXPECT_LE(calls[0].realtime_cpu_limit, c.cpu_limit) << c.name;
    }
  }
  EXPECT_TRUE(lines().empty());
}

TEST_F(ThreadPriorityTest, RefusedRealtimeAsksForARaisedThreadInstead) {
  test::UserScheduling user;
  auto broker = std::make_shared<RecordingBroker>();
  broker->refuse_realtime = true;
  set_scheduling_broker(broker);
  const Asked asked = ask_on_new_thread(ThreadPriority::Realtime);
  EXPECT_TRUE(asked.granted);
  const std::vector<BrokerCall> calls = broker->calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].method, "realtime");
  EXPECT_EQ(calls[1].method, "high");
  EXPECT_EQ(calls[1].value, RAISED_NICE);
  EXPECT_TRUE(lines().empty());
}

// Nothing granted: every thread runs on as it was, and the whole run says so in one line.
TEST_F(ThreadPriorityTest, WithoutAGrantThreadsKeepTheirPriorityAndOneLineSaysSo) {
  struct Case {
    const char* name;
    bool broker;
    std::optional<SchedulingBroker::Limits> limits;
    bool refuse;
  } cases[] = {
      {"no broker", false, {}, false},
      {"broker refuses", true, SchedulingBroker::Limits{20, -15, 200'000}, true},
      {"broker grants no negative nice level and no realtime", true,
       SchedulingBroker::Limits{0, 0, 200'000}, false},
      {"broker does not answer", true, std::nullopt, false},
  };
  test::UserScheduling user;
  for (const Case& c : cases) {
    caught_.start();
    std::shared_ptr<RecordingBroker> broker;
    if (c.broker) {
      broker = std::make_shared<RecordingBroker>();
      broker->limits_answer = c.limits;
      broker->refuse_realtime = broker->refuse_high_priority = c.refuse;
    }
    set_scheduling_broker(broker);
    std::vector<std::thread> threads;
    std::atomic<int> granted{0}, ordinary{0};
    for (int i = 0; i < 4; ++i) {
      threads.emplace_back([&, i] {
        if (prioritize_this_thread(i % 2 ? ThreadPriority::Raised : ThreadPriority::Realtime))
          ++granted;
        if (policy_of(gettid()) == SCHED_OTHER && nice_of(gettid()) == 0) ++ordinary;
      });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(granted.load(), 0) << c.name;
    EXPECT_EQ(ordinary.load(), 4) << c.name;
    // A broker that answered once, with limits or without (a time-out costs every later thread
    // its wait), is not asked for them again.
    if (broker) {
      const int asked = broker->limits_asked;
      std::thread([] { (void)prioritize_this_thread(ThreadPriority::Raised); }).join();
      EXPECT_EQ(broker->limits_asked, asked) << c.name;
    }
    const std::vector<std::string> said = lines();
    ASSERT_EQ(said.size(), 1u) << c.name;
    EXPECT_NE(said[0].find("无法提高优先级"), std::string::npos) << said[0];
  }
}

// Stepping aside needs no right; a thread raised only where the process may do it itself is so
// where it may (root), and keeps its level quietly where it may not. Neither asks the broker.
TEST_F(ThreadPriorityTest, WorkNotWorthABrokerSlotNeverAsksIt) {
  struct Case {
    const char* name;
    ThreadPriority priority;
    bool as_user;
    bool granted;
    int policy;
    int nice;
  } cases[] = {
      {"background", ThreadPriority::Background, true, true, SCHED_IDLE, 0},
      {"raised if allowed, as a user", ThreadPriority::RaisedIfAllowed, true, false, SCHED_OTHER,
       0},
      {"raised if allowed, with the right", ThreadPriority::RaisedIfAllowed, false, true,
       SCHED_OTHER, RAISED_NICE},
  };
  for (const Case& c : cases) {
    if (!c.as_user && !test::may_raise_own_threads()) continue;
    std::optional<test::UserScheduling> user;
    if (c.as_user) user.emplace();
    auto broker = std::make_shared<RecordingBroker>();
    set_scheduling_broker(broker);
    int policy = -1, nice = -100;
    bool granted = false;
    std::thread([&] {
      granted = prioritize_this_thread(c.priority);
      policy = policy_of(gettid());
      nice = nice_of(gettid());
    }).join();
    EXPECT_EQ(granted, c.granted) << c.name;
    EXPECT_EQ(policy, c.policy) << c.name;
    EXPECT_EQ(nice, c.nice) << c.name;
    EXPECT_TRUE(broker->calls().empty()) << c.name;
  }
  EXPECT_TRUE(lines().empty());
}

// A login starts many programs at once and the broker refuses some for its limits: the request is
// asked again from elsewhere once the broker's window has passed, the thread running on
// meanwhile; one line says so only when it is refused in the end. A thread gone by then is not
// asked for.
TEST_F(ThreadPriorityTest, ARequestRefusedForTheBrokersLimitsIsAskedAgainAfterItsWindow) {
  using namespace std::chrono_literals;
  struct Case {
    const char* name;
    ThreadPriority priority;
    int busy;  // requests refused for the limits
    std::vector<std::string> methods;
    size_t lines;
  } cases[] = {
      {"realtime, granted when asked again", ThreadPriority::Realtime, 1,
       {"realtime", "realtime"}, 0},
      {"raised, granted when asked again", ThreadPriority::Raised, 1, {"high", "high"}, 0},
      // The second refusal is final: a raised thread is asked for instead, and refused too.
      {"realtime, refused again", ThreadPriority::Realtime, 3, {"realtime", "realtime", "high"},
       1},
  };
  test::UserScheduling user;
  for (const Case& c : cases) {
    caught_.start();
    auto broker = std::make_shared<RecordingBroker>();
    broker->limits_answer->busy_window = 100ms;
    broker->busy_left = c.busy;
    set_scheduling_broker(broker);
    std::atomic<bool> done{false};
    bool granted_at_once = true;
    pid_t tid = 0;
    std::thread asker([&] {
      tid = gettid();
      granted_at_once = prioritize_this_thread(c.priority);
      // Alive until the broker has been asked again.
      (void)test::wait_until([&] { return done.load(); });
    });
    EXPECT_TRUE(test::wait_until([&] { return broker->calls().size() >= c.methods.size(); }))
        << c.name;
    EXPECT_TRUE(test::wait_until([&] { return lines().size() >= c.lines; })) << c.name;
    done = true;
    asker.join();
    EXPECT_FALSE(granted_at_once) << c.name;
    std::vector<std::string> methods;
    for (const BrokerCall& call : broker->calls()) {
      methods.push_back(call.method);
      EXPECT_EQ(call.thread, tid) << c.name;
    }
    EXPECT_EQ(methods, c.methods) << c.name;
    EXPECT_EQ(lines().size(), c.lines) << c.name;
  }

  // A thread that ended before its request was due: the retries are served in turn, so once a
  // later one is asked again the ended thread's turn has passed without a call.
  caught_.start();
  auto broker = std::make_shared<RecordingBroker>();
  broker->limits_answer->busy_window = 100ms;
  broker->busy_left = 2;
  set_scheduling_broker(broker);
  pid_t ended = 0;
  std::thread([&] {
    ended = gettid();
    EXPECT_FALSE(prioritize_this_thread(ThreadPriority::Realtime));
  }).join();
  std::atomic<bool> done{false};
  pid_t living = 0;
  std::thread later([&] {
    living = gettid();
    (void)prioritize_this_thread(ThreadPriority::Raised);
    (void)test::wait_until([&] { return done.load(); });
  });
  EXPECT_TRUE(test::wait_until([&] { return broker->calls().size() >= 3; }));
  done = true;
  later.join();
  const std::vector<BrokerCall> calls = broker->calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].thread, ended);
  EXPECT_EQ(calls[1].thread, living);
  EXPECT_EQ(calls[2].thread, living);
  EXPECT_TRUE(lines().empty());
}

// A raised thread's children start ordinary: the web process, a browser or a helper thread
// started from the watcher's thread must not compete with the user's work at its level. For an
// ordinary user the desktop's RealtimeKit raises it, and must leave the same.
TEST_F(ThreadPriorityTest, ThreadsStartedByARaisedThreadBeginOrdinary) {
  if (!test::may_raise_own_threads()) {
    if (!test::realtime_kit_on_system_bus())
      GTEST_SKIP() << "raised priority is granted here neither by CAP_SYS_NICE nor by a RealtimeKit";
    set_scheduling_broker(connect_realtime_kit());
  }
  int own_nice = 0, child_nice = -100, child_policy = -1;
  bool granted = false;
  std::thread([&] {
    granted = prioritize_this_thread(ThreadPriority::Raised);
    own_nice = nice_of(gettid());
    std::thread([&] {
      child_nice = nice_of(gettid());
      child_policy = policy_of(gettid());
    }).join();
  }).join();
  ASSERT_TRUE(granted);
  EXPECT_EQ(own_nice, RAISED_NICE);
  EXPECT_EQ(child_nice, 0);
  EXPECT_EQ(child_policy, SCHED_OTHER);
}

// The realtime budget, with the kernel's own accounting: a thread that runs on without blocking is
// demoted at the soft limit, the process lives on, and one line names the thread. Real-time comes
// from root's own right or, for an ordinary user, from the desktop's RealtimeKit, whose hard
// limit (200 ms) the process then lives under.
class RealtimeBudgetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::may_raise_own_threads()) {
      if (!test::realtime_kit_on_system_bus())
        GTEST_SKIP() << "real-time is granted here neither by CAP_SYS_NICE nor by a RealtimeKit";
      through_broker_ = true;
    }
    set_realtime_overrun_log([this](const std::string& line) {
      std::lock_guard lock(mutex_);
      lines_.push_back(line);
      said_.notify_all();
    });
    caught_.start();
    if (through_broker_) set_scheduling_broker(connect_realtime_kit());
  }
  void TearDown() override { set_realtime_overrun_log(nullptr); }

  // The lines once `count` came (the reporting thread writes them), or what came by the limit.
  std::vector<std::string> lines_once(size_t count) {
    std::unique_lock lock(mutex_);
    said_.wait_for(lock, std::chrono::seconds(20), [&] { return lines_.size() >= count; });
    return lines_;
  }

  std::mutex mutex_;
  std::condition_variable said_;
  std::vector<std::string> lines_;
  test::CaughtSchedulingLines caught_;
  bool through_broker_ = false;
};

double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

struct Overrun {
  bool realtime_before = false;
  int policy_after = -1;
  int nice_after = 0;
  double cpu_seconds = 0;  // spent before the demotion came
};

// A realtime thread that spins (no blocking call: sched_getscheduler does not sleep) until it is
// no longer realtime, or for 20 s of its own CPU time at most.
Overrun spin_realtime_until_demoted(const char* name) {
  Overrun o;
  std::thread([&] {
    pthread_setname_np(pthread_self(), name);
    o.realtime_before =
        prioritize_this_thread(ThreadPriority::Realtime) && policy_of(gettid()) == SCHED_RR;
    const double start = thread_cpu_seconds();
    while (o.realtime_before && policy_of(gettid()) == SCHED_RR &&
           thread_cpu_seconds() - start < 20) {
    }
    o.cpu_seconds = thread_cpu_seconds() - start;
    o.policy_after = policy_of(gettid());
    // Where the thread may not raise its nice level itself, the broker is asked after the signal.
    if (o.policy_after == SCHED_OTHER)
      (void)test::wait_until([] { return nice_of(gettid()) == RAISED_NICE; });
    o.nice_after = nice_of(gettid());
  }).join();
  return o;
}

rlimit realtime_cpu_limit() {
  rlimit limit{};
  getrlimit(RLIMIT_RTTIME, &limit);
  return limit;
}

TEST_F(RealtimeBudgetTest, AnOverrunningThreadIsDemotedTwiceOverAndTheProcessLivesOn) {
  const Overrun first = spin_realtime_until_demoted("bw-test-spin1");
  ASSERT_TRUE(first.realtime_before);
  EXPECT_EQ(first.policy_after, SCHED_OTHER);
  EXPECT_EQ(first.nice_after, RAISED_NICE) << "the demoted thread keeps its raised nice level";
  // The kernel raised the soft limit by a second at the signal; the handler put the budget back,
  // below the hard limit, so the next overrun is demoted too and never reaches the hard limit.
  const rlimit limit = realtime_cpu_limit();
  EXPECT_LE(limit.rlim_cur, rlim_t(REALTIME_CPU_BUDGET_US));
  EXPECT_LT(limit.rlim_cur, limit.rlim_max);

  const Overrun second = spin_realtime_until_demoted("bw-test-spin2");
  ASSERT_TRUE(second.realtime_before);
  EXPECT_EQ(second.policy_after, SCHED_OTHER);
  EXPECT_LT(second.cpu_seconds, 1.0) << "demoted at the budget, not a second later";

  // One line in the run, naming the thread, on the scheduling log and the program's log.
  const std::vector<std::string> said = lines_once(1);
  ASSERT_EQ(said.size(), 1u);
  EXPECT_NE(said[0].find("bw-test-spin1"), std::string::npos) << said[0];
  EXPECT_EQ(caught_.lines(), said);
}

// The kernel's signal is meant for the process: when it lands on a thread that is not realtime
// (here sent from outside to the process), every realtime thread is demoted.
TEST_F(RealtimeBudgetTest, ASignalLandingElsewhereDemotesEveryRealtimeThread) {
  std::mutex m;
  std::condition_variable cv;
  bool ready = false, release = false;
  pid_t tid = 0;
  int policy_before = -1;
  std::thread sleeper([&] {
    (void)prioritize_this_thread(ThreadPriority::Realtime);
    std::unique_lock lock(m);
    tid = gettid();
    policy_before = policy_of(tid);
    ready = true;
    cv.notify_all();
    cv.wait(lock, [&] { return release; });
  });
  {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return ready; });
  }
  ASSERT_EQ(policy_before, SCHED_RR);
  // The process's first thread (this one, ordinary) takes it.
  ASSERT_EQ(kill(getpid(), SIGXCPU), 0);
  bool demoted = false;
  for (int i = 0; i < 2000 && !demoted; ++i) {
    demoted = policy_of(tid) == SCHED_OTHER;
    if (!demoted) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(demoted);
  {
    std::lock_guard lock(m);
    release = true;
  }
  cv.notify_all();
  sleeper.join();
  EXPECT_EQ(lines_once(1).size(), 1u);
}

// A program started once the budget is set runs under the limit the user had, as far as the hard
// limit allows (a broker's hard limit cannot be raised again), never under the budget, whose
// SIGXCPU it has no handler for; and at ordinary scheduling.
TEST_F(RealtimeBudgetTest, AProgramStartedLaterGetsTheUsersLimitNotTheBudget) {
  const rlimit user = realtime_cpu_limit();
  ASSERT_TRUE(ask_on_new_thread(ThreadPriority::Realtime).granted);
  const rlimit budgeted = realtime_cpu_limit();
  ASSERT_EQ(budgeted.rlim_cur, rlim_t(REALTIME_CPU_BUDGET_US));
  if (through_broker_) {
    EXPECT_LE(budgeted.rlim_max, rlim_t(REALTIME_CPU_LIMIT_US));
  }

  ASSERT_TRUE(launch_process("/bin/sleep", launched<"sleep">(), {"30"}, {}));
  pid_t child = 0;
  ASSERT_TRUE(test::wait_until([&] {
    for (pid_t pid : test::descendants_of(getpid())) {
      if (test::process_name(pid) == "sleep") child = pid;
    }
    return child != 0;
  }));
  rlimit given{};
  ASSERT_EQ(prlimit(child, RLIMIT_RTTIME, nullptr, &given), 0);
  EXPECT_EQ(given.rlim_max, budgeted.rlim_max);
  EXPECT_EQ(given.rlim_cur, std::min(user.rlim_cur, budgeted.rlim_max));
  EXPECT_GT(given.rlim_cur, budgeted.rlim_cur);
  EXPECT_EQ(policy_of(child), SCHED_OTHER);
  kill(child, SIGKILL);
}

rlim_t soft_limit_of(pid_t child) {
  rlimit current{};
  (void)prlimit(child, RLIMIT_RTTIME, nullptr, &current);
  return current.rlim_cur;
}

// A child that inherited the budget (here `sleep` stands for a web process) gets its drifted soft
// limit back while it works, and is named once; between its works nothing looks at it, so an
// idle program wakes for nothing.
TEST(ChildrenRealtimeBudget, ADriftedChildIsPutBackAfterItsWorkAndNotLookedAtWhileIdle) {
  test::CaughtSchedulingLines caught;
  prepare_realtime_budget();
  const rlim_t budget = realtime_cpu_limit().rlim_cur;
  ASSERT_LT(budget, realtime_cpu_limit().rlim_max);
  static constexpr BudgetedChild KINDS[] = {{"sleep", "测试子进程"}};
  watch_children_realtime_budget(KINDS);

  pid_t child = 0;
  const char* argv[] = {"/bin/sleep", "120", nullptr};
  ASSERT_EQ(posix_spawn(&child, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ), 0);
  ASSERT_TRUE(test::wait_until([&] { return test::process_name(child) == "sleep"; }));
  ASSERT_EQ(soft_limit_of(child), budget);
  const std::string named = "测试子进程 " + std::to_string(child) + " 中的实时线程";

  // Work, and an overrun during it.
  note_children_work();
  ASSERT_TRUE(test::drift_like_an_overrun(child));
  EXPECT_TRUE(test::wait_until([&] { return soft_limit_of(child) == budget; }));
  EXPECT_TRUE(test::wait_until([&] {
    const std::vector<std::string> said = caught.lines();
    return said.size() == 1 && said[0].find(named) != std::string::npos;
  })) << (caught.lines().empty() ? "no line" : caught.lines()[0]);

  // Once the work is well behind, a drift (none comes without work) stays unseen...
  std::this_thread::sleep_for(
      std::chrono::milliseconds(CHILDREN_WORK_TAIL_MS + 2 * CHILDREN_CHECK_MS));
  ASSERT_TRUE(test::drift_like_an_overrun(child));
  const rlim_t drifted = soft_limit_of(child);
  std::this_thread::sleep_for(std::chrono::milliseconds(3 * CHILDREN_CHECK_MS));
  EXPECT_EQ(soft_limit_of(child), drifted) << "looked at with no work";

  // ...until the next work, and the child is not named again.
  note_children_work();
  EXPECT_TRUE(test::wait_until([&] { return soft_limit_of(child) == budget; }));
  EXPECT_EQ(caught.lines().size(), 1u);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
}

TEST(ProcessThreads, ListsThisProcessThreadsByIdAndName) {
  std::atomic<pid_t> id{0};
  std::atomic<bool> release{false};
  std::thread named([&] {
    pthread_setname_np(pthread_self(), "bw-test-named");
    id = gettid();
    while (!release) std::this_thread::yield();
  });
  while (id == 0) std::this_thread::yield();
  const std::vector<pid_t> ids = process_thread_ids();
  EXPECT_NE(std::find(ids.begin(), ids.end(), getpid()), ids.end());
  EXPECT_NE(std::find(ids.begin(), ids.end(), id.load()), ids.end());
  EXPECT_EQ(thread_name(id), "bw-test-named");
  release = true;
  named.join();
}

}  // namespace
}  // namespace bw
