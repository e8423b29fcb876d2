// The on-disk shader cache and the ready and pending job sets.

#include "render/shader_cache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <thread>

#include "render/hlsl_prelude.h"
#include "support/hostile_files.h"

namespace bw::shader_cache_test {
namespace {

namespace fs = std::filesystem;

const std::string SOURCE = R"(
float4 CachePS(float4 pos : SV_Position) : SV_Target { return float4(bwRamp(pos.x, 0, 10), 0, 0, 1); }
float4 CacheVS(uint id : SV_VertexID) : SV_Position { return float4(id, 0, 0, 1); }
)";
const ShaderJob PS_JOB{SOURCE, "CachePS", "ps_5_0"};
const ShaderJob VS_JOB{SOURCE, "CacheVS", "vs_5_0"};

std::vector<uint8_t> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void write_file(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

class ShaderCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() /
           ("bw-shader-cache-test-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    set_shader_cache_root(root);
  }
  void TearDown() override {
    set_shader_cache_root({});
    fs::remove_all(root);
  }

  // Everything in the cache folder apart from finished cache files, and the set-asides of what
  // stood at a cache file's name and was no cache file (with their record).
  std::vector<std::string> stray_files() {
    std::vector<std::string> names;
    std::error_code ec;
    for (auto& e : fs::directory_iterator(root / "shader-cache", ec)) {
      const std::string name = e.path().filename();
      const bool aside = name == SET_ASIDE_RECORD ||
                         (name.find(".spv.") != std::string::npos && name.ends_with(".bak"));
      if (e.path().extension() != ".spv" && !aside) names.push_back(name);
    }
    return names;
  }

  fs::path root;
};

TEST_F(ShaderCacheTest, FileNamesFollowTheKey) {
  std::string name = shader_cache_file_name(PS_JOB);
  EXPECT_TRUE(std::regex_match(name, std::regex("CachePS_[0-9a-f]{64}\\.spv"))) << name;
  // Equal texts in other memory give the same name; target and source are part of the key.
  std::string copy = SOURCE;
  EXPECT_EQ(shader_cache_file_name({copy, "CachePS", "ps_5_0"}), name);
  EXPECT_NE(shader_cache_file_name({SOURCE, "CachePS", "vs_5_0"}), name);
  EXPECT_NE(shader_cache_file_name({SOURCE + " ", "CachePS", "ps_5_0"}), name);
  EXPECT_EQ(shader_cache_path(PS_JOB), root / "shader-cache" / name);
  // An entry that is not a plain name never becomes a path.
  EXPECT_TRUE(shader_cache_path({SOURCE, "../../evil", "ps_5_0"}).empty());
}

TEST_F(ShaderCacheTest, CompileStoresAndLoadHits) {
  EXPECT_FALSE(load_cached_shader(PS_JOB).has_value());
  Result<SpirvCode> code = compile_hlsl(PS_JOB);
  ASSERT_TRUE(code.ok()) << code.error();
  fs::path path = shader_cache_path(PS_JOB);
  ASSERT_TRUE(fs::exists(path));
  std::vector<uint8_t> file = read_file(path);
  ASSERT_EQ(file.size(), SHADER_CACHE_HEADER_BYTES + code->size() * 4);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "BWSV");
  EXPECT_EQ(file, encode_shader_cache_file(*code));
  std::optional<SpirvCode> hit = load_cached_shader(PS_JOB);
  ASSERT_TRUE(hit.has_value());
  EXPECT_EQ(*hit, *code);
  // Two targets of one source are two files.
  ASSERT_TRUE(compile_hlsl(VS_JOB).ok());
  EXPECT_NE(shader_cache_path(VS_JOB), path);
  EXPECT_TRUE(fs::exists(shader_cache_path(VS_JOB)));
  EXPECT_TRUE(stray_files().empty());

  struct stat st {};
  ASSERT_EQ(stat((root / "shader-cache").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Each damaged file is a miss, and the next compile of the job writes a good file over it.
TEST_F(ShaderCacheTest, DamagedFilesMissAndAreRepaired) {
  Result<SpirvCode> code = compile_hlsl(PS_JOB);
  ASSERT_TRUE(code.ok()) << code.error();
  const fs::path path = shader_cache_path(PS_JOB);
  const std::vector<uint8_t> good = read_file(path);

  struct Case {
    const char* name;
    std::function<std::vector<uint8_t>(std::vector<uint8_t>)> damage;
  };
  const Case cases[] = {
      {"31 bytes",
       [](std::vector<uint8_t> b) { return std::vector<uint8_t>(b.begin(), b.begin() + 31); }},
      {"length field one too large",
       [](std::vector<uint8_t> b) {
         b[24] += 1;
         return b;
       }},
      {"truncated",
       [](std::vector<uint8_t> b) {
         b.resize(b.size() - 4);
         return b;
       }},
      {"wrong magic",
       [](std::vector<uint8_t> b) {
         b[0] = 'D';
         return b;
       }},
      {"wrong version",
       [](std::vector<uint8_t> b) {
         b[20] = 2;
         return b;
       }},
      {"payload changed",
       [](std::vector<uint8_t> b) {
         b[b.size() - 5] ^= 0x40;
         return b;
       }},
      {"hash changed",
       [](std::vector<uint8_t> b) {
         b[4] ^= 1;
         return b;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(path, c.damage(good));
    EXPECT_FALSE(load_cached_shader(PS_JOB).has_value());
    EXPECT_TRUE(fs::exists(path));  // a miss leaves the file alone
    Result<SpirvCode> again = compile_hlsl(PS_JOB);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, *code);
    EXPECT_EQ(read_file(path), good);
  }
  EXPECT_TRUE(stray_files().empty());
}

// A FIFO, a link to a device or a file far larger than any shader at a cache file's name: a miss
// at once, nothing read from it, and the compile puts the good file in its place.
TEST_F(ShaderCacheTest, WhatIsNoShaderFileIsAMissAndIsReplaced) {
  Result<SpirvCode> code = compile_hlsl(PS_JOB);
  ASSERT_TRUE(code.ok()) << code.error();
  const fs::path path = shader_cache_path(PS_JOB);
  const std::vector<uint8_t> good = read_file(path);
  const fs::path device = test::zero_device(root);
  for (const auto& [kind, name] : test::UNREADABLE_KINDS) {
    SCOPED_TRACE(name);
    fs::remove(path);
    ASSERT_TRUE(test::plant(kind, path, device));
    EXPECT_TRUE(test::finishes_without_blocking(
        {path}, [&] { EXPECT_FALSE(load_cached_shader(PS_JOB).has_value()); }));
    Result<SpirvCode> again = Err("not run");
    EXPECT_TRUE(test::finishes_without_blocking({path}, [&] { again = compile_hlsl(PS_JOB); }));
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(*again, *code);
    EXPECT_FALSE(fs::is_symlink(path));
    EXPECT_EQ(read_file(path), good);
  }
  EXPECT_TRUE(test::is_char_device(device));
  EXPECT_TRUE(stray_files().empty());
}

// A consistent file whose content is not valid SPIR-V for the job never reaches a driver.
TEST_F(ShaderCacheTest, ValidatorRejectsWellFormedFilesWithBadCode) {
  Result<SpirvCode> vs = compile_hlsl(VS_JOB);
  ASSERT_TRUE(vs.ok());
  ASSERT_TRUE(compile_hlsl(PS_JOB).ok());
  // The vertex shader under the pixel shader's name: header and hash fine, wrong stage.
  write_file(shader_cache_path(PS_JOB), encode_shader_cache_file(*vs));
  EXPECT_FALSE(load_cached_shader(PS_JOB).has_value());
  SpirvCode garbage = *vs;
  for (size_t i = 5; i < garbage.size(); i += 3) garbage[i] = 0xFFFFFFFF;
  write_file(shader_cache_path(PS_JOB), encode_shader_cache_file(garbage));
  EXPECT_FALSE(load_cached_shader(PS_JOB).has_value());
  std::vector<uint8_t> header_only = encode_shader_cache_file(SpirvCode{});
  EXPECT_EQ(header_only.size(), 32u);
  EXPECT_FALSE(decode_shader_cache_file(header_only).has_value());
}

TEST_F(ShaderCacheTest, CompileErrorWritesNothing) {
  const ShaderJob broken{"float4 BrokenPS() : SV_Target { return missing; }", "BrokenPS", "ps_5_0"};
  Result<SpirvCode> code = compile_hlsl(broken);
  ASSERT_FALSE(code.ok());
  EXPECT_TRUE(code.error().starts_with("HLSL 编译失败 (BrokenPS / ps_5_0): ")) << code.error();
  EXPECT_FALSE(fs::exists(shader_cache_path(broken)));
  EXPECT_TRUE(stray_files().empty());
  // Compiler messages count lines from the job's own source, not from the prelude.
  const ShaderJob line_three{"\n\nfloat4 LinePS() : SV_Target { return missing; }", "LinePS",
                             "ps_5_0"};
  Result<SpirvCode> lined = compile_hlsl(line_three);
  ASSERT_FALSE(lined.ok());
  EXPECT_NE(lined.error().find(":3:"), std::string::npos) << lined.error();
  Result<SpirvCode> nul = compile_hlsl({SOURCE, std::string_view("Cache\0PS", 8), "ps_5_0"});
  ASSERT_FALSE(nul.ok());
  EXPECT_NE(nul.error().find("5"), std::string::npos) << nul.error();
}

// A planted symlink in place of the folder or of a temporary name steers no write.
TEST_F(ShaderCacheTest, SymlinksAreNotFollowed) {
  fs::path elsewhere = root / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directory_symlink(elsewhere, root / "shader-cache");
  ASSERT_TRUE(compile_hlsl(PS_JOB).ok());
  EXPECT_TRUE(fs::is_empty(elsewhere));
  EXPECT_FALSE(load_cached_shader(PS_JOB).has_value());
}

TEST_F(ShaderCacheTest, WithoutAFolderNothingIsCached) {
  set_shader_cache_root({});
  EXPECT_TRUE(shader_cache_path(PS_JOB).empty());
  ASSERT_TRUE(compile_hlsl(PS_JOB).ok());
  EXPECT_FALSE(load_cached_shader(PS_JOB).has_value());
  EXPECT_FALSE(fs::exists(root));
}

// Threads compiling the same jobs at once each write under their own name; one file stays.
TEST_F(ShaderCacheTest, ConcurrentCompilesLeaveOneCompleteFile) {
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (const ShaderJob& job : {PS_JOB, VS_JOB}) {
        if (!compile_hlsl(job).ok()) ++failures;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_TRUE(stray_files().empty());
  EXPECT_TRUE(load_cached_shader(PS_JOB).has_value());
  EXPECT_TRUE(load_cached_shader(VS_JOB).has_value());
}

TEST_F(ShaderCacheTest, PendingIsATestAndSet) {
  const ShaderJob job{"pending source", "PendingPS", "ps_5_0"};
  EXPECT_TRUE(mark_shader_job_pending(job));
  std::string copy = "pending source";
  EXPECT_FALSE(mark_shader_job_pending({copy, "PendingPS", "ps_5_0"}));
  clear_shader_job_pending(job);
  clear_shader_job_pending(job);  // absent: no error
  EXPECT_TRUE(mark_shader_job_pending(job));
  clear_shader_job_pending(job);
}

// Background work may be starved on a busy machine: a compile someone waits for takes a job it
// holds; otherwise the first holder keeps it.
TEST_F(ShaderCacheTest, OnlyAnUrgentCompileTakesAJobOverAndOnlyFromTheBackground) {
  struct Case {
    CompileUrgency holder, caller;
    bool taken;
  } cases[] = {
      {CompileUrgency::Background, CompileUrgency::Background, false},
      {CompileUrgency::Background, CompileUrgency::Urgent, true},
      {CompileUrgency::Urgent, CompileUrgency::Background, false},
      {CompileUrgency::Urgent, CompileUrgency::Urgent, false},
  };
  const ShaderJob job{"takeover source", "TakeoverPS", "ps_5_0"};
  for (const Case& c : cases) {
    const std::string name = std::to_string(int(c.holder)) + "->" + std::to_string(int(c.caller));
    ASSERT_TRUE(mark_shader_job_pending(job, c.holder)) << name;
    EXPECT_EQ(mark_shader_job_pending(job, c.caller), c.taken) << name;
    // Once taken over, nobody takes it again.
    if (c.taken) {
      EXPECT_FALSE(mark_shader_job_pending(job, CompileUrgency::Urgent)) << name;
    }
    clear_shader_job_pending(job);
  }
}

TEST_F(ShaderCacheTest, ReadyJobsAndInvalidation) {
  const ShaderJob job = PS_JOB;
  EXPECT_FALSE(is_shader_job_ready(job));
  ASSERT_TRUE(compile_hlsl(job).ok());
  add_ready_shader_job(job);
  add_ready_shader_job(job);
  std::string copy = SOURCE;
  EXPECT_TRUE(is_shader_job_ready({copy, "CachePS", "ps_5_0"}));
  invalidate_cached_shader(job);
  EXPECT_FALSE(is_shader_job_ready(job));  // once added twice, removed entirely
  EXPECT_FALSE(fs::exists(shader_cache_path(job)));
  invalidate_cached_shader({"never compiled", "NonePS", "ps_5_0"});
}

TEST_F(ShaderCacheTest, WaitForReadyEndsWithAJobOrTheLimit) {
  EXPECT_FALSE(wait_for_shader_ready(std::chrono::milliseconds(1)));
  // A job made ready while one waits ends the wait within the limit.
  const ShaderJob job{"waited source", "WaitedPS", "ps_5_0"};
  std::atomic<bool> done{false};
  std::thread maker([&] {
    while (!done.load()) {
      invalidate_cached_shader(job);  // so that each add makes it ready anew
      add_ready_shader_job(job);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  EXPECT_TRUE(wait_for_shader_ready(std::chrono::milliseconds(40)));
  done = true;
  maker.join();
  invalidate_cached_shader(job);
}

TEST(HlslPrelude, EndsWithLineDirectiveAndIsAscii) {
  EXPECT_TRUE(HLSL_PRELUDE.ends_with("#line 1\n"));
  for (char c : HLSL_PRELUDE) EXPECT_LE(static_cast<unsigned char>(c), 127);
  for (const char* name : {"bwRamp", "bwWhipIn", "bwAnticipateWhip", "bwBlastOut", "bwSpringOut",
                           "bwBackOut", "bwSnapClose", "bwSnapFlash", "bwSpinUp"}) {
    EXPECT_NE(HLSL_PRELUDE.find(std::string("float ") + name + "("), std::string_view::npos)
        << name;
  }
}

}  // namespace
}  // namespace bw::shader_cache_test
