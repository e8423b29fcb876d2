#include "render/shader_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>

#include "base/digest.h"
#include "base/file_change.h"
#include "base/file_read.h"
#include "base/text.h"
#include "render/hlsl_prelude.h"
#include "settings/dev_log.h"
#include "settings/program_file.h"

namespace bw {

namespace {

constexpr char KEY_PREFIX[] = "bw-spirv-v1:";
constexpr char FILE_MAGIC[4] = {'B', 'W', 'S', 'V'};
constexpr uint32_t FILE_VERSION = 1;
constexpr uint32_t SPIRV_MAGIC = 0x07230203;

std::mutex root_mutex;
std::filesystem::path root_folder;

struct JobSet {
  std::mutex mutex;
  std::vector<ShaderJob> jobs;
};
JobSet ready_jobs;

struct PendingJobs {
  std::mutex mutex;
  std::vector<std::pair<ShaderJob, CompileUrgency>> jobs;
};
PendingJobs pending_jobs;

struct ReadyListeners {
  std::mutex mutex;
  std::map<uint64_t, std::function<void()>> items;
  uint64_t last_id = 0;
};
ReadyListeners ready_listeners;

std::string_view chars_of(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

uint32_t read_u32(std::span<const uint8_t> b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
         uint32_t(b[at + 3]) << 24;
}

void write_u32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// The folder must be our own real directory: a symlink planted under a shared cache folder must
// not steer reads or writes elsewhere.
bool folder_is_ours(const std::filesystem::path& folder) {
  struct stat st {};
  if (lstat(folder.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == geteuid();
}

}  // namespace

std::optional<std::vector<uint8_t>> read_shader_cache_file(const std::filesystem::path& path,
                                                           uint64_t max_bytes) {
  const Result<std::string> bytes = read_regular_file(path, max_bytes, LinkPolicy::Refuse);
  if (!bytes) return std::nullopt;
  return std::vector<uint8_t>(bytes->begin(), bytes->end());
}

namespace {

// A file at a cache name is ours when it reads as a whole cache file; anything else there (a
// damaged one too, whose bytes are kept for a look) is set aside before the cache file is
// written.
OwnProof shader_cache_file_proof() { return SHADER_CACHE_ROW.proof(); }

// A reader sees no file, an old complete one or a new complete one; nothing is written through a
// link, neither at the file's name nor in place of the folder.
void store(const ShaderJob& job, std::span<const uint32_t> spirv) {
  const std::optional<InFolder> file = shader_cache_place(job);
  if (!file || !make_shader_cache_folder()) return;
  const std::vector<uint8_t> bytes = encode_shader_cache_file(spirv);
  auto written = write_file_setting_aside(
      *file, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
      shader_cache_file_proof(), std::chrono::system_clock::now());
  if (written && *written) {
    say_set_aside("不是着色器缓存的文件已另存为 " + (*written)->string());
  }
}

void remove_equal(JobSet& set, const ShaderJob& job) {
  std::lock_guard lock(set.mutex);
  std::erase(set.jobs, job);
}

bool contains(JobSet& set, const ShaderJob& job) {
  std::lock_guard lock(set.mutex);
  return std::find(set.jobs.begin(), set.jobs.end(), job) != set.jobs.end();
}

}  // namespace

void set_shader_cache_root(const std::filesystem::path& cache_folder) {
  std::lock_guard lock(root_mutex);
  root_folder = cache_folder;
}

std::filesystem::path shader_cache_root() {
  std::lock_guard lock(root_mutex);
  return root_folder;
}

std::filesystem::path shader_cache_folder() {
  std::lock_guard lock(root_mutex);
  if (root_folder.empty()) return {};
  return root_folder / SHADER_CACHE_FOLDER;
}

bool shader_cache_folder_is_ours() {
  const std::filesystem::path folder = shader_cache_folder();
  return !folder.empty() && folder_is_ours(folder);
}

bool make_shader_cache_folder() {
  const std::filesystem::path root = shader_cache_root();
  if (root.empty()) return false;
  (void)make_folders({root, SHADER_CACHE_FOLDER});
  return folder_is_ours(root / SHADER_CACHE_FOLDER);
}

std::vector<uint8_t> encode_shader_cache_file(std::span<const uint32_t> spirv) {
  std::span<const uint8_t> payload(reinterpret_cast<const uint8_t*>(spirv.data()),
                                   spirv.size_bytes());
  std::vector<uint8_t> file(SHADER_CACHE_HEADER_BYTES + payload.size(), 0);
  std::memcpy(file.data(), FILE_MAGIC, 4);
  const Sha256 digest = sha256_of(chars_of(payload));
  std::memcpy(file.data() + 4, digest.data(), 16);
  write_u32(file, 20, FILE_VERSION);
  write_u32(file, 24, uint32_t(file.size()));
  write_u32(file, 28, 0);
  std::memcpy(file.data() + SHADER_CACHE_HEADER_BYTES, payload.data(), payload.size());
  return file;
}

std::optional<SpirvCode> decode_shader_cache_file(std::span<const uint8_t> bytes) {
  if (bytes.size() < SHADER_CACHE_HEADER_BYTES) return std::nullopt;
  if (std::memcmp(bytes.data(), FILE_MAGIC, 4) != 0) return std::nullopt;
  if (read_u32(bytes, 20) != FILE_VERSION) return std::nullopt;
  if (read_u32(bytes, 24) != bytes.size()) return std::nullopt;
  if (read_u32(bytes, 28) != 0) return std::nullopt;
  std::span<const uint8_t> payload = bytes.subspan(SHADER_CACHE_HEADER_BYTES);
  if (payload.empty() || payload.size() % 4 != 0) return std::nullopt;
  const Sha256 digest = sha256_of(chars_of(payload));
  if (std::memcmp(digest.data(), bytes.data() + 4, 16) != 0) return std::nullopt;
  SpirvCode code(payload.size() / 4);
  std::memcpy(code.data(), payload.data(), payload.size());
  if (code[0] != SPIRV_MAGIC) return std::nullopt;
  return code;
}

bool shader_cache_file_reads_as_ours(std::string_view bytes) {
  return decode_shader_cache_file(
             std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()))
      .has_value();
}

constexpr ProgramFile SHADER_CACHE_ROW{.folder = ProgramFolder::Cache,
                                       .place = "shader-cache/*.spv",
                                       .reads_as_ours = shader_cache_file_reads_as_ours,
                                       .limit = SHADER_FILE_MAX_BYTES,
                                       .writer = "the shader compiler's cache",
                                       .cleaned_at_start = true,
                                       .wiped = true,
                                       .at_start = AtStart::Remade};

std::string shader_cache_file_name(const ShaderJob& job) {
  constexpr std::string_view colon = ":";
  const Sha256 digest = sha256_of_parts(
      {KEY_PREFIX, job.target, colon, job.entry, colon, HLSL_PRELUDE, colon, job.source});
  static constexpr char HEX[] = "0123456789abcdef";
  std::string name(job.entry);
  name += '_';
  for (uint8_t b : digest) {
    name += HEX[b >> 4];
    name += HEX[b & 15];
  }
  name += ".spv";
  return name;
}

std::optional<InFolder> shader_cache_place(const ShaderJob& job) {
  // An entry that is not a plain name could point outside the folder; such a job is not cached.
  if (job.entry.empty() ||
      job.entry.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) {
    return std::nullopt;
  }
  const std::filesystem::path root = shader_cache_root();
  if (root.empty()) return std::nullopt;
  return InFolder{root, std::filesystem::path(SHADER_CACHE_FOLDER) / shader_cache_file_name(job)};
}

std::filesystem::path shader_cache_path(const ShaderJob& job) {
  const std::optional<InFolder> file = shader_cache_place(job);
  return file ? file->path() : std::filesystem::path();
}

std::optional<SpirvCode> load_cached_shader(const ShaderJob& job) {
  std::filesystem::path path = shader_cache_path(job);
  if (path.empty() || !folder_is_ours(path.parent_path())) return std::nullopt;
  std::optional<std::vector<uint8_t>> bytes = read_shader_cache_file(path);
  if (!bytes) return std::nullopt;
  std::optional<SpirvCode> code = decode_shader_cache_file(*bytes);
  if (!code || !create_shader_object(job.target, job.entry, *code)) return std::nullopt;
  return code;
}

Result<SpirvCode> compile_hlsl(const ShaderJob& job) {
  if (std::optional<SpirvCode> cached = load_cached_shader(job)) return std::move(*cached);
  std::string text;
  text.reserve(HLSL_PRELUDE.size() + job.source.size());
  text += HLSL_PRELUDE;
  text += job.source;
  Result<SpirvCode> code = compile_hlsl_text(text, job.entry, job.target);
  if (!code) return code;
  // What the compiler hands back is checked like a cache file, so nothing unchecked is stored.
  if (Result<void> valid = create_shader_object(job.target, job.entry, *code); !valid) {
    return Err("HLSL 编译失败 (" + std::string(job.entry) + " / " + std::string(job.target) +
               "): " + valid.error());
  }
  store(job, *code);
  return code;
}

void invalidate_cached_shader(const ShaderJob& job) {
  remove_equal(ready_jobs, job);
  if (const std::optional<InFolder> file = shader_cache_place(job)) {
    (void)remove_own_file(*file, shader_cache_file_proof());
  }
}

bool mark_shader_job_pending(const ShaderJob& job, CompileUrgency urgency) {
  std::lock_guard lock(pending_jobs.mutex);
  auto it = std::find_if(pending_jobs.jobs.begin(), pending_jobs.jobs.end(),
                         [&](const auto& pending) { return pending.first == job; });
  if (it == pending_jobs.jobs.end()) {
    pending_jobs.jobs.emplace_back(job, urgency);
    return true;
  }
  if (it->second == CompileUrgency::Urgent || urgency == CompileUrgency::Background) return false;
  it->second = CompileUrgency::Urgent;
  return true;
}

void clear_shader_job_pending(const ShaderJob& job) {
  std::lock_guard lock(pending_jobs.mutex);
  std::erase_if(pending_jobs.jobs, [&](const auto& pending) { return pending.first == job; });
}

bool is_shader_job_ready(const ShaderJob& job) { return contains(ready_jobs, job); }

void add_ready_shader_job(const ShaderJob& job) {
  {
    std::lock_guard lock(ready_jobs.mutex);
    if (std::find(ready_jobs.jobs.begin(), ready_jobs.jobs.end(), job) != ready_jobs.jobs.end()) {
      return;
    }
    ready_jobs.jobs.push_back(job);
  }
  std::lock_guard lock(ready_listeners.mutex);
  for (const auto& [id, listener] : ready_listeners.items) listener();
}

uint64_t add_shader_ready_listener(std::function<void()> listener) {
  std::lock_guard lock(ready_listeners.mutex);
  const uint64_t id = ++ready_listeners.last_id;
  ready_listeners.items.emplace(id, std::move(listener));
  return id;
}

void remove_shader_ready_listener(uint64_t id) {
  std::lock_guard lock(ready_listeners.mutex);
  ready_listeners.items.erase(id);
}

bool wait_for_shader_ready(std::chrono::milliseconds limit) {
  constexpr std::chrono::milliseconds SLICE{50};
  std::mutex mutex;
  std::condition_variable woken;
  bool ready = false;
  const uint64_t id = add_shader_ready_listener([&] {
    std::lock_guard lock(mutex);
    ready = true;
    woken.notify_one();
  });
  bool in_time = true;
  {
    std::unique_lock lock(mutex);
    if (!woken.wait_for(lock, std::min(limit, SLICE), [&] { return ready; }))
      in_time = limit > SLICE;
  }
  // After the removal no listener call can reach this frame's locals.
  remove_shader_ready_listener(id);
  return in_time;
}

}  // namespace bw
