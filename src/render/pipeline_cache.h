#pragma once
// The Vulkan pipeline cache kept on disk beside the compiled shaders, so a device of a later run
// starts with the pipelines an earlier one built. Driver data is only ever handed to the device
// it came from: a driver given a foreign or damaged blob may crash, so every byte is checked here
// first and anything doubtful is dropped (the device then starts with an empty cache).
//
// File "<cache folder>/shader-cache/pipelines.vkpc": a 56-byte header ("BWPC", u32 version 1,
// vendor id, device id, driver version, the device's 16-byte pipeline cache UUID, u32 data
// length, the first 16 bytes of the data's SHA-256) followed by the driver's data.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "base/result.h"

namespace bw {

// Which device and driver a cache belongs to.
struct PipelineCacheIdentity {
  uint32_t vendor_id = 0;
  uint32_t device_id = 0;
  uint32_t driver_version = 0;
  std::array<uint8_t, 16> uuid{};

  bool operator==(const PipelineCacheIdentity&) const = default;
};

inline constexpr size_t PIPELINE_CACHE_HEADER_BYTES = 56;
// The largest pipeline cache file read. A driver's data for the program's few dozen pipelines is
// far smaller; anything larger is dropped unread.
inline constexpr uint64_t PIPELINE_CACHE_MAX_BYTES = 64u << 20;

std::vector<uint8_t> encode_pipeline_cache_file(const PipelineCacheIdentity& identity,
                                                std::span<const uint8_t> data);

// The driver data when the file is whole, belongs to `identity`, and the data's own Vulkan header
// (length, version one, vendor, device, UUID) agrees; otherwise nothing.
std::optional<std::vector<uint8_t>> decode_pipeline_cache_file(
    std::span<const uint8_t> bytes, const PipelineCacheIdentity& identity);

// Whether the bytes are a pipeline cache file the program wrote, of any version or device: its
// magic, and the data as long as its header says with the digest the header holds.
bool pipeline_cache_file_reads_as_ours(std::span<const uint8_t> bytes);
bool pipeline_cache_text_reads_as_ours(std::string_view bytes);
// The registry's row of the file (settings/program_file.h).
struct ProgramFile;
extern const ProgramFile PIPELINE_CACHE_ROW;

// Where the file lives; empty while no shader cache folder is set.
std::filesystem::path pipeline_cache_path();

// The checked data of the file, nothing when it is missing or doubtful.
std::optional<std::vector<uint8_t>> load_pipeline_cache(const PipelineCacheIdentity& identity);

// Replaces the file through a temporary one, so a reader never sees half of it.
Result<void> save_pipeline_cache(const PipelineCacheIdentity& identity,
                                 std::span<const uint8_t> data);

}  // namespace bw
