#pragma once
// A busy machine on demand, for benchmarks that compare quiet and busy runs side by side: a child
// process of spinning threads at ordinary priority, as a build or a game keeps every core busy.
// It is stopped and resumed with signals, so one run can take quiet and busy samples in turns.

#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench_timing.h"

extern char** environ;

namespace bw {

class CpuHog {
 public:
  // The argument that makes the benchmark's own program the hog (`<exe> --hog-child N`).
  static constexpr const char* CHILD_ARGUMENT = "--hog-child";

  // The child's body: `threads` spinning threads until the process is killed.
  static int child_main(int threads) {
    std::vector<std::thread> spinners;
    for (int i = 0; i < threads; ++i) {
      spinners.emplace_back([] {
        // Whatever the spawning thread had, the hog is ordinary background work.
        sched_param param{};
        (void)sched_setscheduler(0, SCHED_OTHER, &param);
        (void)setpriority(PRIO_PROCESS, id_t(gettid()), 0);
        std::atomic<uint64_t> spins{0};
        for (;;) spins.fetch_add(1, std::memory_order_relaxed);
      });
    }
    for (std::thread& t : spinners) t.join();
    return 0;
  }

  // Two threads per core this process may use (a taskset run has fewer than the machine),
  // started paused.
  CpuHog() : threads_(int(2 * usable_cores())) {
    const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string count = std::to_string(threads_);
    char* argv[] = {const_cast<char*>(exe.c_str()), const_cast<char*>(CHILD_ARGUMENT),
                    const_cast<char*>(count.c_str()), nullptr};
    if (posix_spawn(&pid_, exe.c_str(), nullptr, nullptr, argv, environ) != 0) pid_ = -1;
    pause();
  }
  CpuHog(const CpuHog&) = delete;
  CpuHog& operator=(const CpuHog&) = delete;
  ~CpuHog() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }

  bool ok() const { return pid_ > 0; }
  int threads() const { return threads_; }
  void run() {
    if (pid_ > 0) ::kill(pid_, SIGCONT);
  }
  void pause() {
    if (pid_ > 0) ::kill(pid_, SIGSTOP);
  }

 private:
  int threads_;
  pid_t pid_ = -1;
};

}  // namespace bw
