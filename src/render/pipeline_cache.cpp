#include "render/pipeline_cache.h"

#include <cstring>
#include <string_view>

#include "base/digest.h"
#include "base/file_change.h"
#include "base/text.h"
#include "render/shader_cache.h"
#include "settings/dev_log.h"
#include "settings/program_file.h"

namespace bw {
namespace {

constexpr char PIPELINE_FILE_MAGIC[4] = {'B', 'W', 'P', 'C'};
constexpr uint32_t PIPELINE_FILE_VERSION = 1;
// What Vulkan puts in front of every pipeline cache's data (VK_PIPELINE_CACHE_HEADER_VERSION_ONE).
constexpr size_t VULKAN_HEADER_BYTES = 32;
constexpr uint32_t VULKAN_HEADER_VERSION_ONE = 1;

uint32_t read_cache_u32(std::span<const uint8_t> b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
         uint32_t(b[at + 3]) << 24;
}

void write_cache_u32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

Sha256 digest_of(std::span<const uint8_t> data) {
  return sha256_of({reinterpret_cast<const char*>(data.data()), data.size()});
}

// The driver's own header must name the same device: drivers are meant to check it themselves,
// but not all of them survive a blob that passes the outer checks and still is not theirs.
bool vulkan_header_matches(std::span<const uint8_t> data, const PipelineCacheIdentity& identity) {
  if (data.size() < VULKAN_HEADER_BYTES) return false;
  const uint32_t header_size = read_cache_u32(data, 0);
  return header_size >= VULKAN_HEADER_BYTES && header_size <= data.size() &&
         read_cache_u32(data, 4) == VULKAN_HEADER_VERSION_ONE &&
         read_cache_u32(data, 8) == identity.vendor_id &&
         read_cache_u32(data, 12) == identity.device_id &&
         std::memcmp(data.data() + 16, identity.uuid.data(), 16) == 0;
}

}  // namespace

std::vector<uint8_t> encode_pipeline_cache_file(const PipelineCacheIdentity& identity,
                                                std::span<const uint8_t> data) {
  std::vector<uint8_t> file(PIPELINE_CACHE_HEADER_BYTES + data.size(), 0);
  std::memcpy(file.data(), PIPELINE_FILE_MAGIC, 4);
  write_cache_u32(file, 4, PIPELINE_FILE_VERSION);
  write_cache_u32(file, 8, identity.vendor_id);
  write_cache_u32(file, 12, identity.device_id);
  write_cache_u32(file, 16, identity.driver_version);
  std::memcpy(file.data() + 20, identity.uuid.data(), 16);
  write_cache_u32(file, 36, uint32_t(data.size()));
  const Sha256 digest = digest_of(data);
  std::memcpy(file.data() + 40, digest.data(), 16);
  if (!data.empty())
    std::memcpy(file.data() + PIPELINE_CACHE_HEADER_BYTES, data.data(), data.size());
  return file;
}

std::optional<std::vector<uint8_t>> decode_pipeline_cache_file(
    std::span<const uint8_t> bytes, const PipelineCacheIdentity& identity) {
  if (bytes.size() < PIPELINE_CACHE_HEADER_BYTES) return std::nullopt;
  if (std::memcmp(bytes.data(), PIPELINE_FILE_MAGIC, 4) != 0) return std::nullopt;
  if (read_cache_u32(bytes, 4) != PIPELINE_FILE_VERSION) return std::nullopt;
  PipelineCacheIdentity file_identity{
      read_cache_u32(bytes, 8), read_cache_u32(bytes, 12), read_cache_u32(bytes, 16), {}};
  std::memcpy(file_identity.uuid.data(), bytes.data() + 20, 16);
  if (!(file_identity == identity)) return std::nullopt;
  const std::span<const uint8_t> data = bytes.subspan(PIPELINE_CACHE_HEADER_BYTES);
  if (read_cache_u32(bytes, 36) != data.size()) return std::nullopt;
  const Sha256 digest = digest_of(data);
  if (std::memcmp(digest.data(), bytes.data() + 40, 16) != 0) return std::nullopt;
  if (!vulkan_header_matches(data, identity)) return std::nullopt;
  return std::vector<uint8_t>(data.begin(), data.end());
}

bool pipeline_cache_file_reads_as_ours(std::span<const uint8_t> bytes) {
  // Any version and device, but whole: its data as long as the header says, with the digest the
  // header holds. A start of one is not the program's file.
  if (bytes.size() < PIPELINE_CACHE_HEADER_BYTES ||
      std::memcmp(bytes.data(), PIPELINE_FILE_MAGIC, 4) != 0) {
    return false;
  }
  const std::span<const uint8_t> data = bytes.subspan(PIPELINE_CACHE_HEADER_BYTES);
  const Sha256 digest = digest_of(data);
  return read_cache_u32(bytes, 36) == data.size() &&
         std::memcmp(digest.data(), bytes.data() + 40, 16) == 0;
}

std::filesystem::path pipeline_cache_path() {
  const std::filesystem::path root = shader_cache_root();
  if (root.empty()) return {};
  return root / PIPELINE_CACHE_ROW.path();
}

std::optional<std::vector<uint8_t>> load_pipeline_cache(const PipelineCacheIdentity& identity) {
  const std::filesystem::path path = pipeline_cache_path();
  if (path.empty() || !shader_cache_folder_is_ours()) return std::nullopt;
  std::optional<std::vector<uint8_t>> bytes =
      read_shader_cache_file(path, PIPELINE_CACHE_MAX_BYTES);
  if (!bytes) return std::nullopt;
  return decode_pipeline_cache_file(*bytes, identity);
}

bool pipeline_cache_text_reads_as_ours(std::string_view bytes) {
  return pipeline_cache_file_reads_as_ours(
      std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

constexpr ProgramFile PIPELINE_CACHE_ROW{.folder = ProgramFolder::Cache,
                                         .place = "shader-cache/pipelines.vkpc",
                                         .reads_as_ours = pipeline_cache_text_reads_as_ours,
                                         .limit = PIPELINE_CACHE_MAX_BYTES,
                                         .writer = "the pipeline cache save at quit",
                                         .cleaned_at_start = true,
                                         .wiped = true,
                                         .at_start = AtStart::Remade};

Result<void> save_pipeline_cache(const PipelineCacheIdentity& identity,
                                 std::span<const uint8_t> data) {
  const std::filesystem::path root = shader_cache_root();
  if (root.empty()) return Err("没有缓存文件夹");
  if (!make_shader_cache_folder())
    return Err("缓存文件夹不可用：" + shader_cache_folder().string());
  const std::vector<uint8_t> file = encode_pipeline_cache_file(identity, data);
  // The cache's own file: a link at its name, or in place of its folder, is never written
  // through, and any other file there is set aside before it is written.
  auto written = write_file_setting_aside(
      {root, PIPELINE_CACHE_ROW.path()},
      std::string_view(reinterpret_cast<const char*>(file.data()), file.size()),
      PIPELINE_CACHE_ROW.proof(),
      std::chrono::system_clock::now());
  if (!written) return Err(written.error());
  if (*written) say_set_aside("不是管线缓存的文件已另存为 " + (*written)->string());
  return {};
}

}  // namespace bw
