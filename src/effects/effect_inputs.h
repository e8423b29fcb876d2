#pragma once
// What an effect is told about a play: the bounds input, the prepare parameters and the per-frame
// input. The overlay fills them for real plays, the offscreen renderer for --render-frames and the
// shader warm-up for its recording passes.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "base/picture.h"
#include "settings/catalog.h"
#include "settings/effect_kind.h"

namespace bw {

struct RectF {
  float x = 0, y = 0, width = 0, height = 0;
  bool operator==(const RectF&) const = default;
};

struct PointF {
  float x = 0, y = 0;
};

// The picture of a window taken while it was open: B, G, R, A rows top to bottom, alpha 255.
using WindowSnapshot = BgraPicture;

struct BoundsInput {
  RectF window;   // points
  RectF monitor;  // points
  bool follow = false;
};

// What an effect works out on the CPU from a play's seed (its tracks, particle sets, timeline)
// before any GPU work. Made from the seed, the rectangles, the render scale, the style and
// `deterministic` only, so the overlay can make it ahead of the close, with the standby surface.
struct PlayRandomInputs {
  virtual ~PlayRandomInputs() = default;
};

// Rectangles are in the overlay's own points: origin at its top-left corner, y down.
struct EffectParams {
  RectF overlay_rect;
  RectF window_rect;
  const WindowSnapshot* snapshot = nullptr;
  uint64_t seed = 0;
  const CatalogStyle* style = nullptr;
  float render_scale = 1.0f;  // buffer pixels per point
  uint32_t raymarch_steps = 92;
  std::optional<PointF> cursor;
  EffectKind kind = EffectKind::Tv;
  bool deterministic = false;  // derive all randomness from `seed`
  bool follow = false;
  bool preview = false;
  // Made ahead from exactly these params; null: the effect's prepare makes them.
  std::shared_ptr<const PlayRandomInputs> random_inputs;
};

struct FrameInput {
  std::optional<PointF> cursor;
  bool has_backdrop = false;
  uint32_t backdrop_texture = 0;
  float time_ms = 0;
};

}  // namespace bw
