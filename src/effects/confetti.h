#pragma once
// Confetti: the closing window bursts into a shower of pieces over the whole monitor. Paper and
// petals are drawn wholly on the GPU from closed-form motion; popcorn is simulated on the CPU (its
// tiles are layers, its kernels instanced sprites from a sheet painted once per process).

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "effects/effect.h"
#include "render/layers.h"
#include "render/tracks.h"

namespace bw {

enum class ConfettiStyle : uint8_t { Paper = 0, Popcorn = 1, Petals = 2 };

// "popcorn" and "petals" exactly; every other id plays paper.
ConfettiStyle confetti_style_from_id(std::string_view id);

struct ConfettiTiming {
  float duration_ms;
  float emission_ms;
  float picture_fade_ms;
  float fade_out_ms;
  uint32_t per_cell;
  uint32_t shader_style;
};
ConfettiTiming confetti_timing(ConfettiStyle style);

// Paper and petals cells: (columns, rows) for a w x h window in points.
std::array<uint32_t, 2> confetti_grid(double w, double h);
// Popcorn tiles: (columns, rows).
std::array<uint32_t, 2> popcorn_tile_grid(double w, double h);
uint32_t popcorn_kernel_count(double w, double h);

// The passes' constant block.
struct ConfettiUniforms {
  float viewport[2];
  float window_origin[2];
  float window_size[2];
  uint32_t grid[2];
  float ms;
  float emission_ms;
  float picture_fade_ms;
  float lifespan_ms;
  float fade_out_ms;
  uint32_t style;
  uint32_t has_snapshot;
  uint32_t per_cell;
};
static_assert(sizeof(ConfettiUniforms) == 64);
static_assert(offsetof(ConfettiUniforms, grid) == 24);
static_assert(offsetof(ConfettiUniforms, per_cell) == 60);

// One kernel sprite of the popcorn pass (t8).
struct ConfettiInstance {
  float m[4];
  float t[4];
  float uv[4];
  float color[4];
};
static_assert(sizeof(ConfettiInstance) == 64);

inline constexpr uint32_t POPCORN_INSTANCE_CAPACITY = 128;
inline constexpr uint32_t POPCORN_SHEET_WIDTH = 1536, POPCORN_SHEET_HEIGHT = 1024;
// The kernels' rectangles in sheet pixels (x, y, width, height), in sprite order.
inline constexpr std::array<std::array<uint32_t, 4>, 5> POPCORN_SPRITE_RECTS = {{
    {56, 66, 400, 374},
    {541, 106, 451, 292},
    {1131, 45, 316, 425},
    {50, 560, 419, 405},
    {564, 578, 414, 339},
}};

struct PopcornSheet {
  std::vector<uint8_t> pixels;  // B, G, R, A premultiplied, rows top first
  uint32_t width = 0;
  uint32_t height = 0;
};

// The sheet; every call paints the same pixels.
PopcornSheet paint_popcorn_sheet();

struct PopcornTile {
  ScalarTrack scale, opacity, rotation;
  std::array<double, 2> centre{};  // window points from the bottom-left, y up
  std::array<double, 2> size{};
  std::array<float, 4> uv{};  // left, bottom (from the bottom), width, height
};

struct PopcornKernel {
  std::array<std::array<double, 2>, 37> path{};  // overlay points from its centre, y up
  uint32_t sprite = 0;
  double size = 0;
  double pop = 0;     // seconds
  double flight = 0;  // seconds
  double angle0 = 0;
  double spin = 0;
};

// The tracks, tiles and kernels of a popcorn play, drawn from one SplitMix64 stream.
struct PopcornMotion final : PlayRandomInputs {
  ScalarTrack swell, shake_x, shake_y;
  std::vector<PopcornTile> tiles;
  std::vector<PopcornKernel> kernels;
};

struct PopcornScene {
  std::shared_ptr<const PopcornMotion> motion;
  std::vector<std::array<float, 4>> sprite_uvs;
  std::vector<std::array<double, 2>> sprite_sizes;
  std::vector<ConfettiInstance> instances;
  bool has_snapshot_texture = false;
  uint32_t snapshot_texture = 0;
  LayerContext layer_context;
  uint32_t particle_pipeline = 0;
  uint32_t instance_buffer = 0;
  uint32_t sheet_texture = 0;
};

void build_popcorn_motion(PopcornMotion& motion, double w, double h, double x_w, double y_w,
                          double overlay_w, double overlay_h, uint64_t seed);
// The motion of a play from its seed and rectangles.
std::shared_ptr<const PopcornMotion> make_popcorn_motion(const EffectParams& params);
// The descriptor's random inputs: the popcorn motion; the other styles draw theirs on the GPU.
std::shared_ptr<const PlayRandomInputs> confetti_random_inputs(const EffectParams& params);

// Appends a final key at `end` holding the last value when the last key is earlier.
ScalarTrack confetti_track_until(std::vector<ScalarKey> keys, std::vector<Easing> easings,
                                 double end);

// The kernel instances at t ms (overlay y-down points).
void popcorn_instances(const PopcornScene& scene, double t, double overlay_w, double overlay_h,
                       std::vector<ConfettiInstance>& out);

class ConfettiRenderer final : public EffectRenderer {
 public:
  float duration_ms() const override;
  Result<void> draw(GpuDevice& device, const FrameInput& frame) override;

  std::optional<PopcornScene> popcorn;
  bool has_snapshot_texture = false;
  uint32_t snapshot_texture = 0;
  uint32_t window_pipeline = 0;
  uint32_t particle_pipeline = 0;
  std::array<double, 2> overlay_size{};
  std::array<float, 2> window_origin{};
  std::array<float, 2> window_size{};
  ConfettiStyle style = ConfettiStyle::Paper;

  // The constant block of the paper and petals passes at t ms.
  ConfettiUniforms uniforms(float t) const;

 private:
  void draw_popcorn_tiles(GpuDevice& device, double t);
};

// The descriptor's prepare with the concrete type (exposed for tests).
Result<std::unique_ptr<ConfettiRenderer>> prepare_confetti(GpuDevice& device,
                                                           const EffectParams& params);

RectF confetti_bounds(EffectKind kind, const CatalogStyle& style, const BoundsInput& input);

extern const EffectDescriptor CONFETTI_EFFECT;

}  // namespace bw
