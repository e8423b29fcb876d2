// Latency of a window close, from the X server's UnmapNotify or DestroyNotify of the closing
// window (whichever comes first; it is what starts the close in the watcher) to the first
// presented frame of its play: median and 95th percentile over 20 closes of xterm windows.
//
// Everything but the X server, the window manager, the compositor and the xterms runs in this
// process as the program runs it: the watcher's event source and callback on the main thread in
// turns of the main loop (with its 8 ms sleep), the window sweep on its thread, the close
// pipeline, and the overlay thread playing Old TV. A connection of its own notes when each X
// event arrives; the overlay thread notes when it took the Play and presented the first frame.
// All times come from the steady clock.
//
//   bench_close_latency [--closes N] [--no-compositor] [--reuse-ids] [--burst N]
//
// --reuse-ids lets X give each xterm the window id of the one closed before it, as happens when
// one program is closed and opened again.
// --burst N opens N xterms side by side, kills them all at once and reports, for each close, how
// late its first frame came after the X event and whether its play had the window's picture.

#include <poll.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "../tests/support/x11_test_env.h"
#include "base/channel.h"
#include "bench_timing.h"
#include "effects/effect_shaders.h"
#include "history/records.h"
#include "overlay/overlay_thread.h"
#include "overlay/watcher.h"
#include "overlay/window_sweep.h"
#include "render/shader_cache.h"
#include "render/warmup.h"
#include "settings/app_settings.h"
#include "settings/defaults.h"
#include "shell/close_handling.h"
#include "x11/x11_connection.h"
#include "x11/x11_overlay_host.h"
#include "x11/x11_overlay_window.h"
#include "x11/x11_window_queries.h"
#include "x11/x11_window_system.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto LOOP_SLEEP = 8ms;  // the main loop's sleep between turns

int64_t ns_of(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

double ms_between(int64_t from_ns, int64_t to_ns) { return double(to_ns - from_ns) / 1e6; }

// Notes, on a connection of its own, when the X server reports a window unmapped or destroyed.
class XEventClock {
 public:
  explicit XEventClock(std::unique_ptr<bw::X11Connection> conn)
      : conn_(std::move(conn)), thread_([this](std::stop_token stop) { run(stop); }) {}
  ~XEventClock() {
    thread_.request_stop();
    thread_.join();
  }

  void watch(xcb_window_t w) {
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(conn_->xcb(), w, XCB_CW_EVENT_MASK, &mask);
    conn_->sync();
  }

  // When the first UnmapNotify or DestroyNotify of `w` arrived.
  std::optional<int64_t> gone_at(xcb_window_t w) {
    std::lock_guard lock(mutex_);
    auto it = first_.find(w);
    if (it == first_.end()) return std::nullopt;
    return it->second;
  }
  void forget(xcb_window_t w) {
    std::lock_guard lock(mutex_);
    first_.erase(w);
  }

 private:
  void run(const std::stop_token& stop) {
    while (!stop.stop_requested()) {
      pollfd p{conn_->fd(), POLLIN, 0};
      ::poll(&p, 1, 20);
      while (xcb_generic_event_t* ev = xcb_poll_for_event(conn_->xcb())) {
        const int64_t now = ns_of(Clock::now());
        xcb_window_t w = 0;
        switch (ev->response_type & 0x7f) {
          case XCB_UNMAP_NOTIFY:
            w = reinterpret_cast<xcb_unmap_notify_event_t*>(ev)->window;
            break;
          case XCB_DESTROY_NOTIFY:
            w = reinterpret_cast<xcb_destroy_notify_event_t*>(ev)->window;
            break;
          default:
            break;
        }
        std::free(ev);
        if (w == 0) continue;
        std::lock_guard lock(mutex_);
        first_.try_emplace(w, now);
      }
    }
  }

  std::unique_ptr<bw::X11Connection> conn_;
  std::mutex mutex_;
  std::unordered_map<xcb_window_t, int64_t> first_;
  std::jthread thread_;
};

struct Sample {
  double to_watcher = 0;    // X event -> the watcher handled it (main-loop turn)
  double to_taken = 0;      // the watcher sent the close -> the overlay thread took the Play
  double to_first = 0;      // taken -> first frame presented (standby, prepare, draw)
  double total = 0;         // X event -> first frame presented
  double request_to_x = 0;  // the close request -> the X event (the client closing itself)
  bool standby = false;     // the play used the standby surface
  bool by_destroy = false;  // a DestroyNotify (not an UnmapNotify) started the close
};

void print_row(const char* name, const std::vector<Sample>& samples, double Sample::*field) {
  std::vector<double> v;
  for (const Sample& s : samples) v.push_back(s.*field);
  std::printf("  %-34s %9.1f %9.1f %9.1f %9.1f\n", name, bw::percentile(v, 0.5),
              bw::percentile(v, 0.95), *std::min_element(v.begin(), v.end()),
              *std::max_element(v.begin(), v.end()));
}

void send_close_request(bw::X11Connection& conn, xcb_window_t w) {
  xcb_client_message_event_t ev{};
  ev.response_type = XCB_CLIENT_MESSAGE;
  ev.format = 32;
  ev.window = w;
  ev.type = conn.intern("_NET_CLOSE_WINDOW");
  ev.data.data32[0] = XCB_CURRENT_TIME;
  ev.data.data32[1] = 2;  // a user's request through a pager
  xcb_send_event(conn.xcb(), 0, conn.root(),
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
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

}  // namespace

int main(int argc, char** argv) {
  int closes = 20;
  bool compositor = true;
  bool reuse_ids = false;
  int burst = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--closes") == 0 && i + 1 < argc) {
      closes = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--no-compositor") == 0) {
      compositor = false;
    } else if (std::strcmp(argv[i], "--reuse-ids") == 0) {
      reuse_ids = true;
    } else if (std::strcmp(argv[i], "--burst") == 0 && i + 1 < argc) {
      burst = std::clamp(std::atoi(argv[++i]), 1, 12);
    } else {
      std::fprintf(stderr, "usage: %s [--closes N] [--no-compositor] [--reuse-ids] [--burst N]\n",
                   argv[0]);
      return 2;
    }
  }

  bw::test::PrivateDisplay display(1280, 800);
  if (!display.ok()) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return 1;
  }
  std::unique_ptr<bw::X11Connection> conn = display.connect();
  if (!conn) return 1;
  bw::test::ChildProcess wm = bw::test::start_openbox(display, *conn);
  bw::test::ChildProcess cm;
  if (compositor) {
    cm = bw::test::start_xcompmgr(display, *conn);
    if (!bw::compositor_running(*conn)) {
      std::fprintf(stderr, "xcompmgr did not start\n");
      return 1;
    }
  }
  // The desktop probes and anything else that asks the environment see the private display.
  setenv("DISPLAY", display.name().c_str(), 1);

  // A cache folder of the bench's own, unless the test run's shared one is given.
  fs::path own_cache;
  if (const char* shared = std::getenv("BW_TEST_SHADER_CACHE"); shared && *shared) {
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
  settings.sound_enabled = false;

  bw::Result<bw::OverlayThreadHandle> started = bw::start_overlay_thread(
      settings.gpu_quality, {bw::x11_overlay_host_factory(display.name(), nullptr), false});
  if (!started) {
    std::fprintf(stderr, "overlay thread: %s\n", started.error().c_str());
    return 1;
  }
  bw::OverlayThreadHandle overlay = std::move(started).value();
  const bw::GpuDescription gpu = overlay.link->gpu;
  // The warm-up's work for tv, done before the first close as the program's warm-up does it.
  for (const bw::ShaderJob& job : bw::effect_shader_jobs(bw::EffectKind::Tv, gpu.raymarch_steps)) {
    if (bw::Result<void> warmed = bw::warm_shader_job(job); !warmed) {
      std::fprintf(stderr, "warm-up: %s\n", warmed.error().c_str());
      return 1;
    }
  }

  auto watch = bw::X11WindowWatch::open(display.name().c_str());
  auto sweep_windows = bw::X11WindowSystem::open(display.name().c_str());
  auto clock_conn = bw::X11Connection::open(display.name().c_str());
  if (!watch || !sweep_windows || !clock_conn || !(*watch)->select_events()) {
    std::fprintf(stderr, "cannot watch the display\n");
    return 1;
  }
  XEventClock x_clock(std::move(clock_conn).value());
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
  pipeline.settings = &settings;
  pipeline.mute = true;

  // One turn of the main loop as far as windows go. `target` names the closing window: the
  // moment the watcher handles its first hide or destroy is kept.
  std::vector<bw::WindowEvent> events;
  xcb_window_t target = 0;
  std::optional<int64_t> watcher_at;
  bool by_destroy = false;
  std::unordered_map<xcb_window_t, int64_t> handled_at;  // the first hide or destroy of each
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
        by_destroy = e.kind == bw::WindowEventKind::Destroy;
      }
    }
    bw::run_close_pipeline(pipeline);
    std::this_thread::sleep_for(LOOP_SLEEP);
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
                ms_between(killed, all_killed), gpu.adapter_name.c_str(),
                compositor ? "openbox + xcompmgr" : "openbox, no compositor");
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
  std::vector<std::unique_ptr<bw::X11Connection>> id_holders;
  std::vector<Sample> samples;
  std::optional<Sample> first_close;
  int failures = 0;
  for (int i = 0; i < closes; ++i) {
    // X would hand the last xterm's slot, and so its window id, to the next client: a
    // connection that stays open takes the slot, so each xterm is a new window to the watcher,
    // as the windows a user closes one after another are.
    if (!reuse_ids) id_holders.push_back(display.connect());
    bw::test::ChildProcess xterm = display.spawn({"xterm", "-geometry", "80x24+60+60"});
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
          return cell->state.foreground == bw::ForegroundWindow{w, rect} && pipeline.last_standby &&
                 pipeline.last_standby->window_key == w &&
                 pipeline.last_standby->window_rect == rect;
        },
        20s);
    if (!ready) {
      std::fprintf(stderr, "close %d: the xterm was not ready in time\n", i + 1);
      ++failures;
      continue;
    }
    // The overlay thread places the standby surface; a user takes longer than this to close.
    turns_until([] { return false; }, 300ms);

    target = w;
    watcher_at.reset();
    x_clock.forget(w);
    x_clock.watch(w);
    const size_t out_before = out.str().size();
    const size_t err_before = err.str().size();
    const int64_t requested = ns_of(Clock::now());
    send_close_request(*conn, w);
    const bool answered = turns_until(
        [&] { return out.str().size() > out_before || err.str().size() > err_before; }, 30s);
    const std::string line = out.str().substr(out_before);
    const std::optional<int64_t> x_at = x_clock.gone_at(w);
    if (!answered || line.empty() || !x_at || !watcher_at) {
      std::fprintf(stderr, "close %d: no play (%s)\n", i + 1,
                   err.str().substr(std::min(err.str().size(), err_before)).c_str());
      ++failures;
    } else {
      Sample s;
      const int64_t taken = overlay.link->shared->play_taken_ns.load();
      const int64_t first = overlay.link->shared->first_frame_ns.load();
      // The noting thread may be scheduled after the main thread has handled the event.
      const int64_t event_at = std::min(*x_at, *watcher_at);
      s.to_watcher = ms_between(event_at, *watcher_at);
      s.to_taken = ms_between(*watcher_at, taken);
      s.to_first = ms_between(taken, first);
      s.total = ms_between(event_at, first);
      s.request_to_x = ms_between(requested, event_at);
      s.standby = line.find("复用预备窗") != std::string::npos;
      s.by_destroy = by_destroy;
      if (!first_close) first_close = s;
      samples.push_back(s);
    }
    target = 0;
    // The play ends before the next window opens where this one was.
    turns_until([&] { return !overlay.link->shared->plays_running.load(); }, 20s);
  }

  std::printf("close latency: %zu of %d closes of xterm windows played tv, %s, %s\n",
              samples.size(), closes, gpu.adapter_name.c_str(),
              compositor ? "openbox + xcompmgr" : "openbox, no compositor");
  if (!samples.empty()) {
    std::printf("  %-34s %9s %9s %9s %9s\n", "(milliseconds)", "median", "p95", "min", "max");
    print_row("X event -> first frame", samples, &Sample::total);
    print_row("  X event -> watcher handled it", samples, &Sample::to_watcher);
    print_row("  watcher -> overlay took Play", samples, &Sample::to_taken);
    print_row("  Play taken -> first frame", samples, &Sample::to_first);
    print_row("(close request -> X event)", samples, &Sample::request_to_x);
    const size_t standby = size_t(
        std::count_if(samples.begin(), samples.end(), [](const Sample& s) { return s.standby; }));
    const size_t destroyed = size_t(std::count_if(samples.begin(), samples.end(),
                                                  [](const Sample& s) { return s.by_destroy; }));
    std::printf(
        "  standby surface used %zu times, new surface %zu; started by UnmapNotify %zu, "
        "by DestroyNotify %zu\n",
        standby, samples.size() - standby, samples.size() - destroyed, destroyed);
    std::printf(
        "  first close: %.1f ms to the first frame (%.1f ms of it after the Play was "
        "taken)\n",
        first_close->total, first_close->to_first);
  }

  return finish(failures == 0 ? 0 : 1);
}
