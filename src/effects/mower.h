#pragma once
// Lawn Mower: a row of pixel-art mowers drives across the closing window and mows its picture
// away cell by cell, flinging up the grass tufts, flowers and chips of the picture that stood on
// each cell. Drawn entirely with compositor layers from keyframe tracks and the painted sprites.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "effects/effect.h"
#include "render/layers.h"
#include "render/tracks.h"

namespace bw {

inline constexpr double MOWER_DURATION_MS = 1380.0;

// The grid a window is cut into, all in points.
struct MowerGeometry {
  double s = 2;  // overlay margin factor
  int64_t columns = 1;
  int64_t rows = 1;
  int64_t raw_rows = 0;  // before raising to one row
  std::array<double, 2> cell{};
  double unit = 0;  // one sprite pixel
  double travel = 0;
};

MowerGeometry mower_geometry(double width, double height);

// Close a track at 1380 ms with its last value when its last key lies before.
ScalarTrack mower_track_until_end(const std::vector<ScalarKey>& keys,
                                  const std::vector<Easing>& easings);
Vec2Track mower_vec2_track_until_end(const std::vector<Vec2Key>& keys);

struct MowerSprite {
  ScalarTrack scale, opacity, sway;
  Vec2Track fly_position;
  ScalarTrack fly_angle, fly_scale, fly_opacity;
  bool has_chip = false;
  Vec2Track chip_position;
  ScalarTrack chip_angle, chip_scale, chip_opacity;
  std::array<float, 4> chip_contents{};  // uv, y counted from the bottom
  bool is_flower = false;
  uint32_t kind = 0;
  std::array<double, 2> position{};  // foot point from the cell origin
  double mow_time = 0;
};

struct MowerCell {
  ScalarTrack cut;  // how far the cell is mowed from its left edge, 0 .. cell width
  ScalarTrack opacity;
  ScalarTrack strip_opacity;
  std::array<MowerSprite, 4> sprites;  // painter's order: highest first
  std::array<double, 2> origin{};      // bottom-left corner in overlay points, y up
  std::array<float, 4> contents{};     // uv rectangle, y counted from the bottom
  uint32_t strip = 0;
};

struct MowerRow {
  std::vector<MowerCell> cells;  // left to right
  Vec2Track mower_position;      // overlay points, y up
  ScalarTrack mower_frame;       // hold track, 0 or 1
  ScalarTrack mower_opacity;
  double exponent = 2;
  double duration = 900;
};

// The whole timeline of a play, from the seed and the window size.
struct MowerTimeline final : PlayRandomInputs {
  ScalarTrack master_opacity;
  std::vector<MowerRow> rows;  // top row first
  std::array<double, 2> cell_size{};
  double unit = 0;
};

std::shared_ptr<const MowerTimeline> make_mower_timeline(const EffectParams& params);

class MowerRenderer final : public EffectRenderer {
 public:
  float duration_ms() const override { return float(MOWER_DURATION_MS); }
  Result<void> draw(GpuDevice& device, const FrameInput& frame) override;

  std::array<uint32_t, 4> strip_textures{};
  std::array<uint32_t, 4> tuft_textures{};
  std::array<uint32_t, 5> flower_textures{};
  std::array<uint32_t, 2> mower_textures{};
  std::shared_ptr<const MowerTimeline> timeline;
  bool has_snapshot = false;
  uint32_t snapshot_texture = 0;
  LayerContext layers;
};

// The descriptor's prepare with the concrete type (exposed for tests).
Result<std::unique_ptr<MowerRenderer>> prepare_mower(GpuDevice& device, const EffectParams& params);

extern const EffectDescriptor MOWER_EFFECT;

}  // namespace bw
