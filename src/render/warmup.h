#pragma once
// Shader warm-up and background compilation. The overlay never compiles while a window closes:
// its device only loads the disk cache. The warm-up fills that cache once at start-up (the
// effects' job list is in effects/effect_shaders.h), and queue_shader_compiles compiles on demand
// whatever someone needs now, each job by one thread.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "render/shader_job.h"
#include "render/shader_recorder.h"

namespace bw {

class VulkanDevice;

// The overlay's own passes (close ghost and backdrop capture) register their sources here; until
// they do, overlay_shader_jobs adds nothing. The texts must live as long as the process.
void set_overlay_shader_sources(std::string_view close_ghost_source,
                                std::string_view capture_source);

// Appends FillVS, FillPS, UnderlayPS of the close ghost and CaptureVS, CapturePS of the capture.
void overlay_shader_jobs(std::vector<ShaderJob>& jobs);

// The first occurrence of every distinct job, in order.
std::vector<ShaderJob> dedupe_shader_jobs(const std::vector<ShaderJob>& jobs);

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

// Deletes, inside the cache's own shader-cache folder only, .spv files that no job produces and
// temporary files at least 600 s old; returns how many were removed.
uint32_t remove_stale_shader_files(const std::vector<ShaderJob>& jobs,
                                   std::filesystem::file_time_type now);

// The warm-up of the jobs on the calling thread (at lower priority): stale cache files removed,
// every job not taken by someone else compiled or loaded; prints the summary line and returns it.
WarmupSummary warm_shader_jobs(const std::vector<ShaderJob>& jobs);

// Starts the warm-up once per process, detached, over the list `jobs` makes on that thread.
void start_shader_warmup_thread(std::function<std::vector<ShaderJob>()> jobs);

}  // namespace bw
