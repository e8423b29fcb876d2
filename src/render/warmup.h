#pragma once
// Shader warm-up and background compilation. The overlay never compiles while a window closes:
// its device only loads the disk cache. The warm-up fills that cache once at start-up (the
// effects' job list is in effects/effect_shaders.h), and queue_shader_compiles compiles on demand
// whatever someone needs now, each job by one thread.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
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

// Takes the jobs that are neither ready nor pending and compiles them on new threads, one per
// job up to warmup_worker_count() when `urgent` (a user waits for them), else one; returns how
// many were taken (0: no thread was started).
size_t queue_shader_compiles(const std::vector<ShaderJob>& jobs, bool urgent);

// Body of a background compile thread.
void shader_compile_thread_main(const std::vector<ShaderJob>& jobs, bool urgent);

// Hands the device's cache misses to the background compiler (cache-only devices).
void connect_background_compiles(VulkanDevice& device);

// How soon the warm-up compiles a job, soonest first: what a close is waiting for, the overlay's
// own passes (every play needs them), the configured style, random's next pick, tv (what a close
// plays while its effect still compiles), then everything else.
enum class WarmRank : uint8_t { Close, Overlay, Configured, NextPick, Fallback, Rest };

struct RankedJobs {
  WarmRank rank = WarmRank::Rest;
  std::vector<ShaderJob> jobs;
};

// The jobs a warm-up has still to start, taken soonest rank first and in the order they were
// listed within a rank. Any thread may add or take.
class WarmupQueue {
 public:
  // Lists the jobs not listed yet; a listed one moves up to `rank` when that is sooner, behind
  // what already waits at that rank. False once the queue has run dry and closed: nothing is
  // added, and the caller compiles on its own.
  bool add(const std::vector<ShaderJob>& jobs, WarmRank rank);
  // The next job; none once the queue is empty, which closes it for good. While it is held open
  // for listing, an empty queue waits for the next add instead.
  std::optional<ShaderJob> take();
  size_t size() const;
  // Workers may start on the first jobs while the rest are still being listed; listed() ends
  // that (and must follow, or takers wait for ever).
  void hold_open_for_listing();
  void listed();

 private:
  struct Entry {
    ShaderJob job;
    WarmRank rank;
    uint64_t order;
  };
  mutable std::mutex mutex_;
  std::condition_variable added_;
  std::vector<Entry> entries_;
  uint64_t next_order_ = 0;
  bool listing_ = false;
  bool closed_ = false;
};

// Hands each ranked group to `each` as soon as it is known, soonest groups first.
using RankedLister = std::function<void(const std::function<void(const RankedJobs&)>& each)>;

// Every core this process may run on but one (the desktop keeps that one), at least one.
unsigned warmup_worker_count();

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

// The warm-up of the jobs on the calling thread (at its priority) and workers - 1 more (at the
// lowest, SCHED_IDLE): stale cache files removed, every job not taken by someone else compiled or
// loaded, in the queue's order; prints the summary line and returns it. `all_jobs` names every
// current shader.
WarmupSummary warm_shader_jobs(WarmupQueue& queue, const std::vector<ShaderJob>& all_jobs,
                               unsigned workers);
// The same while the calling thread lists the jobs into the queue: the other workers compile the
// first groups meanwhile, and the calling thread joins them once the list is through.
WarmupSummary warm_listed_jobs(WarmupQueue& queue, const RankedLister& list, unsigned workers);
// The same over one list in its order.
WarmupSummary warm_shader_jobs(const std::vector<ShaderJob>& jobs,
                               unsigned workers = warmup_worker_count());

// Starts the warm-up once per process, detached and at the lowest priority, over the groups
// `list` makes on that thread.
void start_shader_warmup_thread(RankedLister list);

// Moves the jobs up in the start-up warm-up's queue while it runs (also before it has listed its
// own jobs). False when no warm-up takes them any more.
bool want_shader_jobs_first(const std::vector<ShaderJob>& jobs, WarmRank rank);

}  // namespace bw
