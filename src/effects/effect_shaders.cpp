#include "effects/effect_shaders.h"

#include <map>
#include <mutex>
#include <utility>

#include "effects/effect.h"
#include "render/warmup.h"
#include "settings/catalog.h"

namespace bw {
namespace {

struct EffectJobCache {
  std::mutex mutex;
  std::map<std::pair<EffectKind, uint32_t>, std::vector<ShaderJob>> lists;
};

EffectJobCache& effect_job_cache() {
  static EffectJobCache cache;
  return cache;
}

}  // namespace

void record_effect_shader_jobs(ShaderRecorder& recorder, EffectKind kind, uint32_t steps) {
  const EffectDescriptor* descriptor = effect_descriptor(kind);
  if (!descriptor) return;
  const WindowSnapshot snapshot{std::vector<uint8_t>(256, 0x80), 8, 8};
  for (const CatalogStyle& style : catalog_effect(kind).styles) {
    for (bool follow : {false, true}) {
      const BoundsInput input{{400, 300, 520, 352}, {0, 0, 1920, 1080}, follow};
      const RectF bounds = descriptor->bounds(kind, style, input);
      EffectParams params;
      params.overlay_rect = {0, 0, bounds.width, bounds.height};
      params.window_rect = {400 - bounds.x, 300 - bounds.y, 520, 352};
      params.snapshot = &snapshot;
      params.seed = 0;
      params.style = &style;
      params.render_scale = 2.0f;
      params.raymarch_steps = steps;
      const PointF centre{bounds.width / 2, bounds.height / 2};
      params.cursor = centre;
      params.kind = kind;
      params.follow = follow;
      Result<std::unique_ptr<EffectRenderer>> renderer = descriptor->prepare(recorder, params);
      if (!renderer) continue;
      const float duration = (*renderer)->duration_ms();
      for (float t : {0.0f, duration * 0.5f}) {
        FrameInput frame;
        frame.cursor = centre;
        frame.time_ms = t;
        (void)(*renderer)->draw(recorder, frame);
      }
    }
  }
}

std::vector<ShaderJob> effect_shader_jobs(EffectKind kind, uint32_t steps) {
  EffectJobCache& cache = effect_job_cache();
  {
    std::lock_guard lock(cache.mutex);
    if (auto it = cache.lists.find({kind, steps}); it != cache.lists.end()) return it->second;
  }
  ShaderRecorder recorder(1040, 704);
  overlay_shader_jobs(recorder.jobs);
  record_effect_shader_jobs(recorder, kind, steps);
  std::vector<ShaderJob> jobs = dedupe_shader_jobs(recorder.jobs);
  std::lock_guard lock(cache.mutex);
  cache.lists[{kind, steps}] = jobs;
  return jobs;
}

std::vector<ShaderJob> warmup_shader_jobs(uint32_t steps, EffectKind configured) {
  ShaderRecorder recorder(1040, 704);
  overlay_shader_jobs(recorder.jobs);
  record_effect_shader_jobs(recorder, EffectKind::Tv, steps);
  record_effect_shader_jobs(recorder, configured, steps);
  for (int k = 0; k < EFFECT_KIND_COUNT; ++k) {
    record_effect_shader_jobs(recorder, EffectKind(k), steps);
  }
  return dedupe_shader_jobs(recorder.jobs);
}

WarmupSummary shader_warmup_thread_main(uint32_t steps, EffectKind configured) {
  return warm_shader_jobs(warmup_shader_jobs(steps, configured));
}

void start_shader_warmup(uint32_t steps, EffectKind configured) {
  start_shader_warmup_thread([steps, configured] { return warmup_shader_jobs(steps, configured); });
}

}  // namespace bw
