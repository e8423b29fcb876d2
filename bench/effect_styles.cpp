// Frame times of every effect style: an 800 x 500 window on a 1920 x 1080 stage, its overlay
// drawn at one pixel per point at 60 frames a second of the style's timeline, each frame
// submitted and waited for. Prints the median and 95th-percentile frame time per style.
// Then, for the styles that draw random inputs on the CPU (a real play's, not deterministic), the
// time to make them and the time of the effect's prepare when it makes them on the close path and
// when they were made ahead with the standby surface.
// Optional argument: an effect id, to measure only its styles.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "effects/effect.h"
#include "render/shader_cache.h"
#include "render/vulkan_device.h"
#include "settings/catalog_lookup.h"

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

}  // namespace

int main(int argc, char** argv) {
  using namespace bw;
  const std::string only = argc > 1 ? argv[1] : "";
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
  std::error_code ec;
  std::filesystem::remove_all(cache, ec);
  return 0;
}
