#pragma once
// Which shaders the effects ask for: every style of every effect run once against a recorder.
// The overlay compiles an effect's list before its first play; the start-up warm-up compiles
// them all into the disk cache.

#include <cstdint>
#include <vector>

#include "render/shader_job.h"
#include "render/shader_recorder.h"
#include "render/warmup.h"
#include "settings/effect_kind.h"

namespace bw {

// Runs every style of the kind (without and with following, drawn at 0 and at half its length)
// against the recorder, so its job list receives every shader the effect can ask for.
void record_effect_shader_jobs(ShaderRecorder& recorder, EffectKind kind, uint32_t steps);

// The overlay jobs and everything the kind's styles ask for; recorded once per (kind, steps).
std::vector<ShaderJob> effect_shader_jobs(EffectKind kind, uint32_t steps);

// Every job the warm-up compiles, in its order: overlay, tv, the configured kind, then all kinds.
std::vector<ShaderJob> warmup_shader_jobs(uint32_t steps, EffectKind configured);

// The warm-up thread's body; prints the summary line and returns it for its caller.
WarmupSummary shader_warmup_thread_main(uint32_t steps, EffectKind configured);

// Starts the warm-up once, detached, at lower priority.
void start_shader_warmup(uint32_t steps, EffectKind configured);

}  // namespace bw
