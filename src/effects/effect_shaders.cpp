#include "effects/effect_shaders.h"

#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>

#include "effects/effect.h"
#include "render/warmup.h"
#include "settings/catalog.h"
#include "settings/catalog_lookup.h"

namespace bw {
namespace {

struct EffectJobCache {
  std::mutex mutex;
  std::map<std::pair<EffectKind, uint32_t>, std::vector<ShaderJob>> lists;
  // By style: the start-up warm-up records every style once, so a close of a style never
  // played yet finds its list here instead of recording it before its window's picture shows.
  std::map<std::tuple<EffectKind, std::string, uint32_t>, std::vector<ShaderJob>> styles;
};

EffectJobCache& effect_job_cache() {
  static EffectJobCache cache;
  return cache;
}

}  // namespace

namespace {

void record_style_shader_jobs(ShaderRecorder& recorder, const EffectDescriptor& descriptor,
                              EffectKind kind, const CatalogStyle& style, uint32_t steps) {
  const WindowSnapshot snapshot{std::vector<uint8_t>(256, 0x80), 8, 8};
  for (bool follow : {false, true}) {
    const BoundsInput input{{400, 300, 520, 352}, {0, 0, 1920, 1080}, follow};
    const RectF bounds = descriptor.bounds(kind, style, input);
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
    Result<std::unique_ptr<EffectRenderer>> renderer = descriptor.prepare(recorder, params);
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

// What one style asks for beyond the overlay's passes; recorded once per (style, steps).
std::vector<ShaderJob> style_jobs(EffectKind kind, const CatalogStyle& style, uint32_t steps) {
  const EffectDescriptor* descriptor = effect_descriptor(kind);
  if (!descriptor) return {};
  EffectJobCache& cache = effect_job_cache();
  std::tuple<EffectKind, std::string, uint32_t> key{kind, std::string(style.id), steps};
  {
    std::lock_guard lock(cache.mutex);
    if (auto it = cache.styles.find(key); it != cache.styles.end()) return it->second;
  }
  // Recorded outside the lock: two threads recording one style store equal lists.
  ShaderRecorder recorder(1040, 704);
  record_style_shader_jobs(recorder, *descriptor, kind, style, steps);
  std::vector<ShaderJob> jobs = dedupe_shader_jobs(recorder.jobs);
  std::lock_guard lock(cache.mutex);
  cache.styles.emplace(std::move(key), jobs);
  return jobs;
}

}  // namespace

void record_effect_shader_jobs(ShaderRecorder& recorder, EffectKind kind, uint32_t steps) {
  const EffectDescriptor* descriptor = effect_descriptor(kind);
  if (!descriptor) return;
  for (const CatalogStyle& style : catalog_effect(kind).styles) {
    record_style_shader_jobs(recorder, *descriptor, kind, style, steps);
  }
}

std::vector<ShaderJob> style_shader_jobs(EffectKind kind, std::string_view style_id,
                                         uint32_t steps) {
  std::vector<ShaderJob> jobs;
  overlay_shader_jobs(jobs);
  const std::vector<ShaderJob> own = style_jobs(kind, find_style(kind, style_id), steps);
  jobs.insert(jobs.end(), own.begin(), own.end());
  return dedupe_shader_jobs(jobs);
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

void list_warmup_jobs(uint32_t steps, const VariantChoice& configured,
                      const std::optional<VariantChoice>& next_pick,
                      const std::function<void(const RankedJobs&)>& each) {
  RankedJobs overlay{WarmRank::Overlay, {}};
  overlay_shader_jobs(overlay.jobs);
  each(overlay);
  each({WarmRank::Configured,
        style_jobs(configured.effect, find_style(configured.effect, configured.style), steps)});
  if (next_pick) {
    each({WarmRank::NextPick,
          style_jobs(next_pick->effect, find_style(next_pick->effect, next_pick->style), steps)});
  }
  for (const CatalogStyle& style : catalog_effect(EffectKind::Tv).styles)
    each({WarmRank::Fallback, style_jobs(EffectKind::Tv, style, steps)});
  for (int k = 0; k < EFFECT_KIND_COUNT; ++k) {
    for (const CatalogStyle& style : catalog_effect(EffectKind(k)).styles)
      each({WarmRank::Rest, style_jobs(EffectKind(k), style, steps)});
  }
}

std::vector<RankedJobs> ranked_warmup_jobs(uint32_t steps, const VariantChoice& configured,
                                           const std::optional<VariantChoice>& next_pick) {
  std::vector<RankedJobs> ranked;
  list_warmup_jobs(steps, configured, next_pick,
                   [&](const RankedJobs& group) { ranked.push_back(group); });
  return ranked;
}

std::vector<ShaderJob> warmup_shader_jobs(uint32_t steps, const VariantChoice& configured,
                                          const std::optional<VariantChoice>& next_pick) {
  // A job keeps the place of its soonest rank, and its first place within that rank.
  WarmupQueue queue;
  for (const RankedJobs& ranked : ranked_warmup_jobs(steps, configured, next_pick))
    queue.add(ranked.jobs, ranked.rank);
  std::vector<ShaderJob> jobs;
  while (std::optional<ShaderJob> job = queue.take()) jobs.push_back(*job);
  return jobs;
}

WarmupSummary shader_warmup_thread_main(uint32_t steps, const VariantChoice& configured) {
  return warm_shader_jobs(warmup_shader_jobs(steps, configured, std::nullopt));
}

void start_shader_warmup(uint32_t steps, const VariantChoice& configured) {
  start_shader_warmup_thread([steps, configured](const auto& each) {
    list_warmup_jobs(steps, configured, std::nullopt, each);
  });
}

void want_warm_variant_first(uint32_t steps, const VariantChoice& variant, WarmRank rank) {
  (void)want_shader_jobs_first(style_shader_jobs(variant.effect, variant.style, steps), rank);
}

}  // namespace bw
