// What the program costs while nothing closes: the real program on a private Xvfb with no page
// open, measured from /proc over a quiet stretch after start-up. Wake-ups are the context
// switches of the main thread (and of all threads, for comparison); CPU is user plus system time
// of the whole process as a share of one core.
//
//   bench_idle_cost [--seconds N] [--settle N] [--program PATH]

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

#include "../tests/support/program_session.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Sample {
  long main_switches = 0;
  long all_switches = 0;
  long cpu_ticks = 0;
  // Per thread: its name, context switches and CPU ticks.
  std::map<std::string, std::pair<long, long>> threads;
};

long switches_of(const fs::path& status) {
  std::ifstream in(status);
  std::string line;
  long total = 0;
  while (std::getline(in, line)) {
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
        line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
      total += std::strtol(line.c_str() + line.find(':') + 1, nullptr, 10);
    }
  }
  return total;
}

std::string name_of(const fs::path& task) {
  std::ifstream in(task / "comm");
  std::string name;
  std::getline(in, name);
  return name + " (" + task.filename().string() + ")";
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
  s.main_switches = switches_of(proc / "task" / std::to_string(pid) / "status");
  std::error_code ec;
  for (const auto& task : fs::directory_iterator(proc / "task", ec)) {
    const long switches = switches_of(task.path() / "status");
    s.all_switches += switches;
    s.threads[name_of(task.path())] = {switches, cpu_ticks_of(task.path() / "stat")};
  }
  s.cpu_ticks = cpu_ticks_of(proc / "stat");
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 60, settle = 5;
  std::string program = bw::test::program_path();
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--seconds") seconds = std::atof(argv[i + 1]);
    if (arg == "--settle") settle = std::atof(argv[i + 1]);
    if (arg == "--program") program = argv[i + 1];
  }
  bw::test::PrivateDisplay display;
  if (!display.ok()) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return 1;
  }
  bw::test::ProgramSession session(display);
  session.write_settings(
      R"({"privacy_notice_version": 9, "onboarding_completed": true, "enabled": true})");
  bw::test::Child child({program}, session.env());
  if (!child.wait_for_output("已启动", std::chrono::seconds(120))) {
    std::fprintf(stderr, "the program did not start: %s\n", child.poll_err().c_str());
    return 1;
  }
  // Start-up's own work (shader warm-up, first icons) is over before the quiet stretch.
  std::this_thread::sleep_for(std::chrono::duration<double>(settle));
  const Sample a = sample(child.pid());
  const auto t0 = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const Sample b = sample(child.pid());
  const double spent = std::chrono::duration<double>(Clock::now() - t0).count();
  const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));

  std::printf("idle %.1f s, no page open (%s)\n", spent, program.c_str());
  std::printf("  main thread wake-ups  %8.1f /s\n", (b.main_switches - a.main_switches) / spent);
  std::printf("  all threads wake-ups  %8.1f /s\n", (b.all_switches - a.all_switches) / spent);
  std::printf("  CPU                   %8.2f %% of a core\n",
              100.0 * (b.cpu_ticks - a.cpu_ticks) / ticks / spent);
  std::printf("  busiest threads (wake-ups /s, CPU %%):\n");
  std::vector<std::tuple<double, double, std::string>> rows;
  for (const auto& [name, after] : b.threads) {
    const auto found = a.threads.find(name);
    if (found == a.threads.end()) continue;
    rows.emplace_back((after.first - found->second.first) / spent,
                      100.0 * (after.second - found->second.second) / ticks / spent, name);
  }
  std::sort(rows.rbegin(), rows.rend());
  for (size_t i = 0; i < rows.size() && i < 6; ++i) {
    const auto& [wakes, cpu, name] = rows[i];
    std::printf("    %-32s %8.1f %8.2f\n", name.c_str(), wakes, cpu);
  }
  auto conn = display.connect();
  if (conn) bw::test::send_quit(*conn);
  child.wait(std::chrono::seconds(20));
  return 0;
}
