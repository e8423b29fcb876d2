#include "base/thread_priority.h"

#include <dirent.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>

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

bool raise_nice(pid_t tid, std::string& why) {
  reset_children(tid, SCHED_OTHER);
  if (setpriority(PRIO_PROCESS, id_t(tid), RAISED_NICE) == 0) return true;
  Result<Grant> grant = ask_broker(errno);
  if (!grant) {
    why = grant.error();
    return false;
  }
  const int nice = std::max(RAISED_NICE, grant->limits.min_nice);
  if (nice >= 0) {
    why = "最低 nice 为 " + std::to_string(grant->limits.min_nice);
    return false;
  }
  if (Result<void> made = grant->broker->make_high_priority(tid, nice); !made) {
    why = made.error();
    return false;
  }
  return true;
}

// RLIMIT_RTTIME (per process) at most `limit_us`, soft and hard: a realtime thread that runs
// that long without sleeping is stopped by the kernel instead of holding a core.
bool limit_realtime_cpu(int64_t limit_us) {
  rlimit current{};
  if (getrlimit(RLIMIT_RTTIME, &current) != 0) return false;
  const rlim_t wanted = rlim_t(limit_us);
  if (current.rlim_max != RLIM_INFINITY && current.rlim_max <= wanted &&
      current.rlim_cur == current.rlim_max)
    return true;
  const rlim_t limit =
      current.rlim_max == RLIM_INFINITY ? wanted : std::min(current.rlim_max, wanted);
  const rlimit next{limit, limit};
  return setrlimit(RLIMIT_RTTIME, &next) == 0;
}

bool make_realtime(pid_t tid, std::string& why) {
  sched_param param{};
  param.sched_priority = int(REALTIME_LEVEL);
  if (limit_realtime_cpu(REALTIME_CPU_LIMIT_US) &&
      sched_setscheduler(tid, SCHED_RR | SCHED_RESET_ON_FORK, &param) == 0)
    return true;
  Result<Grant> grant = ask_broker(errno);
  if (!grant) {
    why = grant.error();
    return false;
  }
  const SchedulingBroker::Limits& limits = grant->limits;
  const uint32_t level = std::min(REALTIME_LEVEL, limits.max_realtime_level);
  const int64_t cpu_limit = limits.realtime_cpu_limit_us > 0
                                ? std::min(limits.realtime_cpu_limit_us, REALTIME_CPU_LIMIT_US)
                                : REALTIME_CPU_LIMIT_US;
  if (level == 0 || !limit_realtime_cpu(cpu_limit)) {
    why = "不提供实时调度";
    return false;
  }
  if (Result<void> made = grant->broker->make_realtime(tid, level); !made) {
    why = made.error();
    return false;
  }
  return true;
}

bool prioritize(pid_t tid, ThreadPriority priority) {
  std::string why;
  switch (priority) {
    case ThreadPriority::Background: {
      sched_param none{};
      return sched_setscheduler(tid, SCHED_IDLE, &none) == 0;
    }
    case ThreadPriority::Realtime:
      // Refused realtime, the thread still runs before ordinary work.
      if (make_realtime(tid, why) || raise_nice(tid, why)) return true;
      break;
    case ThreadPriority::Raised:
      if (raise_nice(tid, why)) return true;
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

bool prioritize_this_thread(ThreadPriority priority) { return prioritize(gettid(), priority); }

size_t prioritize_threads(const std::vector<pid_t>& thread_ids, ThreadPriority priority) {
  return size_t(std::count_if(thread_ids.begin(), thread_ids.end(),
                              [&](pid_t tid) { return prioritize(tid, priority); }));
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
  std::ifstream in("/proc/self/task/" + std::to_string(thread_id) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

}  // namespace bw
