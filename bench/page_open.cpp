// How long a page takes from the user's click to its drawn window, seen on the screen: the real
// program on a private desktop (Xvfb with openbox, a compositing manager and an XEmbed tray),
// its framebuffer read every 50 ms. The tray panel from a click on its icon and the settings
// window from the tray menu, first and later openings, in the light and the dark appearance.
// Each opening also counts the frames that showed the window without its page (a blank slab).
// A later opening comes `--hidden S` seconds after the window was closed: a web view drops the
// frames of a page that stays hidden a while, so a short pause measures less than a user meets.
// After each page's openings the resident memory of the program and of the web engine's
// processes it started is printed. With BW_BENCH_SHOT_DIR set, the first drawn frame of every
// opening is kept there as a PNG, to look at.
//
//   bench_page_open [--later N] [--hidden S]

#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "bench_timing.h"
#include "render/png.h"
#include "support/program_pages.h"
#include "support/program_session.h"
#include "support/x11_test_env.h"
#include "support/xwd_image.h"

namespace bw {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int SCREEN_W = 1280, SCREEN_H = 800;
constexpr auto FRAME_STEP = 50ms;

struct Area {
  int left = 0, top = 0, right = 0, bottom = 0;
};

// What one look at an area shows: the desktop alone, a window without its page (one or two
// colours over most of the area), or a drawn page (text and icons: many colours).
enum class Look { Desktop, Blank, Drawn };

Look look_at(const BgraPicture& p, Area a, uint32_t desktop) {
  std::unordered_set<uint32_t> colours;
  size_t other = 0, all = 0;
  for (int y = std::max(a.top, 0); y < std::min(a.bottom, int(p.height)); y += 2) {
    for (int x = std::max(a.left, 0); x < std::min(a.right, int(p.width)); x += 2) {
      const uint8_t* px = &p.pixels[(size_t(y) * p.width + size_t(x)) * 4];
      const uint32_t c = uint32_t(px[0]) | uint32_t(px[1]) << 8 | uint32_t(px[2]) << 16;
      ++all;
      if (c == desktop) continue;
      ++other;
      if (colours.size() < 64) colours.insert(c);
    }
  }
  if (other * 10 < all) return Look::Desktop;
  return colours.size() >= 24 ? Look::Drawn : Look::Blank;
}

uint32_t colour_at(const BgraPicture& p, int x, int y) {
  const uint8_t* px = &p.pixels[(size_t(y) * p.width + size_t(x)) * 4];
  return uint32_t(px[0]) | uint32_t(px[1]) << 8 | uint32_t(px[2]) << 16;
}

struct Opening {
  double drawn_ms = -1;  // -1: never drawn within the limit
  int blank_frames = 0;
};

// The whole screen as an opaque PNG in BW_BENCH_SHOT_DIR, when it is set.
void keep_shot(const BgraPicture& p, const std::string& name) {
  const char* dir = std::getenv("BW_BENCH_SHOT_DIR");
  if (!dir) return;
  std::vector<uint8_t> pixels = p.pixels;
  for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
  (void)write_png_file(std::filesystem::path(dir) / (name + ".png"), p.width, p.height, pixels);
}

// Looks at `area` every 50 ms from `start` until a drawn page shows there.
Opening watch(const std::filesystem::path& fb, Clock::time_point start, Area area, uint32_t desktop,
              std::chrono::seconds limit, const std::string& shot_name) {
  Opening o;
  for (auto next = start; Clock::now() - start < limit; next += FRAME_STEP) {
    std::this_thread::sleep_until(next);
    const auto shot = test::read_xwd(fb);
    if (!shot) continue;
    const Look look = look_at(*shot, area, desktop);
    if (look == Look::Blank) ++o.blank_frames;
    if (look == Look::Drawn) {
      keep_shot(*shot, shot_name);
      o.drawn_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      return o;
    }
  }
  return o;
}

// The first opening and the later ones of one page.
struct Openings {
  Opening first;
  std::vector<double> later_ms;
  int blank_frames = 0;

  void add(const Opening& o) {
    if (!have_first) {
      first = o;
      have_first = true;
    } else {
      later_ms.push_back(o.drawn_ms);
    }
    blank_frames += o.blank_frames;
  }
  void print(const char* page, const char* appearance) const {
    std::printf(
        "  %-8s %-5s first %6.0f ms   later median %5.0f ms, max %5.0f ms (%zu)   "
        "blank frames %d (first %d, later %d)\n",
        page, appearance, first.drawn_ms, percentile(later_ms, 0.5), percentile(later_ms, 1.0),
        later_ms.size(), blank_frames, first.blank_frames, blank_frames - first.blank_frames);
  }
  bool have_first = false;
};

// VmRSS of a process in MiB; 0 once it has gone.
double rss_mib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  }
  return 0;
}

// The processes below `root` (the web engine's, and the sandbox around them), by pid.
std::vector<pid_t> descendants(pid_t root) {
  std::map<pid_t, pid_t> parent;
  if (DIR* proc = ::opendir("/proc")) {
    while (dirent* e = ::readdir(proc)) {
      const pid_t pid = std::atoi(e->d_name);
      if (pid <= 0) continue;
      std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
      std::string stat;
      std::getline(in, stat);
      // "pid (comm) state ppid ...": the name may hold spaces and parentheses.
      const size_t close = stat.rfind(')');
      if (close == std::string::npos) continue;
      parent[pid] = std::atoi(stat.c_str() + close + 4);
    }
    ::closedir(proc);
  }
  std::vector<pid_t> below{root};
  for (size_t i = 0; i < below.size(); ++i) {
    for (const auto& [pid, ppid] : parent) {
      if (ppid == below[i]) below.push_back(pid);
    }
  }
  below.erase(below.begin());
  return below;
}

void print_memory(pid_t program) {
  std::map<std::string, std::pair<double, int>> by_name;
  double web = 0;
  for (pid_t pid : descendants(program)) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(in, name);
    const double mib = rss_mib(pid);
    by_name[name].first += mib;
    ++by_name[name].second;
    web += mib;
  }
  std::printf("  memory: program RSS %.1f MiB, its web processes %.1f MiB", rss_mib(program), web);
  for (const auto& [name, sum] : by_name) {
    std::printf("%s %s ×%d %.1f", &name == &by_name.begin()->first ? " (" : ",", name.c_str(),
                sum.second, sum.first);
  }
  std::printf("%s\n", by_name.empty() ? "" : ")");
}

// picom unless missing or BW_BENCH_COMPOSITOR names xcompmgr.
bool use_picom() {
  const char* chosen = std::getenv("BW_BENCH_COMPOSITOR");
  return test::on_path("picom") && !(chosen && std::string(chosen) == "xcompmgr");
}

// A private desktop: Xvfb keeping its framebuffer in a file, openbox, and picom (xcompmgr where
// picom is missing).
struct Desktop {
  test::TempDir fb;
  std::unique_ptr<test::PrivateDisplay> display;
  std::unique_ptr<X11Connection> conn;
  test::ChildProcess wm, cm;

  bool start() {
    display = std::make_unique<test::PrivateDisplay>(SCREEN_W, SCREEN_H, fb.path().string());
    if (!display->ok()) return false;
    conn = display->connect();
    if (!conn) return false;
    wm = test::start_openbox(*display, *conn);
    cm = use_picom() ? test::start_picom(*display, *conn) : test::start_xcompmgr(*display, *conn);
    return true;
  }
  std::filesystem::path framebuffer() const { return fb.path() / "Xvfb_screen0"; }
  uint32_t desktop_colour() const {
    auto shot = test::read_xwd(framebuffer());
    return shot ? colour_at(*shot, 20, SCREEN_H / 2) : 0;
  }
};

// The real program with its icon in an XEmbed tray: the tray panel opened by a click on the icon
// and the settings window by the menu's first item, "Settings…", each `later` more times after
// it was closed. The panel's page also waits prepared from the hover before a click, as a user's
// pointer prepares it.
bool bench_pages(const char* appearance, int later, std::chrono::milliseconds hidden) {
  Desktop d;
  if (!d.start()) {
    std::fprintf(stderr, "no private desktop\n");
    return false;
  }
  test::ChildProcess trayer = d.display->spawn(
      {"trayer", "--edge", "bottom", "--align", "right", "--widthtype", "request", "--height", "24",
       "--transparent", "false", "--SetDockType", "true", "--SetPartialStrut", "true"});
  test::ProgramSession session(*d.display);
  session.write_settings(std::string(R"({"privacy_notice_version": 9, "onboarding_completed": true,
      "appearance": ")") +
                         appearance + "\"}");
  test::Child& program = session.start(
      {"--mute"},
      {{"BRINDLEWICK_LANG", "en"},
       {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (session.dir() / "no-bus").string()}});
  std::string icon;
  test::wait_until(
      [&] {
        icon = test::xdotool(*d.display, "search --name '^Brindlewick · '");
        return !icon.empty();
      },
      60000);
  if (icon.empty()) {
    std::fprintf(stderr, "the icon never reached the tray\n%s%s", program.poll_out().c_str(),
                 program.poll_err().c_str());
    return false;
  }
  icon = icon.substr(0, icon.find('\n'));
  std::this_thread::sleep_for(3s);  // the tray settles, the program finishes its start
  const uint32_t desktop = d.desktop_colour();
  const auto x = [&](const std::string& args) { test::xdotool(*d.display, args); };

  // Right of the middle, above the tray: where the card shows, whatever its height.
  const Area card{SCREEN_W - 300, SCREEN_H / 2 - 80, SCREEN_W - 40, SCREEN_H / 2 + 80};
  Openings panel;
  for (int i = 0; i <= later; ++i) {
    x("mousemove --window " + icon + " 8 8");
    std::this_thread::sleep_for(600ms);
    const auto start = Clock::now();
    x("click 1");
    panel.add(watch(d.framebuffer(), start, card, desktop, 60s,
                    std::string("panel-") + appearance + "-" + std::to_string(i)));
    x("key Escape");
    std::this_thread::sleep_for(hidden);
  }
  panel.print("panel", appearance);
  print_memory(program.pid());

  // The dashboard opens centred on the screen; its middle is well inside it.
  const Area middle{SCREEN_W / 2 - 120, SCREEN_H / 2 - 80, SCREEN_W / 2 + 120, SCREEN_H / 2 + 80};
  Openings settings;
  for (int i = 0; i <= later; ++i) {
    x("mousemove --window " + icon + " 8 8 click 3");
    std::this_thread::sleep_for(800ms);  // the menu is up
    const auto start = Clock::now();
    x("key Down Return");
    settings.add(watch(d.framebuffer(), start, middle, desktop, 60s,
                       std::string("settings-") + appearance + "-" + std::to_string(i)));
    x("key ctrl+w");
    std::this_thread::sleep_for(hidden);
  }
  settings.print("settings", appearance);
  print_memory(program.pid());

  test::send_quit(*d.conn);
  program.wait(20s);
  return true;
}

}  // namespace
}  // namespace bw

int main(int argc, char** argv) {
  int later = 3;
  double hidden_s = 1;
  for (int i = 1; i + 1 < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--later") later = std::max(0, std::atoi(argv[i + 1]));
    if (arg == "--hidden") hidden_s = std::clamp(std::atof(argv[i + 1]), 0.0, 600.0);
  }
  const auto hidden = std::chrono::milliseconds(static_cast<int64_t>(hidden_s * 1000));
  for (const char* tool : {"Xvfb", "openbox", "trayer", "xdotool"}) {
    if (!bw::test::on_path(tool)) {
      std::fprintf(stderr, "needs %s\n", tool);
      return 1;
    }
  }
  std::printf(
      "page openings (request to drawn page, framebuffer read every 50 ms, %s, later openings "
      "%.1f s after a close)\n",
      bw::use_picom() ? "picom" : "xcompmgr", hidden_s);
  const bool ok = bw::bench_pages("light", later, hidden) && bw::bench_pages("dark", later, hidden);
  return ok ? 0 : 1;
}
