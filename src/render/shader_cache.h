#pragma once
// Compiled shaders on disk and the process-wide sets of ready and pending shader jobs.
//
// Cache files live in "<cache folder>/shader-cache" (mode 0700) as "<entry>_<64 hex>.spv", where
// the hex is SHA-256 of "bw-spirv-v1:" + target + ":" + entry + ":" + prelude + ":" + source.
// A file is a 32-byte header ("BWSV", the first 16 bytes of the payload's SHA-256, u32 1 at 20,
// u32 file length at 24, u32 0 at 28) followed by the SPIR-V words.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/file_change.h"
#include "base/result.h"
#include "render/shader_compiler.h"
#include "render/shader_job.h"

namespace bw {

// The cache folder whose "shader-cache" holds the files. Until one is set nothing is cached:
// every compile_hlsl compiles and load_cached_shader always misses.
void set_shader_cache_root(const std::filesystem::path& cache_folder);
std::filesystem::path shader_cache_root();

// Cache first, else compile (with the prelude in front), validate and store. Store failures
// are silent; compile errors are returned and nothing is written.
Result<SpirvCode> compile_hlsl(const ShaderJob& job);

// The job's cache file when it passes the header rules, the payload hash and the validator;
// otherwise nothing (the file stays and the next compile replaces it). Never compiles.
std::optional<SpirvCode> load_cached_shader(const ShaderJob& job);

std::string shader_cache_file_name(const ShaderJob& job);
// The job's cache file below the cache folder; none when no cache folder is set. The folder is
// not created here.
std::optional<InFolder> shader_cache_place(const ShaderJob& job);
// Its whole path; empty when no cache folder is set.
std::filesystem::path shader_cache_path(const ShaderJob& job);

// The folder of the cache files, in the cache folder.
inline constexpr const char* SHADER_CACHE_FOLDER = "shader-cache";
// "<cache folder>/shader-cache"; empty when no cache folder is set.
std::filesystem::path shader_cache_folder();
// Creates the folder (mode 0700) when missing, never through a link; true when it is this user's
// own real directory, the only kind the cache reads from or writes to.
bool make_shader_cache_folder();
bool shader_cache_folder_is_ours();
// The largest shader file read: each of the program's compiled shaders is under 200 KiB.
inline constexpr uint64_t SHADER_FILE_MAX_BYTES = 4u << 20;
// Whether the bytes are a whole cache file as the cache writes them (decode_shader_cache_file);
// the registry's row of the cache files (settings/program_file.h), which the writer, the
// warm-up's clean-up and the wipe all judge by.
bool shader_cache_file_reads_as_ours(std::string_view bytes);
struct ProgramFile;
extern const ProgramFile SHADER_CACHE_ROW;
// A regular file of at most `max_bytes` read whole, never through a link, never blocking on a
// FIFO; nothing for anything else.
std::optional<std::vector<uint8_t>> read_shader_cache_file(
    const std::filesystem::path& path, uint64_t max_bytes = SHADER_FILE_MAX_BYTES);

// Forgets the job's readiness and deletes its cache file; a missing file is no error.
void invalidate_cached_shader(const ShaderJob& job);

// Who compiles a pending job: work nobody waits for (the warm-up, background compiles), which a
// busy machine may starve, or a compile a close or a user waits for.
enum class CompileUrgency : uint8_t { Background, Urgent };
// Test-and-set: true when the caller is to compile the job: it was not pending, or only
// background work had it and the caller is urgent (both then compile it; either makes it ready).
bool mark_shader_job_pending(const ShaderJob& job,
                             CompileUrgency urgency = CompileUrgency::Background);
void clear_shader_job_pending(const ShaderJob& job);
bool is_shader_job_ready(const ShaderJob& job);
// Adds the job to the ready set once; only the warm-up's job step calls this.
void add_ready_shader_job(const ShaderJob& job);

// Called on the marking thread whenever a job becomes ready; the id removes the listener.
uint64_t add_shader_ready_listener(std::function<void()> listener);
void remove_shader_ready_listener(uint64_t id);
// Returns once a job has become ready or 50 ms passed, whichever is first, so a job made ready
// just before the call is never waited past long; false when `limit` passed first.
bool wait_for_shader_ready(std::chrono::milliseconds limit);

// The file layout, exposed so tests can build good and damaged files.
inline constexpr size_t SHADER_CACHE_HEADER_BYTES = 32;
std::vector<uint8_t> encode_shader_cache_file(std::span<const uint32_t> spirv);
// Header rules and payload hash only; the validator runs in load_cached_shader.
std::optional<SpirvCode> decode_shader_cache_file(std::span<const uint8_t> bytes);

}  // namespace bw
