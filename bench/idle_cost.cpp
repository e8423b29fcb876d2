// What the program costs while nothing closes: the real program on a private Xvfb with no page
// open (or with the settings page open and left alone), measured from /proc over a quiet stretch
// that starts once start-up's own work is over (the shader warm-up has reported, the overlay has
// made its effects ready and has given back what it keeps only to be quick). Wake-ups are
// voluntary context switches (a thread going to sleep and being woken again), per thread and for
// all threads alive at both ends of the stretch; CPU is user plus system time of the whole
// process as a share of one core. WebKit's processes, which a page brings, are counted apart.
//
//   bench_idle_cost [--seconds N] [--settle N] [--program PATH] [--settings]
//
// --settle: seconds waited after the warm-up's report (and the page's showing) before the
// stretch (at least the overlay's quiet-time release and trim, about 5 s).
// --settings: the program starts with its settings page open (--dashboard).

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "../tests/support/processes.h"
#include "../tests/support/program_pages.h"
#include "../tests/support/program_session.h"
#include "bench_timing.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The overlay gives back its pipelines 4 s after its last draw and trims memory 1 s later.
constexpr double RELEASE_AND_TRIM_S = 5.5;

struct ThreadSample {
  std::string name;
  long wakeups = 0;  // voluntary context switches
  long cpu_ticks = 0;
};

struct Sample {
  std::string name;
  std::map<long, ThreadSample> threads;  // by thread id
  long cpu_ticks = 0;                    // the whole process, threads that ended included
};

long voluntary_switches_of(const fs::path& status) {
  std::ifstream in(status);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
      return std::strtol(line.c_str() + line.find(':') + 1, nullptr, 10);
    }
  }
  return 0;
}

long cpu_ticks_of(const fs::path& stat) {
  std::ifstream in(stat);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Fields after the command name, which is in parentheses and may hold spaces.
  std::istringstream rest(text.substr(text.rfind(')') + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::atol(field.c_str());
    if (i == 15) stime = std::atol(field.c_str());
  }
  return utime + stime;
}

Sample sample(pid_t pid) {
  Sample s;
  const fs::path proc = "/proc/" + std::to_string(pid);
  std::error_code ec;
  for (const auto& task : fs::directory_iterator(proc / "task", ec)) {
    ThreadSample t;
    std::ifstream comm(task.path() / "comm");
    std::getline(comm, t.name);
    t.wakeups = voluntary_switches_of(task.path() / "status");
    t.cpu_ticks = cpu_ticks_of(task.path() / "stat");
    s.threads[std::atol(task.path().filename().c_str())] = t;
  }
  s.cpu_ticks = cpu_ticks_of(proc / "stat");
  std::ifstream comm(proc / "comm");
  std::getline(comm, s.name);
  return s;
}

// The processes the program started (WebKit's), by process id.
std::map<pid_t, Sample> sample_children(pid_t pid) {
  std::map<pid_t, Sample> children;
  for (pid_t child : bw::test::descendants_of(pid)) children[child] = sample(child);
  return children;
}

struct Totals {
  double wakeups = 0;  // per second, all threads alive throughout
  double cpu = 0;      // % of a core, the whole process
};

// One process's figures over the stretch from `a` to `b`, per thread (threads that started or
// ended in between are left out of the per-thread rows).
Totals print_process(const Sample& a, const Sample& b, double spent, const char* indent) {
  const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
  std::vector<std::tuple<double, double, std::string>> rows;
  long all_wakeups = 0;
  for (const auto& [tid, after] : b.threads) {
    const auto before = a.threads.find(tid);
    if (before == a.threads.end()) continue;
    const long wakeups = std::max(after.wakeups - before->second.wakeups, 0L);
    const long cpu = std::max(after.cpu_ticks - before->second.cpu_ticks, 0L);
    all_wakeups += wakeups;
    rows.emplace_back(wakeups / spent, 100.0 * cpu / ticks / spent,
                      after.name + " (" + std::to_string(tid) + ")");
  }
  const Totals totals{all_wakeups / spent,
                      100.0 * std::max(b.cpu_ticks - a.cpu_ticks, 0L) / ticks / spent};
  std::printf("%sall threads wake-ups  %8.1f /s  (%zu threads alive throughout)\n", indent,
              totals.wakeups, rows.size());
  std::printf("%sCPU                   %8.3f %% of a core\n", indent, totals.cpu);
  std::printf("%sper thread (wake-ups /s, CPU %%):\n", indent);
  std::sort(rows.rbegin(), rows.rend());
  size_t quiet = 0;
  for (const auto& [wakes, cpu, name] : rows) {
    if (wakes == 0 && cpu == 0) {
      ++quiet;
      continue;
    }
    std::printf("%s  %-32s %8.2f %8.3f\n", indent, name.c_str(), wakes, cpu);
  }
  if (quiet > 0) std::printf("%s  %zu more threads never woke\n", indent, quiet);
  return totals;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 60, settle = RELEASE_AND_TRIM_S + 2;
  bool settings_page = false;
  std::string program = bw::test::program_path();
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--settings") settings_page = true;
    if (i + 1 >= argc) continue;
    if (arg == "--seconds") seconds = std::atof(argv[i + 1]);
    if (arg == "--settle") settle = std::max(std::atof(argv[i + 1]), RELEASE_AND_TRIM_S);
    if (arg == "--program") program = argv[i + 1];
  }
  bw::test::PrivateDisplay display;
  if (!display.ok()) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return 1;
  }
  auto conn = display.connect();
  bw::test::ProgramSession session(display);
  session.write_settings(
      R"({"privacy_notice_version": 9, "onboarding_completed": true, "enabled": true})");
  std::vector<std::string> argv_program{program};
  if (settings_page) argv_program.push_back("--dashboard");
  bw::test::Child child(argv_program, session.env());
  // Start-up's own work (the shader warm-up, the overlay making effects ready, first icons) is
  // over before the quiet stretch: the warm-up reports, then the overlay releases and trims.
  if (!child.wait_for_output("着色器预热完成", std::chrono::seconds(300))) {
    std::fprintf(stderr, "the program did not finish its warm-up: %s\n", child.poll_err().c_str());
    return 1;
  }
  if (settings_page &&
      !bw::test::wait_until(
          [&] { return conn && !bw::test::program_page_windows(*conn, child.pid()).empty(); },
          300'000)) {
    std::fprintf(stderr, "the settings page did not show: %s\n", child.poll_err().c_str());
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(settle));
  const Sample a = sample(child.pid());
  const std::map<pid_t, Sample> children_a = sample_children(child.pid());
  const auto t0 = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const Sample b = sample(child.pid());
  const std::map<pid_t, Sample> children_b = sample_children(child.pid());
  const double spent = std::chrono::duration<double>(Clock::now() - t0).count();

  const auto main_thread = [&](const Sample& s) {
    auto it = s.threads.find(child.pid());
    return it == s.threads.end() ? 0L : it->second.wakeups;
  };
  std::printf("idle %.1f s, %s, from %.1f s after the warm-up (%s), load %s\n", spent,
              settings_page ? "settings page open" : "no page open", settle, program.c_str(),
              bw::load_average().c_str());
  std::printf("  main thread wake-ups  %8.1f /s\n", (main_thread(b) - main_thread(a)) / spent);
  (void)print_process(a, b, spent, "  ");
  // WebKit's own processes: what the engine does by itself, and what a page of ours makes it do.
  Totals web;
  for (const auto& [pid, after] : children_b) {
    const auto before = children_a.find(pid);
    if (before == children_a.end()) continue;
    std::printf("  %s (%d), started by the program:\n", after.name.c_str(), int(pid));
    const Totals t = print_process(before->second, after, spent, "    ");
    web.wakeups += t.wakeups;
    web.cpu += t.cpu;
  }
  if (!children_b.empty())
    std::printf("  WebKit's processes in all: %.1f wake-ups/s, %.3f %% of a core\n", web.wakeups,
                web.cpu);
  if (conn) bw::test::send_quit(*conn);
  child.wait(std::chrono::seconds(20));
  return 0;
}
