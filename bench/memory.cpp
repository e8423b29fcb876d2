// Resident memory of the real program on a private Xvfb with openbox and no page open: after
// start-up, once the idle warm-up has settled, after 100 closes and after 300 closes of small
// windows, each close played to its first frame before the next window opens.
//
//   bench_memory [--closes N] [--settle N] [--program PATH]

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "../tests/support/program_session.h"

namespace {

using namespace std::chrono_literals;

// VmRSS and the largest VmHWM so far, in MiB.
struct Rss {
  double now = 0;
  double peak = 0;
};

Rss rss_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  Rss r;
  while (std::getline(in, line)) {
    const double kib = std::atof(line.c_str() + line.find(':') + 1);
    if (line.rfind("VmRSS:", 0) == 0) r.now = kib / 1024.0;
    if (line.rfind("VmHWM:", 0) == 0) r.peak = kib / 1024.0;
  }
  return r;
}

size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

void report(const char* when, pid_t pid) {
  const Rss r = rss_of(pid);
  std::printf("  %-22s RSS %7.1f MiB   (peak %7.1f MiB)\n", when, r.now, r.peak);
  std::fflush(stdout);
}

// The idle warm-up runs on for a while after start-up: waits until the resident size has moved
// less than 1 MiB for 10 s (at most `limit`), and returns the seconds waited.
int wait_until_settled(pid_t pid, std::chrono::seconds limit) {
  const auto start = std::chrono::steady_clock::now();
  double last = rss_of(pid).now;
  int steady_s = 0;
  int waited = 0;
  while (steady_s < 10 && std::chrono::steady_clock::now() - start < limit) {
    std::this_thread::sleep_for(1s);
    ++waited;
    const double now = rss_of(pid).now;
    steady_s = std::abs(now - last) < 1.0 ? steady_s + 1 : 0;
    if (steady_s == 0) last = now;
  }
  return waited;
}

}  // namespace

int main(int argc, char** argv) {
  int closes = 300;
  double settle = 5;
  std::string program = bw::test::program_path();
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--closes") closes = std::atoi(argv[i + 1]);
    if (arg == "--settle") settle = std::atof(argv[i + 1]);
    if (arg == "--program") program = argv[i + 1];
  }
  bw::test::PrivateDisplay display;
  if (!display.ok()) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return 1;
  }
  auto conn = display.connect();
  bw::test::ChildProcess wm = bw::test::start_openbox(display, *conn);
  bw::test::ProgramSession session(display);
  session.write_settings(
      R"({"privacy_notice_version": 9, "onboarding_completed": true, "enabled": true,
          "sound_enabled": false})");
  bw::test::Child child({program}, session.env());
  if (!child.wait_for_output("已启动", 120s)) {
    std::fprintf(stderr, "the program did not start: %s\n", child.poll_err().c_str());
    return 1;
  }
  std::printf("resident memory, no page open (%s)\n", program.c_str());
  std::this_thread::sleep_for(std::chrono::duration<double>(settle));
  report("at start", child.pid());
  const int settled = wait_until_settled(child.pid(), 300s);
  report(("settled (+" + std::to_string(settled) + " s)").c_str(), child.pid());

  int played = 0;
  for (int i = 1; i <= closes; ++i) {
    {
      bw::test::TestWindow window(display, {.x = 100 + (i % 7) * 40,
                                            .y = 100 + (i % 5) * 30,
                                            .width = 320,
                                            .height = 200,
                                            .title = "bench window " + std::to_string(i)});
      if (!window.ok() || !window.show()) continue;
      // The watcher takes a window for closing once it has been shown a moment.
      std::this_thread::sleep_for(150ms);
    }
    const size_t before = static_cast<size_t>(played);
    bw::test::wait_until([&] { return count_of(child.poll_out(), "首帧") > before; }, 5000);
    played = static_cast<int>(count_of(child.poll_out(), "首帧"));
    if (i == 100 || i == closes) {
      // The last plays run out, and the program's quiet-time trim passes, before the reading.
      std::this_thread::sleep_for(8s);
      report((std::string("after ") + std::to_string(i) + " closes").c_str(), child.pid());
    }
  }
  std::printf("  plays started: %d of %d closes\n", played, closes);
  bw::test::send_quit(*conn);
  child.wait(20s);
  return 0;
}
