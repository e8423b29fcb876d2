// The Vulkan device's operations: resources, passes, draws, dispatches, scopes and read-back,
// recorded in submission order into one command buffer.

#include "render/vulkan_device.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <set>

#include "render/shader_cache.h"
#include "render/spirv.h"

namespace bw {

namespace {

constexpr uint32_t SETS_PER_POOL = 256;
constexpr VkDeviceSize ARENA_BYTES = 4 << 20;

VkFormat vk_format(TextureFormat format) {
  switch (format) {
    case TextureFormat::Rgba8:
      return VK_FORMAT_R8G8B8A8_UNORM;
    case TextureFormat::R8:
      return VK_FORMAT_R8_UNORM;
    case TextureFormat::Rgba16Float:
      return VK_FORMAT_R16G16B16A16_SFLOAT;
    default:
      return VK_FORMAT_B8G8R8A8_UNORM;
  }
}

uint32_t mip_count(uint32_t width, uint32_t height) {
  uint32_t levels = 1;
  for (uint32_t size = std::max(width, height); size > 1; size >>= 1) ++levels;
  return levels;
}

uint32_t next_power_of_two(uint64_t n) {
  uint64_t p = 1;
  while (p < n) p <<= 1;
  return uint32_t(std::min<uint64_t>(p, UINT32_MAX));
}

VkDeviceSize align_up(VkDeviceSize v, VkDeviceSize a) { return (v + a - 1) / a * a; }

std::string size_text(uint32_t w, uint32_t h) {
  return std::to_string(w) + "x" + std::to_string(h);
}

// Bit i set when binding 16 + i is a Texture2DArray; the device binds a view of that dimension.
uint32_t arrayed_texture_bindings(std::span<const uint32_t> words) {
  std::map<uint32_t, uint32_t> binding_of, pointee_of, type_of_var;
  std::map<uint32_t, bool> image_arrayed;
  // A malformed tail ends the walk; what was read before it still counts.
  spirv::for_each_instruction(words, [&](uint32_t op, std::span<const uint32_t> w) {
    const size_t len = w.size();
    if (op == spirv::OP_DECORATE && len >= 4 && w[2] == spirv::DECORATION_BINDING)
      binding_of[w[1]] = w[3];
    if (op == spirv::OP_TYPE_POINTER && len >= 4) pointee_of[w[1]] = w[3];
    if (op == spirv::OP_VARIABLE && len >= 4) type_of_var[w[2]] = w[1];
    if (op == spirv::OP_TYPE_IMAGE && len >= 9) image_arrayed[w[1]] = w[5] != 0;
    return true;
  });
  uint32_t mask = 0;
  for (auto [var, binding] : binding_of) {
    if (binding < BINDING_TEXTURES || binding >= BINDING_TEXTURES + MAX_DRAW_TEXTURES) continue;
    auto type = type_of_var.find(var);
    if (type == type_of_var.end()) continue;
    auto pointee = pointee_of.find(type->second);
    if (pointee == pointee_of.end()) continue;
    auto image = image_arrayed.find(pointee->second);
    if (image != image_arrayed.end() && image->second) mask |= 1u << (binding - BINDING_TEXTURES);
  }
  return mask;
}

VkPipelineColorBlendAttachmentState blend_attachment(BlendMode mode) {
  VkPipelineColorBlendAttachmentState a{};
  a.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT |
                     VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
  a.colorBlendOp = VK_BLEND_OP_ADD;
  a.alphaBlendOp = VK_BLEND_OP_ADD;
  a.blendEnable = VK_TRUE;
  switch (mode) {
    case BlendMode::Over:
      a.srcColorBlendFactor = a.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
      a.dstColorBlendFactor = a.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
      break;
    case BlendMode::AddColor:
      a.srcColorBlendFactor = a.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
      a.dstColorBlendFactor = VK_BLEND_FACTOR_ONE;
      a.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
      break;
    case BlendMode::Add:
      a.srcColorBlendFactor = a.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
      a.dstColorBlendFactor = a.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
      break;
    case BlendMode::Under:
      a.srcColorBlendFactor = a.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA;
      a.dstColorBlendFactor = a.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
      break;
    default:
      a.blendEnable = VK_FALSE;
      a.srcColorBlendFactor = a.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
      a.dstColorBlendFactor = a.dstAlphaBlendFactor = VK_BLEND_FACTOR_ZERO;
      break;
  }
  return a;
}

}  // namespace

void swap_red_blue(std::span<uint8_t> bytes) {
  for (size_t i = 0; i + 4 <= bytes.size(); i += 4) std::swap(bytes[i], bytes[i + 2]);
}

uint32_t VulkanDevice::constant_block_size(size_t bytes) {
  return uint32_t(std::max<size_t>(16, (bytes + 15) / 16 * 16));
}

Result<VulkanDevice::Buffer> VulkanDevice::make_buffer(VkDeviceSize size, VkBufferUsageFlags usage,
                                                       bool host_visible) {
  Buffer b;
  b.size = size;
  VkBufferCreateInfo bci{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
  bci.size = size;
  bci.usage = usage;
  bci.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  VkResult r = vkCreateBuffer(device_, &bci, nullptr, &b.buffer);
  if (r != VK_SUCCESS) return Err(vk_result_text(r));
  VkMemoryRequirements req;
  vkGetBufferMemoryRequirements(device_, b.buffer, &req);
  VkMemoryPropertyFlags want =
      host_visible ? VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT
                   : VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
  uint32_t type = UINT32_MAX;
  for (uint32_t i = 0; i < memory_props_.memoryTypeCount && type == UINT32_MAX; ++i) {
    if ((req.memoryTypeBits & (1u << i)) &&
        (memory_props_.memoryTypes[i].propertyFlags & want) == want) {
      type = i;
    }
  }
  if (type == UINT32_MAX) {
    vkDestroyBuffer(device_, b.buffer, nullptr);
    return Err(vk_result_text(VK_ERROR_OUT_OF_DEVICE_MEMORY));
  }
  VkMemoryAllocateInfo mai{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
  mai.allocationSize = req.size;
  mai.memoryTypeIndex = type;
  r = vkAllocateMemory(device_, &mai, nullptr, &b.memory);
  if (r == VK_SUCCESS) r = vkBindBufferMemory(device_, b.buffer, b.memory, 0);
  if (r == VK_SUCCESS && host_visible) r = vkMapMemory(device_, b.memory, 0, size, 0, &b.mapped);
  if (r != VK_SUCCESS) {
    destroy_buffer(b);
    return Err(vk_result_text(r));
  }
  return b;
}

void VulkanDevice::destroy_buffer(Buffer& b) {
  if (b.buffer) vkDestroyBuffer(device_, b.buffer, nullptr);
  if (b.memory) vkFreeMemory(device_, b.memory, nullptr);
  b = Buffer{};
}

Result<VulkanDevice::Image> VulkanDevice::make_image(uint32_t width, uint32_t height,
                                                     uint32_t layers, uint32_t mips,
                                                     VkFormat format, bool render_target) {
  Image im;
  im.format = format;
  im.width = width;
  im.height = height;
  im.layers = layers;
  im.mips = mips;
  VkImageCreateInfo ici{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
  ici.imageType = VK_IMAGE_TYPE_2D;
  ici.format = format;
  ici.extent = {width, height, 1};
  ici.mipLevels = mips;
  ici.arrayLayers = layers;
  ici.samples = VK_SAMPLE_COUNT_1_BIT;
  ici.tiling = VK_IMAGE_TILING_OPTIMAL;
  ici.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT |
              VK_IMAGE_USAGE_TRANSFER_DST_BIT |
              (render_target ? VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT : 0);
  ici.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  VkResult r = vkCreateImage(device_, &ici, nullptr, &im.image);
  if (r != VK_SUCCESS) return Err(vk_result_text(r));
  VkMemoryRequirements req;
  vkGetImageMemoryRequirements(device_, im.image, &req);
  uint32_t type = UINT32_MAX;
  for (VkMemoryPropertyFlags want :
       {VkMemoryPropertyFlags(VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT), VkMemoryPropertyFlags(0)}) {
    for (uint32_t i = 0; i < memory_props_.memoryTypeCount && type == UINT32_MAX; ++i) {
      if ((req.memoryTypeBits & (1u << i)) &&
          (memory_props_.memoryTypes[i].propertyFlags & want) == want) {
        type = i;
      }
    }
  }
  VkMemoryAllocateInfo mai{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
  mai.allocationSize = req.size;
  mai.memoryTypeIndex = type;
  r = type == UINT32_MAX ? VK_ERROR_OUT_OF_DEVICE_MEMORY
                         : vkAllocateMemory(device_, &mai, nullptr, &im.memory);
  if (r == VK_SUCCESS) r = vkBindImageMemory(device_, im.image, im.memory, 0);
  auto make_view = [&](VkImageViewType type_, uint32_t layer_count, VkImageView* out) {
    VkImageViewCreateInfo vci{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    vci.image = im.image;
    vci.viewType = type_;
    vci.format = format;
    vci.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, mips, 0, layer_count};
    return vkCreateImageView(device_, &vci, nullptr, out);
  };
  if (r == VK_SUCCESS) r = make_view(VK_IMAGE_VIEW_TYPE_2D, 1, &im.view_2d);
  if (r == VK_SUCCESS) r = make_view(VK_IMAGE_VIEW_TYPE_2D_ARRAY, layers, &im.view_array);
  if (r == VK_SUCCESS && render_target) {
    VkImageViewCreateInfo vci{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    vci.image = im.image;
    vci.viewType = VK_IMAGE_VIEW_TYPE_2D;
    vci.format = format;
    vci.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    r = vkCreateImageView(device_, &vci, nullptr, &im.target_view);
  }
  if (r != VK_SUCCESS) {
    destroy_image(im);
    return Err(vk_result_text(r));
  }
  // Every image lives in the general layout and starts cleared, so nothing reads garbage.
  end_rendering();
  VkImageMemoryBarrier ib{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
  ib.srcAccessMask = 0;
  ib.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
  ib.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  ib.newLayout = VK_IMAGE_LAYOUT_GENERAL;
  ib.srcQueueFamilyIndex = ib.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  ib.image = im.image;
  ib.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, mips, 0, layers};
  vkCmdPipelineBarrier(commands_, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                       VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0, nullptr, 0, nullptr, 1, &ib);
  VkClearColorValue zero{};
  VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, mips, 0, layers};
  vkCmdClearColorImage(commands_, im.image, VK_IMAGE_LAYOUT_GENERAL, &zero, 1, &range);
  barrier();
  has_work_ = true;
  return im;
}

void VulkanDevice::destroy_image(Image& im) {
  if (im.target_view) vkDestroyImageView(device_, im.target_view, nullptr);
  if (im.view_array) vkDestroyImageView(device_, im.view_array, nullptr);
  if (im.view_2d) vkDestroyImageView(device_, im.view_2d, nullptr);
  if (im.image) vkDestroyImage(device_, im.image, nullptr);
  if (im.memory) vkFreeMemory(device_, im.memory, nullptr);
  im = Image{};
}

void VulkanDevice::begin_commands() {
  VkCommandBufferBeginInfo bi{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
  bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  vkBeginCommandBuffer(commands_, &bi);
  // Batches still running may touch what this one does first.
  barrier();
  has_work_ = false;
  rendering_ = false;
}

// Every hazard the immediate context of the original design tracked by itself is covered by one
// full barrier between steps; on a CPU device it costs next to nothing.
void VulkanDevice::barrier() {
  VkMemoryBarrier mb{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
  mb.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
  mb.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
  vkCmdPipelineBarrier(commands_, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT,
                       VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 1, &mb, 0, nullptr, 0, nullptr);
}

void VulkanDevice::end_rendering() {
  if (!rendering_) return;
  cmd_end_rendering_(commands_);
  rendering_ = false;
}

void VulkanDevice::ensure_rendering() {
  if (rendering_ || !target_.valid) return;
  barrier();
  VkRenderingAttachmentInfo color{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
  color.imageView = target_.view;
  color.imageLayout = VK_IMAGE_LAYOUT_GENERAL;
  color.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
  color.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
  VkRenderingInfo ri{VK_STRUCTURE_TYPE_RENDERING_INFO};
  ri.renderArea = {{0, 0}, {target_.width, target_.height}};
  ri.layerCount = 1;
  ri.colorAttachmentCount = 1;
  ri.pColorAttachments = &color;
  cmd_begin_rendering_(commands_, &ri);
  // A negative height keeps the clip space of the shaders: +y is up, the first row is the top.
  VkViewport viewport{
      0, float(target_.height), float(target_.width), -float(target_.height), 0.0f, 1.0f};
  VkRect2D scissor{{0, 0}, {target_.width, target_.height}};
  vkCmdSetViewport(commands_, 0, 1, &viewport);
  vkCmdSetScissor(commands_, 0, 1, &scissor);
  rendering_ = true;
  has_work_ = true;
}

Result<void> VulkanDevice::flush() {
  end_rendering();
  VkResult r = vkEndCommandBuffer(commands_);
  const bool submitted = r == VK_SUCCESS && has_work_;
  if (submitted) {
    VkSubmitInfo si{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    si.commandBufferCount = 1;
    si.pCommandBuffers = &commands_;
    r = vkQueueSubmit(queue_, 1, &si, fence_);
    ++submissions_;
    if (r == VK_SUCCESS) r = vkWaitForFences(device_, 1, &fence_, VK_TRUE, UINT64_MAX);
    vkResetFences(device_, 1, &fence_);
  }
  if (r == VK_ERROR_DEVICE_LOST) device_lost_ = true;
  if (r != VK_SUCCESS) vkDeviceWaitIdle(device_);
  // Batches submitted earlier finished before this one's fence was signalled.
  if (submitted || r != VK_SUCCESS) {
    for (Flight& flight : in_flight_) flight.done = true;
  }
  recycle_recording();
  begin_commands();
  reap_flights();
  if (r != VK_SUCCESS) return Err("vkQueueSubmit 失败: " + vk_result_text(r));
  return {};
}

void VulkanDevice::recycle_recording() {
  vkResetCommandBuffer(commands_, 0);
  for (VkDescriptorPool pool : pools_) vkResetDescriptorPool(device_, pool, 0);
  pool_index_ = 0;
  arena_used_ = 0;
  for (Image& image : retired_images_) destroy_image(image);
  for (Buffer& buffer : retired_buffers_) destroy_buffer(buffer);
  retired_images_.clear();
  retired_buffers_.clear();
}

void VulkanDevice::swap_batch(Batch& other) {
  std::swap(commands_, other.commands);
  std::swap(fence_, other.fence);
  std::swap(arena_, other.arena);
  std::swap(pools_, other.pools);
  std::swap(retired_buffers_, other.retired_buffers);
  std::swap(retired_images_, other.retired_images);
  std::swap(staging_, other.staging);
}

void VulkanDevice::reset_batch(Batch& batch) {
  for (Image& image : batch.retired_images) destroy_image(image);
  for (Buffer& buffer : batch.retired_buffers) destroy_buffer(buffer);
  batch.retired_images.clear();
  batch.retired_buffers.clear();
  for (VkDescriptorPool pool : batch.pools) vkResetDescriptorPool(device_, pool, 0);
  vkResetCommandBuffer(batch.commands, 0);
  vkResetFences(device_, 1, &batch.fence);
}

void VulkanDevice::destroy_batch(Batch& batch) {
  for (Image& image : batch.retired_images) destroy_image(image);
  for (Buffer& buffer : batch.retired_buffers) destroy_buffer(buffer);
  destroy_buffer(batch.arena);
  destroy_buffer(batch.staging);
  for (VkDescriptorPool pool : batch.pools) vkDestroyDescriptorPool(device_, pool, nullptr);
  if (batch.fence) vkDestroyFence(device_, batch.fence, nullptr);
  if (batch.commands) vkFreeCommandBuffers(device_, command_pool_, 1, &batch.commands);
  batch = Batch{};
}

void VulkanDevice::reap_flights() {
  while (!in_flight_.empty() && in_flight_.front().answered) {
    Flight& oldest = in_flight_.front();
    if (!oldest.done) {
      if (vkGetFenceStatus(device_, oldest.batch.fence) != VK_SUCCESS) return;
      oldest.done = true;
    }
    reset_batch(oldest.batch);
    spare_batches_.push_back(std::move(oldest.batch));
    in_flight_.pop_front();
  }
}

size_t VulkanDevice::release_idle_memory(std::span<const DrawState> keep) {
  if (!device_) return 0;
  reap_flights();
  if (!in_flight_.empty()) return 0;
  // Work recorded since the last submission (a surface's buffers cleared as it went back to the
  // pool) runs now; it would otherwise keep everything for as long as the overlay stays quiet.
  if ((has_work_ || rendering_) && !flush()) return 0;
  vkDeviceWaitIdle(device_);
  size_t dropped = 0;
  // What was drawn with lately is likely to be drawn with again (the style that plays next).
  const std::set<DrawState> kept(keep.begin(), keep.end());
  for (uint32_t index = 0; index < pipelines_.size(); ++index) {
    RenderPipeline& p = pipelines_[index];
    for (auto it = p.variants.begin(); it != p.variants.end();) {
      if (it->second.used_in >= release_period_ || kept.contains({index, it->first})) {
        ++it;
        continue;
      }
      vkDestroyPipeline(device_, it->second.pipeline, nullptr);
      it = p.variants.erase(it);
      ++dropped;
    }
  }
  ++release_period_;
  // A CPU driver may free a pipeline that was ever used only when the queue next runs work.
  if (dropped > 0 && vkQueueSubmit(queue_, 0, nullptr, fence_) == VK_SUCCESS) {
    vkWaitForFences(device_, 1, &fence_, VK_TRUE, UINT64_MAX);
    vkResetFences(device_, 1, &fence_);
    vkDeviceWaitIdle(device_);
  }
  // Nothing recorded needs the recording batch's arena or what it retired; the spare batches
  // and their arenas are made again by the next play.
  recycle_recording();
  begin_commands();
  destroy_buffer(arena_);
  destroy_buffer(staging_);
  for (Batch& batch : spare_batches_) destroy_batch(batch);
  spare_batches_.clear();
  return dropped;
}

VkDeviceSize VulkanDevice::transfer_bytes() const {
  VkDeviceSize bytes = arena_.size + staging_.size;
  for (const Batch& batch : spare_batches_) bytes += batch.arena.size + batch.staging.size;
  for (const Flight& flight : in_flight_)
    bytes += flight.batch.arena.size + flight.batch.staging.size;
  return bytes;
}

Result<VkDeviceSize> VulkanDevice::record_texture_copy(uint32_t id, Buffer& staging, bool* swap) {
  auto it = texture_table_.find(id);
  if (it == texture_table_.end()) return Err("纹理不存在");
  if (it->second.layers != 1) return Err("纹理数组不能读回");
  const TextureEntry& entry = it->second;
  const VkDeviceSize size =
      VkDeviceSize(entry.width) * entry.height * texture_format_bytes(entry.format);
  if (staging.size < size) {
    Result<Buffer> bigger = make_buffer(size, VK_BUFFER_USAGE_TRANSFER_DST_BIT, true);
    if (!bigger) return Err("暂存纹理为空: " + bigger.error());
    // Work recorded earlier may still copy into the old one.
    if (staging.buffer) retire(staging);
    staging = *bigger;
  }
  end_rendering();
  barrier();
  VkBufferImageCopy region{};
  region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  region.imageExtent = {entry.width, entry.height, 1};
  vkCmdCopyImageToBuffer(commands_, entry.image.image, VK_IMAGE_LAYOUT_GENERAL, staging.buffer, 1,
                         &region);
  barrier();
  has_work_ = true;
  *swap = entry.format == TextureFormat::Rgba8;
  return size;
}

// At most this many batches run at once; a further start waits for the oldest.
constexpr size_t MAX_BATCHES_IN_FLIGHT = 4;

Result<uint64_t> VulkanDevice::start_read_back(uint32_t id) {
  reap_flights();
  if (in_flight_.size() >= MAX_BATCHES_IN_FLIGHT) {
    Flight& oldest = in_flight_.front();
    if (!oldest.done) {
      const VkResult r = vkWaitForFences(device_, 1, &oldest.batch.fence, VK_TRUE, UINT64_MAX);
      if (r == VK_ERROR_DEVICE_LOST) device_lost_ = true;
      oldest.done = r == VK_SUCCESS;
    }
  }
  // The batch recording takes over once this one is submitted; without one nothing is started.
  Batch next;
  if (!spare_batches_.empty()) {
    next = std::move(spare_batches_.back());
    spare_batches_.pop_back();
  } else {
    Result<Batch> made = new_batch();
    if (!made) return Err(made.error());
    next = std::move(made).value();
  }
  bool swap = false;
  Result<VkDeviceSize> bytes = record_texture_copy(id, staging_, &swap);
  if (!bytes) {
    spare_batches_.push_back(std::move(next));
    return Err(bytes.error());
  }
  VkResult r = vkEndCommandBuffer(commands_);
  if (r == VK_SUCCESS) {
    VkSubmitInfo si{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    si.commandBufferCount = 1;
    si.pCommandBuffers = &commands_;
    r = vkQueueSubmit(queue_, 1, &si, fence_);
    ++submissions_;
  }
  if (r != VK_SUCCESS) {
    if (r == VK_ERROR_DEVICE_LOST) device_lost_ = true;
    vkDeviceWaitIdle(device_);
    vkResetFences(device_, 1, &fence_);
    recycle_recording();
    begin_commands();
    spare_batches_.push_back(std::move(next));
    return Err("vkQueueSubmit 失败: " + vk_result_text(r));
  }
  Flight flight;
  flight.ticket = next_ticket_++;
  flight.bytes = *bytes;
  flight.swap = swap;
  swap_batch(next);
  flight.batch = std::move(next);
  in_flight_.push_back(std::move(flight));
  pool_index_ = 0;
  arena_used_ = 0;
  begin_commands();
  return in_flight_.back().ticket;
}

std::optional<Result<std::vector<uint8_t>>> VulkanDevice::take_read_back(uint64_t ticket,
                                                                         bool wait) {
  auto it = std::find_if(in_flight_.begin(), in_flight_.end(),
                         [&](const Flight& f) { return f.ticket == ticket && !f.answered; });
  if (it == in_flight_.end()) return Result<std::vector<uint8_t>>(Err("读回不存在"));
  if (!it->done) {
    const VkResult r = wait ? vkWaitForFences(device_, 1, &it->batch.fence, VK_TRUE, UINT64_MAX)
                            : vkGetFenceStatus(device_, it->batch.fence);
    if (r == VK_NOT_READY || r == VK_TIMEOUT) return std::nullopt;
    if (r != VK_SUCCESS) {
      if (r == VK_ERROR_DEVICE_LOST) device_lost_ = true;
      vkDeviceWaitIdle(device_);
      for (Flight& flight : in_flight_) flight.done = true;
      it->answered = true;
      reap_flights();
      return Result<std::vector<uint8_t>>(Err("vkWaitForFences 失败: " + vk_result_text(r)));
    }
    // Batches run in submission order: the ones before it are done too.
    for (auto earlier = in_flight_.begin(); earlier != std::next(it); ++earlier) {
      earlier->done = true;
    }
  }
  const uint8_t* mapped = static_cast<const uint8_t*>(it->batch.staging.mapped);
  std::vector<uint8_t> bytes(mapped, mapped + it->bytes);
  if (it->swap) swap_red_blue(bytes);
  it->answered = true;
  reap_flights();
  return Result<std::vector<uint8_t>>(std::move(bytes));
}

void VulkanDevice::drop_read_back(uint64_t ticket) {
  for (Flight& flight : in_flight_) {
    if (flight.ticket == ticket) flight.answered = true;
  }
  reap_flights();
}

Result<uint32_t> VulkanDevice::shared_texture(
    std::string_view key, const TextureDesc& desc,
    const std::function<std::span<const uint8_t>()>& pixels) {
  if (auto it = shared_textures_.find(key);
      it != shared_textures_.end() && texture_table_.contains(it->second)) {
    return it->second;
  }
  const uint32_t scope = current_scope_;
  current_scope_ = 0;
  Result<uint32_t> made = create_texture(desc, pixels());
  current_scope_ = scope;
  if (made) shared_textures_.insert_or_assign(std::string(key), *made);
  return made;
}

Result<VkDeviceSize> VulkanDevice::arena_alloc(VkDeviceSize size, VkDeviceSize align) {
  VkDeviceSize offset = align_up(arena_used_, align);
  if (offset + size > arena_.size) {
    // A full arena goes with the batch that uses it and a fresh one takes over: the batch is
    // still submitted once, with a single wait. A batch gets its first arena at its first upload.
    Result<Buffer> fresh =
        make_buffer(std::max({ARENA_BYTES, arena_.size, size}),
                    VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT, true);
    if (!fresh) return Err(fresh.error());
    if (arena_.buffer) retire(arena_);
    arena_ = *fresh;
    offset = 0;
  }
  arena_used_ = offset + size;
  return offset;
}

void VulkanDevice::generate_mips(Image& im) {
  if (im.mips <= 1) return;
  VkFormatProperties props;
  vkGetPhysicalDeviceFormatProperties(physical_, im.format, &props);
  VkFormatFeatureFlags features = props.optimalTilingFeatures;
  // A format the device cannot blit keeps its cleared levels rather than risk invalid use.
  if (!(features & VK_FORMAT_FEATURE_BLIT_SRC_BIT) ||
      !(features & VK_FORMAT_FEATURE_BLIT_DST_BIT)) {
    return;
  }
  VkFilter filter = (features & VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT)
                        ? VK_FILTER_LINEAR
                        : VK_FILTER_NEAREST;
  for (uint32_t level = 1; level < im.mips; ++level) {
    VkImageBlit blit{};
    blit.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, level - 1, 0, im.layers};
    blit.srcOffsets[1] = {int32_t(std::max(im.width >> (level - 1), 1u)),
                          int32_t(std::max(im.height >> (level - 1), 1u)), 1};
    blit.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, level, 0, im.layers};
    blit.dstOffsets[1] = {int32_t(std::max(im.width >> level, 1u)),
                          int32_t(std::max(im.height >> level, 1u)), 1};
    vkCmdBlitImage(commands_, im.image, VK_IMAGE_LAYOUT_GENERAL, im.image, VK_IMAGE_LAYOUT_GENERAL,
                   1, &blit, filter);
    barrier();
  }
}

Result<void> VulkanDevice::upload_image(Image& im, std::span<const uint8_t> pixels,
                                        uint32_t layers) {
  Result<VkDeviceSize> offset = arena_alloc(pixels.size(), 16);
  if (!offset) return Err(offset.error());
  std::memcpy(static_cast<uint8_t*>(arena_.mapped) + *offset, pixels.data(), pixels.size());
  end_rendering();
  barrier();
  VkBufferImageCopy region{};
  region.bufferOffset = *offset;
  region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, layers};
  region.imageExtent = {im.width, im.height, 1};
  vkCmdCopyBufferToImage(commands_, arena_.buffer, im.image, VK_IMAGE_LAYOUT_GENERAL, 1, &region);
  barrier();
  generate_mips(im);
  has_work_ = true;
  return {};
}

Result<SpirvCode> VulkanDevice::shader_bytecode(const ShaderJob& job) {
  if (compile_now) return compile_hlsl(job);
  if (std::optional<SpirvCode> cached = load_cached_shader(job)) return std::move(*cached);
  if (queue_compiles) queue_compiles({job});
  ++shader_misses_;
  return Err("着色器仍在后台编译：" + std::string(job.entry));
}

Result<VkShaderModule> VulkanDevice::shader_module(const ShaderJob& job, const std::string& label,
                                                   SpirvCode* code_out) {
  auto create = [&](const SpirvCode& code, VkShaderModule* out) {
    VkShaderModuleCreateInfo ci{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
    ci.codeSize = code.size() * 4;
    ci.pCode = code.data();
    return vkCreateShaderModule(device_, &ci, nullptr, out);
  };
  Result<SpirvCode> code = shader_bytecode(job);
  if (!code) return Err(code.error());
  VkShaderModule module = VK_NULL_HANDLE;
  VkResult r = create(*code, &module);
  if (r == VK_SUCCESS) {
    if (code_out) *code_out = std::move(*code);
    return module;
  }
  if (r == VK_ERROR_DEVICE_LOST) {
    device_lost_ = true;
    return Err(label + " 失败: " + vk_result_text(r));
  }
  std::string line = "着色器缓存 " + std::string(job.entry) + " 无法使用（" + label + ": " +
                     vk_result_text(r) + "），已删除并重新编译\n";
  std::fputs(line.c_str(), stderr);
  invalidate_cached_shader(job);
  code = shader_bytecode(job);
  if (!code) return Err(code.error());
  r = create(*code, &module);
  if (r != VK_SUCCESS) return Err(label + " 失败: " + vk_result_text(r));
  if (code_out) *code_out = std::move(*code);
  return module;
}

Result<uint32_t> VulkanDevice::create_render_pipeline(const PipelineDesc& desc) {
  if (auto it = pipeline_names_.find(desc.name); it != pipeline_names_.end()) return it->second;
  if (Result<void> ascii = check_hlsl_ascii(desc.name, desc.hlsl); !ascii)
    return Err(ascii.error());
  std::string name(desc.name);
  ShaderJob vs_job{desc.hlsl, desc.vs_entry, "vs_5_0"};
  SpirvCode vs_code, ps_code;
  Result<VkShaderModule> vs = shader_module(vs_job, "CreateVertexShader(" + name + ")", &vs_code);
  if (!vs) return Err(vs.error());
  ShaderJob ps_job{desc.hlsl, desc.ps_entry, "ps_5_0"};
  Result<VkShaderModule> ps = shader_module(ps_job, "CreatePixelShader(" + name + ")", &ps_code);
  if (!ps) {
    vkDestroyShaderModule(device_, *vs, nullptr);
    return Err(ps.error());
  }
  RenderPipeline pipeline;
  pipeline.vs = *vs;
  pipeline.ps = *ps;
  pipeline.vs_entry = desc.vs_entry;
  pipeline.ps_entry = desc.ps_entry;
  pipeline.blend = desc.blend;
  pipeline.arrayed_textures = arrayed_texture_bindings(vs_code) | arrayed_texture_bindings(ps_code);
  pipelines_.push_back(std::move(pipeline));
  uint32_t index = uint32_t(pipelines_.size() - 1);
  pipeline_names_.emplace(desc.name, index);
  return index;
}

namespace {

uint64_t variant_key(BlendMode blend, VkFormat format) {
  return uint64_t(blend) << 32 | uint64_t(format);
}

}  // namespace

VkPipeline VulkanDevice::pipeline_variant(RenderPipeline& p, BlendMode blend, VkFormat format) {
  const uint64_t key = variant_key(blend, format);
  if (auto it = p.variants.find(key); it != p.variants.end()) {
    it->second.used_in = release_period_;
    return it->second.pipeline;
  }
  VkPipelineShaderStageCreateInfo stages[2]{};
  stages[0] = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
  stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
  stages[0].module = p.vs;
  stages[0].pName = p.vs_entry.c_str();
  stages[1] = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
  stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
  stages[1].module = p.ps;
  stages[1].pName = p.ps_entry.c_str();
  VkPipelineVertexInputStateCreateInfo vertex_input{
      VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
  VkPipelineInputAssemblyStateCreateInfo assembly{
      VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
  assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
  VkPipelineViewportStateCreateInfo viewport{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
  viewport.viewportCount = 1;
  viewport.scissorCount = 1;
  VkPipelineRasterizationStateCreateInfo raster{
      VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
  raster.polygonMode = VK_POLYGON_MODE_FILL;
  raster.cullMode = VK_CULL_MODE_NONE;
  raster.frontFace = VK_FRONT_FACE_CLOCKWISE;
  raster.lineWidth = 1.0f;
  VkPipelineMultisampleStateCreateInfo multisample{
      VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
  multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
  VkPipelineColorBlendAttachmentState attachment = blend_attachment(blend);
  VkPipelineColorBlendStateCreateInfo blending{
      VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
  blending.attachmentCount = 1;
  blending.pAttachments = &attachment;
  VkDynamicState dynamic_states[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
  VkPipelineDynamicStateCreateInfo dynamic{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
  dynamic.dynamicStateCount = 2;
  dynamic.pDynamicStates = dynamic_states;
  VkPipelineRenderingCreateInfo rendering{VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO};
  rendering.colorAttachmentCount = 1;
  rendering.pColorAttachmentFormats = &format;
  VkGraphicsPipelineCreateInfo gci{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
  gci.pNext = &rendering;
  gci.stageCount = 2;
  gci.pStages = stages;
  gci.pVertexInputState = &vertex_input;
  gci.pInputAssemblyState = &assembly;
  gci.pViewportState = &viewport;
  gci.pRasterizationState = &raster;
  gci.pMultisampleState = &multisample;
  gci.pColorBlendState = &blending;
  gci.pDynamicState = &dynamic;
  gci.layout = pipeline_layout_;
  VkPipeline pipeline = VK_NULL_HANDLE;
  if (vkCreateGraphicsPipelines(device_, pipeline_cache_, 1, &gci, nullptr, &pipeline) !=
      VK_SUCCESS) {
    return VK_NULL_HANDLE;
  }
  p.variants.emplace(key, RenderPipeline::Variant{pipeline, release_period_});
  ++pipelines_built_;
  if (pipeline_allowance_ > 0u) --*pipeline_allowance_;
  return pipeline;
}

Result<uint32_t> VulkanDevice::create_compute_pipeline(const ComputePipelineDesc& desc) {
  if (auto it = compute_names_.find(desc.name); it != compute_names_.end()) return it->second;
  if (Result<void> ascii = check_hlsl_ascii(desc.name, desc.hlsl); !ascii)
    return Err(ascii.error());
  std::string label = "CreateComputeShader(" + std::string(desc.name) + ")";
  Result<VkShaderModule> cs = shader_module({desc.hlsl, desc.cs_entry, "cs_5_0"}, label, nullptr);
  if (!cs) return Err(cs.error());
  std::string entry(desc.cs_entry);
  VkComputePipelineCreateInfo cci{VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO};
  cci.stage = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
  cci.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
  cci.stage.module = *cs;
  cci.stage.pName = entry.c_str();
  cci.layout = pipeline_layout_;
  VkPipeline pipeline = VK_NULL_HANDLE;
  VkResult r = vkCreateComputePipelines(device_, pipeline_cache_, 1, &cci, nullptr, &pipeline);
  if (r != VK_SUCCESS) {
    vkDestroyShaderModule(device_, *cs, nullptr);
    return Err(label + " 失败: " + vk_result_text(r));
  }
  compute_shaders_.push_back({*cs, pipeline});
  ++pipelines_built_;
  if (pipeline_allowance_ > 0u) --*pipeline_allowance_;
  uint32_t index = uint32_t(compute_shaders_.size() - 1);
  compute_names_.emplace(desc.name, index);
  return index;
}

Result<uint32_t> VulkanDevice::create_texture(const TextureDesc& desc,
                                              std::optional<std::span<const uint8_t>> pixels) {
  if (desc.width == 0 || desc.height == 0) return Err("纹理尺寸为 0");
  uint64_t needed = uint64_t(desc.width) * desc.height * texture_format_bytes(desc.format);
  if (pixels && pixels->size() < needed) {
    return Err("纹理数据长度不足：需要 " + std::to_string(needed) + "，实际 " +
               std::to_string(pixels->size()));
  }
  uint32_t mips = desc.mipmapped ? mip_count(desc.width, desc.height) : 1;
  Result<Image> image =
      make_image(desc.width, desc.height, 1, mips, vk_format(desc.format), desc.render_target);
  if (!image) {
    return Err("CreateTexture2D(" + size_text(desc.width, desc.height) +
               ") 失败: " + image.error());
  }
  if (pixels) {
    if (Result<void> up = upload_image(*image, pixels->first(needed), 1); !up) {
      retire(*image);
      return Err(up.error());
    }
  }
  TextureEntry entry;
  entry.image = *image;
  entry.scope = current_scope_;
  entry.layers = 1;
  entry.width = desc.width;
  entry.height = desc.height;
  entry.format = desc.format;
  entry.mipmapped = desc.mipmapped;
  entry.render_target = desc.render_target;
  uint32_t id = next_id_++;
  texture_table_.emplace(id, entry);
  return id;
}

Result<uint32_t> VulkanDevice::create_texture_array(const TextureArrayDesc& desc,
                                                    std::span<const uint8_t> pixels) {
  if (desc.width == 0 || desc.height == 0 || desc.layers == 0 || desc.mip_levels == 0) {
    return Err("纹理数组尺寸为 0");
  }
  uint64_t layer_size = uint64_t(desc.width) * texture_format_bytes(desc.format) * desc.height;
  uint64_t needed = layer_size * desc.layers;
  if (pixels.size() < needed) {
    return Err("纹理数组数据长度不足：需要 " + std::to_string(needed) + "，实际 " +
               std::to_string(pixels.size()));
  }
  uint32_t mips = std::min(desc.mip_levels, mip_count(desc.width, desc.height));
  Result<Image> image =
      make_image(desc.width, desc.height, desc.layers, mips, vk_format(desc.format), false);
  if (!image) {
    return Err("CreateTexture2D(" + size_text(desc.width, desc.height) + "x" +
               std::to_string(desc.layers) + ") 失败: " + image.error());
  }
  if (Result<void> up = upload_image(*image, pixels.first(needed), desc.layers); !up) {
    retire(*image);
    return Err(up.error());
  }
  TextureEntry entry;
  entry.image = *image;
  entry.scope = current_scope_;
  entry.layers = desc.layers;
  entry.width = desc.width;
  entry.height = desc.height;
  entry.format = desc.format;
  entry.mipmapped = mips != 1;
  uint32_t id = next_id_++;
  texture_table_.emplace(id, entry);
  return id;
}

Result<void> VulkanDevice::write_texture(uint32_t id, std::span<const uint8_t> pixels) {
  auto it = texture_table_.find(id);
  if (it == texture_table_.end()) return Err("纹理不存在");
  TextureEntry& entry = it->second;
  uint64_t needed = uint64_t(entry.width) * entry.height * texture_format_bytes(entry.format);
  if (pixels.size() < needed) {
    return Err("纹理数据长度不足：需要 " + std::to_string(needed) + "，实际 " +
               std::to_string(pixels.size()));
  }
  if (entry.layers != 1) return Err("纹理数组不能改写");
  return upload_image(entry.image, pixels.first(needed), 1);
}

Result<uint32_t> VulkanDevice::make_structured_buffer(uint32_t stride, uint32_t count, bool rw) {
  if (stride == 0 || stride % 4 != 0) {
    return Err("结构化缓冲步长 " + std::to_string(stride) + " 必须是 4 的正整数倍");
  }
  count = std::max(count, 1u);
  Result<Buffer> buffer =
      make_buffer(VkDeviceSize(stride) * count,
                  VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT |
                      VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
                  false);
  if (!buffer) return Err(buffer.error());
  // Read-write buffers start as zeros rather than whatever the memory held.
  end_rendering();
  vkCmdFillBuffer(commands_, buffer->buffer, 0, VK_WHOLE_SIZE, 0);
  barrier();
  has_work_ = true;
  BufferEntry entry;
  entry.buffer = *buffer;
  entry.rw = rw;
  entry.stride = stride;
  entry.count = count;
  entry.scope = current_scope_;
  uint32_t id = next_id_++;
  buffer_table_.emplace(id, entry);
  return id;
}

Result<uint32_t> VulkanDevice::create_buffer(uint32_t stride, uint32_t count) {
  return make_structured_buffer(stride, count, false);
}

Result<uint32_t> VulkanDevice::create_rw_buffer(uint32_t stride, uint32_t count) {
  return make_structured_buffer(stride, count, true);
}

Result<void> VulkanDevice::write_buffer(uint32_t id, std::span<const uint8_t> bytes) {
  auto it = buffer_table_.find(id);
  if (it == buffer_table_.end()) return Err("缓冲不存在");
  BufferEntry& entry = it->second;
  if (entry.rw) return Err("GPU 读写缓冲不能从 CPU 写入");
  uint64_t needed = (bytes.size() + entry.stride - 1) / entry.stride;
  if (needed > entry.count) {
    uint32_t count = next_power_of_two(needed);
    Result<Buffer> bigger =
        make_buffer(VkDeviceSize(entry.stride) * count,
                    VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT |
                        VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
                    false);
    if (!bigger) return Err(bigger.error());
    retire(entry.buffer);
    entry.buffer = *bigger;
    entry.count = count;
  }
  if (bytes.empty()) return {};
  VkDeviceSize padded = align_up(bytes.size(), 4);
  Result<VkDeviceSize> offset = arena_alloc(padded, 16);
  if (!offset) return Err(offset.error());
  uint8_t* dst = static_cast<uint8_t*>(arena_.mapped) + *offset;
  std::memcpy(dst, bytes.data(), bytes.size());
  std::memset(dst + bytes.size(), 0, padded - bytes.size());
  // Copied in command order, so draws recorded earlier still read the previous content.
  end_rendering();
  barrier();
  VkBufferCopy copy{*offset, 0, padded};
  vkCmdCopyBuffer(commands_, arena_.buffer, entry.buffer.buffer, 1, &copy);
  barrier();
  has_work_ = true;
  return {};
}

void VulkanDevice::begin_pass(PassTarget target, std::optional<ClearColor> clear) {
  Target next;
  if (target.is_texture()) {
    auto it = texture_table_.find(target.texture);
    if (it == texture_table_.end() || !it->second.image.target_view) return;
    const Image& im = it->second.image;
    next = {true, target.texture, im.image, im.target_view, im.format, im.width, im.height};
  } else {
    auto it = texture_table_.find(output_texture_);
    if (output_texture_ == 0 || it == texture_table_.end()) return;
    const Image& im = it->second.image;
    next = {true, output_texture_, im.image, im.target_view, im.format, im.width, im.height};
  }
  pass_size_ = {next.width, next.height};
  end_rendering();
  target_ = next;
  ensure_rendering();
  if (clear) {
    VkClearAttachment attachment{};
    attachment.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
    attachment.colorAttachment = 0;
    attachment.clearValue.color = {{clear->r, clear->g, clear->b, clear->a}};
    VkClearRect rect{{{0, 0}, {target_.width, target_.height}}, 0, 1};
    vkCmdClearAttachments(commands_, 1, &attachment, 1, &rect);
  }
}

std::optional<VulkanDevice::ConstantSlice> VulkanDevice::upload_constants(
    std::span<const uint8_t> constants) {
  uint32_t block = constant_block_size(constants.size());
  Result<VkDeviceSize> offset =
      arena_alloc(block, std::max<VkDeviceSize>(limits_.minUniformBufferOffsetAlignment, 16));
  if (!offset) return std::nullopt;
  uint8_t* dst = static_cast<uint8_t*>(arena_.mapped) + *offset;
  std::memcpy(dst, constants.data(), constants.size());
  std::memset(dst + constants.size(), 0, block - constants.size());
  return ConstantSlice{arena_.buffer, *offset, block};
}

VkDescriptorSet VulkanDevice::allocate_set() {
  while (true) {
    if (pool_index_ == pools_.size()) {
      VkDescriptorPoolSize sizes[] = {
          {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, SETS_PER_POOL},
          {VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, SETS_PER_POOL * MAX_DRAW_TEXTURES},
          {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
           SETS_PER_POOL * (MAX_DRAW_BUFFERS + MAX_DISPATCH_BUFFERS)},
          {VK_DESCRIPTOR_TYPE_SAMPLER, SETS_PER_POOL * SAMPLER_COUNT},
      };
      VkDescriptorPoolCreateInfo pci{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
      pci.maxSets = SETS_PER_POOL;
      pci.poolSizeCount = 4;
      pci.pPoolSizes = sizes;
      VkDescriptorPool pool;
      if (vkCreateDescriptorPool(device_, &pci, nullptr, &pool) != VK_SUCCESS) {
        return VK_NULL_HANDLE;
      }
      pools_.push_back(pool);
    }
    VkDescriptorSetAllocateInfo ai{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    ai.descriptorPool = pools_[pool_index_];
    ai.descriptorSetCount = 1;
    ai.pSetLayouts = &set_layout_;
    VkDescriptorSet set;
    if (vkAllocateDescriptorSets(device_, &ai, &set) == VK_SUCCESS) return set;
    ++pool_index_;
  }
}

VulkanDevice::Buffer* VulkanDevice::find_buffer(uint32_t id) {
  auto it = buffer_table_.find(id);
  return it == buffer_table_.end() ? nullptr : &it->second.buffer;
}

namespace {

// The descriptor writes of one draw or dispatch; every binding gets a valid descriptor.
struct SetWriter {
  VkDescriptorSet set;
  std::array<VkDescriptorImageInfo, MAX_DRAW_TEXTURES> images{};
  std::array<VkDescriptorBufferInfo, 1 + MAX_DRAW_BUFFERS + MAX_DISPATCH_BUFFERS> buffers{};
  std::array<VkWriteDescriptorSet, 1 + MAX_DRAW_TEXTURES + MAX_DRAW_BUFFERS + MAX_DISPATCH_BUFFERS>
      writes{};
  uint32_t count = 0, buffer_count = 0;

  void buffer(uint32_t binding, VkDescriptorType type, VkBuffer b, VkDeviceSize offset,
              VkDeviceSize range) {
    buffers[buffer_count] = {b, offset, range};
    VkWriteDescriptorSet& w = writes[count++];
    w = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    w.dstSet = set;
    w.dstBinding = binding;
    w.descriptorCount = 1;
    w.descriptorType = type;
    w.pBufferInfo = &buffers[buffer_count++];
  }
  void image(uint32_t slot, VkImageView view) {
    images[slot] = {VK_NULL_HANDLE, view, VK_IMAGE_LAYOUT_GENERAL};
    VkWriteDescriptorSet& w = writes[count++];
    w = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    w.dstSet = set;
    w.dstBinding = BINDING_TEXTURES + slot;
    w.descriptorCount = 1;
    w.descriptorType = VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
    w.pImageInfo = &images[slot];
  }
};

}  // namespace

void VulkanDevice::draw(const DrawCall& call) {
  if (call.pipeline >= pipelines_.size() || !target_.valid) return;
  std::optional<ConstantSlice> constants;
  if (!call.constants.empty()) {
    constants = upload_constants(call.constants);
    if (!constants) return;
    last_constants_.assign(call.constants.begin(), call.constants.end());
    has_last_constants_ = true;
  } else if (has_last_constants_) {
    // b0 keeps what the previous draw bound; the arena may have been recycled since.
    constants = upload_constants(last_constants_);
    if (!constants) return;
  }
  RenderPipeline& p = pipelines_[call.pipeline];
  BlendMode blend = uint8_t(p.blend) <= uint8_t(BlendMode::Under) ? p.blend : last_blend_;
  last_blend_ = blend;
  if (pipeline_allowance_ == 0u && !p.variants.contains(variant_key(blend, target_.format))) {
    ++held_back_;
    return;
  }
  VkPipeline pipeline = pipeline_variant(p, blend, target_.format);
  if (!pipeline) return;
  if (draw_log_) draw_log_->push_back({call.pipeline, variant_key(blend, target_.format)});
  VkDescriptorSet set = allocate_set();
  if (!set) return;

  SetWriter w{set};
  ConstantSlice b0 = constants.value_or(ConstantSlice{zero_buffer_.buffer, 0, zero_buffer_.size});
  w.buffer(BINDING_CONSTANTS, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, b0.buffer, b0.offset, b0.range);
  const Image& fallback = texture_table_.at(fallback_texture).image;
  for (uint32_t slot = 0; slot < MAX_DRAW_TEXTURES; ++slot) {
    bool arrayed = p.arrayed_textures & (1u << slot);
    const Image* im = &empty_texture_;
    if (slot < call.textures.size()) {
      auto it = texture_table_.find(call.textures[slot]);
      im = it == texture_table_.end() ? &fallback : &it->second.image;
    }
    w.image(slot, arrayed ? im->view_array : im->view_2d);
  }
  for (uint32_t slot = 0; slot < MAX_DRAW_BUFFERS; ++slot) {
    Buffer* b = slot < call.buffers.size() ? find_buffer(call.buffers[slot]) : nullptr;
    if (!b) b = &zero_buffer_;
    w.buffer(BINDING_BUFFERS + slot, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, b->buffer, 0, b->size);
  }
  for (uint32_t slot = 0; slot < MAX_DISPATCH_BUFFERS; ++slot) {
    w.buffer(BINDING_RW_BUFFERS + slot, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, scratch_buffer_.buffer,
             0, scratch_buffer_.size);
  }
  vkUpdateDescriptorSets(device_, w.count, w.writes.data(), 0, nullptr);

  ensure_rendering();
  vkCmdBindPipeline(commands_, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
  vkCmdBindDescriptorSets(commands_, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline_layout_, 0, 1, &set,
                          0, nullptr);
  vkCmdDraw(commands_, call.vertex_count, std::max(call.instance_count, 1u), 0, 0);
  has_work_ = true;
}

void VulkanDevice::dispatch(const DispatchCall& call) {
  if (call.pipeline >= compute_shaders_.size()) return;
  std::optional<ConstantSlice> constants;
  if (!call.constants.empty()) constants = upload_constants(call.constants);
  VkDescriptorSet set = allocate_set();
  if (!set) return;
  SetWriter w{set};
  ConstantSlice b0 = constants.value_or(ConstantSlice{zero_buffer_.buffer, 0, zero_buffer_.size});
  w.buffer(BINDING_CONSTANTS, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, b0.buffer, b0.offset, b0.range);
  for (uint32_t slot = 0; slot < MAX_DRAW_TEXTURES; ++slot) w.image(slot, empty_texture_.view_2d);
  for (uint32_t slot = 0; slot < MAX_DRAW_BUFFERS; ++slot) {
    w.buffer(BINDING_BUFFERS + slot, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, zero_buffer_.buffer, 0,
             zero_buffer_.size);
  }
  for (uint32_t slot = 0; slot < MAX_DISPATCH_BUFFERS; ++slot) {
    const Buffer* b = &scratch_buffer_;
    if (slot < call.buffers.size()) {
      auto it = buffer_table_.find(call.buffers[slot]);
      if (it != buffer_table_.end() && it->second.rw) b = &it->second.buffer;
    }
    w.buffer(BINDING_RW_BUFFERS + slot, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, b->buffer, 0, b->size);
  }
  vkUpdateDescriptorSets(device_, w.count, w.writes.data(), 0, nullptr);

  end_rendering();
  barrier();
  vkCmdBindPipeline(commands_, VK_PIPELINE_BIND_POINT_COMPUTE,
                    compute_shaders_[call.pipeline].pipeline);
  vkCmdBindDescriptorSets(commands_, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline_layout_, 0, 1, &set,
                          0, nullptr);
  vkCmdDispatch(commands_, std::max(call.groups_x, 1u), std::max(call.groups_y, 1u),
                std::max(call.groups_z, 1u));
  barrier();
  has_work_ = true;
}

std::pair<uint32_t, uint32_t> VulkanDevice::target_size() {
  if (output_texture_ != 0) {
    auto it = texture_table_.find(output_texture_);
    if (it != texture_table_.end()) return {it->second.width, it->second.height};
  }
  return pass_size_;
}

uint32_t VulkanDevice::begin_scope() {
  current_scope_ = next_scope_++;
  return current_scope_;
}

void VulkanDevice::release_scope(uint32_t scope) {
  if (scope == 0) return;
  for (auto it = texture_table_.begin(); it != texture_table_.end();) {
    if (it->second.scope != scope) {
      ++it;
      continue;
    }
    // Draws into a released target have nowhere to go; they are skipped until the next pass.
    if (target_.valid && target_.texture == it->first) {
      end_rendering();
      target_ = Target{};
    }
    if (output_texture_ == it->first) output_texture_ = 0;
    retire(it->second.image);
    it = texture_table_.erase(it);
  }
  for (auto it = buffer_table_.begin(); it != buffer_table_.end();) {
    if (it->second.scope != scope) {
      ++it;
      continue;
    }
    retire(it->second.buffer);
    it = buffer_table_.erase(it);
  }
  if (current_scope_ == scope) current_scope_ = 0;
}

Result<void> VulkanDevice::set_output_texture(uint32_t id) {
  auto it = texture_table_.find(id);
  if (it == texture_table_.end()) return Err("输出纹理不存在");
  if (!it->second.image.target_view) return Err("输出纹理不是渲染目标");
  output_texture_ = id;
  return {};
}

void VulkanDevice::clear_output() { output_texture_ = 0; }

Result<std::vector<uint8_t>> VulkanDevice::copy_to_host(
    VkDeviceSize size, const std::function<void(VkBuffer)>& record_copy) {
  Result<Buffer> staging = make_buffer(size, VK_BUFFER_USAGE_TRANSFER_DST_BIT, true);
  if (!staging) return Err("暂存纹理为空: " + staging.error());
  end_rendering();
  barrier();
  record_copy(staging->buffer);
  barrier();
  has_work_ = true;
  Result<void> done = flush();
  std::vector<uint8_t> bytes;
  if (done) {
    bytes.assign(static_cast<uint8_t*>(staging->mapped),
                 static_cast<uint8_t*>(staging->mapped) + size);
  }
  destroy_buffer(*staging);
  if (!done) return Err(done.error());
  return bytes;
}

Result<std::vector<uint8_t>> VulkanDevice::read_back_texture(uint32_t id) {
  bool swap = false;
  Result<VkDeviceSize> size = record_texture_copy(id, staging_, &swap);
  if (!size) return Err(size.error());
  if (Result<void> done = flush(); !done) return Err(done.error());
  const uint8_t* mapped = static_cast<const uint8_t*>(staging_.mapped);
  std::vector<uint8_t> bytes(mapped, mapped + *size);
  if (swap) swap_red_blue(bytes);
  return bytes;
}

Result<std::vector<uint8_t>> VulkanDevice::read_back_buffer(uint32_t id) {
  auto it = buffer_table_.find(id);
  if (it == buffer_table_.end()) return Err("缓冲不存在");
  VkDeviceSize size = VkDeviceSize(it->second.stride) * it->second.count;
  VkBuffer source = it->second.buffer.buffer;
  return copy_to_host(size, [&](VkBuffer staging) {
    VkBufferCopy copy{0, 0, size};
    vkCmdCopyBuffer(commands_, source, staging, 1, &copy);
  });
}

}  // namespace bw
