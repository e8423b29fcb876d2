// Shader warm-up and background compilation: job lists, stale cache files, the pending protocol,
// and full warm-ups in fresh processes (the ready set lives as long as a process).

#include "render/warmup.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <thread>

#include "base/thread_priority.h"
#include "effects/effect_shaders.h"
#include "gpu_test_support.h"
#include "persistence_support.h"
#include "render/shader_cache.h"
#include "shader_sources.h"
#include "support/subprocess.h"
#include "support/user_scheduling.h"

namespace bw {
namespace {

namespace fs = std::filesystem;

using OwnCache = test::OwnShaderCache;

bool wait_until_ready(const std::vector<ShaderJob>& jobs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::chrono::steady_clock::now() < end) {
    if (std::all_of(jobs.begin(), jobs.end(), is_shader_job_ready)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Each process has its own source texts (and so its own cache keys) for the compile tests.
const std::string& unique_source(int n) {
  static std::string sources[6];
  if (sources[n].empty()) {
    sources[n] = std::string(test::FULL_VS) + "// run " + std::to_string(getpid()) + "-" +
                 std::to_string(n) +
                 "\nfloat4 SolidPS(VSOut i) : SV_Target { return float4(i.uv, " +
                 std::to_string(n) + ".0 / 4.0, 1); }\n";
  }
  return sources[n];
}

const VariantChoice TV_DEFAULT{EffectKind::Tv, "default"};

const char GHOST_SOURCE[] = "ghost source";
const char CAPTURE_SOURCE[] = "capture source";

TEST(WarmupJobs, OverlayFirstThenTvThenEveryKindWithoutDuplicates) {
  set_overlay_shader_sources(GHOST_SOURCE, CAPTURE_SOURCE);
  const std::vector<ShaderJob> jobs = warmup_shader_jobs(92, TV_DEFAULT, std::nullopt);
  set_overlay_shader_sources({}, {});
  ASSERT_GE(jobs.size(), 7u);
  const std::vector<ShaderJob> expected_front = {
      {GHOST_SOURCE, "FillVS", "vs_5_0"},      {GHOST_SOURCE, "FillPS", "ps_5_0"},
      {GHOST_SOURCE, "UnderlayPS", "ps_5_0"},  {CAPTURE_SOURCE, "CaptureVS", "vs_5_0"},
      {CAPTURE_SOURCE, "CapturePS", "ps_5_0"}, {SHADER_LAYERS, "LayerVS", "vs_5_0"},
      {SHADER_LAYERS, "LayerPS", "ps_5_0"}};
  EXPECT_EQ(std::vector<ShaderJob>(jobs.begin(), jobs.begin() + 7), expected_front);
  EXPECT_EQ(dedupe_shader_jobs(jobs), jobs);
}

TEST(WarmupJobs, ConfiguredStyleThenNextPickThenTvThenTheRest) {
  const VariantChoice configured{EffectKind::Bloom, "bouquet"};
  const VariantChoice next{EffectKind::Chroma, "shock"};
  const std::vector<ShaderJob> jobs = warmup_shader_jobs(92, configured, next);
  EXPECT_EQ(dedupe_shader_jobs(jobs), jobs);
  // Each group's jobs that no group before it has, in the order the warm-up must reach them;
  // the configured effect's other styles wait with the rest.
  const std::vector<std::vector<ShaderJob>> groups = {
      style_shader_jobs(EffectKind::Bloom, "bouquet", 92),
      style_shader_jobs(EffectKind::Chroma, "shock", 92),
      style_shader_jobs(EffectKind::Tv, "default", 92),
      style_shader_jobs(EffectKind::Bloom, "thornvine", 92),
  };
  std::vector<ShaderJob> before;
  size_t last_end = 0;
  for (size_t g = 0; g < groups.size(); ++g) {
    std::vector<size_t> at;
    for (const ShaderJob& job : groups[g]) {
      if (std::find(before.begin(), before.end(), job) != before.end()) continue;
      const auto it = std::find(jobs.begin(), jobs.end(), job);
      ASSERT_NE(it, jobs.end()) << "group " << g;
      at.push_back(size_t(it - jobs.begin()));
    }
    before.insert(before.end(), groups[g].begin(), groups[g].end());
    if (g < 2) {
      EXPECT_FALSE(at.empty()) << "group " << g;
    }
    if (at.empty()) continue;
    EXPECT_GE(*std::min_element(at.begin(), at.end()), last_end) << "group " << g;
    last_end = *std::max_element(at.begin(), at.end()) + 1;
  }
  // Nothing is lost by the ranking: every kind's jobs are there.
  for (int k = 0; k < EFFECT_KIND_COUNT; ++k) {
    for (const ShaderJob& job : effect_shader_jobs(EffectKind(k), 92))
      EXPECT_NE(std::find(jobs.begin(), jobs.end(), job), jobs.end()) << k;
  }
}

TEST(WarmupJobs, AStyleListsTheOverlayPassesAndOnlyWhatItDraws) {
  set_overlay_shader_sources(GHOST_SOURCE, CAPTURE_SOURCE);
  const std::vector<ShaderJob> bouquet = style_shader_jobs(EffectKind::Bloom, "bouquet", 92);
  set_overlay_shader_sources({}, {});
  ASSERT_GT(bouquet.size(), 5u);
  EXPECT_EQ(bouquet[0], (ShaderJob{GHOST_SOURCE, "FillVS", "vs_5_0"}));
  const std::vector<ShaderJob> kind = effect_shader_jobs(EffectKind::Bloom, 92);
  for (size_t i = 5; i < bouquet.size(); ++i)
    EXPECT_NE(std::find(kind.begin(), kind.end(), bouquet[i]), kind.end());
  // An unknown style id is the effect's default style, as a play resolves it.
  EXPECT_EQ(style_shader_jobs(EffectKind::Bloom, "no-such-style", 92),
            style_shader_jobs(EffectKind::Bloom, "dandelion", 92));
}

TEST(WarmupQueueOrder, SoonestRankFirstAndAMoveUpQueuesBehindItsNewRank) {
  const ShaderJob a{"a", "A", "ps_5_0"}, b{"b", "B", "ps_5_0"}, c{"c", "C", "ps_5_0"},
      d{"d", "D", "ps_5_0"}, e{"e", "E", "ps_5_0"};
  struct Case {
    const char* what;
    std::vector<std::pair<WarmRank, std::vector<ShaderJob>>> adds;
    std::vector<ShaderJob> taken;
  };
  const Case cases[] = {
      {"one rank keeps the listed order", {{WarmRank::Rest, {c, a, b}}}, {c, a, b}},
      {"a sooner rank goes first",
       {{WarmRank::Rest, {a, b}}, {WarmRank::Configured, {c}}, {WarmRank::Overlay, {d}}},
       {d, c, a, b}},
      {"a listed job moves up, behind what waits at its new rank",
       {{WarmRank::Fallback, {a}}, {WarmRank::Rest, {b, c, d}}, {WarmRank::Fallback, {c}}},
       {a, c, b, d}},
      {"a later rank never moves a job back",
       {{WarmRank::Configured, {a, b}}, {WarmRank::Rest, {a, c}}},
       {a, b, c}},
      {"a close's jobs go ahead of everything",
       {{WarmRank::Overlay, {a}},
        {WarmRank::NextPick, {b}},
        {WarmRank::Rest, {c, d, e}},
        {WarmRank::Close, {e, d}}},
       {e, d, a, b, c}},
      {"a job listed twice is taken once",
       {{WarmRank::Rest, {a, a, b}}, {WarmRank::Rest, {b}}},
       {a, b}},
  };
  for (const Case& c_ : cases) {
    WarmupQueue queue;
    for (const auto& [rank, jobs] : c_.adds) EXPECT_TRUE(queue.add(jobs, rank)) << c_.what;
    EXPECT_EQ(queue.size(), c_.taken.size()) << c_.what;
    std::vector<ShaderJob> taken;
    while (std::optional<ShaderJob> job = queue.take()) taken.push_back(*job);
    EXPECT_EQ(taken, c_.taken) << c_.what;
    // Run dry, the queue is closed: what comes later is its caller's to compile.
    EXPECT_FALSE(queue.add({a}, WarmRank::Close)) << c_.what;
    EXPECT_FALSE(queue.take().has_value()) << c_.what;
  }
}

TEST(WarmupQueueOrder, TakenJobsLeaveWhileOthersAreAdded) {
  WarmupQueue queue;
  const ShaderJob a{"a", "A", "ps_5_0"}, b{"b", "B", "ps_5_0"};
  ASSERT_TRUE(queue.add({a, b}, WarmRank::Rest));
  EXPECT_EQ(queue.take(), a);
  // Asked for again after it was taken: it is queued anew, as the ready and pending sets decide
  // whether it is compiled again.
  ASSERT_TRUE(queue.add({a}, WarmRank::Close));
  EXPECT_EQ(queue.take(), a);
  EXPECT_EQ(queue.take(), b);
}

TEST(WarmupQueueOrder, HeldOpenForListingItWaitsForTheNextGroup) {
  const ShaderJob a{"a", "A", "ps_5_0"}, b{"b", "B", "ps_5_0"}, c{"c", "C", "ps_5_0"};
  WarmupQueue queue;
  queue.hold_open_for_listing();
  std::vector<ShaderJob> taken;
  std::thread worker([&] {
    while (std::optional<ShaderJob> job = queue.take()) taken.push_back(*job);
  });
  ASSERT_TRUE(queue.add({a}, WarmRank::Overlay));
  while (queue.size() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Taken dry while the list goes on: the queue stays open for the next group.
  EXPECT_TRUE(queue.add({b}, WarmRank::Rest));
  queue.listed();
  worker.join();
  EXPECT_EQ(taken, (std::vector<ShaderJob>{a, b}));
  EXPECT_FALSE(queue.add({c}, WarmRank::Close));  // dry once listed: closed
}

TEST(WarmupWorkers, EveryCoreButOne) {
  cpu_set_t set;
  CPU_ZERO(&set);
  ASSERT_EQ(sched_getaffinity(0, sizeof(set), &set), 0);
  EXPECT_EQ(warmup_worker_count(), unsigned(std::max(CPU_COUNT(&set) - 1, 1)));
  // No warm-up runs in this process: nothing can be moved up in it.
  EXPECT_FALSE(want_shader_jobs_first({{"a", "A", "ps_5_0"}}, WarmRank::Close));
}

TEST(WarmupJobs, DedupeKeepsFirstPositions) {
  const ShaderJob a{"a", "A", "ps_5_0"}, b{"b", "B", "vs_5_0"};
  const std::string a_copy = "a";  // equal by text wherever it lives
  const ShaderJob a2{a_copy, "A", "ps_5_0"};
  EXPECT_EQ(dedupe_shader_jobs({b, a, b, a2}), (std::vector<ShaderJob>{b, a}));
  EXPECT_TRUE(dedupe_shader_jobs({}).empty());
}

TEST(WarmupJobs, EffectJobsAreCachedPerKindAndSteps) {
  const std::vector<ShaderJob> first = effect_shader_jobs(EffectKind::Tv, 92);
  EXPECT_EQ(effect_shader_jobs(EffectKind::Tv, 92), first);
  EXPECT_EQ(effect_shader_jobs(EffectKind::Tv, 64), first);
  EXPECT_EQ(first, (std::vector<ShaderJob>{{SHADER_LAYERS, "LayerVS", "vs_5_0"},
                                           {SHADER_LAYERS, "LayerPS", "ps_5_0"}}));
}

TEST(StaleCacheFiles, RemovesUnusedSpirvAndOldTemporaryFilesOnly) {
  OwnCache cache("stale");
  const fs::path folder = cache.root() / "shader-cache";
  fs::create_directories(folder);
  const ShaderJob kept{SHADER_LAYERS, "LayerPS", "ps_5_0"};
  const auto now = fs::file_time_type::clock::now();
  // What the cache writes: a name only finds a candidate, the content decides.
  const std::vector<uint32_t> spirv{0x07230203u, 0x00010000u, 0u, 1u, 0u};
  const std::vector<uint8_t> encoded = encode_shader_cache_file(spirv);
  const std::string cached(encoded.begin(), encoded.end());
  auto make = [&](const std::string& name, std::chrono::seconds age = std::chrono::seconds(0),
                  const std::string& bytes = std::string()) {
    std::ofstream(folder / name) << (bytes.empty() ? cached : bytes);
    fs::last_write_time(folder / name, now - age);
  };
  make(shader_cache_file_name(kept));
  make("LayerVS_0000.spv");
  make("old.tmp123-1", std::chrono::seconds(600));
  make("young.tmp123-2", std::chrono::seconds(599));
  make("notes.txt", std::chrono::seconds(100000));
  make("noextension", std::chrono::seconds(100000));
  make(".spv");
  // Files of the user's of those names are no cache files of ours.
  make("mine.spv", std::chrono::seconds(0), "the user's shader");
  make("mine.tmp1", std::chrono::seconds(100000), "the user's notes");
  fs::create_directories(folder / "sub.spv");
  EXPECT_EQ(remove_stale_shader_files({kept}, now), 2u);
  EXPECT_TRUE(fs::exists(folder / shader_cache_file_name(kept)));
  EXPECT_FALSE(fs::exists(folder / "LayerVS_0000.spv"));
  EXPECT_FALSE(fs::exists(folder / "old.tmp123-1"));
  EXPECT_TRUE(fs::exists(folder / "young.tmp123-2"));
  EXPECT_TRUE(fs::exists(folder / "notes.txt"));
  EXPECT_TRUE(fs::exists(folder / "noextension"));
  EXPECT_TRUE(fs::exists(folder / ".spv"));
  EXPECT_TRUE(fs::exists(folder / "sub.spv"));
  EXPECT_EQ(test::read_file(folder / "mine.spv"), "the user's shader");
  EXPECT_EQ(test::read_file(folder / "mine.tmp1"), "the user's notes");
  // With no jobs at all every .spv file of ours goes.
  EXPECT_EQ(remove_stale_shader_files({}, now), 1u);
  EXPECT_EQ(test::read_file(folder / "mine.spv"), "the user's shader");
}

TEST(StaleCacheFiles, NeverFollowsALinkOutOfTheCacheFolder) {
  OwnCache cache("link");
  const fs::path elsewhere = cache.root() / "elsewhere";
  fs::create_directories(elsewhere);
  std::ofstream(elsewhere / "precious.spv") << "x";
  fs::create_directory_symlink(elsewhere, cache.root() / "shader-cache");
  EXPECT_EQ(remove_stale_shader_files({}, fs::file_time_type::clock::now()), 0u);
  EXPECT_TRUE(fs::exists(elsewhere / "precious.spv"));

  // A link inside the folder is not followed either: its target stays.
  fs::remove(cache.root() / "shader-cache");
  fs::create_directories(cache.root() / "shader-cache");
  fs::create_symlink(elsewhere / "precious.spv", cache.root() / "shader-cache" / "link.spv");
  remove_stale_shader_files({}, fs::file_time_type::clock::now());
  EXPECT_TRUE(fs::exists(elsewhere / "precious.spv"));
}

TEST(BackgroundCompiles, EachJobIsTakenByOneThreadOnly) {
  OwnCache cache("queue");
  EXPECT_EQ(queue_shader_compiles({}, false), 0u);
  // Callers alike, in the background or waited for, take each job once between them.
  for (const bool urgent : {false, true}) {
    const std::vector<ShaderJob> jobs =
        urgent ? std::vector<ShaderJob>{{unique_source(1), "FullVS", "vs_5_0"},
                                        {unique_source(3), "FullVS", "vs_5_0"},
                                        {unique_source(3), "SolidPS", "ps_5_0"}}
               : std::vector<ShaderJob>{{unique_source(0), "FullVS", "vs_5_0"},
                                        {unique_source(0), "SolidPS", "ps_5_0"},
                                        {unique_source(1), "SolidPS", "ps_5_0"}};
    std::atomic<size_t> taken{0};
    std::vector<std::thread> callers;
    for (int i = 0; i < 8; ++i) {
      callers.emplace_back([&] { taken += queue_shader_compiles(jobs, urgent); });
    }
    for (std::thread& t : callers) t.join();
    EXPECT_EQ(taken.load(), jobs.size()) << (urgent ? "urgent" : "background");
    ASSERT_TRUE(wait_until_ready(jobs));
    EXPECT_EQ(queue_shader_compiles(jobs, true), 0u);  // all ready: no thread
    for (const ShaderJob& job : jobs) EXPECT_TRUE(fs::exists(shader_cache_path(job)));
  }
}

// The warm-up's workers run only on idle cores, so on a busy machine a job one of them holds may
// wait long: a compile a close or a user waits for takes it over. Background work leaves it.
TEST(BackgroundCompiles, ACompileSomeoneWaitsForTakesOverAJobTheBackgroundHolds) {
  OwnCache cache("takeover");
  const ShaderJob job{unique_source(4), "SolidPS", "ps_5_0"};
  ASSERT_TRUE(mark_shader_job_pending(job));  // a starved warm-up worker has it
  EXPECT_EQ(queue_shader_compiles({job}, false), 0u);
  EXPECT_EQ(queue_shader_compiles({job}, true), 1u);
  EXPECT_EQ(queue_shader_compiles({job}, true), 0u);  // one compile someone waits for is enough
  EXPECT_TRUE(wait_until_ready({job}));
}

TEST(BackgroundCompiles, CacheOnlyDeviceQueuesItsMissesAndSucceedsOnceCompiled) {
  OwnCache cache("device");
  std::unique_ptr<VulkanDevice> device;
  {
    Result<std::unique_ptr<VulkanDevice>> made = create_gpu_device(GpuQuality::High, false);
    ASSERT_TRUE(made.ok()) << made.error();
    device = std::move(*made);
  }
  device->compile_now = false;
  connect_background_compiles(*device);
  const PipelineDesc desc{"test.queued", unique_source(2), "FullVS", "SolidPS", BlendMode::Over};
  Result<uint32_t> first = device->create_render_pipeline(desc);
  ASSERT_FALSE(first.ok());
  EXPECT_NE(first.error().find("着色器仍在后台编译"), std::string::npos);
  // The miss of the vertex shader was queued; the pixel shader is asked for on the next try.
  const std::vector<ShaderJob> jobs = {{unique_source(2), "FullVS", "vs_5_0"},
                                       {unique_source(2), "SolidPS", "ps_5_0"}};
  ASSERT_TRUE(wait_until_ready({jobs[0]}));
  Result<uint32_t> second = device->create_render_pipeline(desc);
  if (!second.ok()) {
    ASSERT_TRUE(wait_until_ready(jobs));
    second = device->create_render_pipeline(desc);
  }
  EXPECT_TRUE(second.ok()) << second.error();
}

// Jobs of sources no other test or process has, for queues long enough to be under way.
std::vector<ShaderJob> many_unique_jobs(size_t count) {
  static std::deque<std::string> sources;  // the jobs point into them for the whole process
  std::vector<ShaderJob> jobs;
  for (size_t i = 0; i < count; ++i) {
    if (sources.size() <= i) {
      sources.push_back("float4 ManyPS() : SV_Target { return float4(" + std::to_string(i) +
                        ".0 / 97.0, 0, 0, 1); } // " + std::to_string(getpid()));
    }
    jobs.push_back({sources[i], "ManyPS", "ps_5_0"});
  }
  return jobs;
}

TEST(WarmupPriority, AJobACloseNeedsIsCompiledAheadOfTheWarmUpsQueue) {
  OwnCache cache("priority");
  const std::vector<ShaderJob> jobs = many_unique_jobs(64);
  WarmupQueue queue;
  queue.add(jobs, WarmRank::Rest);
  std::optional<WarmupSummary> summary;
  std::thread warmup([&] { summary = warm_shader_jobs(queue, jobs, 1); });
  EXPECT_EQ(queue_shader_compiles({jobs.back()}, true), 1u);
  ASSERT_TRUE(wait_until_ready({jobs.back()}));
  const size_t left = queue.size();
  warmup.join();
  // The close's job was ready while the warm-up still had most of its list to do, and the
  // warm-up left it to the close's compile.
  EXPECT_GT(left, 8u);
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->taken_over, 1u);
  EXPECT_EQ(summary->compiled, jobs.size() - 1);
  EXPECT_TRUE(std::all_of(jobs.begin(), jobs.end(), is_shader_job_ready));
}

TEST(WarmupPriority, TheFirstGroupsCompileWhileTheRestIsListed) {
  OwnCache cache("listing");
  const std::vector<ShaderJob> all = many_unique_jobs(120);
  const std::vector<ShaderJob> jobs(all.begin() + 96, all.end());  // used by no other test here
  const std::vector<ShaderJob> first(jobs.begin(), jobs.begin() + 4);
  const std::vector<ShaderJob> rest(jobs.begin() + 4, jobs.end());
  bool first_ready_while_listing = false;
  WarmupQueue queue;
  const WarmupSummary s = warm_listed_jobs(
      queue,
      [&](const auto& each) {
        each({WarmRank::Overlay, first});
        // A slow listing of the rest: the workers are on the first group meanwhile.
        first_ready_while_listing = wait_until_ready(first);
        each({WarmRank::Rest, rest});
      },
      3);
  EXPECT_TRUE(first_ready_while_listing);
  EXPECT_EQ(s.compiled, jobs.size());
  EXPECT_EQ(s.taken_over + s.cache_hits + s.failed, 0u);
  EXPECT_TRUE(std::all_of(jobs.begin(), jobs.end(), is_shader_job_ready));
}

TEST(WarmupPriority, SeveralWorkersCompileEachJobOnce) {
  OwnCache cache("workers");
  const std::vector<ShaderJob> jobs = many_unique_jobs(96);
  const std::vector<ShaderJob> tail(jobs.begin() + 64, jobs.end());
  const WarmupSummary s = warm_shader_jobs(tail, 4);
  EXPECT_EQ(s.compiled, tail.size());
  EXPECT_EQ(s.taken_over + s.cache_hits + s.failed, 0u);
  EXPECT_TRUE(std::all_of(tail.begin(), tail.end(), is_shader_job_ready));
  for (const ShaderJob& job : tail) EXPECT_TRUE(fs::exists(shader_cache_path(job)));
}

// Nobody waits for the warm-up: its workers run only on cores nothing else wants. The calling
// thread keeps its own priority (the warm-up's own thread lowers itself before it calls).
TEST(WarmupPriority, TheWarmUpsWorkersRunAtTheLowestPriority) {
  OwnCache cache("idle");
  WarmupQueue queue;
  std::map<pid_t, int> workers;  // the workers' policies, as last seen
  int caller_policy = -1;
  (void)warm_listed_jobs(
      queue,
      [&](const auto&) {
        // The workers wait for the list meanwhile; each lowers itself as it starts.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        do {
          workers.clear();
          for (pid_t tid : process_thread_ids()) {
            if (thread_name(tid) == "bw-shader-warm") workers[tid] = test::policy_of(tid);
          }
          if (workers.size() >= 3 && std::all_of(workers.begin(), workers.end(), [](const auto& w) {
                return w.second == SCHED_IDLE;
              }))
            break;
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        } while (std::chrono::steady_clock::now() < end);
        caller_policy = test::policy_of(gettid());
      },
      4);
  std::string seen;
  for (const auto& [tid, policy] : workers)
    seen += std::to_string(tid) + ":" + std::to_string(policy) + " ";
  EXPECT_GE(workers.size(), 3u) << seen;
  for (const auto& [tid, policy] : workers) EXPECT_EQ(policy, SCHED_IDLE) << seen;
  EXPECT_EQ(caller_policy, SCHED_OTHER);
}

TEST(WarmShaderJob, CompileErrorsLeaveTheJobNotReady) {
  OwnCache cache("broken");
  static const std::string broken = "float4 BrokenPS() : SV_Target { return undefinedThing; }";
  const ShaderJob job{broken, "BrokenPS", "ps_5_0"};
  Result<void> warmed = warm_shader_job(job);
  ASSERT_FALSE(warmed.ok());
  EXPECT_NE(warmed.error().find("HLSL 编译失败"), std::string::npos);
  EXPECT_FALSE(is_shader_job_ready(job));
  EXPECT_FALSE(fs::exists(shader_cache_path(job)));
}

TEST(WarmupSummaryText, ListsEveryCounter) {
  EXPECT_EQ(
      warmup_summary_line({3, 4, 5, 6, 7, 89}),
      "着色器预热完成：新编译 3 个，缓存命中 4 个，由按需编译接手 5 个，失败 6 个，清理旧缓存 "
      "7 个，用时 89 ms");
}

// The full warm-up runs in fresh processes, as at start-up: the ready set belongs to a process.
// The parent runs this program again with only WarmupChild.Run, which reads its task from the
// environment and skips itself in a normal run.
TEST(WarmupChild, Run) {
  const char* root = std::getenv("BW_WARMUP_CHILD_ROOT");
  if (!root) GTEST_SKIP() << "only run by WarmupRun";
  const bool mark_one_first = std::getenv("BW_WARMUP_CHILD_MARK") != nullptr;
  set_shader_cache_root(root);
  const std::vector<ShaderJob> jobs = warmup_shader_jobs(92, TV_DEFAULT, std::nullopt);
  if (mark_one_first) mark_shader_job_pending(jobs.back());
  const WarmupSummary s = shader_warmup_thread_main(92, TV_DEFAULT);
  for (size_t i = 0; i + (mark_one_first ? 1 : 0) < jobs.size(); ++i) {
    EXPECT_TRUE(is_shader_job_ready(jobs[i]));
  }
  std::printf("counters %u %u %u %u\n", s.compiled, s.cache_hits, s.taken_over, s.failed);
}

std::string run_child(const fs::path& root, bool mark_one_first) {
  std::map<std::string, std::optional<std::string>> env = {{"BW_WARMUP_CHILD_ROOT", root.string()}};
  if (mark_one_first) env["BW_WARMUP_CHILD_MARK"] = "1";
  test::Child child({fs::read_symlink("/proc/self/exe").string(), "--gtest_filter=WarmupChild.Run"},
                    env);
  EXPECT_TRUE(child.started());
  std::optional<test::ChildResult> result = child.wait(std::chrono::seconds(240));
  EXPECT_TRUE(result.has_value());
  if (!result) return {};
  EXPECT_EQ(result->exit_code, 0) << result->out << result->err;
  return result->out;
}

TEST(WarmupRun, EmptyCacheCompilesEverythingAndTheNextRunHitsTheCache) {
  OwnCache cache("run");
  const std::string count = std::to_string(warmup_shader_jobs(92, TV_DEFAULT, std::nullopt).size());
  const std::string fewer = std::to_string(std::stoul(count) - 1);
  std::string out = run_child(cache.root(), false);
  EXPECT_NE(out.find("counters " + count + " 0 0 0"), std::string::npos) << out;
  EXPECT_NE(out.find("着色器预热完成：新编译 " + count + " 个，缓存命中 0 个"), std::string::npos);
  out = run_child(cache.root(), false);
  EXPECT_NE(out.find("counters 0 " + count + " 0 0"), std::string::npos) << out;
  EXPECT_NE(out.find("新编译 0 个，缓存命中 " + count + " 个"), std::string::npos);
  // A job that an on-demand compile took first is counted as taken over, not compiled twice.
  out = run_child(cache.root(), true);
  EXPECT_NE(out.find("counters 0 " + fewer + " 1 0"), std::string::npos) << out;
}

}  // namespace
}  // namespace bw
