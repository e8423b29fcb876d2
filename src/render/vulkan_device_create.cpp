// Creation of the Vulkan device: adapter choice, quality tier, the fixed samplers and the one
// descriptor set layout of the binding model.

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "base/file_change.h"
#include "render/pipeline_cache.h"
#include "render/vulkan_device.h"

namespace bw {

namespace {

constexpr VkDeviceSize ZERO_BUFFER_BYTES = 64 << 10;

struct SamplerSpec {
  VkFilter min, mag;
  VkSamplerMipmapMode mip;
  VkSamplerAddressMode address;
  float max_lod;
};

// s0..s5 in register order.
constexpr SamplerSpec SAMPLER_SPECS[SAMPLER_COUNT] = {
    {VK_FILTER_LINEAR, VK_FILTER_LINEAR, VK_SAMPLER_MIPMAP_MODE_LINEAR,
     VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, 0.0f},
    {VK_FILTER_LINEAR, VK_FILTER_LINEAR, VK_SAMPLER_MIPMAP_MODE_LINEAR,
     VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, VK_LOD_CLAMP_NONE},
    {VK_FILTER_LINEAR, VK_FILTER_LINEAR, VK_SAMPLER_MIPMAP_MODE_LINEAR,
     VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER, VK_LOD_CLAMP_NONE},
    {VK_FILTER_LINEAR, VK_FILTER_LINEAR, VK_SAMPLER_MIPMAP_MODE_LINEAR,
     VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER, 0.0f},
    {VK_FILTER_NEAREST, VK_FILTER_NEAREST, VK_SAMPLER_MIPMAP_MODE_NEAREST,
     VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, 0.0f},
    {VK_FILTER_LINEAR, VK_FILTER_NEAREST, VK_SAMPLER_MIPMAP_MODE_LINEAR,
     VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, VK_LOD_CLAMP_NONE},
};

struct DeviceChoice {
  VkPhysicalDevice device = VK_NULL_HANDLE;
  uint32_t queue_family = 0;
  bool core_rendering = false;
};

int hardware_rank(VkPhysicalDeviceType type) {
  switch (type) {
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU:
      return 0;
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU:
      return 1;
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU:
      return 2;
    default:
      return 3;
  }
}

bool has_device_extension(VkPhysicalDevice device, const char* name) {
  uint32_t n = 0;
  vkEnumerateDeviceExtensionProperties(device, nullptr, &n, nullptr);
  std::vector<VkExtensionProperties> props(n);
  vkEnumerateDeviceExtensionProperties(device, nullptr, &n, props.data());
  for (auto& p : props) {
    if (std::strcmp(p.extensionName, name) == 0) return true;
  }
  return false;
}

// The best usable device of one kind: hardware (anything but a CPU device) or the CPU device.
Result<DeviceChoice> choose_device(VkInstance instance, bool cpu) {
  uint32_t n = 0;
  VkResult r = vkEnumeratePhysicalDevices(instance, &n, nullptr);
  if (r != VK_SUCCESS) return Err("vkEnumeratePhysicalDevices: " + vk_result_text(r));
  std::vector<VkPhysicalDevice> devices(n);
  vkEnumeratePhysicalDevices(instance, &n, devices.data());
  std::optional<DeviceChoice> best;
  int best_rank = 99;
  for (VkPhysicalDevice device : devices) {
    VkPhysicalDeviceProperties props;
    vkGetPhysicalDeviceProperties(device, &props);
    bool is_cpu = props.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU;
    if (is_cpu != cpu || props.apiVersion < VK_API_VERSION_1_1) continue;
    bool core = props.apiVersion >= VK_API_VERSION_1_3;
    if (!core && !has_device_extension(device, VK_KHR_DYNAMIC_RENDERING_EXTENSION_NAME)) continue;
    uint32_t qn = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(device, &qn, nullptr);
    std::vector<VkQueueFamilyProperties> families(qn);
    vkGetPhysicalDeviceQueueFamilyProperties(device, &qn, families.data());
    for (uint32_t q = 0; q < qn; ++q) {
      VkQueueFlags need = VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT;
      if ((families[q].queueFlags & need) != need) continue;
      int rank = hardware_rank(props.deviceType);
      if (!best || rank < best_rank) {
        best = DeviceChoice{device, q, core};
        best_rank = rank;
      }
      break;
    }
  }
  if (!best) return Err("没有可用的 Vulkan 设备");
  return *best;
}

// The loader maps every installed driver when an instance is made, and keeps them mapped while
// it lives: on Debian that is four Mesa drivers, about 6 MiB resident for nothing. Once the
// device is chosen, an instance that loads only its driver takes the first one's place. The
// manifest names of the drivers each identity may come from; drivers not listed keep the
// instance that loaded everything.
std::vector<const char*> driver_manifest_globs(VkDriverId id) {
  switch (id) {
    case VK_DRIVER_ID_MESA_LLVMPIPE: return {"*lvp_icd*"};
    case VK_DRIVER_ID_MESA_RADV: return {"*radeon_icd*"};
    case VK_DRIVER_ID_INTEL_OPEN_SOURCE_MESA: return {"*intel_icd*", "*intel_hasvk_icd*"};
    case VK_DRIVER_ID_MESA_NVK: return {"*nouveau_icd*"};
    case VK_DRIVER_ID_MESA_VENUS: return {"*virtio_icd*"};
    case VK_DRIVER_ID_MESA_TURNIP: return {"*freedreno_icd*"};
    case VK_DRIVER_ID_MESA_PANVK: return {"*panfrost_icd*"};
    case VK_DRIVER_ID_NVIDIA_PROPRIETARY: return {"*nvidia_icd*"};
    default: return {};
  }
}

// The loader's own selection variable. It is used only when reserve_vulkan_driver_choice() put
// it in the environment (so the user had not set it) and no other driver variable is set: the
// program leaves the user's choice of drivers alone.
constexpr const char* DRIVERS_SELECT = "VK_LOADER_DRIVERS_SELECT";
constexpr const char* DRIVER_SHADER_CACHE = "MESA_SHADER_CACHE_DIR";
// The folder the driver keeps its cache in, below the one it is given.
constexpr const char* DRIVER_CACHE_FOLDER = "mesa_shader_cache";
bool g_driver_choice_reserved = false;

bool may_choose_driver() {
  if (!g_driver_choice_reserved) return false;
  for (const char* name : {"VK_ICD_FILENAMES", "VK_DRIVER_FILES", "VK_ADD_DRIVER_FILES",
                           "VK_LOADER_DRIVERS_DISABLE"}) {
    if (std::getenv(name)) return false;
  }
  return true;
}

struct DeviceIdentity {
  VkDriverId driver = VkDriverId(0);
  std::array<uint8_t, VK_UUID_SIZE> uuid{};
};

std::optional<DeviceIdentity> identity_of(VkPhysicalDevice device) {
  VkPhysicalDeviceProperties props;
  vkGetPhysicalDeviceProperties(device, &props);
  if (props.apiVersion < VK_API_VERSION_1_2 &&
      !has_device_extension(device, VK_KHR_DRIVER_PROPERTIES_EXTENSION_NAME)) {
    return std::nullopt;
  }
  VkPhysicalDeviceDriverProperties driver{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DRIVER_PROPERTIES};
  VkPhysicalDeviceIDProperties id{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ID_PROPERTIES, &driver};
  VkPhysicalDeviceProperties2 props2{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2, &id};
  vkGetPhysicalDeviceProperties2(device, &props2);
  DeviceIdentity out;
  out.driver = driver.driverID;
  std::copy(std::begin(id.deviceUUID), std::end(id.deviceUUID), out.uuid.begin());
  return out;
}

// An instance that loads only the chosen device's driver, with that device chosen again in it;
// nothing when the driver is not known or the device is not found there.
std::optional<std::pair<VkInstance, DeviceChoice>> instance_of_one_driver(
    const VkInstanceCreateInfo& ici, VkPhysicalDevice chosen, bool cpu) {
  if (!may_choose_driver()) return std::nullopt;
  const std::optional<DeviceIdentity> want = identity_of(chosen);
  if (!want) return std::nullopt;
  for (const char* glob : driver_manifest_globs(want->driver)) {
    // Only while the instance is made: the loader reads the variable there. main() put it in
    // the environment before any thread ran, so this replaces a value in place.
    setenv(DRIVERS_SELECT, glob, 1);
    VkInstance instance = VK_NULL_HANDLE;
    const VkResult r = vkCreateInstance(&ici, nullptr, &instance);
    setenv(DRIVERS_SELECT, "*", 1);
    if (r != VK_SUCCESS) continue;
    Result<DeviceChoice> choice = choose_device(instance, cpu);
    std::optional<DeviceIdentity> found =
        choice ? identity_of(choice->device) : std::optional<DeviceIdentity>();
    if (found && found->driver == want->driver && found->uuid == want->uuid) {
      return std::make_pair(instance, *choice);
    }
    vkDestroyInstance(instance, nullptr);
  }
  return std::nullopt;
}

}  // namespace

void reserve_vulkan_driver_choice() {
  if (std::getenv(DRIVERS_SELECT)) return;
  // "*" selects every driver, as if the variable were unset.
  g_driver_choice_reserved = setenv(DRIVERS_SELECT, "*", 0) == 0;
}

void place_driver_shader_cache(const std::filesystem::path& default_dir) {
  if (const char* named = std::getenv(DRIVER_SHADER_CACHE); named && *named) {
    // The user's own place, as given; a folder that cannot be made is the driver's to report,
    // as it would without this.
    (void)create_dir_all(named);
    return;
  }
  // The driver writes below the folder by its path: it gets the program's cache folder only once
  // its own folder there is made, marked as the driver's and is no link; elsewhere it keeps no
  // cache on disk.
  if (make_library_folder({default_dir, DRIVER_CACHE_FOLDER})) {
    setenv(DRIVER_SHADER_CACHE, default_dir.c_str(), 1);
  } else {
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
  }
}

std::string vk_result_text(VkResult result) {
  const char* name = nullptr;
  switch (result) {
    case VK_SUCCESS:
      name = "VK_SUCCESS";
      break;
    case VK_ERROR_OUT_OF_HOST_MEMORY:
      name = "VK_ERROR_OUT_OF_HOST_MEMORY";
      break;
    case VK_ERROR_OUT_OF_DEVICE_MEMORY:
      name = "VK_ERROR_OUT_OF_DEVICE_MEMORY";
      break;
    case VK_ERROR_INITIALIZATION_FAILED:
      name = "VK_ERROR_INITIALIZATION_FAILED";
      break;
    case VK_ERROR_DEVICE_LOST:
      name = "VK_ERROR_DEVICE_LOST";
      break;
    case VK_ERROR_MEMORY_MAP_FAILED:
      name = "VK_ERROR_MEMORY_MAP_FAILED";
      break;
    case VK_ERROR_LAYER_NOT_PRESENT:
      name = "VK_ERROR_LAYER_NOT_PRESENT";
      break;
    case VK_ERROR_EXTENSION_NOT_PRESENT:
      name = "VK_ERROR_EXTENSION_NOT_PRESENT";
      break;
    case VK_ERROR_FEATURE_NOT_PRESENT:
      name = "VK_ERROR_FEATURE_NOT_PRESENT";
      break;
    case VK_ERROR_INCOMPATIBLE_DRIVER:
      name = "VK_ERROR_INCOMPATIBLE_DRIVER";
      break;
    case VK_ERROR_TOO_MANY_OBJECTS:
      name = "VK_ERROR_TOO_MANY_OBJECTS";
      break;
    case VK_ERROR_FORMAT_NOT_SUPPORTED:
      name = "VK_ERROR_FORMAT_NOT_SUPPORTED";
      break;
    case VK_ERROR_FRAGMENTED_POOL:
      name = "VK_ERROR_FRAGMENTED_POOL";
      break;
    case VK_ERROR_OUT_OF_POOL_MEMORY:
      name = "VK_ERROR_OUT_OF_POOL_MEMORY";
      break;
    case VK_ERROR_INVALID_SHADER_NV:
      name = "VK_ERROR_INVALID_SHADER_NV";
      break;
    default:
      break;
  }
  char code[16];
  std::snprintf(code, sizeof code, "0x%08X", static_cast<uint32_t>(result));
  if (!name) return code;
  return std::string(name) + " (" + code + ")";
}

Result<std::unique_ptr<VulkanDevice>> create_gpu_device(GpuQuality quality, bool force_warp) {
  uint32_t instance_version = VK_API_VERSION_1_0;
  auto enumerate_version = reinterpret_cast<PFN_vkEnumerateInstanceVersion>(
      vkGetInstanceProcAddr(nullptr, "vkEnumerateInstanceVersion"));
  if (enumerate_version) enumerate_version(&instance_version);
  if (instance_version < VK_API_VERSION_1_1) {
    return Err("vkCreateInstance 失败: Vulkan 1.1 不可用");
  }
  std::string last_error;
  std::vector<bool> kinds = force_warp ? std::vector<bool>{true} : std::vector<bool>{false, true};
  for (bool cpu : kinds) {
    std::unique_ptr<VulkanDevice> device(new VulkanDevice());
    const char* kind_text = cpu ? "VK_PHYSICAL_DEVICE_TYPE_CPU(4)" : "VK_PHYSICAL_DEVICE_TYPE_GPU";
    VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
    app.pApplicationName = "brindlewick";
    app.apiVersion = std::min<uint32_t>(instance_version, VK_API_VERSION_1_3);
    VkInstanceCreateInfo ici{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
    ici.pApplicationInfo = &app;
    VkResult r = vkCreateInstance(&ici, nullptr, &device->instance_);
    if (r != VK_SUCCESS) {
      device->instance_ = VK_NULL_HANDLE;
      last_error = "vkCreateInstance 失败: " + vk_result_text(r);
      continue;
    }
    Result<DeviceChoice> choice = choose_device(device->instance_, cpu);
    if (!choice) {
      last_error = std::string("vkCreateDevice(") + kind_text + ") 失败: " + choice.error();
      continue;
    }
    if (auto narrow = instance_of_one_driver(ici, choice->device, cpu)) {
      vkDestroyInstance(device->instance_, nullptr);
      device->instance_ = narrow->first;
      choice = narrow->second;
    }
    if (Result<void> ok =
            device->init(choice->device, choice->queue_family, choice->core_rendering);
        !ok) {
      last_error = std::string("vkCreateDevice(") + kind_text + ") 失败: " + ok.error();
      continue;
    }
    VkPhysicalDeviceProperties props;
    vkGetPhysicalDeviceProperties(choice->device, &props);
    device->description.adapter_name =
        std::string(props.deviceName, strnlen(props.deviceName, 256));
    uint64_t video_memory = 0;
    for (uint32_t i = 0; i < device->memory_props_.memoryHeapCount; ++i) {
      const VkMemoryHeap& heap = device->memory_props_.memoryHeaps[i];
      if (heap.flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT)
        video_memory = std::max(video_memory, heap.size);
    }
    device->description.video_memory_mb = video_memory >> 20;
    device->description.is_warp = props.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU;
    GpuTier t = resolve_gpu_tier(quality, device->description.adapter_name, video_memory,
                                 device->description.is_warp);
    device->description.tier = t.tier;
    device->description.raymarch_steps = t.raymarch_steps;
    device->description.render_scale = t.render_scale;
    device->description.capable = t.capable;
    const uint8_t grey[4] = {160, 162, 168, 255};
    Result<uint32_t> fallback = device->create_texture(
        TextureDesc{1, 1, TextureFormat::Rgba8, false, false}, std::span<const uint8_t>(grey));
    if (!fallback) {
      last_error = fallback.error();
      continue;
    }
    device->fallback_texture = *fallback;
    return {std::move(device)};
  }
  return Err(last_error);
}

Result<void> VulkanDevice::init(VkPhysicalDevice physical, uint32_t queue_family,
                                bool core_rendering) {
  physical_ = physical;
  queue_family_ = queue_family;
  vkGetPhysicalDeviceMemoryProperties(physical, &memory_props_);
  VkPhysicalDeviceProperties props;
  vkGetPhysicalDeviceProperties(physical, &props);
  limits_ = props.limits;

  VkPhysicalDeviceDynamicRenderingFeatures rendering{
      VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DYNAMIC_RENDERING_FEATURES};
  VkPhysicalDeviceFeatures2 supported{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
  supported.pNext = &rendering;
  vkGetPhysicalDeviceFeatures2(physical, &supported);
  if (!rendering.dynamicRendering) return Err("dynamicRendering 不可用");

  VkPhysicalDeviceFeatures2 enabled{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
  // Out-of-range reads of a short constant block or buffer then read zeros, as they do on D3D.
  enabled.features.robustBufferAccess = supported.features.robustBufferAccess;
  VkPhysicalDeviceDynamicRenderingFeatures enable_rendering{
      VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DYNAMIC_RENDERING_FEATURES};
  enable_rendering.dynamicRendering = VK_TRUE;
  enabled.pNext = &enable_rendering;

  float priority = 1.0f;
  VkDeviceQueueCreateInfo qci{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
  qci.queueFamilyIndex = queue_family;
  qci.queueCount = 1;
  qci.pQueuePriorities = &priority;
  const char* extensions[] = {VK_KHR_DYNAMIC_RENDERING_EXTENSION_NAME};
  VkDeviceCreateInfo dci{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
  dci.pNext = &enabled;
  dci.queueCreateInfoCount = 1;
  dci.pQueueCreateInfos = &qci;
  dci.enabledExtensionCount = core_rendering ? 0 : 1;
  dci.ppEnabledExtensionNames = extensions;
  VkResult r = vkCreateDevice(physical, &dci, nullptr, &device_);
  if (r != VK_SUCCESS) {
    device_ = VK_NULL_HANDLE;
    return Err(vk_result_text(r));
  }
  vkGetDeviceQueue(device_, queue_family, 0, &queue_);
  const char* begin_name = core_rendering ? "vkCmdBeginRendering" : "vkCmdBeginRenderingKHR";
  const char* end_name = core_rendering ? "vkCmdEndRendering" : "vkCmdEndRenderingKHR";
  cmd_begin_rendering_ =
      reinterpret_cast<PFN_vkCmdBeginRendering>(vkGetDeviceProcAddr(device_, begin_name));
  cmd_end_rendering_ =
      reinterpret_cast<PFN_vkCmdEndRendering>(vkGetDeviceProcAddr(device_, end_name));
  if (!cmd_begin_rendering_ || !cmd_end_rendering_) return Err("vkCmdBeginRendering 不可用");

  VkCommandPoolCreateInfo pci{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
  pci.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
  pci.queueFamilyIndex = queue_family;
  if ((r = vkCreateCommandPool(device_, &pci, nullptr, &command_pool_)) != VK_SUCCESS) {
    return Err(vk_result_text(r));
  }
  VkCommandBufferAllocateInfo cai{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
  cai.commandPool = command_pool_;
  cai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  cai.commandBufferCount = 1;
  if ((r = vkAllocateCommandBuffers(device_, &cai, &commands_)) != VK_SUCCESS) {
    return Err(vk_result_text(r));
  }
  VkFenceCreateInfo fci{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
  if ((r = vkCreateFence(device_, &fci, nullptr, &fence_)) != VK_SUCCESS) {
    return Err(vk_result_text(r));
  }

  // The rasteriser's fixed samplers become immutable samplers of the one set layout.
  for (const SamplerSpec& spec : SAMPLER_SPECS) {
    VkSamplerCreateInfo sci{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
    sci.magFilter = spec.mag;
    sci.minFilter = spec.min;
    sci.mipmapMode = spec.mip;
    sci.addressModeU = sci.addressModeV = sci.addressModeW = spec.address;
    sci.mipLodBias = 0;
    sci.anisotropyEnable = VK_FALSE;
    sci.compareEnable = VK_FALSE;
    sci.minLod = 0;
    sci.maxLod = spec.max_lod;
    sci.borderColor = VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK;
    VkSampler sampler;
    if ((r = vkCreateSampler(device_, &sci, nullptr, &sampler)) != VK_SUCCESS) {
      return Err("采样器为空: " + vk_result_text(r));
    }
    samplers_.push_back(sampler);
  }
  std::vector<VkDescriptorSetLayoutBinding> bindings;
  VkShaderStageFlags stages =
      VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT | VK_SHADER_STAGE_COMPUTE_BIT;
  bindings.push_back({BINDING_CONSTANTS, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, stages, nullptr});
  for (uint32_t i = 0; i < MAX_DRAW_TEXTURES; ++i) {
    bindings.push_back(
        {BINDING_TEXTURES + i, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 1, stages, nullptr});
  }
  for (uint32_t i = 0; i < MAX_DRAW_BUFFERS; ++i) {
    bindings.push_back(
        {BINDING_BUFFERS + i, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, stages, nullptr});
  }
  for (uint32_t i = 0; i < SAMPLER_COUNT; ++i) {
    bindings.push_back(
        {BINDING_SAMPLERS + i, VK_DESCRIPTOR_TYPE_SAMPLER, 1, stages, &samplers_[i]});
  }
  for (uint32_t i = 0; i < MAX_DISPATCH_BUFFERS; ++i) {
    bindings.push_back(
        {BINDING_RW_BUFFERS + i, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, stages, nullptr});
  }
  VkDescriptorSetLayoutCreateInfo lci{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
  lci.bindingCount = uint32_t(bindings.size());
  lci.pBindings = bindings.data();
  if ((r = vkCreateDescriptorSetLayout(device_, &lci, nullptr, &set_layout_)) != VK_SUCCESS) {
    return Err(vk_result_text(r));
  }
  VkPipelineLayoutCreateInfo plci{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
  plci.setLayoutCount = 1;
  plci.pSetLayouts = &set_layout_;
  if ((r = vkCreatePipelineLayout(device_, &plci, nullptr, &pipeline_layout_)) != VK_SUCCESS) {
    return Err(vk_result_text(r));
  }
  open_pipeline_cache(props);

  VkDeviceSize zero_bytes =
      std::min<VkDeviceSize>(ZERO_BUFFER_BYTES, limits_.maxUniformBufferRange);
  Result<Buffer> zero = make_buffer(
      zero_bytes, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, true);
  if (!zero) return Err(zero.error());
  zero_buffer_ = *zero;
  std::memset(zero_buffer_.mapped, 0, zero_bytes);
  Result<Buffer> scratch = make_buffer(zero_bytes, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, false);
  if (!scratch) return Err(scratch.error());
  scratch_buffer_ = *scratch;

  begin_commands();
  Result<Image> empty = make_image(1, 1, 1, 1, VK_FORMAT_R8G8B8A8_UNORM, false);
  if (!empty) return Err(empty.error());
  empty_texture_ = *empty;
  return flush();
}

Result<VulkanDevice::Batch> VulkanDevice::new_batch() {
  Batch batch;
  VkCommandBufferAllocateInfo cai{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
  cai.commandPool = command_pool_;
  cai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  cai.commandBufferCount = 1;
  VkResult r = vkAllocateCommandBuffers(device_, &cai, &batch.commands);
  if (r != VK_SUCCESS) return Err(vk_result_text(r));
  VkFenceCreateInfo fci{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
  if ((r = vkCreateFence(device_, &fci, nullptr, &batch.fence)) != VK_SUCCESS) {
    destroy_batch(batch);
    return Err(vk_result_text(r));
  }
  return batch;
}

void VulkanDevice::open_pipeline_cache(const VkPhysicalDeviceProperties& props) {
  pipeline_cache_identity_.vendor_id = props.vendorID;
  pipeline_cache_identity_.device_id = props.deviceID;
  pipeline_cache_identity_.driver_version = props.driverVersion;
  std::memcpy(pipeline_cache_identity_.uuid.data(), props.pipelineCacheUUID, VK_UUID_SIZE);
  const std::optional<std::vector<uint8_t>> data = load_pipeline_cache(pipeline_cache_identity_);
  VkPipelineCacheCreateInfo ci{VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO};
  if (data) {
    ci.initialDataSize = data->size();
    ci.pInitialData = data->data();
    if (vkCreatePipelineCache(device_, &ci, nullptr, &pipeline_cache_) == VK_SUCCESS) {
      pipeline_cache_loaded_ = true;
      return;
    }
  }
  // Without usable data the device starts with an empty cache; without any, pipelines are built
  // uncached.
  ci.initialDataSize = 0;
  ci.pInitialData = nullptr;
  if (vkCreatePipelineCache(device_, &ci, nullptr, &pipeline_cache_) != VK_SUCCESS) {
    pipeline_cache_ = VK_NULL_HANDLE;
  }
}

Result<bool> VulkanDevice::save_pipeline_cache() {
  if (!pipeline_cache_ || pipelines_built_ == pipelines_at_save_) return false;
  size_t size = 0;
  VkResult r = vkGetPipelineCacheData(device_, pipeline_cache_, &size, nullptr);
  if (r != VK_SUCCESS) return Err("vkGetPipelineCacheData: " + vk_result_text(r));
  std::vector<uint8_t> data(size);
  r = vkGetPipelineCacheData(device_, pipeline_cache_, &size, data.data());
  if (r != VK_SUCCESS) return Err("vkGetPipelineCacheData: " + vk_result_text(r));
  data.resize(size);
  if (Result<void> saved = bw::save_pipeline_cache(pipeline_cache_identity_, data); !saved) {
    return Err(saved.error());
  }
  pipelines_at_save_ = pipelines_built_;
  return true;
}

VulkanDevice::~VulkanDevice() {
  if (device_) {
    vkDeviceWaitIdle(device_);
    (void)save_pipeline_cache();
    if (pipeline_cache_) vkDestroyPipelineCache(device_, pipeline_cache_, nullptr);
    for (Flight& flight : in_flight_) destroy_batch(flight.batch);
    for (Batch& batch : spare_batches_) destroy_batch(batch);
    destroy_buffer(staging_);
    for (auto& [id, entry] : texture_table_) destroy_image(entry.image);
    for (auto& [id, entry] : buffer_table_) destroy_buffer(entry.buffer);
    for (Image& image : retired_images_) destroy_image(image);
    for (Buffer& buffer : retired_buffers_) destroy_buffer(buffer);
    destroy_image(empty_texture_);
    destroy_buffer(arena_);
    destroy_buffer(zero_buffer_);
    destroy_buffer(scratch_buffer_);
    for (RenderPipeline& p : pipelines_) {
      for (auto& [key, variant] : p.variants) vkDestroyPipeline(device_, variant.pipeline, nullptr);
      vkDestroyShaderModule(device_, p.vs, nullptr);
      vkDestroyShaderModule(device_, p.ps, nullptr);
    }
    for (ComputePipeline& p : compute_shaders_) {
      vkDestroyPipeline(device_, p.pipeline, nullptr);
      vkDestroyShaderModule(device_, p.cs, nullptr);
    }
    for (VkDescriptorPool pool : pools_) vkDestroyDescriptorPool(device_, pool, nullptr);
    if (pipeline_layout_) vkDestroyPipelineLayout(device_, pipeline_layout_, nullptr);
    if (set_layout_) vkDestroyDescriptorSetLayout(device_, set_layout_, nullptr);
    for (VkSampler sampler : samplers_) vkDestroySampler(device_, sampler, nullptr);
    if (fence_) vkDestroyFence(device_, fence_, nullptr);
    if (command_pool_) vkDestroyCommandPool(device_, command_pool_, nullptr);
    vkDestroyDevice(device_, nullptr);
  }
  if (instance_) vkDestroyInstance(instance_, nullptr);
}

}  // namespace bw
