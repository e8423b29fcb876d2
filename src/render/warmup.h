#pragma once
// Shader warm-up and background compilation. The overlay never compiles while a window closes:
// its device only loads the disk cache. The warm-up fills that cache once at start-up, and
// queue_shader_compiles compiles on demand whatever someone needs now, each job by one thread.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "render/shader_job.h"
#include "render/shader_recorder.h"
#include "settings/effect_kind.h"

namespace bw {

class VulkanDevice;

// The overlay's own passes (close ghost and backdrop capture) register their sources here; until
// they do, overlay_shader_jobs adds nothing. The texts must live as long as the process.
void set_overlay_shader_sources(std::string_view close_ghost_source,
                                std::string_view capture_source);

// Appends FillVS, FillPS, UnderlayPS of the close ghost and CaptureVS, CapturePS of the capture.
void overlay_shader_jobs(std::vector<ShaderJob>& jobs);

// Runs every style of the kind (without and with following, drawn at 0 and at half its length)
// against the recorder, so its job list receives every shader the effect can ask for.
void record_effect_shader_jobs(ShaderRecorder& recorder, EffectKind kind, uint32_t steps);

// The first occurrence of every distinct job, in order.
std::vector<ShaderJob> dedupe_shader_jobs(const std::vector<ShaderJob>& jobs);

// The overlay jobs and everything the kind's styles ask for; recorded once per (kind, steps).
std::vector<ShaderJob> effect_shader_jobs(EffectKind kind, uint32_t steps);

// Compiles (cache first), validates the SPIR-V and marks the job ready. Bytecode that fails the
// check is deleted and compiled once more.
Result<void> warm_shader_job(const ShaderJob& job);

// Takes the jobs that are neither ready nor pending and compiles them on one new thread;
// returns how many were taken (0: no thread was started).
size_t queue_shader_compiles(const std::vector<ShaderJob>& jobs, bool urgent);

// Body of a background compile thread.
void shader_compile_thread_main(const std::vector<ShaderJob>& jobs, bool urgent);

// Hands the device's cache misses to the background compiler (cache-only devices).
void connect_background_compiles(VulkanDevice& device);

struct WarmupSummary {
  uint32_t compiled = 0;
  uint32_t cache_hits = 0;
  uint32_t taken_over = 0;
  uint32_t failed = 0;
  uint32_t removed = 0;
  uint64_t elapsed_ms = 0;
};

std::string warmup_summary_line(const WarmupSummary& summary);

// Every job the warm-up compiles, in its order: overlay, tv, the configured kind, then all kinds.
std::vector<ShaderJob> warmup_shader_jobs(uint32_t steps, EffectKind configured);

// Deletes, inside the cache's own shader-cache folder only, .spv files that no job produces and
// temporary files at least 600 s old; returns how many were removed.
uint32_t remove_stale_shader_files(const std::vector<ShaderJob>& jobs,
                                   std::filesystem::file_time_type now);

// Body of the warm-up thread; prints the summary line and returns it for its caller.
WarmupSummary shader_warmup_thread_main(uint32_t steps, EffectKind configured);

// Starts the warm-up once, detached, at lower priority.
void start_shader_warmup(uint32_t steps, EffectKind configured);

}  // namespace bw
