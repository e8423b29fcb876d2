// The pipeline cache on disk: only whole files of this very device reach the driver, a damaged
// or foreign one is dropped without harm, and a save replaces the file in one step.

#include "render/pipeline_cache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "gpu_test_support.h"
#include "render/shader_cache.h"
#include "render/vulkan_device.h"
#include "support/hostile_files.h"

namespace bw {
namespace {

namespace fs = std::filesystem;

const PipelineCacheIdentity DEVICE{
    0x10005, 0x0000, 0x5806003, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};

void put_u32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// Driver data as Vulkan lays out its header: length, version one, vendor, device, UUID.
std::vector<uint8_t> driver_data(const PipelineCacheIdentity& id, size_t payload = 40) {
  std::vector<uint8_t> data(32 + payload, 0x5a);
  put_u32(data, 0, 32);
  put_u32(data, 4, 1);
  put_u32(data, 8, id.vendor_id);
  put_u32(data, 12, id.device_id);
  std::memcpy(data.data() + 16, id.uuid.data(), 16);
  return data;
}

std::vector<uint8_t> read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_all(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

TEST(PipelineCacheFile, AWholeFileOfThisDeviceGivesBackItsData) {
  const std::vector<uint8_t> data = driver_data(DEVICE);
  const std::vector<uint8_t> file = encode_pipeline_cache_file(DEVICE, data);
  EXPECT_EQ(file.size(), PIPELINE_CACHE_HEADER_BYTES + data.size());
  EXPECT_EQ(decode_pipeline_cache_file(file, DEVICE), data);
}

TEST(PipelineCacheFile, DamagedOrForeignFilesAreDropped) {
  const std::vector<uint8_t> good = encode_pipeline_cache_file(DEVICE, driver_data(DEVICE));
  auto changed = [](PipelineCacheIdentity id,
                    const std::function<void(PipelineCacheIdentity&)>& f) {
    f(id);
    return id;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
  };
  std::vector<Case> cases = {
      {"empty", {}},
      {"header cut short", {good.begin(), good.begin() + 40}},
      {"data cut short", {good.begin(), good.end() - 1}},
      {"a byte more",
       [&] {
         std::vector<uint8_t> f = good;
         f.push_back(0);
         return f;
       }()},
      {"no driver data", encode_pipeline_cache_file(DEVICE, std::vector<uint8_t>{})},
      {"driver data shorter than its header",
       encode_pipeline_cache_file(DEVICE, std::vector<uint8_t>(20, 1))},
      {"another vendor",
       encode_pipeline_cache_file(
           changed(DEVICE, [](auto& id) { id.vendor_id = 0x1002; }),
           driver_data(changed(DEVICE, [](auto& id) { id.vendor_id = 0x1002; })))},
      {"another device", encode_pipeline_cache_file(
                             changed(DEVICE, [](auto& id) { id.device_id = 7; }),
                             driver_data(changed(DEVICE, [](auto& id) { id.device_id = 7; })))},
      {"another driver version",
       encode_pipeline_cache_file(changed(DEVICE, [](auto& id) { ++id.driver_version; }),
                                  driver_data(DEVICE))},
      {"another cache UUID", encode_pipeline_cache_file(
                                 changed(DEVICE, [](auto& id) { id.uuid[15] ^= 1; }),
                                 driver_data(changed(DEVICE, [](auto& id) { id.uuid[15] ^= 1; })))},
      {"driver header of another device under this device's name",
       encode_pipeline_cache_file(DEVICE,
                                  driver_data(changed(DEVICE, [](auto& id) { id.uuid[0] ^= 1; })))},
  };
  // Single bytes changed anywhere: the magic, the version, the length, the digest, the data and
  // the driver's own header (its length, version, vendor, device and UUID).
  for (size_t at : {size_t(0), size_t(4), size_t(36), size_t(40), size_t(55), size_t(56),
                    size_t(60), size_t(64), size_t(68), size_t(72), size_t(80), good.size() - 1}) {
    std::vector<uint8_t> f = good;
    f[at] ^= 0x40;
    cases.push_back({"a byte changed", f});
  }
  // A driver header claiming more bytes than there are, with a digest that matches.
  {
    std::vector<uint8_t> data = driver_data(DEVICE);
    put_u32(data, 0, uint32_t(data.size() + 1));
    cases.push_back(
        {"driver header longer than its data", encode_pipeline_cache_file(DEVICE, data)});
    data = driver_data(DEVICE);
    put_u32(data, 4, 2);
    cases.push_back({"driver header of another version", encode_pipeline_cache_file(DEVICE, data)});
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_FALSE(decode_pipeline_cache_file(cases[i].file, DEVICE).has_value())
        << cases[i].what << " (case " << i << ")";
  }
}

TEST(PipelineCacheFile, SavedThroughATemporaryFileAndLoadedBack) {
  test::OwnShaderCache cache("pipeline");
  const std::vector<uint8_t> first = driver_data(DEVICE, 100);
  ASSERT_TRUE(save_pipeline_cache(DEVICE, first).ok());
  const fs::path path = pipeline_cache_path();
  EXPECT_EQ(path, cache.root() / "shader-cache" / "pipelines.vkpc");
  EXPECT_EQ(load_pipeline_cache(DEVICE), first);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A second save replaces the file whole, and leaves no temporary file beside it.
  const std::vector<uint8_t> second = driver_data(DEVICE, 7);
  ASSERT_TRUE(save_pipeline_cache(DEVICE, second).ok());
  EXPECT_EQ(load_pipeline_cache(DEVICE), second);
  size_t files = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(path.parent_path())) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 1u);

  // Another device finds nothing for itself in it.
  PipelineCacheIdentity other = DEVICE;
  other.uuid[3] ^= 0x80;
  EXPECT_FALSE(load_pipeline_cache(other).has_value());
}

TEST(PipelineCacheFile, AFailedSaveLeavesTheOldFile) {
  test::OwnShaderCache cache("pipeline");
  const std::vector<uint8_t> kept = driver_data(DEVICE);
  ASSERT_TRUE(save_pipeline_cache(DEVICE, kept).ok());
  const fs::path folder = pipeline_cache_path().parent_path();
  // A folder that cannot take the temporary file (root ignores the mode bits, so a directory
  // stands where the temporary file's name cannot be made: the folder is read-only for others).
  ASSERT_EQ(chmod(folder.c_str(), 0500), 0);
  const bool root = geteuid() == 0;
  const Result<void> saved = save_pipeline_cache(DEVICE, driver_data(DEVICE, 3));
  chmod(folder.c_str(), 0700);
  if (!root) {
    EXPECT_FALSE(saved.ok());
  }
  if (!saved.ok()) {
    EXPECT_EQ(load_pipeline_cache(DEVICE), kept);
  }

  // A cache folder that is a link elsewhere is neither read nor written.
  fs::remove_all(folder);
  const fs::path elsewhere = cache.root() / "elsewhere";
  fs::create_directories(elsewhere);
  write_all(elsewhere / "pipelines.vkpc", encode_pipeline_cache_file(DEVICE, kept));
  fs::create_directory_symlink(elsewhere, folder);
  EXPECT_FALSE(load_pipeline_cache(DEVICE).has_value());
  EXPECT_FALSE(save_pipeline_cache(DEVICE, driver_data(DEVICE, 5)).ok());
  EXPECT_EQ(decode_pipeline_cache_file(read_all(elsewhere / "pipelines.vkpc"), DEVICE), kept);
}

// A FIFO, a link to a device or a file past the cap where the cache file goes: the device starts
// with an empty cache at once, and the next save puts a regular file in its place.
TEST(PipelineCacheFile, WhatIsNoCacheFileIsDroppedUnreadAndReplaced) {
  test::OwnShaderCache cache("pipeline");
  ASSERT_TRUE(make_shader_cache_folder());
  const fs::path path = pipeline_cache_path();
  const fs::path device = test::zero_device(cache.root());
  const std::vector<uint8_t> data = driver_data(DEVICE);
  for (const auto& [kind, name] : test::UNREADABLE_KINDS) {
    SCOPED_TRACE(name);
    if (kind == test::Hostile::Large) {
      ASSERT_TRUE(test::make_large_file(path, PIPELINE_CACHE_MAX_BYTES + 1));
    } else {
      ASSERT_TRUE(test::plant(kind, path, device));
    }
    EXPECT_TRUE(test::finishes_without_blocking(
        {path}, [&] { EXPECT_FALSE(load_pipeline_cache(DEVICE).has_value()); }));
    Result<void> saved = Err("not run");
    EXPECT_TRUE(test::finishes_without_blocking(
        {path}, [&] { saved = save_pipeline_cache(DEVICE, data); }));
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_FALSE(fs::is_symlink(path));
    EXPECT_EQ(load_pipeline_cache(DEVICE), data);
    fs::remove(path);
  }
  EXPECT_TRUE(test::is_char_device(device));
}

// A link planted at the cache file's name, to a file of the user's (here, a link to the real
// notes): the save replaces the link and the user's file keeps every byte.
TEST(PipelineCacheFile, ALinkAtTheFilesNameIsNeverWrittenThrough) {
  test::OwnShaderCache cache("pipeline");
  ASSERT_TRUE(make_shader_cache_folder());
  const fs::path path = pipeline_cache_path();
  const fs::path notes = cache.root() / "notes.txt";
  const std::vector<uint8_t> mine = {'m', 'y', ' ', 'n', 'o', 't', 'e', 's'};
  write_all(notes, mine);
  fs::create_symlink(cache.root() / "notes-link", path);
  fs::create_symlink(notes, cache.root() / "notes-link");
  ASSERT_TRUE(save_pipeline_cache(DEVICE, driver_data(DEVICE)).ok());
  EXPECT_FALSE(fs::is_symlink(path));
  EXPECT_EQ(read_all(notes), mine);
  EXPECT_EQ(load_pipeline_cache(DEVICE), driver_data(DEVICE));
}

TEST(PipelineCacheFile, WithoutACacheFolderNothingIsReadOrWritten) {
  set_shader_cache_root({});
  EXPECT_TRUE(pipeline_cache_path().empty());
  EXPECT_FALSE(load_pipeline_cache(DEVICE).has_value());
  EXPECT_FALSE(save_pipeline_cache(DEVICE, driver_data(DEVICE)).ok());
  test::use_test_shader_cache();
}

const std::string& solid_source() {
  static const std::string source =
      std::string(test::FULL_VS) +
      "float4 SolidPS(VSOut i) : SV_Target { return float4(i.uv, 0.5, 1); }\n";
  return source;
}

// A device that drew with a pipeline.
std::unique_ptr<VulkanDevice> device_with_a_pipeline() {
  Result<std::unique_ptr<VulkanDevice>> made = create_gpu_device(GpuQuality::High, false);
  EXPECT_TRUE(made.ok()) << (made.ok() ? "" : made.error());
  if (!made.ok()) return nullptr;
  VulkanDevice& device = **made;
  Result<uint32_t> target =
      device.create_texture({16, 16, TextureFormat::Bgra8, false, true}, std::nullopt);
  const PipelineDesc desc{"test.cached", solid_source(), "FullVS", "SolidPS", BlendMode::Over};
  Result<uint32_t> pipeline = device.create_render_pipeline(desc);
  EXPECT_TRUE(target.ok() && pipeline.ok());
  if (!target.ok() || !pipeline.ok()) return nullptr;
  device.begin_pass(PassTarget::of_texture(*target), ClearColor{0, 0, 0, 0});
  device.draw({{}, {}, {}, *pipeline, 3, 1});
  EXPECT_TRUE(device.read_back_texture(*target).ok());
  return std::move(*made);
}

TEST(PipelineCacheDevice, ALaterDeviceStartsFromTheSavedCacheAndIgnoresBadOnes) {
  test::OwnShaderCache cache("pipeline");
  {
    std::unique_ptr<VulkanDevice> device = device_with_a_pipeline();
    ASSERT_TRUE(device);
    EXPECT_FALSE(device->pipeline_cache_loaded());
    Result<bool> saved = device->save_pipeline_cache();
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_TRUE(*saved);
    // Nothing new since: nothing to write.
    EXPECT_FALSE(*device->save_pipeline_cache());
  }
  const fs::path path = pipeline_cache_path();
  ASSERT_TRUE(fs::exists(path));
  const std::vector<uint8_t> good = read_all(path);
  {
    std::unique_ptr<VulkanDevice> device = device_with_a_pipeline();
    ASSERT_TRUE(device);
    EXPECT_TRUE(device->pipeline_cache_loaded());
  }

  // Garbage, a damaged copy and a copy claiming another device: each device starts empty and
  // draws as usual.
  std::vector<uint8_t> damaged = good;
  damaged[damaged.size() / 2] ^= 0xff;
  std::vector<uint8_t> foreign = good;
  foreign[20] ^= 0xff;  // the UUID in our header
  std::vector<uint8_t> garbage(4096);
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = uint8_t(i * 131 + 7);
  std::memcpy(garbage.data(), "BWPC", 4);
  for (const std::vector<uint8_t>* bad : {&damaged, &foreign, &garbage}) {
    write_all(path, *bad);
    std::unique_ptr<VulkanDevice> device = device_with_a_pipeline();
    ASSERT_TRUE(device);
    EXPECT_FALSE(device->pipeline_cache_loaded());
  }
}

}  // namespace
}  // namespace bw
