// How long a page takes from the user's click to its drawn window, seen on the screen: the real
// program on a private desktop (Xvfb with openbox, a compositing manager and an XEmbed tray),
// its framebuffer read every 50 ms. The tray panel from a click on its icon and the settings
// window from the tray menu, first and later openings, in the light and the dark appearance.
// The first panel opening is a click the moment the pointer reaches the icon, with no hover
// before it; later ones follow a hover of 600 ms, as a user's pointer rests on the icon.
// Each opening also counts the frames that showed the window without its page (a blank slab).
// A later opening comes `--hidden S` seconds after the window was closed: a web view drops the
// frames of a page that stays hidden a while, so a short pause measures less than a user meets.
// The first opening comes once the program's shader warm-up has ended and `--settle S` seconds
// more have passed (a user's first click after start-up). With `--warm` the program first runs
// once on the same folders, opening both pages, so that the shader caches (its own and the
// graphics driver's) hold what a later start finds; without it every cache starts empty, as on
// a new install. Each opening prints its steps as the program reports them (module loaded, web
// process answering, page messages, shown, mapped) in ms after the click. The resident memory of
// the program and of the web engine's processes it started is printed before the first opening and
// after each page's openings. With BW_BENCH_SHOT_DIR set, the first drawn frame of every opening
// and every blank one before it are kept there as PNGs, to look at. With `--frames` it opens only
// the panel, first and `--later N` times more, and prints every picture the screen showed of it
// from the click until it held still: where each differs from the one before, and where the first
// shown differs from the one it settled on. BW_BENCH_COMPOSITOR=xcompmgr or none picks another
// desktop than openbox with picom. With `--theater` it opens the theater from the panel's ticket
// button instead, and prints when the inspector and when the ticket's face first show on the
// screen after the click, and the time between the two (light appearance only).
//
//   bench_page_open [--later N] [--hidden S] [--settle S] [--warm] [--frames] [--theater]

#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench_timing.h"
#include "render/png.h"
#include "support/page_look.h"
#include "support/program_pages.h"
#include "support/program_session.h"
#include "support/x11_test_env.h"
#include "support/xwd_image.h"
#include "theater_stats/theater_layout.h"

namespace bw {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int SCREEN_W = 1280, SCREEN_H = 800;
constexpr auto FRAME_STEP = 50ms;

using test::colour_at;
using test::Look;
using test::look_at;
using Area = ScreenRect;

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
  (void)write_png_file({std::filesystem::path(dir), name + ".png"}, p.width, p.height, pixels,
                       bw::OwnProof::chosen_by_user());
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
    if (look == Look::Blank)
      keep_shot(*shot, shot_name + "-blank" + std::to_string(++o.blank_frames));
    if (look == Look::Drawn) {
      o.drawn_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      // The framebuffer is read while the compositor writes it: a read can hold the desktop above
      // some row and the new frame below it. The shot is a second read a moment later, which shows
      // what the screen held, not the torn read.
      std::this_thread::sleep_for(20ms);
      const auto again = test::read_xwd(fb);
      keep_shot(again ? *again : *shot, shot_name);
      return o;
    }
  }
  return o;
}

// `area` of a screen picture.
BgraPicture crop(const BgraPicture& p, Area area) {
  BgraPicture out;
  out.width = uint32_t(area.width());
  out.height = uint32_t(area.height());
  out.pixels.resize(size_t(out.width) * out.height * 4);
  for (uint32_t y = 0; y < out.height; ++y) {
    const uint8_t* from = &p.pixels[(size_t(area.top + int(y)) * p.width + size_t(area.left)) * 4];
    std::copy(from, from + size_t(out.width) * 4,
              out.pixels.begin() + ptrdiff_t(y * out.width * 4));
  }
  return out;
}

struct Frame {
  double ms = 0;
  BgraPicture picture;
};

// Every picture `area` showed from `start` until it held still for `quiet`: a picture counts once
// two reads a few milliseconds apart agree on it (a single read may be torn by the compositor).
std::vector<Frame> watch_frames(const std::filesystem::path& fb, Clock::time_point start, Area area,
                                std::chrono::milliseconds quiet, std::chrono::seconds limit) {
  std::vector<Frame> frames;
  std::optional<BgraPicture> last_read;
  auto last_change = Clock::now();
  bool shown = false;
  // Right of the middle of the strip: where the card shows, whatever its height.
  const Area card{area.width() - 300, area.height() / 2 - 80, area.width() - 40,
                  area.height() / 2 + 80};
  while (Clock::now() - start < limit) {
    std::this_thread::sleep_for(2ms);
    const auto shot = test::read_xwd(fb);
    if (!shot) continue;
    BgraPicture now = crop(*shot, area);
    const bool agrees = last_read && last_read->pixels == now.pixels;
    last_read = now;
    if (!agrees) continue;
    if (frames.empty() || frames.back().picture.pixels != now.pixels) {
      shown = shown || look_at(now, card, colour_at(now, 4, int(now.height) / 2)) != Look::Desktop;
      frames.push_back({std::chrono::duration<double, std::milli>(Clock::now() - start).count(),
                        std::move(now)});
      last_change = Clock::now();
    } else if (Clock::now() - last_change > quiet && shown) {
      break;
    }
  }
  return frames;
}

// Where two pictures of one size differ: the rows that do, as ranges, and how many pixels.
std::string differences(const BgraPicture& a, const BgraPicture& b) {
  std::string out;
  size_t pixels = 0;
  int band_start = -1, left = INT_MAX, right = -1;
  const auto close_band = [&](int y) {
    if (band_start < 0) return;
    out += " rows " + std::to_string(band_start) + "-" + std::to_string(y - 1) + " x " +
           std::to_string(left) + "-" + std::to_string(right) + ";";
    band_start = -1;
    left = INT_MAX;
    right = -1;
  };
  for (uint32_t y = 0; y < a.height; ++y) {
    bool row = false;
    for (uint32_t x = 0; x < a.width; ++x) {
      const uint8_t* p = &a.pixels[(size_t(y) * a.width + x) * 4];
      const uint8_t* q = &b.pixels[(size_t(y) * a.width + x) * 4];
      if (std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) <= 12) continue;
      ++pixels;
      row = true;
      left = std::min(left, int(x));
      right = std::max(right, int(x));
    }
    if (row && band_start < 0) band_start = int(y);
    if (!row) close_band(int(y));
  }
  close_band(int(a.height));
  return std::to_string(pixels) + " px" + out;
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

// The steps the program reported (BW_PAGE_TIMES) from `from` on in its standard error, in ms
// after `start`.
void print_steps(const std::string& err, size_t from, Clock::time_point start) {
  static const std::string MARK = "页面计时 ";
  const double t0 = std::chrono::duration<double, std::milli>(start.time_since_epoch()).count();
  for (size_t at = err.find(MARK, from); at != std::string::npos; at = err.find(MARK, at + 1)) {
    const size_t end = std::min(err.find('\n', at), err.size());
    const std::string line = err.substr(at + MARK.size(), end - at - MARK.size());
    const size_t gap = line.find(' ');
    if (gap == std::string::npos) continue;
    std::printf("      %7.0f ms  %s\n", std::atof(line.c_str()) - t0, line.c_str() + gap + 1);
  }
}

// xdotool started without waiting for it: the screen is watched from the moment the request goes
// out, not from when xdotool has exited (a tenth of a second on a loaded machine). Reaped when it
// goes out of scope.
class Request {
 public:
  Request(const test::PrivateDisplay& display, const std::string& args) {
    std::vector<std::string> words{"xdotool"};
    for (size_t at = 0; at < args.size();) {
      const size_t end = std::min(args.find(' ', at), args.size());
      if (end > at) words.push_back(args.substr(at, end - at));
      at = end + 1;
    }
    child_ = display.spawn(words);
  }
  ~Request() {
    // Waited for, not stopped: a click cut short would leave its button held.
    test::wait_until([&] { return child_.ended(); }, 5000);
  }
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;

 private:
  test::ChildProcess child_;
};

// picom unless missing or BW_BENCH_COMPOSITOR names xcompmgr or "none".
std::string compositor() {
  const char* chosen = std::getenv("BW_BENCH_COMPOSITOR");
  if (chosen && (std::string(chosen) == "xcompmgr" || std::string(chosen) == "none")) return chosen;
  return test::on_path("picom") ? "picom" : "xcompmgr";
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
    const std::string chosen = compositor();
    if (chosen == "picom") cm = test::start_picom(*display, *conn);
    if (chosen == "xcompmgr") cm = test::start_xcompmgr(*display, *conn);
    return true;
  }
  std::filesystem::path framebuffer() const { return fb.path() / "Xvfb_screen0"; }
  uint32_t desktop_colour() const {
    auto shot = test::read_xwd(framebuffer());
    return shot ? colour_at(*shot, 20, SCREEN_H / 2) : 0;
  }
};

struct Options {
  int later = 3;
  std::chrono::milliseconds hidden{1000};
  std::chrono::milliseconds settle{3000};
  bool warm = false;
  bool frames = false;
  bool theater = false;
};

// The program started in `session` with its icon in the tray; the icon's window id, empty when
// it never showed.
std::string start_program(Desktop& d, test::ProgramSession& session) {
  test::Child& program = session.start(
      {"--mute"},
      {{"BRINDLEWICK_LANG", "en"},
       {"BW_PAGE_TIMES", "1"},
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
  }
  return icon.substr(0, icon.find('\n'));
}

// A start that opens both pages once and quits: what a later start finds in the caches.
bool warm_caches(Desktop& d, test::ProgramSession& session) {
  const std::string icon = start_program(d, session);
  if (icon.empty()) return false;
  test::Child& program = session.program();
  program.wait_for_output("着色器预热完成", 300s);
  const auto x = [&](const std::string& args) { test::xdotool(*d.display, args); };
  for (const char* open : {"click 1", "click 3 sleep 0.8 key Down Return"}) {
    const size_t from = program.poll_err().size();
    x("mousemove --window " + icon + " 8 8 " + open);
    test::wait_until([&] { return program.poll_err().find(" 显示", from) != std::string::npos; },
                     60000);
    std::this_thread::sleep_for(1s);
    x(std::string(open) == "click 1" ? "key Escape" : "key ctrl+w");
    std::this_thread::sleep_for(500ms);
  }
  x("mousemove 10 10");  // off the icon: the next start's icon must not find a hover
  test::send_quit(*d.conn);
  return program.wait(20s).has_value();
}

// The panel's card: the light box at the right of the screen, once two pictures agree on it.
std::optional<Area> panel_card(const Desktop& d) {
  std::optional<Area> card, seen;
  test::wait_until(
      [&] {
        const auto shot = test::read_xwd(d.framebuffer());
        if (!shot) return false;
        const auto bright = [&](int x, int y) {
          const uint8_t* px = &shot->pixels[(size_t(y) * shot->width + size_t(x)) * 4];
          return px[0] + px[1] + px[2];
        };
        const int floor = bright(SCREEN_W - 4, 4) + 150;
        Area box{SCREEN_W, SCREEN_H, 0, 0};
        for (int y = 0; y < SCREEN_H - 30; ++y) {
          for (int x = SCREEN_W - 420; x < SCREEN_W; ++x) {
            if (bright(x, y) < floor) continue;
            box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1),
                   std::max(box.bottom, y + 1)};
          }
        }
        const bool same = seen && seen->left == box.left && seen->top == box.top &&
                          seen->right == box.right && seen->bottom == box.bottom;
        seen = box;
        if (same && box.width() > 200 && box.height() > 200) card = box;
        return card.has_value();
      },
      60000);
  return card;
}

// The theater from the panel's ticket button: when its inspector, and when its ticket's face, first
// show drawn where placement puts them, in ms after the click.
void bench_theater(Desktop& d, test::Child& program, const std::string& icon, uint32_t desktop,
                   const char* appearance) {
  test::xdotool(*d.display, "mousemove --window " + icon + " 8 8 click 1");
  const std::optional<Area> card = panel_card(d);
  if (!card) {
    std::printf("  %s: no panel\n", appearance);
    return;
  }
  const auto work = d.conn->u32_list(d.conn->root(), d.conn->intern("_NET_WORKAREA"));
  if (work.size() < 4) return;
  const TheaterPlacement placed = place_theater(
      {int32_t(work[0]), int32_t(work[1]), int32_t(work[0] + work[2]), int32_t(work[1] + work[3])},
      1.0);
  // The inspector's part the panel never covered (the panel goes as the theater opens), and the
  // middle of the ticket's face.
  const Area inspector{placed.inspector.x + 4, placed.inspector.y + 120,
                       std::min(placed.inspector.x + 286, card->left - 4), placed.inspector.y + 420};
  const Area face{placed.ticket.x + 100, placed.ticket.y + 120, placed.ticket.x + 400,
                  placed.ticket.y + 240};
  const size_t from = program.poll_err().size();
  const auto start = Clock::now();
  Request click(*d.display, "mousemove " + std::to_string(card->left + 60) + " " +
                                std::to_string(card->bottom - 24) + " click 1");
  double inspector_ms = -1, ticket_ms = -1;
  const auto since = [&] { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); };
  for (auto next = start; since() < 60000 && (inspector_ms < 0 || ticket_ms < 0);
       next += FRAME_STEP) {
    std::this_thread::sleep_until(next);
    const auto shot = test::read_xwd(d.framebuffer());
    if (!shot) continue;
    if (inspector_ms < 0 && look_at(*shot, inspector, desktop) == Look::Drawn) {
      inspector_ms = since();
      keep_shot(*shot, std::string("theater-inspector-") + appearance);
    }
    if (ticket_ms < 0 && look_at(*shot, face, desktop) == Look::Drawn) {
      ticket_ms = since();
      keep_shot(*shot, std::string("theater-ticket-") + appearance);
    }
  }
  const auto shown = [](double ms) { return ms < 0 ? std::string("never") : std::to_string(int(ms)) + " ms"; };
  std::printf("  %s theater: inspector %s, ticket %s after the click", appearance,
              shown(inspector_ms).c_str(), shown(ticket_ms).c_str());
  if (inspector_ms >= 0 && ticket_ms >= 0)
    std::printf("; the ticket %+.0f ms after the inspector", ticket_ms - inspector_ms);
  std::printf("\n");
  print_steps(program.poll_err(), from, start);
}

// The real program with its icon in an XEmbed tray: the tray panel opened by a click on the icon
// and the settings window by the menu's first item, "Settings…", each `later` more times after
// it was closed.
bool bench_pages(const char* appearance, const Options& opt) {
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
  if (opt.warm && !warm_caches(d, session)) {
    std::fprintf(stderr, "the start that fills the caches failed\n");
    return false;
  }
  const std::string icon = start_program(d, session);
  if (icon.empty()) return false;
  test::Child& program = session.program();
  const auto started = Clock::now();
  program.wait_for_output("着色器预热完成", 300s);
  std::printf("  %s: shader warm-up ended %.1f s after the icon showed\n", appearance,
              std::chrono::duration<double>(Clock::now() - started).count());
  std::this_thread::sleep_for(opt.settle);
  const uint32_t desktop = d.desktop_colour();
  const auto x = [&](const std::string& args) { test::xdotool(*d.display, args); };
  std::printf("  before any page:\n");
  print_memory(program.pid());

  if (opt.theater) {
    bench_theater(d, program, icon, desktop, appearance);
    test::send_quit(*d.conn);
    program.wait(20s);
    return true;
  }

  if (opt.frames) {
    // The panel's strip: the right of the screen above the tray.
    const Area strip{SCREEN_W - 420, 0, SCREEN_W, SCREEN_H};
    for (int i = 0; i <= opt.later; ++i) {
      if (i > 0) {
        x("mousemove --window " + icon + " 8 8");
        std::this_thread::sleep_for(600ms);
      }
      const size_t from = program.poll_err().size();
      const auto start = Clock::now();
      std::vector<Frame> frames;
      {
        Request click(*d.display,
                      i > 0 ? "click 1" : "mousemove --window " + icon + " 8 8 click 1");
        frames = watch_frames(d.framebuffer(), start, strip, 1500ms, 30s);
      }
      const std::string name =
          std::string("frames-") + appearance + "-" + compositor() + "-" + std::to_string(i);
      const Area whole{0, 0, strip.width(), strip.height()};
      size_t first = frames.size();
      for (size_t f = 0; f < frames.size(); ++f) {
        if (look_at(frames[f].picture, whole, colour_at(frames[f].picture, 4, SCREEN_H / 2)) !=
            Look::Desktop) {
          first = f;
          break;
        }
      }
      std::printf("  opening %d: %zu pictures\n", i, frames.size());
      for (size_t f = 0; f < frames.size(); ++f) {
        keep_shot(frames[f].picture, name + "-" + std::to_string(f));
        std::printf("    %2zu %7.0f ms %s%s\n", f, frames[f].ms, f == first ? "first shown " : "",
                    f > 0 ? differences(frames[f - 1].picture, frames[f].picture).c_str() : "");
      }
      if (first < frames.size())
        std::printf("    first shown against the last: %s\n",
                    differences(frames[first].picture, frames.back().picture).c_str());
      print_steps(program.poll_err(), from, start);
      x("key Escape");
      std::this_thread::sleep_for(opt.hidden);
    }
    test::send_quit(*d.conn);
    program.wait(20s);
    return true;
  }

  // Right of the middle, above the tray: where the card shows, whatever its height.
  const Area card{SCREEN_W - 300, SCREEN_H / 2 - 80, SCREEN_W - 40, SCREEN_H / 2 + 80};
  Openings panel;
  for (int i = 0; i <= opt.later; ++i) {
    const size_t from = program.poll_err().size();
    if (i > 0) {
      x("mousemove --window " + icon + " 8 8");
      std::this_thread::sleep_for(600ms);
    }
    const auto start = Clock::now();
    Request click(*d.display, i > 0 ? "click 1" : "mousemove --window " + icon + " 8 8 click 1");
    panel.add(watch(d.framebuffer(), start, card, desktop, 60s,
                    std::string("panel-") + appearance + "-" + std::to_string(i)));
    print_steps(program.poll_err(), from, start);
    x("key Escape");
    std::this_thread::sleep_for(opt.hidden);
  }
  panel.print("panel", appearance);
  print_memory(program.pid());

  // The dashboard opens centred on the screen; its middle is well inside it.
  const Area middle{SCREEN_W / 2 - 120, SCREEN_H / 2 - 80, SCREEN_W / 2 + 120, SCREEN_H / 2 + 80};
  Openings settings;
  for (int i = 0; i <= opt.later; ++i) {
    x("mousemove --window " + icon + " 8 8 click 3");
    std::this_thread::sleep_for(800ms);  // the menu is up
    const size_t from = program.poll_err().size();
    const auto start = Clock::now();
    Request choose(*d.display, "key Down Return");
    settings.add(watch(d.framebuffer(), start, middle, desktop, 60s,
                       std::string("settings-") + appearance + "-" + std::to_string(i)));
    print_steps(program.poll_err(), from, start);
    x("key ctrl+w");
    std::this_thread::sleep_for(opt.hidden);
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
  bw::Options opt;
  const auto ms = [](const char* s) {
    return std::chrono::milliseconds(
        static_cast<int64_t>(std::clamp(std::atof(s), 0.0, 600.0) * 1000));
  };
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--warm") opt.warm = true;
    if (arg == "--frames") opt.frames = true;
    if (arg == "--theater") opt.theater = true;
    if (i + 1 == argc) continue;
    if (arg == "--later") opt.later = std::max(0, std::atoi(argv[i + 1]));
    if (arg == "--hidden") opt.hidden = ms(argv[i + 1]);
    if (arg == "--settle") opt.settle = ms(argv[i + 1]);
  }
  for (const char* tool : {"Xvfb", "openbox", "trayer", "xdotool"}) {
    if (!bw::test::on_path(tool)) {
      std::fprintf(stderr, "needs %s\n", tool);
      return 1;
    }
  }
  std::printf(
      "page openings (request to drawn page, framebuffer read every 50 ms, %s, %s, later openings "
      "%.1f s after a close)\n",
      bw::compositor().c_str(), opt.warm ? "caches filled by an earlier start" : "empty caches",
      opt.hidden.count() / 1000.0);
  // The theater's opening is found from the light panel's card.
  const bool ok = bw::bench_pages("light", opt) && (opt.theater || bw::bench_pages("dark", opt));
  return ok ? 0 : 1;
}
