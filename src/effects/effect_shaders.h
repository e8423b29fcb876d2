#pragma once
// Which shaders the effects ask for: every style of every effect run once against a recorder.
// The overlay compiles an effect's list before its first play; the start-up warm-up compiles
// them all into the disk cache.

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "render/shader_job.h"
#include "render/shader_recorder.h"
#include "render/warmup.h"
#include "settings/effect_kind.h"
#include "settings/variant_keys.h"

namespace bw {

// Runs every style of the kind (without and with following, drawn at 0 and at half its length)
// against the recorder, so its job list receives every shader the effect can ask for.
void record_effect_shader_jobs(ShaderRecorder& recorder, EffectKind kind, uint32_t steps);

// The overlay jobs and everything the kind's styles ask for; recorded once per (kind, steps).
std::vector<ShaderJob> effect_shader_jobs(EffectKind kind, uint32_t steps);

// The overlay jobs and what one style asks for.
std::vector<ShaderJob> style_shader_jobs(EffectKind kind, std::string_view style, uint32_t steps);

// Every job the warm-up compiles, by style, ranked: the overlay's passes, the configured style,
// random's next pick, tv's styles, then every style of every kind in catalogue order. Each group
// goes to `each` as soon as it is recorded.
void list_warmup_jobs(uint32_t steps, const VariantChoice& configured,
                      const std::optional<VariantChoice>& next_pick,
                      const std::function<void(const RankedJobs&)>& each);
// The same groups in one list.
std::vector<RankedJobs> ranked_warmup_jobs(uint32_t steps, const VariantChoice& configured,
                                           const std::optional<VariantChoice>& next_pick);

// The same as one list in the order the warm-up takes it.
std::vector<ShaderJob> warmup_shader_jobs(uint32_t steps, const VariantChoice& configured,
                                          const std::optional<VariantChoice>& next_pick);

// The warm-up's body over that list on the calling thread and its workers; prints the summary
// line and returns it for its caller.
WarmupSummary shader_warmup_thread_main(uint32_t steps, const VariantChoice& configured);

// Starts the warm-up once, detached, at lower priority.
void start_shader_warmup(uint32_t steps, const VariantChoice& configured);

// Moves a style's shaders up in the running warm-up (random's next pick once it is known).
void want_warm_variant_first(uint32_t steps, const VariantChoice& variant, WarmRank rank);

}  // namespace bw
