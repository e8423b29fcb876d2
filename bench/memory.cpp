// Resident memory of the real program on a private Xvfb with openbox (or another desktop, below)
// and no page open. A first start with an empty shader cache compiles the shaders; a later start,
// the one a user sees every day, is measured after start-up, once the idle warm-up has settled,
// after 100 closes and after 300 closes of small windows, each close played to its first frame
// before the next window opens. Each figure gives RSS and PSS (shared library pages split among the
// processes mapping them). Each start also prints how long the program took to print its start-up
// line, and the shader warm-up's own time once it has finished. The X server's RSS is given beside:
// what the closes leave in the server (pictures, surfaces) shows there, not in the program.
//
//   bench_memory [--closes N] [--settle N] [--program PATH] [--breakdown] [--hold S]
//
// --breakdown adds, under each figure of the later start and of the X server, the resident MiB of
// each mapped file, of the heap and of other anonymous memory, and every kind of resource each
// client holds. --hold leaves the program idle S seconds after each figure of the later start, for
// a look with other tools (its pid is printed). BW_BENCH_PROGRAM_OUTPUT=FILE keeps the program's
// output there.
//
//   bench_memory ... [--desktop openbox|xcompmgr|picom|xfwm4] [--baseline] [--size WxH]
//
// --desktop picks the desktop (openbox alone by default), and says which process owns the
// compositing selection. --baseline makes the same closes with no program running: what the server
// grows by then is the desktop's own. Beside each figure of the server, the X-Resource extension's
// count of what the program, the compositor and the window manager hold there (windows, pixmaps,
// pictures, GCs, damage objects, pixmap bytes): a count that grows with the closes is a leak of
// that client's; a server that grows while no count does keeps memory of its own. --size sets the
// closed windows' size (320x200 by default): the pictures the server makes are that large.
//
// What the server keeps after the closes is mostly its heap, with every client's counts flat: once
// glibc's allocator has freed a large block that it had mapped apart (a window's contents kept for
// a compositor, a picture), it maps none of that size apart any more, and later ones come from the
// heap, which gives back only its top. MALLOC_MMAP_THRESHOLD_=131072 in the benchmark's
// environment (Xvfb inherits it) keeps them mapped apart: the growth that goes with it is the
// allocator's.

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../tests/support/program_session.h"
#include "../tests/support/x_resources.h"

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

// Pss splits shared pages among the processes that map them: libraries other programs load too
// count in part.
double pss_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("Pss:", 0) == 0) return std::atof(line.c_str() + 4) / 1024.0;
  }
  return 0;
}

size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Resident MiB by what is mapped: anonymous memory, and each file, largest first.
void print_breakdown(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
  std::map<std::string, double> by_name;
  std::string line;
  std::string name;
  while (std::getline(in, line)) {
    if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) &&
        line.find('-') < line.find(' ')) {
      // "start-end perms offset dev inode [path]": the sixth field names the mapping.
      std::istringstream fields(line);
      std::string skip;
      for (int i = 0; i < 5; ++i) fields >> skip;
      name.clear();
      std::getline(fields >> std::ws, name);
      if (name.empty()) name = "[anonymous]";
      const size_t slash = name.rfind('/');
      if (slash != std::string::npos) name = name.substr(slash + 1);
    } else if (line.rfind("Rss:", 0) == 0) {
      by_name[name] += std::atof(line.c_str() + 4) / 1024.0;
    }
  }
  std::vector<std::pair<double, std::string>> sorted;
  for (const auto& [n, mib] : by_name) sorted.emplace_back(mib, n);
  std::sort(sorted.rbegin(), sorted.rend());
  double rest = 0;
  for (size_t i = 0; i < sorted.size(); ++i) {
    if (i < 10) {
      std::printf("      %7.1f MiB  %s\n", sorted[i].first, sorted[i].second.c_str());
    } else {
      rest += sorted[i].first;
    }
  }
  std::printf("      %7.1f MiB  (%zu other mappings)\n", rest,
              sorted.size() > 10 ? sorted.size() - 10 : 0);
}

bool g_breakdown = false;
double g_hold_s = 0;

void report(const char* when, pid_t pid) {
  const Rss r = rss_of(pid);
  std::printf("  %-22s RSS %7.1f MiB   PSS %7.1f MiB   (peak RSS %7.1f MiB)\n", when, r.now,
              pss_of(pid), r.peak);
  if (g_breakdown) print_breakdown(pid);
  std::fflush(stdout);
  std::this_thread::sleep_for(std::chrono::duration<double>(g_hold_s));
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

long long ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

// The time the warm-up's summary line gives ("用时 N ms").
std::string warmup_time_of(const std::string& output) {
  const std::string took = "用时 ";
  const size_t line = output.find("着色器预热完成");
  const size_t end = output.find('\n', line);
  const size_t at = output.rfind(took, end);
  if (line == std::string::npos || at == std::string::npos || at < line) return "?";
  return output.substr(at + took.size(), end - at - took.size());
}

std::string process_name(pid_t pid) {
  if (pid <= 0) return "none";
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name.empty() ? "pid " + std::to_string(pid) : name + " (pid " + std::to_string(pid) + ")";
}

// One line of what a process holds in the server (the kinds by the names the server gives them):
// those that matter for memory, then the rest together (with `list_other`, every kind by name on
// a line of its own).
void print_resources(const char* who, const bw::test::ClientResources& r, bool list_other) {
  uint32_t other = 0;
  for (const auto& [kind, n] : r.counts) {
    if (kind != "WINDOW" && kind != "PIXMAP" && kind != "PICTURE" && kind != "GC" &&
        kind != "DamageExt") {
      other += n;
    }
  }
  std::printf(
      "    %-12s clients %2d  windows %4u  pixmaps %4u  pictures %4u  GCs %4u  damage %4u  "
      "other %5u  pixmap bytes %8.2f MiB\n",
      who, r.clients, r.count("WINDOW"), r.count("PIXMAP"), r.count("PICTURE"), r.count("GC"),
      r.count("DamageExt"), other, double(r.pixmap_bytes) / (1024.0 * 1024.0));
  if (list_other) {
    std::string kinds;
    for (const auto& [kind, n] : r.counts) kinds += " " + kind + " " + std::to_string(n);
    std::printf("      %s\n", kinds.c_str());
  }
}

bw::test::ComposedDesktop desktop_named(const std::string& name) {
  using bw::test::ComposedDesktop;
  if (name == "xcompmgr") return ComposedDesktop::OpenboxXcompmgr;
  if (name == "picom") return ComposedDesktop::OpenboxPicom;
  if (name == "xfwm4") return ComposedDesktop::Xfwm4;
  return ComposedDesktop::Openbox;
}

}  // namespace

// Starts the program in `session`, prints its figures at start and once settled, and returns it
// running.
std::unique_ptr<bw::test::Child> start_and_settle(const bw::test::ProgramSession& session,
                                                  const std::string& program, double settle,
                                                  const std::string& title) {
  const auto spawned = std::chrono::steady_clock::now();
  auto run = std::make_unique<bw::test::Child>(std::vector<std::string>{program}, session.env());
  bw::test::Child* child = run.get();
  if (!child->wait_for_output("已启动", 120s)) {
    std::fprintf(stderr, "the program did not start: %s\n", child->poll_err().c_str());
    return nullptr;
  }
  std::printf("%s\n", title.c_str());
  std::printf("  start-up line after    %5lld ms (pid %d)\n", ms_since(spawned), int(child->pid()));
  std::this_thread::sleep_for(std::chrono::duration<double>(settle));
  if (child->poll_out().find("着色器预热完成") != std::string::npos) {
    std::printf("  shader warm-up done    (%s)\n", warmup_time_of(child->poll_out()).c_str());
  }
  report("at start", child->pid());
  const int settled = wait_until_settled(child->pid(), 300s);
  report(("settled (+" + std::to_string(settled) + " s)").c_str(), child->pid());
  return run;
}

int main(int argc, char** argv) {
  int closes = 300;
  double settle = 5;
  std::string program = bw::test::program_path();
  bool breakdown = false;
  double hold = 0;
  std::string desktop = "openbox";
  int width = 320, height = 200;
  bool baseline = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : "";
    if (arg == "--closes") closes = std::atoi(value);
    if (arg == "--settle") settle = std::atof(value);
    if (arg == "--program") program = value;
    if (arg == "--hold") hold = std::atof(value);
    if (arg == "--desktop") desktop = value;
    if (arg == "--size") std::sscanf(value, "%dx%d", &width, &height);
    breakdown = breakdown || arg == "--breakdown";
    baseline = baseline || arg == "--baseline";
  }
  bw::test::PrivateDisplay display;
  if (!display.ok()) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return 1;
  }
  auto conn = display.connect();
  bw::test::ChildProcess wm, cm;
  if (const std::string wrong =
          bw::test::start_desktop(display, *conn, wm, cm, desktop_named(desktop));
      !wrong.empty()) {
    std::fprintf(stderr, "the desktop is not as named: %s\n", wrong.c_str());
    return 1;
  }
  const xcb_window_t owner = bw::test::compositing_selection_owner(*conn);
  const pid_t owner_pid = owner == XCB_WINDOW_NONE ? 0 : pid_t(bw::window_pid_of(*conn, owner));
  std::printf("desktop %s%s; compositing selection owned by %s\n", desktop.c_str(),
              baseline ? ", no program (baseline)" : "", process_name(owner_pid).c_str());
  pid_t program_pid = -1;
  const auto report_server = [&](const char* when) {
    const Rss r = rss_of(display.server_pid());
    std::printf("  X server %-13s RSS %7.1f MiB   (peak RSS %7.1f MiB)\n", when, r.now, r.peak);
    // The server's heap ([heap]) keeps what its allocator does not give back; large pixmaps
    // are mapped apart ([anonymous]) and go back as they are freed.
    if (breakdown) print_breakdown(display.server_pid());
    std::map<pid_t, bw::test::ClientResources> all = bw::test::resources_by_process(*conn);
    bw::test::ClientResources total;
    for (const auto& [pid, res] : all) {
      total.clients += res.clients;
      total.pixmap_bytes += res.pixmap_bytes;
      for (const auto& [kind, n] : res.counts) total.counts[kind] += n;
    }
    if (program_pid > 0) print_resources("program", all[program_pid], breakdown);
    if (cm.pid() > 0) print_resources("compositor", all[cm.pid()], breakdown);
    if (wm.pid() > 0) print_resources("wm", all[wm.pid()], breakdown);
    print_resources("all clients", total, false);
    std::fflush(stdout);
  };
  // The i-th window closed, in the baseline and with the program alike.
  const auto bench_window = [&](int i) {
    return bw::test::TestWindowOptions{.x = 100 + (i % 7) * 40,
                                       .y = 100 + (i % 5) * 30,
                                       .width = width,
                                       .height = height,
                                       .title = "bench window " + std::to_string(i)};
  };
  report_server("at start");
  if (baseline) {
    // The same windows, shown and closed at the same pace, with nothing watching them.
    for (int i = 1; i <= closes; ++i) {
      {
        bw::test::TestWindow window(display, bench_window(i));
        if (!window.ok() || !window.show()) continue;
        std::this_thread::sleep_for(400ms);
      }
      std::this_thread::sleep_for(100ms);
      if (i == 100 || i == closes) {
        std::this_thread::sleep_for(8s);
        report_server(("after " + std::to_string(i)).c_str());
      }
    }
    return 0;
  }

  // A user's program starts with what its first start left in its folders: the shader files it
  // compiled, and the driver's own cache of the pipelines it built from them (without which a
  // software device compiles them all again). That first start holds the compilers' state besides.
  const std::filesystem::path shaders =
      std::filesystem::temp_directory_path() / ("bw-bench-memory-" + std::to_string(getpid()));
  std::filesystem::create_directories(shaders / "shader-cache");
  setenv("BW_TEST_SHADER_CACHE", shaders.c_str(), 1);
  bw::test::ProgramSession session(display);
  session.write_settings(
      R"({"privacy_notice_version": 9, "onboarding_completed": true, "enabled": true,
          "sound_enabled": false})");
  {
    auto first =
        start_and_settle(session, program, settle, "first start, empty shader cache, no page open");
    if (!first) return 1;
    bw::test::send_quit(*conn);
    first->wait(20s);
  }
  g_breakdown = breakdown;
  g_hold_s = hold;
  auto run =
      start_and_settle(session, program, settle, "later start, no page open (" + program + ")");
  if (!run) return 1;
  bw::test::Child* child = run.get();
  program_pid = child->pid();
  report_server("settled");

  int played = 0;
  for (int i = 1; i <= closes; ++i) {
    {
      bw::test::TestWindow window(display, bench_window(i));
      if (!window.ok() || !window.show()) continue;
      // The watcher takes a window for closing once it has been seen in front; a window gone
      // within 150 ms is now and then never seen. 400 ms also keeps the closes under the limit of
      // plays per program in a short time (every window here is the benchmark's).
      std::this_thread::sleep_for(400ms);
    }
    const size_t before = static_cast<size_t>(played);
    bw::test::wait_until([&] { return count_of(child->poll_out(), "首帧") > before; }, 5000);
    played = static_cast<int>(count_of(child->poll_out(), "首帧"));
    if (i == 100 || i == closes) {
      // The last plays run out, and the program's quiet-time trim passes, before the reading.
      std::this_thread::sleep_for(8s);
      report((std::string("after ") + std::to_string(i) + " closes").c_str(), child->pid());
      report_server(("after " + std::to_string(i)).c_str());
    }
  }
  std::printf("  plays started: %d of %d closes\n", played, closes);
  if (const char* dump = std::getenv("BW_BENCH_PROGRAM_OUTPUT")) {
    std::ofstream(dump) << child->poll_out() << child->poll_err();
  }
  bw::test::send_quit(*conn);
  child->wait(20s);
  // The server keeps memory it has used for itself (its allocator's high-water mark) after the
  // program's resources are freed; this shows how much.
  report_server("after quit");
  std::filesystem::remove_all(shaders);
  return 0;
}
