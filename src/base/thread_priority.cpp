#include "base/thread_priority.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <sstream>

#include "base/file_read.h"
#include "base/thread.h"

namespace bw {
namespace {

struct Scheduling {
  std::mutex mutex;
  std::shared_ptr<SchedulingBroker> broker;
  // The broker's answer, once it has given one: its limits, or why it has none (a broker that
  // failed once, even by its time-out, is not asked again by every later thread).
  std::optional<Result<SchedulingBroker::Limits>> limits;
  std::function<void(const std::string&)> log = [](const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
  };
  bool told = false;
};

Scheduling& scheduling() {
  static Scheduling s;
  return s;
}

std::shared_ptr<SchedulingBroker> current_broker() {
  Scheduling& s = scheduling();
  std::lock_guard lock(s.mutex);
  return s.broker;
}

// The broker's limits, asked once (the broker is not called with the lock held).
Result<SchedulingBroker::Limits> broker_limits(SchedulingBroker& broker) {
  Scheduling& s = scheduling();
  {
    std::lock_guard lock(s.mutex);
    if (s.limits && s.broker.get() == &broker) return *s.limits;
  }
  Result<SchedulingBroker::Limits> limits = broker.limits();
  std::lock_guard lock(s.mutex);
  if (s.broker.get() == &broker) s.limits = limits;
  return limits;
}

// One line in the whole run, however many threads are refused.
void tell_once(const std::string& why) {
  Scheduling& s = scheduling();
  std::function<void(const std::string&)> log;
  {
    std::lock_guard lock(s.mutex);
    if (s.told) return;
    s.told = true;
    log = s.log;
  }
  if (log) log("关闭动画的线程无法提高优先级（" + why + "），机器繁忙时动画可能晚到");
}

// Threads and programs started later never inherit a negative nice level or a realtime policy.
void reset_children(pid_t tid, int policy) {
  sched_param none{};
  (void)sched_setscheduler(tid, policy | SCHED_RESET_ON_FORK, &none);
}

// The broker and what it grants, for a thread that may not take its priority itself (`error`
// says why); the reason when there is none to ask.
struct Grant {
  std::shared_ptr<SchedulingBroker> broker;
  SchedulingBroker::Limits limits;
};

Result<Grant> ask_broker(int error) {
  std::shared_ptr<SchedulingBroker> broker = current_broker();
  if (!broker) return Err(std::strerror(error));
  Result<SchedulingBroker::Limits> limits = broker_limits(*broker);
  if (!limits) return Err(limits.error());
  return Grant{std::move(broker), *limits};
}

// How a request ended: granted, refused (`why` says why), or refused for the broker's limits and
// to be asked again once its window has passed.
enum class Outcome { Granted, Refused, Deferred };

// Whether a request that may not be granted by the process itself goes to the broker, and
// whether one refused for the broker's limits is asked again later.
enum class BrokerUse { Never, Once, AgainWhenBusy };

// The broker's answer to a request: a refusal for its limits is deferred where the broker says
// when it may grant again.
Outcome broker_answer(const Result<void>& made, const Grant& grant, BrokerUse use,
                      std::string& why) {
  if (made) return Outcome::Granted;
  why = made.error();
  if (use == BrokerUse::AgainWhenBusy && made.error_code() == ErrCode::LimitReached &&
      grant.limits.busy_window.count() > 0)
    return Outcome::Deferred;
  return Outcome::Refused;
}

Outcome raise_nice(pid_t tid, BrokerUse use, std::string& why) {
  reset_children(tid, SCHED_OTHER);
  if (setpriority(PRIO_PROCESS, id_t(tid), RAISED_NICE) == 0) return Outcome::Granted;
  if (use == BrokerUse::Never) return Outcome::Refused;
  Result<Grant> grant = ask_broker(errno);
  if (!grant) {
    why = grant.error();
    return Outcome::Refused;
  }
  const int nice = std::max(RAISED_NICE, grant->limits.min_nice);
  if (nice >= 0) {
    why = "最低 nice 为 " + std::to_string(grant->limits.min_nice);
    return Outcome::Refused;
  }
  return broker_answer(grant->broker->make_high_priority(tid, nice), *grant, use, why);
}

// The realtime budget. Everything the SIGXCPU handler reads is set before it is installed, or
// is atomic: the handler may run on any thread at any moment.
struct Budget {
  std::once_flag once;
  std::atomic<bool> installed{false};
  // The user's RLIMIT_RTTIME before the budget, for the programs this process starts.
  std::atomic<bool> changed{false};
  rlimit user{RLIM_INFINITY, RLIM_INFINITY};
  // The soft limit the handler puts back.
  std::atomic<rlim_t> soft{RLIM_INFINITY};
  int wake_fd = -1;
  // Threads the handler demoted, for the line and the broker's raised nice level outside it; the
  // name is read in the handler, as the thread may be gone by the time the line is written.
  struct Demoted {
    char name[16] = {};
    std::atomic<pid_t> tid{0};
  };
  std::array<Demoted, 32> demoted{};
  std::atomic<size_t> demoted_count{0};
  std::mutex mutex;
  std::function<void(const std::string&)> log;
  bool told = false;
  // When the children's limits were last looked at, until when they are looked at (their last
  // work and its tail), whether the budget thread waits without a time-out for the next work, and
  // the children already named in a line.
  std::chrono::steady_clock::time_point children_checked{};
  std::chrono::steady_clock::time_point children_busy_until{};
  bool children_unwatched = true;
  struct ToldChild {
    pid_t pid = 0;
    uint64_t start_time = 0;
    bool operator==(const ToldChild&) const = default;
  };
  std::vector<ToldChild> children_told;
  std::vector<BudgetedChild> children_kinds;
};

Budget& budget() {
  static Budget b;
  return b;
}

bool is_realtime_policy(int policy) {
  policy &= ~SCHED_RESET_ON_FORK;
  return policy == SCHED_RR || policy == SCHED_FIFO;
}

// Async-signal-safe from here to on_overrun: system calls and atomics only.
void read_thread_name(pid_t tid, char (&name)[16]) {
  char path[48] = "/proc/self/task/";
  char digits[12];
  size_t count = 0;
  for (unsigned v = unsigned(tid); count == 0 || v > 0; v /= 10)
    digits[count++] = char('0' + v % 10);
  size_t at = std::strlen(path);
  while (count > 0) path[at++] = digits[--count];
  std::memcpy(path + at, "/comm", 6);
  const int fd = open_for_reading(path);
  if (fd < 0) return;
  const ssize_t n = read(fd, name, sizeof name - 1);
  close(fd);
  const size_t end = n > 0 ? size_t(n) : 0;
  name[end] = '\0';
  if (end > 0 && name[end - 1] == '\n') name[end - 1] = '\0';
}

bool demote_if_realtime(pid_t tid) {
  const int policy = sched_getscheduler(tid);
  if (policy < 0 || !is_realtime_policy(policy)) return false;
  sched_param none{};
  if (sched_setscheduler(tid, SCHED_OTHER | SCHED_RESET_ON_FORK, &none) != 0) return false;
  // Still before ordinary work where the limits allow; the broker is asked outside the handler.
  (void)setpriority(PRIO_PROCESS, id_t(tid), RAISED_NICE);
  Budget& b = budget();
  const size_t slot = b.demoted_count.fetch_add(1, std::memory_order_acq_rel);
  if (slot < b.demoted.size()) {
    read_thread_name(tid, b.demoted[slot].name);
    b.demoted[slot].tid.store(tid, std::memory_order_release);
  }
  return true;
}

void demote_every_realtime_thread() {
  const int dir = open_for_reading("/proc/self/task", O_DIRECTORY);
  if (dir < 0) return;
  alignas(8) char buffer[4096];
  for (;;) {
    const long n = syscall(SYS_getdents64, dir, buffer, sizeof buffer);
    if (n <= 0) break;
    for (long at = 0; at < n;) {
      // struct linux_dirent64: inode (8), offset (8), record length (2), type (1), name.
      unsigned short length = 0;
      std::memcpy(&length, buffer + at + 16, sizeof length);
      const char* name = buffer + at + 19;
      pid_t tid = 0;
      bool digits = *name != '\0';
      for (const char* c = name; *c && digits; ++c) {
        digits = *c >= '0' && *c <= '9';
        tid = tid * 10 + (*c - '0');
      }
      if (digits) (void)demote_if_realtime(tid);
      if (length == 0) break;
      at += length;
    }
  }
  close(dir);
}

void put_budget_back() {
  rlimit current{};
  if (getrlimit(RLIMIT_RTTIME, &current) != 0) return;
  const rlim_t soft = std::min(budget().soft.load(std::memory_order_acquire), current.rlim_max);
  if (current.rlim_cur == soft) return;
  const rlimit next{soft, current.rlim_max};
  (void)setrlimit(RLIMIT_RTTIME, &next);
}

// The kernel sends SIGXCPU to the process from the thread that overran, and delivers it there
// unless that thread blocks it; otherwise which one overran is unknown, and all are demoted.
void on_overrun(int, siginfo_t*, void*) {
  const int saved = errno;
  if (!demote_if_realtime(pid_t(syscall(SYS_gettid)))) demote_every_realtime_thread();
  put_budget_back();
  const uint64_t one = 1;
  const int fd = budget().wake_fd;
  if (fd >= 0) (void)!write(fd, &one, sizeof one);
  errno = saved;
}

void install_overrun_handler() {
  struct sigaction action {};
  action.sa_sigaction = on_overrun;
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&action.sa_mask);
  (void)sigaction(SIGXCPU, &action, nullptr);
}

// A demotion line, on stderr (the scheduling log) and in the program's log.
void tell_budget_line(const std::string& line) {
  std::function<void(const std::string&)> log, extra;
  {
    Budget& b = budget();
    std::lock_guard lock(b.mutex);
    extra = b.log;
  }
  {
    Scheduling& s = scheduling();
    std::lock_guard lock(s.mutex);
    log = s.log;
  }
  if (log) log(line);
  if (extra) extra(line);
}

std::string overrun_line(const std::string& threads) {
  return threads + " 连续运行超过 " + std::to_string(REALTIME_CPU_BUDGET_US / 1000) +
         " ms 未让出 CPU，已改为普通调度；程序照常运行";
}

void tell_overrun(const std::vector<std::string>& threads) {
  if (threads.empty()) return;
  {
    Budget& b = budget();
    std::lock_guard lock(b.mutex);
    if (b.told) return;
    b.told = true;
  }
  std::string names;
  for (const std::string& name : threads) names += (names.empty() ? "" : "、") + name;
  tell_budget_line(overrun_line("实时线程 " + names));
}

// The files of /proc read here hold a line or a list of ids.
constexpr uint64_t PROC_FILE_MAX_BYTES = 1 << 20;

// A file of /proc, whole; empty when it cannot be read (the task or process has gone).
std::string proc_text(const std::string& path) {
  return read_regular_file(path, PROC_FILE_MAX_BYTES).value_or("");
}

// The processes this one started, from each of its threads' lists.
std::vector<pid_t> child_processes() {
  std::vector<pid_t> children;
  for (pid_t tid : process_thread_ids()) {
    std::istringstream in(proc_text("/proc/self/task/" + std::to_string(tid) + "/children"));
    for (long pid = 0; in >> pid;)
      if (pid > 0) children.push_back(pid_t(pid));
  }
  std::sort(children.begin(), children.end());
  children.erase(std::unique(children.begin(), children.end()), children.end());
  return children;
}

std::string first_line(const std::string& path) {
  std::istringstream in(proc_text(path));
  std::string line;
  std::getline(in, line);
  return line;
}

// A process's or thread's start time from its /proc stat (clock ticks since boot; 0: gone): an id
// the kernel gave again by the time it is looked at is not the one seen before.
uint64_t start_time_of(const std::string& stat_path) {
  const std::string stat = first_line(stat_path);
  const size_t end = stat.rfind(')');
  if (end == std::string::npos) return 0;
  std::istringstream fields(stat.substr(end + 1));
  std::string field;
  // The fields after the name: state is the 3rd of the line, start time the 22nd.
  for (int at = 3; at < 22 && fields >> field;) ++at;
  uint64_t start = 0;
  fields >> start;
  return start;
}

uint64_t thread_start_time(pid_t tid) {
  return start_time_of("/proc/self/task/" + std::to_string(tid) + "/stat");
}

// Puts back each child's drifted soft limit and names the ones not named yet.
void look_at_children(const std::vector<BudgetedChild>& kinds) {
  Budget& b = budget();
  const rlim_t budget_soft = b.soft.load(std::memory_order_acquire);
  std::vector<Budget::ToldChild> present;
  std::vector<std::pair<Budget::ToldChild, std::string_view>> drifted;
  for (pid_t pid : child_processes()) {
    const std::string proc = "/proc/" + std::to_string(pid);
    const std::string name = first_line(proc + "/comm");
    const auto kind = std::find_if(kinds.begin(), kinds.end(), [&](const BudgetedChild& k) {
      return name.starts_with(k.name_prefix);
    });
    if (kind == kinds.end()) continue;
    const Budget::ToldChild child{pid, start_time_of(proc + "/stat")};
    present.push_back(child);
    rlimit current{};
    if (prlimit(pid, RLIMIT_RTTIME, nullptr, &current) != 0) continue;
    const rlim_t soft = std::min(budget_soft, current.rlim_max);
    if (current.rlim_cur <= soft) continue;
    const rlimit next{soft, current.rlim_max};
    if (prlimit(pid, RLIMIT_RTTIME, &next, nullptr) == 0)
      drifted.emplace_back(child, kind->description);
  }
  std::vector<std::string> lines;
  {
    std::lock_guard lock(b.mutex);
    // Children named once and gone; their pid may come back as another child.
    std::erase_if(b.children_told, [&](const Budget::ToldChild& told) {
      return std::find(present.begin(), present.end(), told) == present.end();
    });
    for (const auto& [child, description] : drifted) {
      if (std::find(b.children_told.begin(), b.children_told.end(), child) != b.children_told.end())
        continue;
      b.children_told.push_back(child);
      lines.push_back(overrun_line(std::string(description) + " " + std::to_string(child.pid) +
                                   " 中的实时线程"));
    }
  }
  for (const std::string& line : lines) tell_budget_line(line);
}

// On the budget thread: looks at the children whenever a look is due, and says how long to wait
// for the next one (-1: until note_children_work).
int keep_children_budget() {
  Budget& b = budget();
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    std::vector<BudgetedChild> kinds;
    {
      std::lock_guard lock(b.mutex);
      if (!b.changed.load(std::memory_order_acquire) || b.children_kinds.empty() ||
          b.children_checked >= b.children_busy_until) {
        b.children_unwatched = true;
        return -1;
      }
      const auto due = b.children_checked + std::chrono::milliseconds(CHILDREN_CHECK_MS);
      if (now < due) return int(std::chrono::ceil<std::chrono::milliseconds>(due - now).count());
      b.children_checked = now;
      kinds = b.children_kinds;
    }
    look_at_children(kinds);
  }
}

// Outside the handler: the line, and the raised nice level a broker grants where the thread
// could not take it itself.
void watch_overruns() {
  Budget& b = budget();
  size_t seen = 0;
  for (;;) {
    const int wait_ms = keep_children_budget();
    pollfd wake{b.wake_fd, POLLIN, 0};
    const int ready = poll(&wake, 1, wait_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return;
    if (ready == 0) continue;
    uint64_t count = 0;
    const ssize_t n = read(b.wake_fd, &count, sizeof count);
    if (n < 0 && errno == EINTR) continue;
    if (n != ssize_t(sizeof count)) return;
    const size_t total =
        std::min(b.demoted_count.load(std::memory_order_acquire), b.demoted.size());
    std::vector<pid_t> threads;
    std::vector<std::string> names;
    for (size_t i = seen; i < total; ++i) {
      const pid_t tid = b.demoted[i].tid.load(std::memory_order_acquire);
      if (tid <= 0) continue;
      threads.push_back(tid);
      names.push_back(b.demoted[i].name[0] ? b.demoted[i].name : std::to_string(tid));
    }
    seen = total;
    for (pid_t tid : threads) {
      errno = 0;
      const int nice = getpriority(PRIO_PROCESS, id_t(tid));
      if (errno != 0 || nice <= RAISED_NICE) continue;
      std::string why;
      (void)raise_nice(tid, BrokerUse::Once, why);
    }
    tell_overrun(names);
  }
}

// Before the first realtime request: the handler, the thread that reports for it, then the soft
// limit at the budget. False when the limit cannot be set.
bool set_realtime_budget(rlim_t hard_at_most) {
  Budget& b = budget();
  std::call_once(b.once, [&] {
    rlimit user{};
    if (getrlimit(RLIMIT_RTTIME, &user) == 0) b.user = user;
    b.wake_fd = eventfd(0, EFD_CLOEXEC);
    if (b.wake_fd >= 0 && !start_detached_thread("bw-rt-budget", watch_overruns)) {
      close(b.wake_fd);
      b.wake_fd = -1;
    }
    install_overrun_handler();
    b.installed.store(true, std::memory_order_release);
  });
  rlimit current{};
  if (getrlimit(RLIMIT_RTTIME, &current) != 0) return false;
  const rlim_t hard = std::min(current.rlim_max, hard_at_most);
  const rlim_t soft =
      std::min(rlim_t(REALTIME_CPU_BUDGET_US), hard == RLIM_INFINITY ? hard : hard / 4);
  b.soft.store(soft, std::memory_order_release);
  b.changed.store(true, std::memory_order_release);
  if (current.rlim_cur == soft && current.rlim_max == hard) return true;
  const rlimit next{soft, hard};
  return setrlimit(RLIMIT_RTTIME, &next) == 0;
}

Outcome make_realtime(pid_t tid, BrokerUse use, std::string& why) {
  sched_param param{};
  param.sched_priority = int(REALTIME_LEVEL);
  // A thread that may raise itself keeps the user's hard limit: only the soft one is the budget.
  if (set_realtime_budget(RLIM_INFINITY) &&
      sched_setscheduler(tid, SCHED_RR | SCHED_RESET_ON_FORK, &param) == 0)
    return Outcome::Granted;
  Result<Grant> grant = ask_broker(errno);
  if (!grant) {
    why = grant.error();
    return Outcome::Refused;
  }
  const SchedulingBroker::Limits& limits = grant->limits;
  const uint32_t level = std::min(REALTIME_LEVEL, limits.max_realtime_level);
  const int64_t cpu_limit = limits.realtime_cpu_limit_us > 0
                                ? std::min(limits.realtime_cpu_limit_us, REALTIME_CPU_LIMIT_US)
                                : REALTIME_CPU_LIMIT_US;
  if (level == 0 || !set_realtime_budget(rlim_t(cpu_limit))) {
    why = "不提供实时调度";
    return Outcome::Refused;
  }
  return broker_answer(grant->broker->make_realtime(tid, level), *grant, use, why);
}

bool prioritize(pid_t tid, ThreadPriority priority, BrokerUse use);

// Requests the broker refused for its limits, asked again from a thread of their own once the
// window has passed: the thread that asked runs on meanwhile. Never destroyed, as the thread that
// serves it is detached.
struct Retries {
  struct Retry {
    pid_t tid = 0;
    uint64_t start_time = 0;
    ThreadPriority priority{};
    std::chrono::steady_clock::time_point due;
  };
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Retry> waiting;
  bool serving = false;
};

Retries& retries() {
  static Retries* r = new Retries;
  return *r;
}

void serve_retries() {
  Retries& r = retries();
  std::unique_lock lock(r.mutex);
  for (;;) {
    if (r.waiting.empty()) {
      r.changed.wait(lock);
      continue;
    }
    const auto first = std::min_element(r.waiting.begin(), r.waiting.end(),
                                        [](const auto& a, const auto& b) { return a.due < b.due; });
    if (std::chrono::steady_clock::now() < first->due) {
      r.changed.wait_until(lock, first->due);
      continue;
    }
    const Retries::Retry retry = *first;
    r.waiting.erase(first);
    lock.unlock();
    // A thread that ended meanwhile needs nothing; the last answer is final either way.
    if (thread_start_time(retry.tid) == retry.start_time)
      (void)prioritize(retry.tid, retry.priority, BrokerUse::Once);
    lock.lock();
  }
}

// False when nothing will ask again (no thread to do it, or the thread is gone).
bool ask_again_later(pid_t tid, ThreadPriority priority) {
  std::shared_ptr<SchedulingBroker> broker = current_broker();
  if (!broker) return false;
  Result<SchedulingBroker::Limits> limits = broker_limits(*broker);
  const uint64_t start_time = thread_start_time(tid);
  if (!limits || start_time == 0) return false;
  Retries& r = retries();
  std::lock_guard lock(r.mutex);
  if (!r.serving) {
    if (!start_detached_thread("bw-rt-retry", serve_retries)) return false;
    r.serving = true;
  }
  r.waiting.push_back(
      {tid, start_time, priority, std::chrono::steady_clock::now() + limits->busy_window});
  r.changed.notify_all();
  return true;
}

bool prioritize(pid_t tid, ThreadPriority priority, BrokerUse use) {
  std::string why;
  Outcome outcome = Outcome::Refused;
  switch (priority) {
    case ThreadPriority::Background: {
      sched_param none{};
      return sched_setscheduler(tid, SCHED_IDLE, &none) == 0;
    }
    case ThreadPriority::RaisedIfAllowed:
      // Nothing was asked of anyone: no line.
      return raise_nice(tid, BrokerUse::Never, why) == Outcome::Granted;
    case ThreadPriority::Realtime: {
      outcome = make_realtime(tid, use, why);
      if (outcome == Outcome::Granted) return true;
      // Refused realtime, the thread still runs before ordinary work; a broker at its limits
      // would refuse that too, and is not asked now.
      const bool raised =
          raise_nice(tid, outcome == Outcome::Deferred ? BrokerUse::Never : use, why) ==
          Outcome::Granted;
      if (outcome == Outcome::Deferred && ask_again_later(tid, priority)) return raised;
      if (raised) return true;
      break;
    }
    case ThreadPriority::Raised:
      outcome = raise_nice(tid, use, why);
      if (outcome == Outcome::Granted) return true;
      if (outcome == Outcome::Deferred && ask_again_later(tid, priority)) return false;
      break;
  }
  tell_once(why);
  return false;
}

}  // namespace

void set_scheduling_broker(std::shared_ptr<SchedulingBroker> broker) {
  Scheduling& s = scheduling();
  std::lock_guard lock(s.mutex);
  s.broker = std::move(broker);
  s.limits.reset();
}

void set_scheduling_log(std::function<void(const std::string&)> log) {
  Scheduling& s = scheduling();
  std::lock_guard lock(s.mutex);
  s.log = std::move(log);
  s.told = false;
}

void prepare_realtime_budget() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct caps[2]{};
  const bool may_raise =
      (syscall(SYS_capget, &header, caps) == 0 &&
       (caps[CAP_SYS_NICE / 32].effective & (1u << (CAP_SYS_NICE % 32))) != 0) ||
      [] {
        rlimit rtprio{};
        return getrlimit(RLIMIT_RTPRIO, &rtprio) == 0 && rtprio.rlim_cur >= REALTIME_LEVEL;
      }();
  rlim_t hard = RLIM_INFINITY;
  if (!may_raise) {
    hard = rlim_t(REALTIME_CPU_LIMIT_US);
    if (std::shared_ptr<SchedulingBroker> broker = current_broker()) {
      Result<SchedulingBroker::Limits> limits = broker_limits(*broker);
      if (limits && limits->realtime_cpu_limit_us > 0)
        hard = std::min(hard, rlim_t(limits->realtime_cpu_limit_us));
    }
  }
  (void)set_realtime_budget(hard);
}

void set_realtime_overrun_log(std::function<void(const std::string&)> log) {
  Budget& b = budget();
  std::lock_guard lock(b.mutex);
  b.log = std::move(log);
  b.told = false;
}

void keep_realtime_budget() {
  if (!budget().installed.load(std::memory_order_acquire)) return;
  struct sigaction current {};
  if (sigaction(SIGXCPU, nullptr, &current) != 0) return;
  if ((current.sa_flags & SA_SIGINFO) && current.sa_sigaction == on_overrun) return;
  install_overrun_handler();
  put_budget_back();
}

void watch_children_realtime_budget(std::span<const BudgetedChild> kinds) {
  Budget& b = budget();
  {
    std::lock_guard lock(b.mutex);
    b.children_kinds.assign(kinds.begin(), kinds.end());
  }
}

void note_children_work() {
  Budget& b = budget();
  const auto until =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(CHILDREN_WORK_TAIL_MS);
  bool wake = false;
  {
    std::lock_guard lock(b.mutex);
    b.children_busy_until = until;
    wake = b.children_unwatched;
    b.children_unwatched = false;
  }
  const uint64_t one = 1;
  if (wake && b.wake_fd >= 0) (void)!write(b.wake_fd, &one, sizeof one);
}

void give_user_realtime_limit(pid_t child) {
  Budget& b = budget();
  if (child <= 0 || !b.changed.load(std::memory_order_acquire)) return;
  rlimit wanted = b.user;
  if (prlimit(child, RLIMIT_RTTIME, &wanted, nullptr) == 0) return;
  // A hard limit lowered for the broker cannot be raised again without privilege.
  rlimit current{};
  if (getrlimit(RLIMIT_RTTIME, &current) != 0) return;
  wanted = {std::min(b.user.rlim_cur, current.rlim_max), current.rlim_max};
  (void)prlimit(child, RLIMIT_RTTIME, &wanted, nullptr);
}

bool prioritize_this_thread(ThreadPriority priority) {
  return prioritize(gettid(), priority, BrokerUse::AgainWhenBusy);
}

size_t prioritize_threads(const std::vector<pid_t>& thread_ids, ThreadPriority priority) {
  return size_t(std::count_if(thread_ids.begin(), thread_ids.end(), [&](pid_t tid) {
    return prioritize(tid, priority, BrokerUse::AgainWhenBusy);
  }));
}

std::vector<pid_t> process_thread_ids() {
  std::vector<pid_t> ids;
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return ids;
  while (const dirent* entry = readdir(dir)) {
    char* end = nullptr;
    const long id = std::strtol(entry->d_name, &end, 10);
    if (end != entry->d_name && *end == '\0' && id > 0) ids.push_back(pid_t(id));
  }
  closedir(dir);
  std::sort(ids.begin(), ids.end());
  return ids;
}

std::string thread_name(pid_t thread_id) {
  return first_line("/proc/self/task/" + std::to_string(thread_id) + "/comm");
}

}  // namespace bw
