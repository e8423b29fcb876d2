// The first frame of a play on the overlay's own device, without a desktop: for each style, the
// play's start (the window's picture aside, no window shown) up to its first frame read back, on a
// device that has not played the style (cold), on one whose idle warm-up went through the style
// (warmed), and the play right after that (warm). A CPU device compiles what a draw needs when
// it first runs, so "warmed" near "warm" means the warm-up built and drew what the play uses.
// "quiet": a play after the overlay has given its idle memory back (the style still wanted).
// "kept MiB": the resident memory the style's pipelines hold while the quiet overlay keeps them
// (the style is the one the standby surface asks for), against giving them back.
// Each style gets a device of its own; shaders come from a cache folder of the bench's own,
// filled first.
//
//   bench_gpu_first_frame [--styles portal.vortex,tv,...] [--repeat N] [--warm-plays N]
//
// --repeat: devices per style and column (the median is printed); --warm-plays: warm plays after
// each warmed one.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/memory_release.h"
#include "bench_timing.h"
#include "effects/effect_shaders.h"
#include "overlay/effect_warmup.h"
#include "overlay/overlay_engine.h"
#include "render/shader_cache.h"
#include "render/warmup.h"
#include "settings/variant_keys.h"
#include "support/overlay_fakes.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// An 80 x 24 xterm, where the close-latency bench closes its windows.
constexpr bw::ScreenRect WINDOW{60, 60, 60 + 499, 60 + 316};

bw::Result<std::unique_ptr<bw::OverlayEngine>> make_engine() {
  bw::OverlayEnv env;
  auto windows = std::make_shared<bw::test::WindowLog>();
  env.create_window = [windows]() -> bw::Result<std::unique_ptr<bw::OverlayWindow>> {
    return std::unique_ptr<bw::OverlayWindow>(
        std::make_unique<bw::test::FakeOverlayWindow>(windows));
  };
  env.monitor_for_rect = [](bw::ScreenRect) { return bw::MonitorInfo{{0, 0, 1280, 800}, 1.0f}; };
  env.print_out = [](const std::string&) {};
  env.print_err = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
  return bw::create_overlay_engine(bw::GpuQuality::Auto, std::move(env));
}

bw::PlayRequest request_for(const bw::ParsedVariant& v) {
  bw::PlayRequest request;
  request.kind = v.effect;
  request.style_id = std::string(v.style->id);
  request.window_rect = WINDOW;
  request.cursor = {300, 200};
  auto snapshot = std::make_shared<bw::WindowSnapshot>();
  snapshot->width = uint32_t(WINDOW.right - WINDOW.left);
  snapshot->height = uint32_t(WINDOW.bottom - WINDOW.top);
  snapshot->pixels.assign(size_t(snapshot->width) * snapshot->height * 4, 0xc0);
  request.snapshot = std::move(snapshot);
  return request;
}

// The play's start to its first frame (ms), the play then ended; negative when it failed.
double first_frame_ms(bw::OverlayEngine& engine, const bw::PlayRequest& request) {
  const Clock::time_point start = Clock::now();
  bw::PlayResult played = bw::start_play(engine, request, std::nullopt);
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  if (!played) {
    std::fprintf(stderr, "play: %s\n", played.error().c_str());
    return -1;
  }
  // At the screen's pace, as the overlay thread ticks.
  while (bw::tick_overlay(engine)) std::this_thread::sleep_for(std::chrono::milliseconds(16));
  return ms;
}

// The idle warm-up through the style (and the overlay's passes and tv before it).
void warm_up(bw::OverlayEngine& engine, const bw::ParsedVariant& v) {
  bw::want_warm_style(engine, v.effect, v.style->id);
  for (bw::WarmStep step; (step = bw::warm_next_effect(engine)) != bw::WarmStep::NothingReady;) {
    if (step == bw::WarmStep::DeviceBusy) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  bw::settle_warm_step(engine);
  bw::drop_warm_read_back(engine);
}

double resident_mib() {
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The quiet overlay's releases of idle memory (two: the first keeps what was drawn with lately),
// and its giving back of free memory and the compiler's code; the resident MiB afterwards.
double quiet_releases(bw::OverlayEngine& engine) {
  // The device finishes the last frame's work a moment after the play has ended.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  for (int i = 0; i < 2; ++i) (void)bw::release_idle_pipelines(engine);
  bw::release_free_memory();
  return resident_mib();
}

// What keeping the style's pipelines through the releases costs: resident memory with the style
// still wanted (released already), less after the releases with tv wanted instead.
double kept_pipelines_mib(bw::OverlayEngine& engine, double kept) {
  bw::want_warm_style(engine, bw::EffectKind::Tv, "default");
  return kept - quiet_releases(engine);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> keys;
  int repeat = 1;
  int warm_plays = 3;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--styles") == 0 && i + 1 < argc) {
      std::stringstream list(argv[++i]);
      for (std::string key; std::getline(list, key, ',');) keys.push_back(key);
    } else if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) {
      repeat = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--warm-plays") == 0 && i + 1 < argc) {
      warm_plays = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr,
                   "usage: %s [--styles portal.vortex,tv,...] [--repeat N] [--warm-plays N]\n",
                   argv[0]);
      return 2;
    }
  }
  if (keys.empty()) {
    for (bw::EffectKind kind :
         {bw::EffectKind::Tv, bw::EffectKind::Portal, bw::EffectKind::Confetti,
          bw::EffectKind::Bloom, bw::EffectKind::Scan}) {
      for (const std::string& key : bw::effect_variant_keys(kind)) keys.push_back(key);
    }
  }

  const fs::path cache = fs::temp_directory_path() / ("bw-bench-first-" + std::to_string(getpid()));
  bw::set_shader_cache_root(cache);
  {
    std::vector<bw::ShaderJob> jobs;
    bw::overlay_shader_jobs(jobs);
    for (const std::string& key : keys) {
      if (std::optional<bw::ParsedVariant> v = bw::parse_variant_key(key)) {
        for (const bw::ShaderJob& job : bw::effect_shader_jobs(v->effect, 92)) jobs.push_back(job);
      }
    }
    (void)bw::warm_shader_jobs(bw::dedupe_shader_jobs(jobs));
  }

  std::printf("first frame of a play on the overlay's device (ms), window %dx%d, load %s\n",
              WINDOW.right - WINDOW.left, WINDOW.bottom - WINDOW.top, bw::load_average().c_str());
  std::printf("  %-22s %8s %8s %8s %8s %10s\n", "style", "cold", "warmed", "warm", "quiet",
              "kept MiB");
  int failures = 0;
  for (const std::string& key : keys) {
    std::optional<bw::ParsedVariant> v = bw::parse_variant_key(key);
    if (!v) {
      std::fprintf(stderr, "unknown style %s\n", key.c_str());
      return 2;
    }
    const bw::PlayRequest request = request_for(*v);
    std::vector<double> cold, warmed, warm, quiet, kept;
    for (int r = 0; r < repeat; ++r) {
      for (bool prime : {false, true}) {
        bw::Result<std::unique_ptr<bw::OverlayEngine>> made = make_engine();
        if (!made) {
          std::fprintf(stderr, "engine: %s\n", made.error().c_str());
          return 1;
        }
        bw::OverlayEngine& engine = **made;
        if (prime) warm_up(engine, *v);
        const double first = first_frame_ms(engine, request);
        (prime ? warmed : cold).push_back(first);
        for (int again = 0; prime && again < warm_plays; ++again)
          warm.push_back(first_frame_ms(engine, request));
        if (prime) {
          const double resident = quiet_releases(engine);
          quiet.push_back(first_frame_ms(engine, request));
          kept.push_back(kept_pipelines_mib(engine, resident));
        }
        failures += first < 0;
        bw::drop_overlay_engine(std::move(*made));
      }
    }
    std::printf("  %-22s %8.1f %8.1f %8.1f %8.1f %10.1f\n", key.c_str(), bw::percentile(cold, 0.5),
                bw::percentile(warmed, 0.5), bw::percentile(warm, 0.5), bw::percentile(quiet, 0.5),
                bw::percentile(kept, 0.5));
    std::fflush(stdout);
  }
  std::error_code ec;
  fs::remove_all(cache, ec);
  return failures == 0 ? 0 : 1;
}
