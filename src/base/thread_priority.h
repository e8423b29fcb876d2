#pragma once
// How much of the machine a thread asks for. The threads a close waits for (the watcher, the
// overlay and the threads its device draws with, the window sweep, the sound output) run before
// ordinary work, so a busy machine (a build, a game, a video call) does not hold back what covers
// the closed window; work nobody waits for (the shader warm-up) steps aside for everything.
//
// A thread raises itself where its limits allow it (root, or RLIMIT_RTPRIO and RLIMIT_NICE).
// Otherwise the desktop's scheduling broker does it for an ordinary user: RealtimeKit on the
// system bus, as sound servers use it (its client lives with the other D-Bus code). The broker
// gives each user few threads and few requests for all their programs (RealtimeKit: 25 threads
// that are still raised, 25 requests in 20 s), so only the threads a close or its sound waits on
// ask it; the others are raised only where the process may do so itself. A request the broker
// refuses for those limits (a login starts many programs at once) is asked again once from
// another thread when its window has passed. Where nothing is granted in the end the thread keeps
// its priority and one line in the whole run says so. The threads and programs a raised or
// realtime thread starts later begin at ordinary priority.
//
// A realtime thread that runs longer than its budget without blocking is demoted, never killed:
// before the first one, the process's RLIMIT_RTTIME gets a soft limit well below its hard one and
// SIGXCPU a handler that moves the overrunning thread (every realtime thread of the process, when
// the signal lands elsewhere) to ordinary scheduling at the raised nice level, and puts the soft
// limit back (the kernel raises it by a second at each signal). One line in the whole run says so.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace bw {

enum class ThreadPriority : uint8_t {
  // SCHED_RR at a low level, for short and regular wake-ups that are heard when late (the sound
  // output); the process's realtime budget is set first, so a runaway thread cannot hold a core.
  // Where it is refused the thread asks for Raised instead.
  Realtime,
  // A negative nice level: the close's road.
  Raised,
  // The same, but only where the process may set it itself, never through the broker: threads
  // that help a close without being what it waits on, or too many to spend the user's broker
  // slots on (a software device's rasterizers are one per core).
  RaisedIfAllowed,
  // SCHED_IDLE: the thread runs only on cores nothing else wants.
  Background,
};

// The nice level and SCHED_RR level asked for, lowered to what a broker grants at most.
inline constexpr int RAISED_NICE = -11;
inline constexpr uint32_t REALTIME_LEVEL = 5;
// The hard RLIMIT_RTTIME a broker's grant needs when the broker names no limit (RealtimeKit wants
// it at most its RTTimeUSecMax, and WebKit lowers a larger one to soft == hard itself, which
// kills).
inline constexpr int64_t REALTIME_CPU_LIMIT_US = 200'000;
// The budget: a realtime thread that runs this long without blocking is demoted (the soft limit,
// at most a quarter of the hard one). The sound output's loop blocks within a few milliseconds.
inline constexpr int64_t REALTIME_CPU_BUDGET_US = 50'000;

// Grants scheduling a thread may not take itself. Thread ids are kernel ids of this process's
// threads; calls come from any thread.
class SchedulingBroker {
 public:
  struct Limits {
    uint32_t max_realtime_level = 0;
    int32_t min_nice = 0;
    // RLIMIT_RTTIME must be at most this (microseconds) before a realtime request.
    int64_t realtime_cpu_limit_us = 0;
    // After a refusal for its limits (ErrCode::LimitReached), when the broker may grant again;
    // zero: the request is not asked again.
    std::chrono::milliseconds busy_window{0};
  };
  virtual ~SchedulingBroker() = default;
  virtual Result<Limits> limits() = 0;
  virtual Result<void> make_realtime(pid_t thread_id, uint32_t level) = 0;
  virtual Result<void> make_high_priority(pid_t thread_id, int32_t nice) = 0;
};

// The broker later requests go to; none: threads only try on their own.
void set_scheduling_broker(std::shared_ptr<SchedulingBroker> broker);
// Where the fallback line goes (stderr until set; none: nowhere); each log gets one at most.
void set_scheduling_log(std::function<void(const std::string&)> log);

// Gives the calling thread the priority (Raised for a refused Realtime); false when it keeps what
// it had for now (a request the broker will be asked again later included).
bool prioritize_this_thread(ThreadPriority priority);
// The same for other threads of this process; how many got it.
size_t prioritize_threads(const std::vector<pid_t>& thread_ids, ThreadPriority priority);

// Sets the budget and its handler now, before libraries start threads of their own: WebKit raises
// a few of its threads in this process and in each it starts (which inherit the limit). Where the
// process may not raise its own threads the hard limit is lowered to what the broker grants under
// (RealtimeKit refuses above it, and WebKit would set soft == hard there itself).
void prepare_realtime_budget();

// Where the demotion line goes, besides the scheduling log (the program's log file); none: nowhere.
void set_realtime_overrun_log(std::function<void(const std::string&)> log);

// Puts the demoting SIGXCPU handler back if a library replaced it (WebKit installs its own, which
// demotes only its threads), and the budget with it. Cheap; a no-op before any realtime request.
void keep_realtime_budget();

// A process this process started that inherited the budget (WebKit's web and network
// processes): its comm begins with `name_prefix`, and the line calls it `description`.
struct BudgetedChild {
  std::string_view name_prefix;
  std::string_view description;
};

// Those children run their own SIGXCPU handler, which demotes but leaves the soft limit where the
// kernel raised it (a second up at each signal, past a broker's hard limit, where the next overrun
// is killed): the soft limit is put back to the budget and one line per child says a thread there
// was demoted. From this call on the budget thread looks at them while they work (see
// note_children_work); kinds are kept as given (string literals).
void watch_children_realtime_budget(std::span<const BudgetedChild> kinds);

// A child's realtime threads run only when it has work, and its work is what this process hears
// of (a page that starts, loads, draws, takes input or a message): after each such work the
// children's limits are looked at at once, then every CHILDREN_CHECK_MS until CHILDREN_WORK_TAIL_MS
// after the last of it, and not again until the next. An idle program looks at nothing. Cheap
// while a look is due anyway (a page drawing frames calls it for each); from any thread.
void note_children_work();
inline constexpr int CHILDREN_CHECK_MS = 1000;
inline constexpr int CHILDREN_WORK_TAIL_MS = 3000;

// Gives a program this process started (`child`) the RLIMIT_RTTIME the user had before the budget
// was set, as far as the hard limit allows: it runs no handler of ours.
void give_user_realtime_limit(pid_t child);

// This process's threads by kernel id, and a thread's name (15 bytes at most), from /proc.
std::vector<pid_t> process_thread_ids();
std::string thread_name(pid_t thread_id);

}  // namespace bw
