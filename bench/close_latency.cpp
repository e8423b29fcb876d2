// Latency of a window close, from the X server's UnmapNotify or DestroyNotify of the closing
// window (whichever comes first; it is what starts the close in the watcher) to the window's
// picture shown at its place, to the first presented frame of its effect, and to the first sample
// of its sound handed to the audio stream: median and 95th percentile over N closes of xterm
// windows for each row.
//
// Everything but the X server, the window manager, the compositor and the xterms runs in this
// process as the program runs it: the watcher's event source and callback on the main thread in
// turns of the main loop (woken by the watcher's X events, else after 8 ms), the window sweep on
// its thread, the close
// pipeline, the overlay thread, and the audio engine's render worker and output loop (its stream
// drains in real time like the sound server's). A connection of its own notes when each X event
// arrives; the overlay thread notes when it took the Play and presented the first frame. All
// times come from the steady clock.
//
// Rows: the first close of the run (tv); each effect with the standby surface placed over the
// window before it closes, and cold (no standby: a pooled surface is placed at the close); tv
// over an 800 x 500 window (with the overlay thread's frame ticks); tv at speed 1.5 with the
// standby (its sped-up sound prepared with it) and cold with the sped-up sounds dropped before
// each close (stretched on the close's road); random mode over the effects played (five closes,
// each a pick the standby was made ready for).
//
// Cold styles: before any other row, the first close of every style of the effects (tv aside)
// in random mode without the standby: shaders compiled, but none of the style's pipelines built on
// the overlay's device and the style not the configured one.
//
// The desktop wears a picture wallpaper, as desktops set one (the root's background pixmap and
// _XROOTPMAP_ID), and the framebuffer (Xvfb's, read from memory) is looked at over each closing
// window's whole place and a margin around it about every millisecond: "bare" is how long any
// pixel of that wallpaper showed in the window's place between the close request and its effect's
// first picture on the screen, where the window or its picture should have stood; "margin" the
// most black pixels a margin of 24 around it showed meanwhile (a box without a picture).
// Those looks run on a raised thread and keep a good share of a core busy (more for a larger
// window), which the close then lacks on a loaded machine: to compare two commits, build this file
// against both and run them in turns, so that the looks cost the same in each.
//
//   bench_close_latency [--closes N] [--effects tv,portal,...] [--desktop NAME] [--bare-only]
//                       [--reuse-ids] [--burst N] [--warmup] [--hog] [--shots DIR]
//
// --desktop picks the desktop the closes happen on: xcompmgr (openbox with xcompmgr, the
// default), picom (openbox with picom), openbox (openbox alone), xfwm4-compositor (xfwm4
// compositing itself), xfwm4 (xfwm4 without a compositor) or none (no window manager);
// --no-compositor is openbox.
//
// --hog takes every row's closes twice, quiet and beside a CPU hog (a process of two busy threads
// per core at ordinary priority, stopped between its closes), in turns, and prints the two side by
// side. The threads run as the program's do: the watcher's (this one) raised, with the desktop's
// RealtimeKit where the user may not raise it; the X server, window manager, compositor and
// xterms at ordinary priority, as a user's desktop has them.
//
// --warmup starts from an empty shader cache: the start-up warm-up runs on every core but one
// while an xterm closes with an effect not compiled yet (not the configured one); it reports the
// warm-up's time, that close's first frame, when its style's shaders were ready and a second
// close of it, then the warm-up again over the now warm cache in a process of its own.
//
// --bare-only takes the first close and the rows of tv with the standby and cold alone: what the
// bare desktop's span on one desktop needs, in a minute or two.
//
// --shots DIR keeps, for each close that showed the desktop in its window's place, the place and
// its margin as the first look that saw it (a PNG named after the row and the time after the close
// request).
//
// --reuse-ids lets X give each xterm the window id of the one closed before it, as happens when
// one program is closed and opened again.
// --burst N opens N xterms side by side, kills them all at once and reports, for each close, how
// late its first frame came after the X event and whether its play had the window's picture.

#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "../tests/support/picture_wallpaper.h"
#include "../tests/support/place_watch.h"
#include "../tests/support/subprocess.h"
#include "../tests/support/x11_test_env.h"
#include "../tests/support/x_event_clock.h"
#include "audio/audio_engine.h"
#include "audio/audio_output.h"
#include "audio/dsp.h"
#include "audio/render_worker.h"
#include "base/channel.h"
#include "bench_timing.h"
#include "cpu_hog.h"
#include "effects/effect_shaders.h"
#include "gtk/realtime_kit.h"
#include "history/records.h"
#include "overlay/overlay_thread.h"
#include "overlay/watcher.h"
#include "overlay/window_sweep.h"
#include "render/pipeline_cache.h"
#include "render/png.h"
#include "render/shader_cache.h"
#include "render/warmup.h"
#include "settings/app_settings.h"
#include "settings/catalog_lookup.h"
#include "settings/defaults.h"
#include "settings/play_choice.h"
#include "settings/variant_keys.h"
#include "shell/close_handling.h"
#include "x11/x11_connection.h"
#include "x11/x11_overlay_host.h"
#include "x11/x11_window_queries.h"
#include "x11/x11_window_system.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The longest wait between two turns of the bench's loop; like the program's main loop it wakes
// at once for the watcher's X events.
constexpr int LOOP_WAIT_MS = 8;

int64_t ns_of(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

double ms_between(int64_t from_ns, int64_t to_ns) { return double(to_ns - from_ns) / 1e6; }

// The closing xterms' background, which the wallpaper never shows.
constexpr const char* XTERM_BACKGROUND = "#1e5aa0";

struct Sample {
  double to_picture = 0;        // X event -> the window's picture shown (0: none shown)
  double to_watcher = 0;        // X event -> the watcher handled it (main-loop turn)
  double to_taken = 0;          // the watcher sent the close -> the overlay thread took the Play
  double watcher_ms = 0;        // the watcher's own time on the close (its X round trips)
  double taken_to_picture = 0;  // taken -> the window's picture shown (0: none shown)
  double to_first = 0;          // taken -> first frame presented (standby, prepare, draw)
  double total = 0;             // X event -> first frame presented
  double request_to_x = 0;      // the close request -> the X event (the client closing itself)
  double to_sound = 0;          // X event -> the first sample of its sound handed to the stream
  uint64_t warm_left = 0;       // the overlay's warm-up items not yet through at the close
  int64_t event_ns = 0;         // when the X event came (steady clock)
  // From the framebuffer: how long the wallpaper showed in the window's place from the close
  // request to the effect's first picture, the longest step between two looks at the screen over
  // that time, whether it still showed at the end, and the most black pixels in the margin around
  // the place before the first frame.
  double bare_ms = 0;
  double look_step_ms = 0;
  bool uncovered = false;
  uint32_t margin_black = 0;
  uint32_t most_wallpaper = 0;   // the most pixels of the wallpaper one look showed in the place
  std::string line;              // the close's line (which effect played, and how)
  bool standby = false;          // the play used the standby surface
  bool by_destroy = false;       // a DestroyNotify (not an UnmapNotify) started the close
  std::vector<double> ticks_us;  // the overlay thread's frame ticks during the play
};

constexpr const char* SMALL_XTERM = "80x24+60+60";
constexpr const char* LARGE_XTERM = "132x38+60+60";  // about 800 x 500 pixels

// One row of the table: closes of one effect, with the standby surface or without (cold).
struct Row {
  std::string name;
  bw::EffectKind kind = bw::EffectKind::Tv;
  bool standby = true;
  uint8_t speed_step = 0;  // the variant's speed: 1 + 0.05 x step
  const char* geometry = SMALL_XTERM;
  // The sped-up sounds are dropped before each close: its sound is stretched for the first time.
  bool first_stretch = false;
  // Random mode over these variants; `closes` caps the row's closes (0: the run's count).
  std::vector<std::string> random_variants;
  int closes = 0;
  std::vector<Sample> samples;
  std::vector<Sample> hog_samples;  // the same closes beside the CPU hog (--hog)
};

void apply_row(bw::AppSettings& settings, const Row& row) {
  settings.effect = row.kind;
  settings.random_enabled = !row.random_variants.empty();
  settings.random_variants = row.random_variants;
  settings.variant_speed_steps.clear();
  const std::string style = bw::style_for_effect(settings, row.kind);
  if (row.speed_step != 0)
    settings.variant_speed_steps[bw::variant_key(row.kind, style)] = row.speed_step;
}

// Notes when the first sound after arm() reaches the stream: a sound server's stream drained in
// real time, with the program's 10 ms target buffer.
class SoundClock {
 public:
  void arm() {
    heard_.store(0);
    armed_.store(true);
  }
  int64_t heard_at() const { return heard_.load(); }
  void wrote(std::span<const float> samples) {
    if (!armed_.load()) return;
    if (std::none_of(samples.begin(), samples.end(), [](float v) { return v != 0.0f; })) return;
    heard_.store(ns_of(Clock::now()));
    armed_.store(false);
  }

 private:
  std::atomic<bool> armed_{false};
  std::atomic<int64_t> heard_{0};
};

class BenchStream final : public bw::AudioOutputStream {
 public:
  explicit BenchStream(SoundClock& clock) : clock_(clock) {}
  const std::string& device_id() const override { return id_; }
  uint32_t buffer_frames() const override { return FRAMES; }
  bw::Result<uint32_t> padding() override {
    drain();
    return uint32_t(level_);
  }
  bw::Result<void> write(std::span<const float> interleaved, uint32_t frames) override {
    drain();
    clock_.wrote(interleaved.first(size_t(frames) * 2));
    level_ += frames;
    return {};
  }
  bw::Result<void> start() override {
    drain();
    running_ = true;
    return {};
  }
  bw::Result<void> stop() override {
    drain();
    running_ = false;
    return {};
  }
  bw::Result<void> reset() override {
    level_ = 0;
    return {};
  }
  void wait(std::chrono::milliseconds timeout) override {
    drain();
    const double below_half = std::max(level_ - FRAMES / 2.0, 0.0) / bw::SAMPLE_RATE;
    std::this_thread::sleep_for(std::min<Clock::duration>(
        timeout, std::chrono::duration_cast<Clock::duration>(
                     std::chrono::duration<double>(std::max(below_half, 0.001)))));
  }

 private:
  static constexpr uint32_t FRAMES = 441;
  void drain() {
    const Clock::time_point now = Clock::now();
    if (running_) {
      level_ = std::max(
          level_ - std::chrono::duration<double>(now - last_).count() * bw::SAMPLE_RATE, 0.0);
    }
    last_ = now;
  }
  SoundClock& clock_;
  std::string id_ = "bench";
  bool running_ = false;
  double level_ = 0;  // frames queued and not yet played
  Clock::time_point last_ = Clock::now();
};

class BenchBackend final : public bw::AudioBackend {
 public:
  explicit BenchBackend(SoundClock& clock) : clock_(clock) {}
  std::optional<std::string> default_device_id() override { return "bench"; }
  bw::Result<std::unique_ptr<bw::AudioOutputStream>> open_default() override {
    return std::unique_ptr<bw::AudioOutputStream>(std::make_unique<BenchStream>(clock_));
  }

 private:
  SoundClock& clock_;
};

void forget_stretched(bw::AudioEngine& audio) {
  std::lock_guard lock(audio.bank_mutex);
  audio.bank.stretched.clear();
  audio.bank.recent.clear();
}

std::vector<double> ticks_since(const bw::OverlayShared& shared, uint64_t before) {
  const uint64_t now = shared.ticks.load(std::memory_order_acquire);
  std::vector<double> out;
  for (uint64_t n = std::max(before, now > shared.tick_us.size() ? now - shared.tick_us.size() : 0);
       n < now; ++n) {
    out.push_back(double(shared.tick_us[n % shared.tick_us.size()].load()));
  }
  return out;
}

void print_row(const char* name, const std::vector<Sample>& samples, double Sample::*field) {
  std::vector<double> v;
  for (const Sample& s : samples) v.push_back(s.*field);
  std::printf("  %-34s %9.1f %9.1f %9.1f %9.1f\n", name, bw::percentile(v, 0.5),
              bw::percentile(v, 0.95), *std::min_element(v.begin(), v.end()),
              *std::max_element(v.begin(), v.end()));
}

void print_row_of(const std::string& name, const std::vector<Sample>& samples) {
  if (samples.empty()) {
    std::printf("  %-32s no plays\n", name.c_str());
    return;
  }
  std::vector<double> picture, total, first, sound, bare;
  size_t standby = 0, bare_closes = 0;
  uint32_t margin = 0, pixels = 0;
  double step = 0;
  for (const Sample& s : samples) {
    bare.push_back(s.bare_ms);
    bare_closes += s.bare_ms > 0;
    margin = std::max(margin, s.margin_black);
    pixels = std::max(pixels, s.most_wallpaper);
    step = std::max(step, s.look_step_ms);
    if (s.to_picture > 0) picture.push_back(s.to_picture);
    total.push_back(s.total);
    first.push_back(s.to_first);
    if (s.to_sound > 0) sound.push_back(s.to_sound);
    standby += s.standby;
  }
  std::printf(
      "  %-32s %7.1f %7.1f %7.1f | %7.1f %7.1f %7.1f %8.1f | %7.1f %7.1f %5zu/%-3zu| %6.1f %6.1f "
      "%6.1f %3zu/%-3zu %6u %6u %5.1f\n",
      name.c_str(), bw::percentile(picture, 0.5), bw::percentile(picture, 0.95),
      picture.empty() ? 0.0 : *std::max_element(picture.begin(), picture.end()),
      bw::percentile(total, 0.5), bw::percentile(total, 0.95),
      *std::max_element(total.begin(), total.end()), bw::percentile(first, 0.5),
      bw::percentile(sound, 0.5), bw::percentile(sound, 0.95), standby, samples.size(),
      bw::percentile(bare, 0.5), bw::percentile(bare, 0.95),
      *std::max_element(bare.begin(), bare.end()), bare_closes, samples.size(), pixels, margin,
      step);
}

// Quiet and busy closes of each row side by side: the window's picture shown and the first frame
// (from the X event), how many closes took longer than 150 ms to their first frame, and how long
// the framebuffer showed the bare desktop where the window was.
void print_side_by_side(const std::vector<Row>& rows, int hog_threads) {
  std::printf(
      "  quiet and beside a hog of %d busy threads, in turns (ms; bare: the desktop seen "
      "where the window was before anything covered it, from the framebuffer)\n",
      hog_threads);
  std::printf("  %-24s %-6s %21s | %21s %5s | %21s %6s %5s\n", "", "", "picture shown",
              "first frame", ">150", "bare on screen", "closes", "look");
  std::printf("  %-24s %-6s %6s %6s %7s | %6s %6s %7s %5s | %6s %6s %7s %6s %5s\n", "", "",
              "median", "p95", "max", "median", "p95", "max", "", "median", "p95", "max", "bare",
              "step");
  const auto column = [](const std::vector<Sample>& samples, auto pick) {
    std::vector<double> v;
    for (const Sample& s : samples)
      if (std::optional<double> x = pick(s)) v.push_back(*x);
    return v;
  };
  const auto max_of = [](const std::vector<double>& v) {
    return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end());
  };
  for (const Row& row : rows) {
    if (row.samples.empty() || row.hog_samples.empty()) continue;
    double quiet_median[2] = {0, 0}, quiet_p95[2] = {0, 0};
    for (const auto& [label, samples] :
         {std::pair<const char*, const std::vector<Sample>*>{"quiet", &row.samples},
          {"hog", &row.hog_samples}}) {
      const std::vector<double> picture = column(*samples, [](const Sample& s) {
        return s.to_picture > 0 ? std::optional<double>(s.to_picture) : std::nullopt;
      });
      const std::vector<double> first =
          column(*samples, [](const Sample& s) { return std::optional<double>(s.total); });
      const std::vector<double> bare =
          column(*samples, [](const Sample& s) { return std::optional<double>(s.bare_ms); });
      const std::vector<double> step =
          column(*samples, [](const Sample& s) { return std::optional<double>(s.look_step_ms); });
      const size_t over =
          size_t(std::count_if(first.begin(), first.end(), [](double ms) { return ms > 150.0; }));
      const size_t bare_closes = size_t(std::count_if(
          samples->begin(), samples->end(), [](const Sample& s) { return s.bare_ms > 0; }));
      const size_t uncovered = size_t(std::count_if(samples->begin(), samples->end(),
                                                    [](const Sample& s) { return s.uncovered; }));
      std::printf(
          "  %-24s %-6s %6.1f %6.1f %7.1f | %6.1f %6.1f %7.1f %5zu | %6.1f %6.1f %7.1f %3zu/%-2zu "
          "%5.1f%s\n",
          label == std::string("quiet") ? row.name.c_str() : "", label,
          bw::percentile(picture, 0.5), bw::percentile(picture, 0.95), max_of(picture),
          bw::percentile(first, 0.5), bw::percentile(first, 0.95), max_of(first), over,
          bw::percentile(bare, 0.5), bw::percentile(bare, 0.95), max_of(bare), bare_closes,
          samples->size(), max_of(step),
          uncovered ? (" (" + std::to_string(uncovered) + " bare at the end)").c_str() : "");
      if (label == std::string("quiet")) {
        quiet_median[0] = bw::percentile(picture, 0.5);
        quiet_p95[0] = bw::percentile(picture, 0.95);
        quiet_median[1] = bw::percentile(first, 0.5);
        quiet_p95[1] = bw::percentile(first, 0.95);
      } else {
        const auto ratio = [](double busy, double quiet) { return quiet > 0 ? busy / quiet : 0.0; };
        std::printf("  %-24s %-6s x%5.2f x%5.2f %7s | x%5.2f x%5.2f\n", "", "hog/quiet",
                    ratio(bw::percentile(picture, 0.5), quiet_median[0]),
                    ratio(bw::percentile(picture, 0.95), quiet_p95[0]), "",
                    ratio(bw::percentile(first, 0.5), quiet_median[1]),
                    ratio(bw::percentile(first, 0.95), quiet_p95[1]));
      }
    }
  }
}

// The desktops --desktop picks from: its name there, what the report calls it, and what it is.
struct BenchDesktop {
  std::string_view name;
  const char* label;
  bw::test::ComposedDesktop kind;
};
constexpr BenchDesktop BENCH_DESKTOPS[] = {
    {"xcompmgr", "openbox + xcompmgr", bw::test::ComposedDesktop::OpenboxXcompmgr},
    {"picom", "openbox + picom", bw::test::ComposedDesktop::OpenboxPicom},
    {"openbox", "openbox, no compositor", bw::test::ComposedDesktop::Openbox},
    {"xfwm4-compositor", "xfwm4 compositing", bw::test::ComposedDesktop::Xfwm4},
    {"xfwm4", "xfwm4, no compositor", bw::test::ComposedDesktop::Xfwm4NoCompositor},
    {"none", "no window manager, no compositor", bw::test::ComposedDesktop::NoWindowManager},
};

// The desktop --desktop names; null for a name it does not know.
const BenchDesktop* bench_desktop(std::string_view name) {
  for (const BenchDesktop& d : BENCH_DESKTOPS) {
    if (d.name == name) return &d;
  }
  return nullptr;
}

// Asks for `w` to close: through the root as a pager asks the window manager, or, without a
// window manager (nobody takes a request through the root), the window itself, as a window
// manager does for a user's click on its close button.
void send_close_request(bw::X11Connection& conn, xcb_window_t w, bool to_window) {
  xcb_client_message_event_t ev{};
  ev.response_type = XCB_CLIENT_MESSAGE;
  ev.format = 32;
  ev.window = w;
  ev.type = conn.intern(to_window ? "WM_PROTOCOLS" : "_NET_CLOSE_WINDOW");
  if (to_window) {
    ev.data.data32[0] = conn.intern("WM_DELETE_WINDOW");
    ev.data.data32[1] = XCB_CURRENT_TIME;
  } else {
    ev.data.data32[0] = XCB_CURRENT_TIME;
    ev.data.data32[1] = 2;  // a user's request through a pager
  }
  xcb_send_event(conn.xcb(), 0, to_window ? w : conn.root(),
                 to_window
                     ? XCB_EVENT_MASK_NO_EVENT
                     : XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&ev));
  conn.sync();
}

// Notes when each played close was recorded (right after its first frame) and whether its play
// had the window's picture.
class PlayNotes final : public bw::CloseRecords {
 public:
  struct Note {
    int64_t at_ns = 0;
    bool snapshot = false;
  };
  void append_close_record(bool, const bw::CloseEvent& close, const bw::Outcome& outcome) override {
    if (const auto* played = std::get_if<bw::PlayedOutcome>(&outcome)) {
      notes.try_emplace(xcb_window_t(close.hwnd), Note{ns_of(Clock::now()), played->snapshot});
    }
  }
  void count_theater_play(const std::string&, const std::string&, int) override {}
  void count_usage(const std::string&) override {}
  void broadcast_state() override {}

  std::unordered_map<xcb_window_t, Note> notes;
};

// The start-up warm-up over the ranked lists, tv configured, on the calling thread and its
// workers (which compile while the calling thread lists); prints its summary line.
bw::WarmupSummary run_warmup(uint32_t steps) {
  const bw::VariantChoice configured{bw::EffectKind::Tv, "default"};
  bw::WarmupQueue queue;
  return bw::warm_listed_jobs(
      queue, [&](const auto& each) { bw::list_warmup_jobs(steps, configured, std::nullopt, each); },
      bw::warmup_worker_count());
}

// "bw-overlay x2 nice -11, llvmpipe x8 nice -11, bw-audio rr 5, ...": how this process's threads
// are scheduled, by name (digits dropped), for the report.
std::string thread_priorities() {
  std::map<std::string, std::map<std::string, int>> by_name;
  for (pid_t tid : bw::process_thread_ids()) {
    std::string name = bw::thread_name(tid);
    while (!name.empty() &&
           (std::isdigit(static_cast<unsigned char>(name.back())) || name.back() == '-'))
      name.pop_back();
    const int policy = sched_getscheduler(tid) & ~SCHED_RESET_ON_FORK;
    std::string how;
    if (policy == SCHED_RR || policy == SCHED_FIFO) {
      sched_param param{};
      (void)sched_getparam(tid, &param);
      how =
          std::string(policy == SCHED_RR ? "rr " : "fifo ") + std::to_string(param.sched_priority);
    } else if (policy == SCHED_IDLE) {
      how = "idle";
    } else {
      errno = 0;
      how = "nice " + std::to_string(getpriority(PRIO_PROCESS, id_t(tid)));
    }
    ++by_name[name][how];
  }
  std::string out;
  for (const auto& [name, hows] : by_name) {
    for (const auto& [how, count] : hows) {
      if (!out.empty()) out += ", ";
      out += name + (count > 1 ? " x" + std::to_string(count) : "") + " " + how;
    }
  }
  return out;
}

// `bench_close_latency --warmup-child <cache folder> <steps>`: one warm-up in a fresh process.
int warmup_child(const char* root, uint32_t steps) {
  bw::set_shader_cache_root(root);
  const auto start = Clock::now();
  const bw::WarmupSummary s = run_warmup(steps);
  std::printf("warm-up %.1f ms, %u compiled, %u cache hits, %u failed\n",
              std::chrono::duration<double, std::milli>(Clock::now() - start).count(), s.compiled,
              s.cache_hits, s.failed);
  return s.failed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--warmup-child") == 0) {
    return warmup_child(argv[2], uint32_t(std::atoi(argv[3])));
  }
  if (argc == 3 && std::strcmp(argv[1], bw::CpuHog::CHILD_ARGUMENT) == 0) {
    return bw::CpuHog::child_main(std::atoi(argv[2]));
  }
  int closes = 20;
  bool hog = false;
  std::string desktop = "xcompmgr";
  bool reuse_ids = false;
  bool bare_only = false;
  int burst = 0;
  bool warmup = false;
  std::string shots;  // a folder for the pictures of the places that showed the desktop
  int shot_count = 0;
  std::vector<bw::EffectKind> effects = {bw::EffectKind::Tv, bw::EffectKind::Portal,
                                         bw::EffectKind::Confetti, bw::EffectKind::Bloom,
                                         bw::EffectKind::Scan};
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--closes") == 0 && i + 1 < argc) {
      closes = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--no-compositor") == 0) {
      desktop = "openbox";
    } else if (std::strcmp(argv[i], "--desktop") == 0 && i + 1 < argc &&
               bench_desktop(argv[i + 1])) {
      desktop = argv[++i];
    } else if (std::strcmp(argv[i], "--bare-only") == 0) {
      bare_only = true;
      effects = {bw::EffectKind::Tv};
    } else if (std::strcmp(argv[i], "--reuse-ids") == 0) {
      reuse_ids = true;
    } else if (std::strcmp(argv[i], "--effects") == 0 && i + 1 < argc) {
      effects.clear();
      std::stringstream list(argv[++i]);
      for (std::string id; std::getline(list, id, ',');) {
        if (std::optional<bw::EffectKind> kind = bw::parse_effect_id(id)) effects.push_back(*kind);
      }
      // tv leads: the first close of the run and the sound rows play it.
      std::erase(effects, bw::EffectKind::Tv);
      effects.insert(effects.begin(), bw::EffectKind::Tv);
    } else if (std::strcmp(argv[i], "--warmup") == 0) {
      warmup = true;
    } else if (std::strcmp(argv[i], "--hog") == 0) {
      hog = true;
    } else if (std::strcmp(argv[i], "--shots") == 0 && i + 1 < argc) {
      shots = argv[++i];
    } else if (std::strcmp(argv[i], "--burst") == 0 && i + 1 < argc) {
      burst = std::clamp(std::atoi(argv[++i]), 1, 12);
    } else {
      std::fprintf(stderr,
                   "usage: %s [--closes N] [--effects tv,portal,...] [--desktop xcompmgr|picom|"
                   "openbox|xfwm4-compositor|xfwm4|none] [--bare-only] [--reuse-ids] [--burst N] "
                   "[--warmup] [--hog] [--shots DIR]\n",
                   argv[0]);
      return 2;
    }
  }

  // Busy work that stops and resumes on demand, started before anything else has a priority to
  // hand down to it.
  std::optional<bw::CpuHog> cpu_hog;
  if (hog) {
    cpu_hog.emplace();
    if (!cpu_hog->ok()) {
      std::fprintf(stderr, "the CPU hog did not start\n");
      return 1;
    }
  }
  // The framebuffer in memory: the bench looks at it many times a millisecond.
  const fs::path fb_dir =
      (fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path()) /
      ("bw-bench-fb-" + std::to_string(getpid()));
  fs::create_directories(fb_dir);
  struct RemoveFbDir {
    fs::path dir;
    ~RemoveFbDir() {
      std::error_code ec;
      fs::remove_all(dir, ec);
    }
  } remove_fb_dir{fb_dir};
  bw::test::PrivateDisplay display(1280, 800, fb_dir.string());
  if (!display.ok()) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return 1;
  }
  std::unique_ptr<bw::X11Connection> conn = display.connect();
  if (!conn || !bw::test::set_picture_wallpaper(display.name().c_str())) return 1;
  const BenchDesktop& chosen = *bench_desktop(desktop);
  const char* const desktop_name = chosen.label;
  bw::test::ChildProcess wm, cm;
  if (const std::string wrong = bw::test::start_desktop(display, *conn, wm, cm, chosen.kind);
      !wrong.empty()) {
    std::fprintf(stderr, "%s: %s\n", desktop_name, wrong.c_str());
    return 1;
  }
  // The desktop probes and anything else that asks the environment see the private display.
  setenv("DISPLAY", display.name().c_str(), 1);
  bw::test::FramebufferFile framebuffer(fb_dir / "Xvfb_screen0");
  if (!framebuffer.ok()) {
    std::fprintf(stderr, "cannot read the framebuffer in %s\n", fb_dir.c_str());
    return 1;
  }
  // This thread is the program's main thread: the watcher's. The desktop started above keeps its
  // ordinary priority, as a user's does.
  bw::set_scheduling_broker(bw::connect_realtime_kit());
  const bool raised = bw::prioritize_this_thread(bw::ThreadPriority::Raised);
  const bw::test::Wallpaper wallpaper(framebuffer.width(), framebuffer.height());
  bw::test::PlaceWatch place(framebuffer, wallpaper, true);

  // A cache folder of the bench's own, unless the test run's shared one is given.
  fs::path own_cache;
  const char* shared = warmup ? nullptr : std::getenv("BW_TEST_SHADER_CACHE");
  if (shared && *shared) {
    bw::set_shader_cache_root(shared);
  } else {
    own_cache = fs::temp_directory_path() / ("bw-bench-close-" + std::to_string(getpid()));
    bw::set_shader_cache_root(own_cache);
  }

  bw::AppSettings settings = bw::default_settings();
  settings.privacy_notice_version = bw::CURRENT_PRIVACY_NOTICE_VERSION;
  settings.capture_window_content = true;
  settings.enabled = true;
  settings.effect = bw::EffectKind::Tv;
  settings.random_enabled = false;
  settings.sound_enabled = burst == 0;

  bw::Result<bw::OverlayThreadHandle> started = bw::start_overlay_thread(
      settings.gpu_quality, {bw::x11_overlay_host_factory(display.name(), nullptr), false});
  if (!started) {
    std::fprintf(stderr, "overlay thread: %s\n", started.error().c_str());
    return 1;
  }
  bw::OverlayThreadHandle overlay = std::move(started).value();

  const bw::GpuDescription gpu = overlay.link->gpu;
  // The warm-up's work for the effects played, done before the first close as the program's
  // warm-up does it (with --warmup it runs while the closes come).
  // The program's warm-up also lists every style once; a close looks its style's list up there.
  if (!warmup) {
    (void)bw::ranked_warmup_jobs(gpu.raymarch_steps, {bw::EffectKind::Tv, "default"}, std::nullopt);
  }
  for (bw::EffectKind kind : warmup ? std::vector<bw::EffectKind>{} : effects) {
    for (const bw::ShaderJob& job : bw::effect_shader_jobs(kind, gpu.raymarch_steps)) {
      if (bw::Result<void> warmed = bw::warm_shader_job(job); !warmed) {
        std::fprintf(stderr, "warm-up: %s\n", warmed.error().c_str());
        return 1;
      }
    }
  }

  // The audio engine as the program runs it, its stream a stand-in that notes the first sound.
  SoundClock sound_clock;
  BenchBackend sound_backend(sound_clock);
  bw::AudioEngineOptions audio_options;
  audio_options.start_threads = false;
  audio_options.animations_enabled = [] { return true; };
  std::shared_ptr<bw::AudioEngine> audio = bw::start_audio(audio_options);
  std::thread([audio] { bw::sound_render_thread(audio); }).detach();
  std::atomic<bool> audio_stop{false};
  bw::AudioOutputOptions output_options;
  output_options.stop = &audio_stop;
  output_options.log = [](const std::string&) {};
  std::jthread audio_output([&] {
    (void)bw::prioritize_this_thread(bw::ThreadPriority::Realtime);
    bw::run_audio_output(*audio->mixer, sound_backend, output_options);
  });
  std::unique_ptr<bw::CloseSound> close_sound = bw::make_engine_sound(audio);

  auto watch = bw::X11WindowWatch::open(display.name().c_str());
  auto sweep_windows = bw::X11WindowSystem::open(display.name().c_str());
  auto clock_conn = bw::X11Connection::open(display.name().c_str());
  if (!watch || !sweep_windows || !clock_conn || !(*watch)->select_events()) {
    std::fprintf(stderr, "cannot watch the display\n");
    return 1;
  }
  bw::test::XEventClock x_clock(std::move(clock_conn).value());
  x_clock.watch_top_levels();
  auto cell = std::make_shared<bw::WatcherCell>();
  bw::apply_runtime_settings(cell->state, settings);
  auto close_channel = std::make_shared<bw::Channel<bw::CloseEvent>>();
  std::ostringstream watcher_err;
  const bw::WatcherContext watcher{cell, close_channel, &(*watch)->windows(), &watcher_err};
  std::jthread sweep([cell, sys = std::move(sweep_windows).value()](std::stop_token stop) {
    bw::snapshot_thread_main(cell, sys, stop);
  });

  std::ostringstream out, err;
  PlayNotes play_notes;
  bw::ClosePipeline pipeline;
  pipeline.closes = close_channel;
  pipeline.watcher = cell;
  pipeline.overlay = *overlay.link;
  pipeline.animations_enabled = [] { return true; };
  pipeline.prefers_dark = [] { return false; };
  pipeline.out = &out;
  pipeline.err = &err;
  pipeline.records = &play_notes;
  pipeline.sound = close_sound.get();
  pipeline.settings = &settings;
  pipeline.mute = burst > 0;

  // One turn of the main loop as far as windows go. `target` names the closing window: the
  // moment the watcher handles its first hide or destroy is kept.
  std::vector<bw::WindowEvent> events;
  xcb_window_t target = 0;
  std::optional<int64_t> watcher_at;
  int64_t watcher_done = 0;  // when the watcher was through with that event
  bool by_destroy = false;
  std::unordered_map<xcb_window_t, int64_t> handled_at;  // the first hide or destroy of each
  bool standby_turns = true;  // false: the turns send no standby target (cold closes)
  auto turn = [&] {
    events.clear();
    (*watch)->drain(events);
    for (const bw::WindowEvent& e : events) {
      const Clock::time_point now = Clock::now();
      bw::handle_window_event(watcher, e, now);
      const bool closing =
          e.kind == bw::WindowEventKind::Hide || e.kind == bw::WindowEventKind::Destroy;
      if (closing) handled_at.try_emplace(xcb_window_t(e.window), ns_of(now));
      if (closing && e.window == target && !watcher_at) {
        watcher_at = ns_of(now);
        watcher_done = ns_of(Clock::now());
        by_destroy = e.kind == bw::WindowEventKind::Destroy;
      }
    }
    if (standby_turns) {
      bw::run_close_pipeline(pipeline);
    } else {
      bw::handle_closes(pipeline);
    }
    if (!(*watch)->events_waiting()) bw::wait_readable({(*watch)->wait_fd()}, LOOP_WAIT_MS);
  };
  auto turns_until = [&](const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const Clock::time_point end = Clock::now() + limit;
    while (Clock::now() < end) {
      turn();
      if (done()) return true;
    }
    return false;
  };

  bw::X11WindowQueries queries(*conn);
  auto finish = [&](int code) {
    sweep.request_stop();
    sweep.join();
    bw::shutdown_overlay_thread(overlay);
    audio_stop.store(true);
    bw::wake_audio_output(*audio->mixer);
    if (!own_cache.empty()) {
      std::error_code ec;
      fs::remove_all(own_cache, ec);
    }
    return code;
  };

  if (burst > 0) {
    // Side by side in rows, none covering another, each in a colour of its own.
    static const char* const COLOURS[] = {"red",    "green",  "blue",  "yellow", "magenta", "cyan",
                                          "orange", "purple", "brown", "pink",   "gray",    "navy"};
    std::vector<bw::test::ChildProcess> xterms;
    std::vector<xcb_window_t> ws(size_t(burst), 0);
    for (int i = 0; i < burst; ++i) {
      const std::string at =
          "+" + std::to_string(20 + (i % 4) * 310) + "+" + std::to_string(40 + (i / 4) * 250);
      xterms.push_back(display.spawn({"xterm", "-bg", COLOURS[i], "-geometry", "40x12" + at}));
    }
    const bool ready = turns_until(
        [&] {
          for (int i = 0; i < burst; ++i) {
            for (bw::WindowHandle c : queries.client_windows()) {
              if (ws[size_t(i)] == 0 &&
                  queries.window_pid(c) == uint32_t(xterms[size_t(i)].pid()) &&
                  queries.is_candidate_window(c))
                ws[size_t(i)] = xcb_window_t(c);
            }
          }
          std::lock_guard lock(cell->mutex);
          return std::all_of(ws.begin(), ws.end(), [&](xcb_window_t w) {
            return w != 0 && cell->state.windows.contains(w);
          });
        },
        20s);
    if (!ready) {
      std::fprintf(stderr, "the xterms were not tracked in time\n");
      return finish(1);
    }
    // Several sweeps: every window has been on screen and swept well before it closes.
    turns_until([] { return false; }, 1500ms);
    for (xcb_window_t w : ws) x_clock.watch(w);
    const int64_t killed = ns_of(Clock::now());
    for (bw::test::ChildProcess& x : xterms) ::kill(x.pid(), SIGKILL);
    const int64_t all_killed = ns_of(Clock::now());
    turns_until([&] { return play_notes.notes.size() >= size_t(burst); }, 30s);
    // Let the plays end before the report.
    turns_until([&] { return !overlay.link->shared->plays_running.load(); }, 20s);

    std::printf("burst of %d xterm closes (killed within %.1f ms), tv, %s, %s\n", burst,
                ms_between(killed, all_killed), gpu.adapter_name.c_str(), desktop_name);
    std::printf("  %-8s %14s %16s %16s %8s\n", "window", "X event (ms)", "-> watcher (ms)",
                "-> 1st frame (ms)", "picture");
    int played = 0, pictured = 0;
    for (int i = 0; i < burst; ++i) {
      const xcb_window_t w = ws[size_t(i)];
      const std::optional<int64_t> x_at = x_clock.gone_at(w);
      const auto handled = handled_at.find(w);
      const auto note = play_notes.notes.find(w);
      if (!x_at || handled == handled_at.end() || note == play_notes.notes.end()) {
        std::printf("  %-8s no play\n", COLOURS[i]);
        continue;
      }
      const int64_t event_at = std::min(*x_at, handled->second);
      ++played;
      pictured += note->second.snapshot;
      std::printf("  %-8s %14.1f %16.1f %16.1f %8s\n", COLOURS[i], ms_between(killed, event_at),
                  ms_between(event_at, handled->second), ms_between(event_at, note->second.at_ns),
                  note->second.snapshot ? "yes" : "NO");
    }
    std::printf("  %d of %d played, %d with the window's picture\n", played, burst, pictured);
    std::printf("  the close lines, in the order the plays started:\n%s", out.str().c_str());
    return finish(played == burst && pictured == burst ? 0 : 1);
  }
  // One close of an xterm of the given size, with or without the standby surface. Returns the
  // sample, or none when the close did not play.
  std::vector<std::unique_ptr<bw::X11Connection>> id_holders;
  auto one_close = [&](const Row& row, bool busy = false) -> std::optional<Sample> {
    if (busy) cpu_hog->run();
    // X would hand the last xterm's slot, and so its window id, to the next client: a
    // connection that stays open takes the slot, so each xterm is a new window to the watcher,
    // as the windows a user closes one after another are.
    if (!reuse_ids) id_holders.push_back(display.connect());
    // The server has room for 256 clients; a slot of a hundred closes ago may come back.
    if (id_holders.size() > 100) id_holders.erase(id_holders.begin());
    standby_turns = row.standby;
    if (!row.standby && pipeline.last_standby) {
      bw::send_cancel_prepare(pipeline.overlay);
      pipeline.last_standby.reset();
    }
    bw::test::ChildProcess xterm =
        display.spawn({"xterm", "-bg", XTERM_BACKGROUND, "-geometry", row.geometry});
    xcb_window_t w = 0;
    const bool ready = turns_until(
        [&] {
          if (w == 0) {
            for (bw::WindowHandle c : queries.client_windows()) {
              if (queries.window_pid(c) == uint32_t(xterm.pid()) && queries.is_candidate_window(c))
                w = xcb_window_t(c);
            }
            if (w == 0) return false;
          }
          // Tracked and pictured by the sweep, the foreground, and the standby sent over it.
          std::lock_guard lock(cell->mutex);
          auto it = cell->state.windows.find(w);
          if (it == cell->state.windows.end() || !it->second.snapshot) return false;
          const bw::WindowRect rect = it->second.rect;
          if (!row.standby) return true;
          if (!(cell->state.foreground == bw::ForegroundWindow{w, rect})) return false;
          return pipeline.last_standby && pipeline.last_standby->window_key == w &&
                 pipeline.last_standby->window_rect == rect;
        },
        20s);
    if (!ready) {
      std::fprintf(stderr, "%s: the xterm was not ready in time\n", row.name.c_str());
      if (busy) cpu_hog->pause();
      return std::nullopt;
    }
    // The overlay thread places the standby surface; a user takes longer than this to close.
    turns_until([] { return false; }, 300ms);
    if (row.first_stretch) forget_stretched(*audio);

    target = w;
    watcher_at.reset();
    x_clock.forget(w);
    x_clock.watch(w);
    sound_clock.arm();
    const uint64_t ticks_before = overlay.link->shared->ticks.load();
    const size_t out_before = out.str().size();
    const size_t err_before = err.str().size();
    const uint64_t warm_left = overlay.link->shared->warm_left.load();
    {
      std::lock_guard lock(cell->mutex);
      const bw::WindowRect r = cell->state.windows.at(w).rect;
      place.start({r.left, r.top, r.right, r.bottom});
    }
    const int64_t requested = ns_of(Clock::now());
    send_close_request(*conn, w, desktop == "none");
    const bool answered = turns_until(
        [&] { return out.str().size() > out_before || err.str().size() > err_before; }, 30s);
    const std::string line = out.str().substr(out_before);
    const std::optional<int64_t> x_at = x_clock.gone_at(w);
    std::optional<Sample> result;
    if (!answered || line.empty() || !x_at || !watcher_at) {
      std::fprintf(stderr, "%s: no play (%s%s%s%s) (%s)\n", row.name.c_str(),
                   answered ? "" : "nothing printed in 30 s; ",
                   line.empty() ? "no line on standard output; " : "",
                   x_at ? "X told of the close; " : "X told of no close; ",
                   watcher_at ? "the watcher saw it" : "the watcher saw nothing",
                   err.str().substr(std::min(err.str().size(), err_before)).c_str());
    } else {
      Sample s;
      const int64_t taken = overlay.link->shared->play_taken_ns.load();
      const int64_t picture = overlay.link->shared->picture_ns.load();
      const int64_t first = overlay.link->shared->first_frame_ns.load();
      // The noting thread may be scheduled after the main thread has handled the event.
      const int64_t event_at = std::min(*x_at, *watcher_at);
      if (picture != 0) {
        s.to_picture = ms_between(event_at, picture);
        s.taken_to_picture = ms_between(taken, picture);
      }
      s.to_watcher = ms_between(event_at, *watcher_at);
      s.to_taken = ms_between(watcher_done, taken);
      s.watcher_ms = ms_between(*watcher_at, watcher_done);
      s.to_first = ms_between(taken, first);
      s.total = ms_between(event_at, first);
      s.event_ns = event_at;
      s.line = line;
      s.request_to_x = ms_between(requested, event_at);
      s.standby = line.find("复用预备窗") != std::string::npos;
      s.warm_left = warm_left;
      s.by_destroy = by_destroy;
      // The sound's first samples reach the stream a little after the reply.
      turns_until([&] { return sound_clock.heard_at() != 0; }, 2s);
      if (const int64_t heard = sound_clock.heard_at(); heard != 0) {
        s.to_sound = ms_between(event_at, heard);
      }
      result = s;
    }
    target = 0;
    // The play ends before the next window opens where this one was.
    turns_until([&] { return !overlay.link->shared->plays_running.load(); }, 20s);
    const std::vector<bw::test::PlaceLook> looks = place.stop();
    // The play's first picture is on the screen from the moment its overlay window was mapped
    // (the overlay thread notes its first frame only once it is done with the play's start).
    int64_t first_picture = overlay.link->shared->first_frame_ns.load();
    for (const auto& [window, at] : x_clock.shown_since(requested)) {
      if (at < first_picture && queries.window_class_name(window) == bw::OVERLAY_WINDOW_CLASS) {
        first_picture = at;
      }
    }
    if (!shots.empty() && result) {
      if (std::optional<std::pair<int64_t, bw::BgraPicture>> bare = place.first_bare();
          bare && bare->first < first_picture) {
        const fs::path file =
            fs::path(shots) / (std::to_string(++shot_count) + "-" + row.name + "-" +
                               std::to_string(int(ms_between(requested, bare->first))) + "ms.png");
        (void)bw::write_png_file(bw::in_its_folder(file), bare->second.width, bare->second.height,
                                 bare->second.pixels, bw::OwnProof::chosen_by_user());
      }
    }
    if (busy) cpu_hog->pause();
    if (result) {
      result->ticks_us = ticks_since(*overlay.link->shared, ticks_before);
      const bw::test::BareSpan gap = bw::test::bare_span(looks, requested, first_picture);
      result->bare_ms = gap.bare_ms;
      result->look_step_ms = gap.look_step_ms;
      result->uncovered = gap.wallpaper_at_end;
      result->margin_black = gap.most_black;
      result->most_wallpaper = gap.most_wallpaper;
    }
    return result;
  };

  if (warmup) {
    // The close needs a style the warm-up reaches late: not tv, not the configured one.
    const bw::EffectKind cold =
        effects.back() == bw::EffectKind::Tv ? bw::EffectKind::Bloom : effects.back();
    Row row{"close during the warm-up", cold, false, 0, SMALL_XTERM};
    apply_row(settings, row);
    const std::string style = bw::style_for_effect(settings, cold);
    const std::vector<bw::ShaderJob> needed =
        bw::style_shader_jobs(cold, style, gpu.raymarch_steps);
    std::atomic<int64_t> warm_end{0}, needed_at{0};
    std::optional<bw::WarmupSummary> summary;
    const int64_t warm_start = ns_of(Clock::now());
    std::thread warm([&] {
      (void)bw::prioritize_this_thread(bw::ThreadPriority::Background);
      summary = run_warmup(gpu.raymarch_steps);
      warm_end = ns_of(Clock::now());
    });
    std::jthread watch_needed([&](std::stop_token stop) {
      while (!stop.stop_requested()) {
        if (std::all_of(needed.begin(), needed.end(), bw::is_shader_job_ready)) {
          needed_at = ns_of(Clock::now());
          return;
        }
        std::this_thread::sleep_for(1ms);
      }
    });
    const std::optional<Sample> during = one_close(row);
    turns_until([&] { return needed_at.load() != 0; }, 120s);
    const std::optional<Sample> after = one_close(row);
    warm.join();
    watch_needed.request_stop();

    std::printf("warm-up from an empty shader cache: %u workers, %s, load %s\n",
                bw::warmup_worker_count(), gpu.adapter_name.c_str(), bw::load_average().c_str());
    if (summary) {
      std::printf("  warm-up: %.1f ms, %u compiled, %u cache hits, %u taken over, %u failed\n",
                  ms_between(warm_start, warm_end.load()), summary->compiled, summary->cache_hits,
                  summary->taken_over, summary->failed);
    }
    const std::string name = std::string(bw::effect_id(cold)) + "(" + style + ")";
    if (during) {
      std::printf(
          "  a close of %s %.1f ms into the warm-up (%s): first frame %.1f ms after the "
          "X event, picture %.1f ms; it played: %s",
          name.c_str(), ms_between(warm_start, during->event_ns),
          warm_end.load() == 0 || warm_end.load() > during->event_ns ? "under way" : "already done",
          during->total, during->to_picture, during->line.c_str());
      if (needed_at.load() != 0) {
        std::printf("  %s's shaders ready %.1f ms after that close's X event\n", name.c_str(),
                    ms_between(during->event_ns, needed_at.load()));
      }
    } else {
      std::printf("  the close during the warm-up did not play\n");
    }
    if (after) {
      std::printf(
          "  the next close of %s (shaders ready, pipelines cold): first frame %.1f ms, "
          "picture %.1f ms; it played: %s",
          name.c_str(), after->total, after->to_picture, after->line.c_str());
    }
    // The device's pipelines for the next run, as the overlay keeps them when quiet.
    bw::shutdown_overlay_thread(overlay);
    const fs::path pipelines = bw::pipeline_cache_path();
    std::error_code size_ec;
    const uintmax_t pipeline_bytes = fs::file_size(pipelines, size_ec);
    std::printf("  pipeline cache saved: %s\n",
                size_ec ? "none" : (std::to_string(pipeline_bytes) + " bytes").c_str());
    // The same warm-up over the warm cache, in a fresh process as at the next start.
    bw::test::Child child({fs::read_symlink("/proc/self/exe").string(), "--warmup-child",
                           own_cache.string(), std::to_string(gpu.raymarch_steps)},
                          {});
    std::optional<bw::test::ChildResult> rerun = child.wait(std::chrono::seconds(300));
    const size_t at = rerun ? rerun->out.find("warm-up ") : std::string::npos;
    if (at != std::string::npos) {
      std::printf("  with the warm cache: %s (load %s)\n",
                  rerun->out.substr(at, rerun->out.find('\n', at) - at).c_str(),
                  bw::load_average().c_str());
    }
    sweep.request_stop();
    sweep.join();
    audio_stop.store(true);
    bw::wake_audio_output(*audio->mixer);
    std::error_code ec;
    fs::remove_all(own_cache, ec);
    return during && after ? 0 : 1;
  }

  // The first close of the run, then every row in turn.
  std::vector<Row> rows;
  for (bw::EffectKind kind : effects) {
    rows.push_back({std::string(bw::effect_id(kind)), kind, true, 0, SMALL_XTERM});
    rows.push_back({std::string(bw::effect_id(kind)) + " cold", kind, false, 0, SMALL_XTERM});
  }
  rows.push_back({"tv 800x500", bw::EffectKind::Tv, true, 0, LARGE_XTERM});
  rows.push_back({"tv speed 1.5", bw::EffectKind::Tv, true, 10, SMALL_XTERM});
  rows.push_back(
      {"tv speed 1.5 cold, new stretch", bw::EffectKind::Tv, false, 10, SMALL_XTERM, true});
  {
    Row random{"random mode, 5 closes", bw::EffectKind::Tv, true, 0, SMALL_XTERM};
    for (bw::EffectKind kind : effects) {
      for (const std::string& key : bw::effect_variant_keys(kind)) {
        random.random_variants.push_back(key);
      }
    }
    random.closes = 5;
    rows.push_back(std::move(random));
  }
  if (bare_only) rows.resize(2);  // tv with the standby and cold

  // Every style of the effects but tv, each closed once before anything else plays it.
  std::vector<Row> cold_rows;
  for (bw::EffectKind kind : effects) {
    if (kind == bw::EffectKind::Tv) continue;
    for (const std::string& key : bw::effect_variant_keys(kind)) {
      Row cold{"cold style " + key, bw::EffectKind::Tv, false, 0, SMALL_XTERM};
      cold.random_variants = {key};
      cold.closes = 1;
      cold_rows.push_back(std::move(cold));
    }
  }

  int failures = 0;
  std::optional<Sample> first_close;
  {
    const Row& first = rows.front();
    apply_row(settings, first);
    first_close = one_close(first);
    if (!first_close) ++failures;
  }
  for (Row& row : cold_rows) {
    apply_row(settings, row);
    if (std::optional<Sample> s = one_close(row)) {
      row.samples.push_back(*s);
    } else {
      ++failures;
    }
  }
  for (Row& row : rows) {
    apply_row(settings, row);
    for (int i = 0; i < (row.closes > 0 ? std::min(row.closes, closes) : closes); ++i) {
      // With the hog, a quiet and a busy close in turns, each first every other time: what else
      // runs on the machine drifts alike for both.
      for (int k = 0; k < (hog ? 2 : 1); ++k) {
        const bool busy = hog && (k == 0) == (i % 2 == 1);
        if (std::optional<Sample> s = one_close(row, busy)) {
          (busy ? row.hog_samples : row.samples).push_back(*s);
        } else {
          ++failures;
        }
      }
    }
  }

  std::printf("close latency: %d closes of xterm windows per row, %s, %s, load %s\n", closes,
              gpu.adapter_name.c_str(), desktop_name, bw::load_average().c_str());
  std::printf("  uid %u, main thread %s; threads: %s\n", unsigned(getuid()),
              raised ? "raised" : "at ordinary priority", thread_priorities().c_str());
  std::printf(
      "  X event -> window picture shown, -> first effect frame presented, and -> first sample "
      "of its sound handed to the audio stream (ms), and how long the wallpaper showed in the "
      "window's place before the effect's first picture (ms; closes that showed it; most pixels "
      "of it one look saw; most black pixels in a margin of 24 around it; longest step between "
      "two looks, ms)\n");
  std::printf("  %-32s %23s | %33s | %15s %9s | %20s\n", "", "X event -> picture shown",
              "-> first effect frame", "-> sound", "", "bare on screen");
  std::printf("  %-32s %7s %7s %7s | %7s %7s %7s %8s | %7s %7s %s | %6s %6s %6s %7s %6s %6s %5s\n",
              "", "median", "p95", "max", "median", "p95", "max", "taken->1", "median", "p95",
              "standby", "median", "p95", "max", "closes", "pixels", "margin", "step");
  if (first_close) print_row_of("first close of the run (tv)", {*first_close});
  std::vector<Sample> cold_samples;
  for (const Row& row : cold_rows) {
    print_row_of(row.name, row.samples);
    cold_samples.insert(cold_samples.end(), row.samples.begin(), row.samples.end());
  }
  if (!cold_rows.empty()) print_row_of("cold styles, all together", cold_samples);
  for (const Row& row : rows) {
    print_row_of(row.name, row.samples);
    if (hog) print_row_of(row.name + " + hog", row.hog_samples);
  }
  for (const Row& row : rows) {
    if (row.geometry != LARGE_XTERM) continue;
    std::vector<double> ticks;
    for (const Sample& s : row.samples)
      ticks.insert(ticks.end(), s.ticks_us.begin(), s.ticks_us.end());
    for (double& t : ticks) t /= 1000.0;
    if (ticks.empty()) continue;
    double sum = 0;
    for (double t : ticks) sum += t;
    std::printf(
        "  overlay tick during %s plays: mean %.1f ms, p95 %.1f ms, max %.1f ms (%zu ticks)\n",
        row.name.c_str(), sum / double(ticks.size()), bw::percentile(ticks, 0.95),
        *std::max_element(ticks.begin(), ticks.end()), ticks.size());
  }
  if (hog) print_side_by_side(rows, cpu_hog->threads());
  // The idle warm-up runs between the closes; a close waits for its step in hand.
  std::printf("  idle warm-up: %llu steps done, %llu items left\n",
              static_cast<unsigned long long>(overlay.link->shared->warm_steps.load()),
              static_cast<unsigned long long>(overlay.link->shared->warm_left.load()));
  // The parts of the first close (what it waited for while the warm-up was under way) and of
  // tv's closes with the standby, without it and in random mode.
  std::vector<std::pair<std::string, std::vector<Sample>>> parted;
  if (first_close) {
    parted.push_back({"first close of the run (tv, " + std::to_string(first_close->warm_left) +
                          " warm-up items still to do)",
                      {*first_close}});
  }
  for (const Row& row : rows) {
    if (row.kind != bw::EffectKind::Tv || row.speed_step != 0 || row.geometry != SMALL_XTERM ||
        row.samples.empty())
      continue;
    parted.push_back({row.name, row.samples});
    if (!row.hog_samples.empty()) parted.push_back({row.name + " + hog", row.hog_samples});
  }
  for (const auto& [name, samples] : parted) {
    std::printf("  %s, its parts:\n", name.c_str());
    std::printf("  %-34s %9s %9s %9s %9s\n", "(milliseconds)", "median", "p95", "min", "max");
    print_row("X event -> window picture shown", samples, &Sample::to_picture);
    print_row("X event -> first frame", samples, &Sample::total);
    print_row("  X event -> watcher handled it", samples, &Sample::to_watcher);
    print_row("  watcher's own work (X round trips)", samples, &Sample::watcher_ms);
    print_row("  watcher done -> overlay took Play", samples, &Sample::to_taken);
    print_row("  Play taken -> picture shown", samples, &Sample::taken_to_picture);
    print_row("  Play taken -> first frame", samples, &Sample::to_first);
    print_row("(close request -> X event)", samples, &Sample::request_to_x);
  }

  return finish(failures == 0 ? 0 : 1);
}
