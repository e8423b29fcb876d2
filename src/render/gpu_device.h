#pragma once
// The one drawing interface of the program: overlay, layers, offscreen frames and every effect
// create resources and draw only through it. Resources are 32-bit ids, pipelines are cached by
// name inside the device, failures are texts.

#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "settings/gpu_quality.h"

namespace bw {

// What a GPU device tells of itself once made: the overlay thread's ready reply carries it to the
// main thread, and the pages show it.
struct GpuDescription {
  std::string adapter_name;
  uint64_t video_memory_mb = 0;
  float render_scale = 1.0f;
  uint32_t raymarch_steps = 92;
  bool capable = false;  // the memory and speed for the full tier
  GpuQuality tier = GpuQuality::High;
  bool is_warp = false;  // the software stand-in (lavapipe here)
};

// Colour is premultiplied throughout; a value above 4 keeps the previous draw's blend state.
enum class BlendMode : uint8_t { Over = 0, AddColor = 1, Add = 2, Replace = 3, Under = 4 };

enum class TextureFormat : uint8_t { Bgra8 = 0, Rgba8 = 1, R8 = 2, Rgba16Float = 3 };

// Bytes per pixel of a texture format; unknown values count as 4 like the 8-bit formats.
uint32_t texture_format_bytes(TextureFormat format);

// Texts are static and outlive the device; `name` is the key of the pipeline cache.
struct PipelineDesc {
  std::string_view name;
  std::string_view hlsl;  // without the shared prelude
  std::string_view vs_entry;
  std::string_view ps_entry;
  BlendMode blend = BlendMode::Over;
};

struct ComputePipelineDesc {
  std::string_view name;
  std::string_view hlsl;
  std::string_view cs_entry;
};

struct TextureDesc {
  uint32_t width = 0;
  uint32_t height = 0;
  TextureFormat format = TextureFormat::Bgra8;
  bool mipmapped = false;  // full chain, regenerated from level 0 after every upload
  bool render_target = false;
};

struct TextureArrayDesc {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t layers = 0;
  uint32_t mip_levels = 1;
  TextureFormat format = TextureFormat::Bgra8;
};

// Kind 0 is the device's default output, kind 1 a texture; any other kind counts as the output.
struct PassTarget {
  uint8_t kind = 0;
  uint32_t texture = 0;

  static PassTarget output() { return {0, 0}; }
  static PassTarget of_texture(uint32_t id) { return {1, id}; }
  bool is_texture() const { return kind == 1; }
};

struct ClearColor {
  float r = 0, g = 0, b = 0, a = 0;  // premultiplied, written as given
};

struct DrawCall {
  std::span<const uint8_t> constants;  // b0 of the vertex and pixel shader
  std::span<const uint32_t> textures;  // t0..t7
  std::span<const uint32_t> buffers;   // t8..t11
  uint32_t pipeline = 0;
  uint32_t vertex_count = 0;
  uint32_t instance_count = 1;  // 0 is taken as 1
};

struct DispatchCall {
  std::span<const uint8_t> constants;
  std::span<const uint32_t> buffers;  // read-write views at u0..u3
  uint32_t pipeline = 0;
  uint32_t groups_x = 1, groups_y = 1, groups_z = 1;  // 0 is taken as 1
};

// Fixed binding model of every shader: b0 constants, t0-t7 textures, t8-t11 structured buffers,
// u0-u3 read-write buffers, s0-s5 fixed samplers, no vertex buffers.
inline constexpr uint32_t MAX_DRAW_TEXTURES = 8;
inline constexpr uint32_t MAX_DRAW_BUFFERS = 4;
inline constexpr uint32_t MAX_DISPATCH_BUFFERS = 4;

// A pipeline as a draw used it: the pipeline and the state it was built for on the device.
struct DrawState {
  uint32_t pipeline = 0;
  uint64_t variant = 0;
  auto operator<=>(const DrawState&) const = default;
};

// The order of the operations is part of the contract: both devices and all callers use it.
class GpuDevice {
 public:
  virtual ~GpuDevice() = default;

  virtual Result<uint32_t> create_render_pipeline(const PipelineDesc& desc) = 0;
  virtual Result<uint32_t> create_texture(const TextureDesc& desc,
                                          std::optional<std::span<const uint8_t>> pixels) = 0;
  virtual Result<uint32_t> create_texture_array(const TextureArrayDesc& desc,
                                                std::span<const uint8_t> pixels) = 0;
  virtual Result<void> write_texture(uint32_t id, std::span<const uint8_t> pixels) = 0;
  virtual Result<uint32_t> create_buffer(uint32_t stride, uint32_t count) = 0;
  virtual Result<void> write_buffer(uint32_t id, std::span<const uint8_t> bytes) = 0;
  virtual uint32_t null_texture() = 0;
  virtual void begin_pass(PassTarget target, std::optional<ClearColor> clear) = 0;
  virtual void draw(const DrawCall& call) = 0;
  virtual Result<uint32_t> create_compute_pipeline(const ComputePipelineDesc& desc) = 0;
  virtual Result<uint32_t> create_rw_buffer(uint32_t stride, uint32_t count) = 0;
  virtual void dispatch(const DispatchCall& call) = 0;
  virtual std::pair<uint32_t, uint32_t> target_size() = 0;
  virtual uint32_t begin_scope() = 0;
  virtual void set_scope(uint32_t scope) = 0;
  virtual void release_scope(uint32_t scope) = 0;
  // A texture that is the same for every play (noise, sprite sheets, atlases): made on first use
  // under `key`, outside every scope, and kept as long as the device; `pixels` is only called to
  // make it. Devices that keep nothing make a new texture in the current scope each time.
  virtual Result<uint32_t> shared_texture(std::string_view key, const TextureDesc& desc,
                                          const std::function<std::span<const uint8_t>()>& pixels) {
    (void)key;
    return create_texture(desc, pixels());
  }
  // The idle warm-up builds pipelines one at a time so that a close never waits long behind it:
  // while a limit is set, a draw that would build a pipeline beyond it is left out. Devices that
  // build nothing on first use ignore it.
  virtual void limit_new_pipelines(std::optional<uint32_t> limit) { (void)limit; }
  // Draws left out by that limit since it was last set.
  virtual uint32_t draws_held_back() const { return 0; }
  // While a log is set, each draw adds the state it used (repeats included), so the owner can
  // keep what a style draws with when idle memory is given back. Null ends the logging.
  virtual void log_draw_states(std::vector<DrawState>* log) { (void)log; }
  // How many pipelines have failed so far because their shader was still being compiled in the
  // background; a failed prepare that raised it is told apart from other failures by it.
  virtual uint64_t shader_misses() const { return 0; }
};

// A shared texture whose pixels `make` paints only when the device makes the texture; they are
// dropped once uploaded, so no CPU copy outlives it. `make` must paint the same bytes every time.
inline Result<uint32_t> shared_texture_painted(GpuDevice& device, std::string_view key,
                                               const TextureDesc& desc,
                                               const std::function<std::vector<uint8_t>()>& make) {
  std::vector<uint8_t> painted;
  return device.shared_texture(key, desc, [&] {
    painted = make();
    return std::span<const uint8_t>(painted);
  });
}

// The ASCII rule every pipeline source must pass; the text names the pipeline.
Result<void> check_hlsl_ascii(std::string_view pipeline_name, std::string_view hlsl);

}  // namespace bw
