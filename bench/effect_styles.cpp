// Frame times of every effect style: an 800 x 500 window on a 1920 x 1080 stage, its overlay
// drawn at one pixel per point at 60 frames a second of the style's timeline, each frame
// submitted and waited for. Prints the median and 95th-percentile frame time per style.
// Then, for the styles that draw random inputs on the CPU (a real play's, not deterministic), the
// time to make them and the time of the effect's prepare when it makes them on the close path and
// when they were made ahead with the standby surface.
// Then what a user sees of each style: real plays over an 800 x 500 window on a private X server
// (with xcompmgr), by the overlay thread on this device at the automatic quality tier: the frames
// presented per second and the longest gap between two presents of its second play (the first
// builds the style's pipelines), the longest gap of its first play, and the time from the
// window's picture to the effect's first frame.
//
//   bench_effect_styles [EFFECT-ID] [--no-plays] [--no-compositor]

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../tests/support/x11_test_env.h"
#include "bench_timing.h"
#include "effects/effect.h"
#include "effects/effect_shaders.h"
#include "overlay/overlay_thread.h"
#include "render/shader_cache.h"
#include "render/vulkan_device.h"
#include "render/warmup.h"
#include "settings/catalog_lookup.h"
#include "settings/enums.h"
#include "x11/x11_capture.h"
#include "x11/x11_connection.h"
#include "x11/x11_frame_pacer.h"
#include "x11/x11_overlay_host.h"
#include "x11/x11_overlay_window.h"
#include "x11/x11_window_queries.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// An application window: title bar, sidebar, lines of text and a coloured card.
bw::WindowSnapshot window_picture(uint32_t w, uint32_t h) {
  bw::WindowSnapshot s{std::vector<uint8_t>(size_t(w) * h * 4), w, h};
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = &s.pixels[(size_t(y) * w + x) * 4];
      uint8_t r = 246, g = 247, b = 250;
      if (y < 36)
        r = 46, g = 92, b = 170;
      else if (x < 180)
        r = 228, g = 230, b = 236;
      else if ((y - 60) % 28 < 8 && x < 180 + (x * 7 + y * 13) % 500)
        r = g = b = 60;
      if (x > 500 && x < 760 && y > 300 && y < 460) r = 240, g = 120, b = 80;
      p[0] = b, p[1] = g, p[2] = r, p[3] = 255;
    }
  }
  return s;
}

// The median of `runs` single calls in milliseconds.
template <class F>
double median_ms(int runs, F&& f) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    f(i);
    times.push_back(ms_since(start));
  }
  return bw::percentile(times, 0.5);
}

// One prepare inside its own scope, released afterwards.
void prepare_once(bw::GpuDevice& device, const bw::EffectDescriptor& descriptor,
                  const bw::EffectParams& params) {
  const uint32_t scope = device.begin_scope();
  (void)descriptor.prepare(device, params);
  device.release_scope(scope);
}

void print_random_input_times(bw::VulkanDevice& device, const std::string& only, bw::RectF stage,
                              bw::RectF window, const bw::WindowSnapshot& picture) {
  using namespace bw;
  std::printf("\nrandom inputs of a play (median of 15, ms)\n%-9s %-11s %8s %16s %15s\n", "effect",
              "style", "made", "prepare, at close", "prepare, ahead");
  for (int k = 0; k < EFFECT_KIND_COUNT; ++k) {
    const auto kind = EffectKind(k);
    const CatalogEffect& effect = catalog_effect(kind);
    const EffectDescriptor* descriptor = effect_descriptor(kind);
    if ((!only.empty() && only != effect.id) || !descriptor || !descriptor->random_inputs) continue;
    for (const CatalogStyle& style : effect.styles) {
      const RectF b = descriptor->bounds(kind, style, {window, stage, false});
      EffectParams params;
      params.overlay_rect = {0, 0, b.width, b.height};
      params.window_rect = {window.x - b.x, window.y - b.y, window.width, window.height};
      params.snapshot = &picture;
      params.style = &style;
      params.raymarch_steps = device.description.raymarch_steps;
      params.kind = kind;
      if (!descriptor->random_inputs(params)) continue;
      prepare_once(device, *descriptor, params);  // pipelines and shared textures made once
      const double made = median_ms(15, [&](int i) {
        params.seed = uint64_t(i);
        (void)descriptor->random_inputs(params);
      });
      const double at_close = median_ms(15, [&](int i) {
        params.seed = uint64_t(i);
        prepare_once(device, *descriptor, params);
      });
      std::vector<std::shared_ptr<const PlayRandomInputs>> ahead;
      for (int i = 0; i < 15; ++i) {
        params.seed = uint64_t(i);
        ahead.push_back(descriptor->random_inputs(params));
      }
      const double with_ahead = median_ms(15, [&](int i) {
        params.seed = uint64_t(i);
        params.random_inputs = ahead[size_t(i)];
        prepare_once(device, *descriptor, params);
      });
      params.random_inputs = nullptr;
      std::printf("%-9s %-11s %8.3f %16.3f %15.3f\n", std::string(effect.id).c_str(),
                  std::string(style.id).c_str(), made, at_close, with_ahead);
      std::fflush(stdout);
    }
  }
}

// When each present of the overlay windows happened, in steady-clock nanoseconds.
struct PresentLog {
  std::mutex mutex;
  std::vector<int64_t> at;
  void note() {
    const int64_t now =
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
            .count();
    std::lock_guard lock(mutex);
    at.push_back(now);
  }
  std::vector<int64_t> take() {
    std::lock_guard lock(mutex);
    return std::exchange(at, {});
  }
};

// An overlay window that notes its presents.
class TimedWindow final : public bw::OverlayWindow {
 public:
  TimedWindow(std::unique_ptr<bw::OverlayWindow> inner, PresentLog& log)
      : inner_(std::move(inner)), log_(log) {}
  void place(bw::ScreenRect rect) override { inner_->place(rect); }
  bw::ScreenRect placed_rect() const override { return inner_->placed_rect(); }
  void show() override { inner_->show(); }
  void raise() override { inner_->raise(); }
  void hide() override { inner_->hide(); }
  bool visible() const override { return inner_->visible(); }
  bw::Result<void> present(const uint8_t* bgra, uint32_t w, uint32_t h, size_t stride) override {
    bw::Result<void> r = inner_->present(bgra, w, h, stride);
    log_.note();
    return r;
  }
  bw::Result<void> present_at(bw::ScreenPoint at, const uint8_t* bgra, uint32_t w, uint32_t h,
                              size_t stride) override {
    bw::Result<void> r = inner_->present_at(at, bgra, w, h, stride);
    log_.note();
    return r;
  }

 private:
  std::unique_ptr<bw::OverlayWindow> inner_;
  PresentLog& log_;
};

// The overlay thread's host as the program makes it, its windows timed.
class TimedHost final : public bw::OverlayHost {
 public:
  static bw::Result<std::unique_ptr<bw::OverlayHost>> create(const std::string& display,
                                                             bw::GpuQuality quality,
                                                             PresentLog& log) {
    auto conn = bw::X11Connection::open(display.c_str());
    if (!conn) return bw::Err(conn.error());
    std::unique_ptr<TimedHost> host(new TimedHost());
    host->conn_ = std::move(conn).value();
    host->queries_ = std::make_unique<bw::X11WindowQueries>(*host->conn_);
    host->capture_ = std::make_unique<bw::X11Capture>(*host->conn_);
    bw::OverlayEnv env = bw::x11_overlay_env(*host->conn_, *host->queries_, *host->capture_, {});
    env.create_window = [c = host->conn_.get(),
                         &log]() -> bw::Result<std::unique_ptr<bw::OverlayWindow>> {
      auto w = bw::X11OverlayWindow::create(*c);
      if (!w) return bw::Err(w.error());
      return std::unique_ptr<bw::OverlayWindow>(
          std::make_unique<TimedWindow>(std::move(w).value(), log));
    };
    auto engine = bw::create_overlay_engine(quality, std::move(env));
    if (!engine) return bw::Err(engine.error());
    host->engine_ = std::move(engine).value();
    return std::unique_ptr<bw::OverlayHost>(std::move(host));
  }
  ~TimedHost() override {
    pacer_.reset();
    bw::drop_overlay_engine(std::move(engine_));
  }
  bw::OverlayEngine& engine() override { return *engine_; }
  void start_frame_clock() override {
    const std::vector<bw::ScreenRect> monitors = queries_->monitor_rects();
    pacer_ = bw::X11FramePacer::create(
        *conn_,
        queries_->refresh_rate_hz(monitors.empty() ? bw::FALLBACK_MONITOR_RECT : monitors.front()));
  }
  void drain_events() override {
    while (bw::XcbEvent ev = conn_->next_event()) {
    }
  }
  bool wait_for_frame() override {
    if (!pacer_) return false;
    pacer_->request_tick();
    while (!pacer_->take_tick()) {
      bw::wait_readable({pacer_->fd()}, pacer_->timeout_ms());
      drain_events();
      if (conn_->broken()) break;
    }
    return true;
  }
  void stop_frames() override {
    if (pacer_) pacer_->stop();
  }
  int fd() const override { return conn_->fd(); }
  bool broken() const override { return conn_->broken(); }

 private:
  TimedHost() = default;
  std::unique_ptr<bw::X11Connection> conn_;
  std::unique_ptr<bw::X11WindowQueries> queries_;
  std::unique_ptr<bw::X11Capture> capture_;
  std::unique_ptr<bw::OverlayEngine> engine_;
  std::unique_ptr<bw::X11FramePacer> pacer_;
};

struct PlayPresents {
  double fps = 0;             // effect frames presented per second
  double longest_gap_ms = 0;  // between two effect frames
  double picture_to_first_ms = 0;
  size_t frames = 0;
};

// Plays the style once through the overlay thread and reads its presents.
std::optional<PlayPresents> play_once(const bw::OverlayLink& link, PresentLog& log,
                                      bw::EffectKind kind, std::string_view style,
                                      const std::shared_ptr<const bw::WindowSnapshot>& picture,
                                      std::string& error) {
  bw::PlayRequest request;
  request.kind = kind;
  request.style_id = std::string(style);
  request.window_rect = {560, 290, 1360, 790};
  request.cursor = {960, 540};
  request.snapshot = picture;
  (void)log.take();
  bw::PlayResult reply =
      bw::request_overlay_play(link, request, std::nullopt, std::chrono::seconds(300));
  if (!reply) {
    error = reply.error();
    return std::nullopt;
  }
  if (reply->effect_id != bw::effect_id(kind)) {
    error = "played " + reply->effect_id + " in its place";
  }
  const auto until = Clock::now() + std::chrono::seconds(60);
  while (link.shared->plays_running.load() && Clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::vector<int64_t> at = log.take();
  // The window's picture first, then the effect's frames.
  const size_t first = reply->picture_ms ? 1 : 0;
  if (at.size() < first + 2) return std::nullopt;
  PlayPresents p;
  p.frames = at.size() - first;
  p.fps = double(p.frames - 1) / (double(at.back() - at[first]) / 1e9);
  for (size_t i = first + 1; i < at.size(); ++i) {
    p.longest_gap_ms = std::max(p.longest_gap_ms, double(at[i] - at[i - 1]) / 1e6);
  }
  if (first == 1) p.picture_to_first_ms = double(at[1] - at[0]) / 1e6;
  return p;
}

// Every style played twice over an 800 x 500 window, with its presents read.
int print_real_plays(const std::string& only, bool compositor) {
  using namespace bw;
  test::PrivateDisplay display(1920, 1080);
  if (!display.ok()) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return 1;
  }
  std::unique_ptr<X11Connection> conn = display.connect();
  if (!conn) return 1;
  test::ChildProcess cm;
  if (compositor) cm = test::start_xcompmgr(display, *conn);
  PresentLog log;
  const std::string name = display.name();
  Result<OverlayThreadHandle> started = start_overlay_thread(
      GpuQuality::Auto, {[&](GpuQuality q) { return TimedHost::create(name, q, log); }, false});
  if (!started) {
    std::fprintf(stderr, "overlay thread: %s\n", started.error().c_str());
    return 1;
  }
  OverlayThreadHandle overlay = std::move(started).value();
  const GpuDescription& gpu = overlay.link->gpu;
  // Every shader compiled first, as the program's warm-up does before the closes come.
  (void)warm_shader_jobs(
      warmup_shader_jobs(gpu.raymarch_steps, {EffectKind::Tv, "default"}, std::nullopt));
  auto picture = std::make_shared<const WindowSnapshot>(window_picture(800, 500));

  std::printf("\nreal plays over an 800x500 window: %s, tier %s, render scale %.2f, %s, load %s\n",
              gpu.adapter_name.c_str(), std::string(gpu_quality_to_json(gpu.tier)).c_str(),
              double(gpu.render_scale), compositor ? "xcompmgr" : "no compositor",
              load_average().c_str());
  std::printf("%-9s %-11s %7s %9s %12s %14s %17s\n", "effect", "style", "frames", "frames/s",
              "longest gap", "1st play gap", "picture->1st ms");
  for (int k = 0; k < EFFECT_KIND_COUNT; ++k) {
    const auto kind = EffectKind(k);
    const CatalogEffect& effect = catalog_effect(kind);
    if ((!only.empty() && only != effect.id) || !effect_descriptor(kind)) continue;
    for (const CatalogStyle& style : effect.styles) {
      std::string error;
      const std::optional<PlayPresents> first =
          play_once(*overlay.link, log, kind, style.id, picture, error);
      const std::optional<PlayPresents> second =
          first ? play_once(*overlay.link, log, kind, style.id, picture, error) : std::nullopt;
      if (!second || !error.empty()) {
        std::printf("%-9s %-11s %s\n", std::string(effect.id).c_str(),
                    std::string(style.id).c_str(), error.empty() ? "no frames" : error.c_str());
        continue;
      }
      std::printf("%-9s %-11s %7zu %9.1f %9.1f ms %11.1f ms %17.1f\n",
                  std::string(effect.id).c_str(), std::string(style.id).c_str(), second->frames,
                  second->fps, second->longest_gap_ms, first->longest_gap_ms,
                  second->picture_to_first_ms);
      std::fflush(stdout);
    }
  }
  shutdown_overlay_thread(overlay);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace bw;
  std::string only;
  bool plays = true, compositor = true;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--no-plays") {
      plays = false;
    } else if (arg == "--no-compositor") {
      compositor = false;
    } else {
      only = arg;
    }
  }
  const std::filesystem::path cache =
      std::filesystem::temp_directory_path() / ("bw-bench-styles-" + std::to_string(getpid()));
  set_shader_cache_root(cache);

  Result<std::unique_ptr<VulkanDevice>> created = create_gpu_device(GpuQuality::High, false);
  if (!created) {
    std::fprintf(stderr, "%s\n", created.error().c_str());
    return 1;
  }
  VulkanDevice& device = **created;
  const RectF stage{0, 0, 1920, 1080};
  const RectF window{560, 290, 800, 500};
  const WindowSnapshot picture = window_picture(800, 500);
  std::printf("%s, window 800x500, 60 frames a second of each timeline\n",
              device.description.adapter_name.c_str());
  std::printf("%-9s %-11s %10s %7s %11s %8s\n", "effect", "style", "overlay", "frames", "median ms",
              "p95 ms");

  int measured = 0;
  for (int k = 0; k < EFFECT_KIND_COUNT; ++k) {
    const auto kind = EffectKind(k);
    const CatalogEffect& effect = catalog_effect(kind);
    if (!only.empty() && only != effect.id) continue;
    const EffectDescriptor* descriptor = effect_descriptor(kind);
    for (const CatalogStyle& style : effect.styles) {
      if (!descriptor) {
        std::printf("%-9s %-11s not built\n", std::string(effect.id).c_str(),
                    std::string(style.id).c_str());
        continue;
      }
      const RectF b = descriptor->bounds(kind, style, {window, stage, false});
      const uint32_t scope = device.begin_scope();
      EffectParams params;
      params.overlay_rect = {0, 0, b.width, b.height};
      params.window_rect = {window.x - b.x, window.y - b.y, window.width, window.height};
      params.snapshot = &picture;
      params.style = &style;
      params.render_scale = 1.0f;
      params.raymarch_steps = device.description.raymarch_steps;
      params.kind = kind;
      params.deterministic = true;
      params.seed = 7;
      Result<std::unique_ptr<EffectRenderer>> prepared = descriptor->prepare(device, params);
      const auto w = uint32_t(std::lround(b.width)), h = uint32_t(std::lround(b.height));
      Result<uint32_t> target =
          device.create_texture({w, h, TextureFormat::Bgra8, false, true}, std::nullopt);
      // A grey desktop for the effects that bend what lies behind the window.
      const std::vector<uint8_t> desk(size_t(w) * h * 4, 0x80);
      Result<uint32_t> backdrop = device.create_texture({w, h, TextureFormat::Bgra8, false, false},
                                                        std::span<const uint8_t>(desk));
      if (!prepared || !target || !backdrop) {
        std::printf("%-9s %-11s failed: %s\n", std::string(effect.id).c_str(),
                    std::string(style.id).c_str(),
                    (!prepared ? prepared.error()
                     : !target ? target.error()
                               : backdrop.error())
                        .c_str());
        device.release_scope(scope);
        continue;
      }
      EffectRenderer& renderer = **prepared;
      (void)device.set_output_texture(*target);
      const float duration = renderer.duration_ms();
      std::vector<double> times;
      for (float t = 0; t < duration; t += 1000.0f / 60.0f) {
        FrameInput frame;
        frame.time_ms = t;
        frame.has_backdrop = renderer.needs_backdrop();
        frame.backdrop_texture = *backdrop;
        const auto start = Clock::now();
        (void)renderer.draw(device, frame);
        (void)device.flush();
        times.push_back(ms_since(start));
      }
      device.clear_output();
      prepared->reset();
      device.release_scope(scope);
      std::printf("%-9s %-11s %5ux%-4u %7zu %11.1f %8.1f\n", std::string(effect.id).c_str(),
                  std::string(style.id).c_str(), w, h, times.size(), percentile(times, 0.5),
                  percentile(times, 0.95));
      std::fflush(stdout);
      ++measured;
    }
  }
  std::printf("%d styles measured\n", measured);
  print_random_input_times(device, only, stage, window, picture);
  int code = 0;
  if (plays) {
    created->reset();
    code = print_real_plays(only, compositor);
  }
  std::error_code ec;
  std::filesystem::remove_all(cache, ec);
  return code;
}
