#include "render/warmup.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "base/file_change.h"
#include "base/service_urls.h"
#include "base/text.h"
#include "base/thread.h"
#include "base/thread_priority.h"
#include "render/shader_cache.h"
#include "render/shader_compiler.h"
#include "render/vulkan_device.h"

namespace bw {
namespace {

constexpr auto STALE_TEMP_AGE = std::chrono::seconds(600);
// Below the desktop and the overlay; a compile a user waits for runs at the normal level.
constexpr int BELOW_NORMAL_NICE = 10;

struct OverlaySources {
  std::mutex mutex;
  std::string_view close_ghost;
  std::string_view capture;
};

OverlaySources& overlay_sources() {
  static OverlaySources sources;
  return sources;
}

void set_thread_nice(int nice) {
  // Linux priorities are per thread: the thread id names this thread alone. Failure is harmless.
  (void)setpriority(PRIO_PROCESS, id_t(gettid()), nice);
}

uint32_t read_u32(const unsigned char* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The header rules alone: enough to tell a cache hit from a fresh compile in the summary.
bool has_cache_file(const ShaderJob& job) {
  const std::filesystem::path path = shader_cache_path(job);
  if (path.empty()) return false;
  const std::optional<std::vector<uint8_t>> bytes = read_shader_cache_file(path);
  if (!bytes || bytes->size() < SHADER_CACHE_HEADER_BYTES) return false;
  const unsigned char* header = bytes->data();
  return std::memcmp(header, "BWSV", 4) == 0 && read_u32(header + 20) == 1 &&
         read_u32(header + 24) == bytes->size();
}

int64_t elapsed_ms(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

void print_line(FILE* stream, const std::string& text) {
  const std::string line = text + "\n";
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fflush(stream);
}

}  // namespace

void set_overlay_shader_sources(std::string_view close_ghost_source,
                                std::string_view capture_source) {
  OverlaySources& s = overlay_sources();
  std::lock_guard lock(s.mutex);
  s.close_ghost = close_ghost_source;
  s.capture = capture_source;
}

void overlay_shader_jobs(std::vector<ShaderJob>& jobs) {
  OverlaySources& s = overlay_sources();
  std::lock_guard lock(s.mutex);
  if (!s.close_ghost.empty()) {
    jobs.push_back({s.close_ghost, "FillVS", "vs_5_0"});
    jobs.push_back({s.close_ghost, "FillPS", "ps_5_0"});
    jobs.push_back({s.close_ghost, "UnderlayPS", "ps_5_0"});
  }
  if (!s.capture.empty()) {
    jobs.push_back({s.capture, "CaptureVS", "vs_5_0"});
    jobs.push_back({s.capture, "CapturePS", "ps_5_0"});
  }
}

std::vector<ShaderJob> dedupe_shader_jobs(const std::vector<ShaderJob>& jobs) {
  std::vector<ShaderJob> out;
  for (const ShaderJob& job : jobs) {
    if (std::find(out.begin(), out.end(), job) == out.end()) out.push_back(job);
  }
  return out;
}

Result<void> warm_shader_job(const ShaderJob& job) {
  Result<SpirvCode> code = compile_hlsl(job);
  if (!code) return Err(code.error());
  if (Result<void> valid = create_shader_object(job.target, job.entry, *code); !valid) {
    invalidate_cached_shader(job);
    code = compile_hlsl(job);
    if (!code) return Err(code.error());
    if (Result<void> again = create_shader_object(job.target, job.entry, *code); !again) {
      return Err("预热 " + std::string(job.entry) + " 失败: " + again.error());
    }
  }
  add_ready_shader_job(job);
  return {};
}

namespace {

// One batch of on-demand compiles shared by its threads; the last thread to finish reports it.
struct CompileBatch {
  WarmupQueue queue;
  size_t jobs = 0;
  std::atomic<unsigned> threads_left{0};
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

void compile_batch_thread(const std::shared_ptr<CompileBatch>& batch, bool urgent) {
  set_thread_nice(urgent ? 0 : BELOW_NORMAL_NICE);
  while (std::optional<ShaderJob> job = batch->queue.take()) {
    if (Result<void> warmed = warm_shader_job(*job); !warmed) {
      print_line(stderr, "后台编译着色器失败：" + warmed.error());
    }
    clear_shader_job_pending(*job);
  }
  if (batch->threads_left.fetch_sub(1) == 1) {
    print_line(stdout, "后台编译着色器 " + std::to_string(batch->jobs) + " 个，用时 " +
                           std::to_string(elapsed_ms(batch->start)) + " ms");
  }
}

}  // namespace

size_t queue_shader_compiles(const std::vector<ShaderJob>& jobs, bool urgent) {
  std::vector<ShaderJob> taken;
  for (const ShaderJob& job : jobs) {
    const CompileUrgency urgency = urgent ? CompileUrgency::Urgent : CompileUrgency::Background;
    if (!is_shader_job_ready(job) && mark_shader_job_pending(job, urgency)) taken.push_back(job);
  }
  if (taken.empty()) return 0;
  auto batch = std::make_shared<CompileBatch>();
  batch->jobs = taken.size();
  batch->queue.add(taken, WarmRank::Close);
  // A user waits for these: they are spread over the cores, one job a thread.
  const size_t threads = urgent ? std::min<size_t>(taken.size(), warmup_worker_count()) : 1;
  batch->threads_left = unsigned(threads);
  size_t started = 0;
  for (; started < threads; ++started) {
    if (!start_detached_thread("bw-shader-build",
                               [batch, urgent] { compile_batch_thread(batch, urgent); }))
      break;
  }
  if (started == 0) {
    for (const ShaderJob& job : taken) clear_shader_job_pending(job);
    return 0;
  }
  // Threads that did not start never report: the started ones finish the batch.
  batch->threads_left.fetch_sub(unsigned(threads - started));
  return taken.size();
}

void shader_compile_thread_main(const std::vector<ShaderJob>& jobs, bool urgent) {
  auto batch = std::make_shared<CompileBatch>();
  batch->jobs = jobs.size();
  batch->queue.add(jobs, WarmRank::Close);
  batch->threads_left = 1;
  compile_batch_thread(batch, urgent);
}

void connect_background_compiles(VulkanDevice& device) {
  device.queue_compiles = [](const std::vector<ShaderJob>& jobs) {
    queue_shader_compiles(jobs, false);
  };
}

std::string warmup_summary_line(const WarmupSummary& s) {
  return "着色器预热完成：新编译 " + std::to_string(s.compiled) + " 个，缓存命中 " +
         std::to_string(s.cache_hits) + " 个，由按需编译接手 " + std::to_string(s.taken_over) +
         " 个，失败 " + std::to_string(s.failed) + " 个，清理旧缓存 " + std::to_string(s.removed) +
         " 个，用时 " + std::to_string(s.elapsed_ms) + " ms";
}

uint32_t remove_stale_shader_files(const std::vector<ShaderJob>& jobs,
                                   std::filesystem::file_time_type now) {
  namespace fs = std::filesystem;
  const fs::path root = shader_cache_root();
  if (root.empty()) return 0;
  std::error_code ec;
  // Only the cache's own folder: a shader-cache that is a link elsewhere is left alone.
  const fs::path folder = fs::canonical(root / "shader-cache", ec);
  if (ec) return 0;
  const fs::path expected = fs::canonical(root, ec) / "shader-cache";
  if (ec || folder != expected) return 0;

  std::set<std::string> wanted;
  for (const ShaderJob& job : jobs) wanted.insert(shader_cache_file_name(job));

  uint32_t removed = 0;
  fs::directory_iterator it(folder, ec);
  if (ec) return 0;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    const size_t dot = name.rfind('.');
    if (name == ".." || dot == std::string::npos || dot == 0) continue;
    const std::string extension = name.substr(dot + 1);
    if (!is_valid_utf8(extension)) continue;
    // Links are never followed nor counted: only plain files of the folder are candidates.
    std::error_code status_ec;
    if (!fs::is_regular_file(it->symlink_status(status_ec)) || status_ec) continue;
    bool stale = false;
    if (extension == "spv") {
      stale = !wanted.contains(name);
    } else if (extension.starts_with("tmp")) {
      std::error_code time_ec;
      const fs::file_time_type written = fs::last_write_time(it->path(), time_ec);
      stale = !time_ec && now - written >= STALE_TEMP_AGE;
    }
    // The name only finds a candidate: it goes when it reads as a cache file this program wrote.
    if (stale &&
        remove_own_file({root, fs::path(SHADER_CACHE_FOLDER) / name}, SHADER_CACHE_ROW.proof())) {
      ++removed;
    }
  }
  return removed;
}

bool WarmupQueue::add(const std::vector<ShaderJob>& jobs, WarmRank rank) {
  std::lock_guard lock(mutex_);
  if (closed_) return false;
  if (!jobs.empty()) added_.notify_all();
  for (const ShaderJob& job : jobs) {
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [&](const Entry& e) { return e.job == job; });
    if (it == entries_.end()) {
      entries_.push_back({job, rank, next_order_++});
    } else if (rank < it->rank) {
      it->rank = rank;
      it->order = next_order_++;
    }
  }
  return true;
}

std::optional<ShaderJob> WarmupQueue::take() {
  std::unique_lock lock(mutex_);
  added_.wait(lock, [&] { return !entries_.empty() || !listing_; });
  auto soonest =
      std::min_element(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
        return a.rank != b.rank ? a.rank < b.rank : a.order < b.order;
      });
  if (soonest == entries_.end()) {
    closed_ = true;
    return std::nullopt;
  }
  ShaderJob job = soonest->job;
  entries_.erase(soonest);
  return job;
}

size_t WarmupQueue::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

void WarmupQueue::hold_open_for_listing() {
  std::lock_guard lock(mutex_);
  if (!closed_) listing_ = true;
}

void WarmupQueue::listed() {
  std::lock_guard lock(mutex_);
  listing_ = false;
  added_.notify_all();
}

unsigned warmup_worker_count() { return std::max(usable_cores(), 2u) - 1; }

namespace {

struct WarmupTally {
  std::atomic<uint32_t> compiled{0};
  std::atomic<uint32_t> cache_hits{0};
  std::atomic<uint32_t> taken_over{0};
  std::atomic<uint32_t> failed{0};
};

void warm_worker(WarmupQueue& queue, WarmupTally& tally) {
  while (std::optional<ShaderJob> job = queue.take()) {
    if (is_shader_job_ready(*job) || !mark_shader_job_pending(*job)) {
      ++tally.taken_over;
      continue;
    }
    const bool cached = has_cache_file(*job);
    if (Result<void> warmed = warm_shader_job(*job); !warmed) {
      ++tally.failed;
      print_line(stderr, "着色器预热失败：" + warmed.error());
    } else if (cached) {
      ++tally.cache_hits;
    } else {
      ++tally.compiled;
    }
    clear_shader_job_pending(*job);
  }
}

struct ActiveWarmup {
  std::mutex mutex;
  std::shared_ptr<WarmupQueue> queue;
};

ActiveWarmup& active_warmup() {
  static ActiveWarmup active;
  return active;
}

// The workers start at once; `list_all` runs on the calling thread meanwhile, adds what it lists
// to the queue and returns every current job, and the calling thread then works too.
WarmupSummary warm_queue(WarmupQueue& queue,
                         const std::function<std::vector<ShaderJob>()>& list_all,
                         unsigned workers) {
  const auto start = std::chrono::steady_clock::now();
  WarmupSummary summary;
  WarmupTally tally;
  queue.hold_open_for_listing();
  std::vector<std::thread> helpers;
  for (unsigned i = 1; i < workers; ++i) {
    try {
      helpers.emplace_back([&] {
        pthread_setname_np(pthread_self(), "bw-shader-warm");
        // Nobody waits for the warm-up: it runs on cores nothing else wants. What a close or a
        // user waits for is compiled apart at ordinary priority (queue_shader_compiles).
        if (warmup_at_idle_priority()) (void)prioritize_this_thread(ThreadPriority::Background);
        warm_worker(queue, tally);
      });
    } catch (const std::system_error&) {
      break;  // fewer workers: the ones running take the whole queue
    }
  }
  const std::vector<ShaderJob> all_jobs = list_all();
  queue.listed();
  summary.removed =
      remove_stale_shader_files(all_jobs, std::filesystem::file_time_type::clock::now());
  warm_worker(queue, tally);
  for (std::thread& helper : helpers) helper.join();
  summary.compiled = tally.compiled;
  summary.cache_hits = tally.cache_hits;
  summary.taken_over = tally.taken_over;
  summary.failed = tally.failed;
  summary.elapsed_ms = uint64_t(std::max<int64_t>(elapsed_ms(start), 0));
  print_line(stdout, warmup_summary_line(summary));
  return summary;
}

}  // namespace

WarmupSummary warm_shader_jobs(WarmupQueue& queue, const std::vector<ShaderJob>& all_jobs,
                               unsigned workers) {
  return warm_queue(
      queue, [&] { return all_jobs; }, workers);
}

WarmupSummary warm_listed_jobs(WarmupQueue& queue, const RankedLister& list, unsigned workers) {
  return warm_queue(
      queue,
      [&] {
        // Each group goes into the queue as it is listed; a job queued already keeps its place.
        std::vector<ShaderJob> all;
        list([&](const RankedJobs& ranked) {
          (void)queue.add(ranked.jobs, ranked.rank);
          all.insert(all.end(), ranked.jobs.begin(), ranked.jobs.end());
        });
        return all;
      },
      workers);
}

WarmupSummary warm_shader_jobs(const std::vector<ShaderJob>& jobs, unsigned workers) {
  WarmupQueue queue;
  queue.add(jobs, WarmRank::Rest);
  return warm_shader_jobs(queue, jobs, workers);
}

void start_shader_warmup_thread(RankedLister list) {
  static std::once_flag once;
  std::call_once(once, [&] {
    auto queue = std::make_shared<WarmupQueue>();
    {
      ActiveWarmup& active = active_warmup();
      std::lock_guard lock(active.mutex);
      active.queue = queue;
    }
    // Without the thread nothing is warmed ahead: the overlay compiles what it needs on demand.
    const bool started = start_detached_thread("bw-shader-warm", [list = std::move(list), queue] {
      if (warmup_at_idle_priority()) (void)prioritize_this_thread(ThreadPriority::Background);
      (void)warm_listed_jobs(*queue, list, warmup_worker_count());
      ActiveWarmup& active = active_warmup();
      std::lock_guard lock(active.mutex);
      active.queue.reset();
    });
    if (!started) {
      ActiveWarmup& active = active_warmup();
      std::lock_guard lock(active.mutex);
      active.queue.reset();
    }
  });
}

bool want_shader_jobs_first(const std::vector<ShaderJob>& jobs, WarmRank rank) {
  ActiveWarmup& active = active_warmup();
  std::lock_guard lock(active.mutex);
  return active.queue && active.queue->add(jobs, rank);
}

}  // namespace bw
