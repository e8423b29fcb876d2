#pragma once
// The GPU device on Vulkan 1.1+ with dynamic rendering. Work is recorded in submission order
// into one command buffer and runs when the owner reads back or flushes. A hardware adapter is
// preferred; the CPU device (lavapipe) plays the software rasteriser's part.

#include <vulkan/vulkan.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "render/gpu_device.h"
#include "render/gpu_tier.h"
#include "render/pipeline_cache.h"
#include "render/shader_compiler.h"
#include "render/shader_job.h"
#include "settings/gpu_quality.h"

namespace bw {

class VulkanDevice;

// Vulkan bindings of the shader registers, all in descriptor set 0 (the compiler's bases).
inline constexpr uint32_t BINDING_CONSTANTS = 0;    // b0
inline constexpr uint32_t BINDING_TEXTURES = 16;    // t0..t7
inline constexpr uint32_t BINDING_BUFFERS = 24;     // t8..t11
inline constexpr uint32_t BINDING_SAMPLERS = 32;    // s0..s5
inline constexpr uint32_t BINDING_RW_BUFFERS = 48;  // u0..u3
inline constexpr uint32_t SAMPLER_COUNT = 6;

// Called first thing in main(), before any thread: lets the device creation later keep only its
// own driver loaded without adding to the environment while other threads read it.
void reserve_vulkan_driver_choice();

// Also first thing in main(): the driver's own shader cache goes into `default_dir` unless the
// user named a folder for it (MESA_SHADER_CACHE_DIR), and that folder is made now, with its
// parents, as the program's cache folder is: the driver makes only the last folder of the path
// and otherwise runs the whole session without a cache.
void place_driver_shader_cache(const std::filesystem::path& default_dir);

// `force_warp` asks for the CPU device alone. Auto is resolved to High, Balanced or Battery.
Result<std::unique_ptr<VulkanDevice>> create_gpu_device(GpuQuality quality, bool force_warp);

// Exchanges bytes 0 and 2 of every whole 4-byte group; a trailing partial group stays.
void swap_red_blue(std::span<uint8_t> bytes);

// The system's text for a Vulkan result: its name and the code as 0x and eight hex digits.
std::string vk_result_text(VkResult result);

class VulkanDevice final : public GpuDevice {
 public:
  ~VulkanDevice() override;
  VulkanDevice(const VulkanDevice&) = delete;
  VulkanDevice& operator=(const VulkanDevice&) = delete;

  Result<uint32_t> create_render_pipeline(const PipelineDesc& desc) override;
  Result<uint32_t> create_texture(const TextureDesc& desc,
                                  std::optional<std::span<const uint8_t>> pixels) override;
  Result<uint32_t> create_texture_array(const TextureArrayDesc& desc,
                                        std::span<const uint8_t> pixels) override;
  Result<void> write_texture(uint32_t id, std::span<const uint8_t> pixels) override;
  Result<uint32_t> create_buffer(uint32_t stride, uint32_t count) override;
  Result<void> write_buffer(uint32_t id, std::span<const uint8_t> bytes) override;
  uint32_t null_texture() override { return fallback_texture; }
  void begin_pass(PassTarget target, std::optional<ClearColor> clear) override;
  void draw(const DrawCall& call) override;
  Result<uint32_t> create_compute_pipeline(const ComputePipelineDesc& desc) override;
  Result<uint32_t> create_rw_buffer(uint32_t stride, uint32_t count) override;
  void dispatch(const DispatchCall& call) override;
  std::pair<uint32_t, uint32_t> target_size() override;
  uint32_t begin_scope() override;
  void set_scope(uint32_t scope) override { current_scope_ = scope; }
  void release_scope(uint32_t scope) override;
  Result<uint32_t> shared_texture(std::string_view key, const TextureDesc& desc,
                                  const std::function<std::span<const uint8_t>()>& pixels) override;
  uint64_t shader_misses() const override { return shader_misses_; }
  void limit_new_pipelines(std::optional<uint32_t> limit) override {
    pipeline_allowance_ = limit;
    held_back_ = 0;
  }
  uint32_t draws_held_back() const override { return held_back_; }
  void log_draw_states(std::vector<DrawState>* log) override { draw_log_ = log; }

  // Owner-only operations.
  Result<void> set_output_texture(uint32_t id);
  void clear_output();
  // Level 0 of a plain texture, rows top to bottom without padding. The 8-bit four-channel
  // formats come back as B, G, R, A; R8 and half-float textures in their own bytes.
  Result<std::vector<uint8_t>> read_back_texture(uint32_t id);
  // The whole content of a buffer (CPU-written or read-write).
  Result<std::vector<uint8_t>> read_back_buffer(uint32_t id);
  // Runs everything recorded so far and waits for it.
  Result<void> flush();
  // Submits everything recorded so far with a copy of the texture's level 0 behind it and
  // returns at once; the next work is recorded while the device runs this. The ticket names the
  // read-back for take_read_back.
  Result<uint64_t> start_read_back(uint32_t id);
  // The bytes of a started read-back (as read_back_texture gives them) once the device has
  // finished it; none while it still runs, unless `wait`. A ticket is answered once.
  std::optional<Result<std::vector<uint8_t>>> take_read_back(uint64_t ticket, bool wait);
  // Forgets a started read-back; its resources come back once the device is done with it.
  void drop_read_back(uint64_t ticket);
  // Submitted work whose resources have not come back yet.
  size_t read_backs_in_flight() const { return in_flight_.size(); }
  // Destroys the pipeline variants not drawn with since the previous release (except the `keep`
  // states), the upload arenas, the read-back copies and the spare batches, while no read-back
  // is in flight (work only recorded is run first); the next draw builds what it needs again.
  // Returns how many went.
  size_t release_idle_memory(std::span<const DrawState> keep = {});
  // Host memory held for uploads and read-back copies by the recording, spare and running batches.
  VkDeviceSize transfer_bytes() const;
  bool device_lost() const { return device_lost_; }
  // Queue submissions and pipeline objects made so far, for tests of what a frame costs.
  uint64_t submissions() const { return submissions_; }
  uint64_t pipelines_built() const { return pipelines_built_; }
  // Writes the device's pipeline cache to disk when pipelines were built since it was loaded or
  // last saved; true when it wrote. The destructor saves too.
  Result<bool> save_pipeline_cache();
  // Whether the device started from a pipeline cache an earlier device saved.
  bool pipeline_cache_loaded() const { return pipeline_cache_loaded_; }
  // Test hook: the byte size of the constant block that `bytes` of constants use.
  static uint32_t constant_block_size(size_t bytes);

  // Read by the owners after creation.
  GpuDescription description;
  uint32_t fallback_texture = 0;
  // True: pipelines compile on the calling thread on a cache miss. False: only the disk cache is
  // used; a miss is handed to `queue_compiles` (the owner connects the background compiler's
  // queue_shader_compiles there) and fails at once with the still-compiling error.
  bool compile_now = true;
  std::function<void(const std::vector<ShaderJob>&)> queue_compiles;

 private:
  friend Result<std::unique_ptr<VulkanDevice>> create_gpu_device(GpuQuality, bool);
  struct Image {
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkImageView view_2d = VK_NULL_HANDLE;
    VkImageView view_array = VK_NULL_HANDLE;
    VkImageView target_view = VK_NULL_HANDLE;
    VkFormat format = VK_FORMAT_UNDEFINED;
    uint32_t width = 0, height = 0, layers = 1, mips = 1;
  };
  struct Buffer {
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkDeviceSize size = 0;
    void* mapped = nullptr;
  };
  struct TextureEntry {
    Image image;
    uint32_t scope = 0;
    uint32_t layers = 1;
    uint32_t width = 0, height = 0;
    TextureFormat format = TextureFormat::Bgra8;
    bool mipmapped = false;
    bool render_target = false;
  };
  struct BufferEntry {
    Buffer buffer;
    bool rw = false;
    uint32_t stride = 4;
    uint32_t count = 1;
    uint32_t scope = 0;
  };
  struct RenderPipeline {
    VkShaderModule vs = VK_NULL_HANDLE;
    VkShaderModule ps = VK_NULL_HANDLE;
    std::string vs_entry, ps_entry;
    BlendMode blend = BlendMode::Over;
    uint32_t arrayed_textures = 0;  // bit i: t_i is declared as Texture2DArray
    struct Variant {
      VkPipeline pipeline = VK_NULL_HANDLE;
      uint64_t used_in = 0;  // the release period it was last drawn in
    };
    std::map<uint64_t, Variant> variants;  // by (blend, target format)
  };
  struct ComputePipeline {
    VkShaderModule cs = VK_NULL_HANDLE;
    VkPipeline pipeline = VK_NULL_HANDLE;
  };
  struct Target {
    bool valid = false;
    uint32_t texture = 0;
    VkImage image = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
    VkFormat format = VK_FORMAT_UNDEFINED;
    uint32_t width = 0, height = 0;
  };
  struct ConstantSlice {
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceSize offset = 0, range = 0;
  };
  // What one submission records into and holds until the device has run it.
  struct Batch {
    VkCommandBuffer commands = VK_NULL_HANDLE;
    VkFence fence = VK_NULL_HANDLE;
    Buffer arena;
    std::vector<VkDescriptorPool> pools;
    std::vector<Buffer> retired_buffers;
    std::vector<Image> retired_images;
    Buffer staging;  // the read-back's host copy, kept for the next use of the batch
  };
  struct Flight {
    Batch batch;
    uint64_t ticket = 0;
    VkDeviceSize bytes = 0;
    bool swap = false;      // Rgba8 comes back as B, G, R, A
    bool done = false;      // its fence was seen signalled
    bool answered = false;  // taken or dropped: only its resources remain
  };

  VulkanDevice() = default;
  Result<void> init(VkPhysicalDevice physical, uint32_t queue_family, bool core_rendering);
  // Creates the pipeline cache, from the saved one when it checks out for this device.
  void open_pipeline_cache(const VkPhysicalDeviceProperties& props);

  Result<Buffer> make_buffer(VkDeviceSize size, VkBufferUsageFlags usage, bool host_visible);
  Result<Image> make_image(uint32_t width, uint32_t height, uint32_t layers, uint32_t mips,
                           VkFormat format, bool render_target);
  void destroy_buffer(Buffer& buffer);
  void destroy_image(Image& image);
  void retire(Buffer buffer) { retired_buffers_.push_back(buffer); }
  void retire(Image image) { retired_images_.push_back(image); }

  // A region of the per-submission upload arena; may flush when the arena is full.
  Result<VkDeviceSize> arena_alloc(VkDeviceSize size, VkDeviceSize align);
  void end_rendering();
  void ensure_rendering();
  void barrier();
  Result<void> upload_image(Image& image, std::span<const uint8_t> pixels, uint32_t layers);
  void generate_mips(Image& image);
  std::optional<ConstantSlice> upload_constants(std::span<const uint8_t> constants);
  VkDescriptorSet allocate_set();
  VkPipeline pipeline_variant(RenderPipeline& pipeline, BlendMode blend, VkFormat format);
  Result<SpirvCode> shader_bytecode(const ShaderJob& job);
  Result<VkShaderModule> shader_module(const ShaderJob& job, const std::string& label,
                                       SpirvCode* code_out);
  // Records a copy into a host buffer, runs everything recorded and returns the bytes.
  Result<std::vector<uint8_t>> copy_to_host(VkDeviceSize size,
                                            const std::function<void(VkBuffer)>& record_copy);
  Result<uint32_t> make_structured_buffer(uint32_t stride, uint32_t count, bool rw);
  Buffer* find_buffer(uint32_t id);
  void begin_commands();
  // The recording batch's members, exchanged with a batch of the spares or a submitted one.
  void swap_batch(Batch& other);
  Result<Batch> new_batch();
  void reset_batch(Batch& batch);
  void destroy_batch(Batch& batch);
  // Destroys the retired resources of the recording batch, empties its arena and pools.
  void recycle_recording();
  // Recycles answered flights from the oldest on, as far as the device has finished them.
  void reap_flights();
  Result<VkDeviceSize> record_texture_copy(uint32_t id, Buffer& staging, bool* swap);

  VkInstance instance_ = VK_NULL_HANDLE;
  VkPhysicalDevice physical_ = VK_NULL_HANDLE;
  VkDevice device_ = VK_NULL_HANDLE;
  VkQueue queue_ = VK_NULL_HANDLE;
  uint32_t queue_family_ = 0;
  VkPhysicalDeviceMemoryProperties memory_props_{};
  VkPhysicalDeviceLimits limits_{};
  PFN_vkCmdBeginRendering cmd_begin_rendering_ = nullptr;
  PFN_vkCmdEndRendering cmd_end_rendering_ = nullptr;

  VkCommandPool command_pool_ = VK_NULL_HANDLE;
  VkCommandBuffer commands_ = VK_NULL_HANDLE;
  VkFence fence_ = VK_NULL_HANDLE;
  bool has_work_ = false;
  uint64_t shader_misses_ = 0;
  uint64_t submissions_ = 0;
  uint64_t pipelines_built_ = 0;
  uint64_t pipelines_at_save_ = 0;
  VkPipelineCache pipeline_cache_ = VK_NULL_HANDLE;
  PipelineCacheIdentity pipeline_cache_identity_;
  bool pipeline_cache_loaded_ = false;
  uint64_t release_period_ = 0;
  std::optional<uint32_t> pipeline_allowance_;  // new pipelines still allowed, when limited
  uint32_t held_back_ = 0;
  std::vector<DrawState>* draw_log_ = nullptr;
  bool rendering_ = false;
  bool device_lost_ = false;

  VkDescriptorSetLayout set_layout_ = VK_NULL_HANDLE;
  VkPipelineLayout pipeline_layout_ = VK_NULL_HANDLE;
  std::vector<VkSampler> samplers_;
  std::vector<VkDescriptorPool> pools_;
  size_t pool_index_ = 0;

  Buffer arena_;
  VkDeviceSize arena_used_ = 0;
  Buffer staging_;
  std::deque<Flight> in_flight_;  // oldest first
  std::vector<Batch> spare_batches_;
  uint64_t next_ticket_ = 1;
  std::map<std::string, uint32_t, std::less<>> shared_textures_;
  Buffer zero_buffer_;     // reads of empty constant and buffer slots see zeros
  Buffer scratch_buffer_;  // writes to empty read-write slots land here
  Image empty_texture_;    // empty texture slots after the last id
  std::vector<uint8_t> last_constants_;
  bool has_last_constants_ = false;
  BlendMode last_blend_ = BlendMode::Replace;

  std::vector<RenderPipeline> pipelines_;
  std::vector<ComputePipeline> compute_shaders_;
  std::map<std::string_view, uint32_t> pipeline_names_;
  std::map<std::string_view, uint32_t> compute_names_;
  std::map<uint32_t, TextureEntry> texture_table_;
  std::map<uint32_t, BufferEntry> buffer_table_;
  std::vector<Buffer> retired_buffers_;
  std::vector<Image> retired_images_;

  Target target_;
  uint32_t output_texture_ = 0;
  std::pair<uint32_t, uint32_t> pass_size_{0, 0};
  uint32_t next_id_ = 1;
  uint32_t next_scope_ = 1;
  uint32_t current_scope_ = 0;
};

}  // namespace bw
