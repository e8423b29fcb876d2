#pragma once
// Where the window picture sits in the overlay and how far its focus may follow the cursor.

#include <array>
#include <optional>

#include "effects/effect_inputs.h"

namespace bw {

// Offsets are from the window centre with x to the right and y up.
struct WindowQuadLayout {
  std::array<float, 2> centre{};  // overlay y-down points
  std::array<float, 2> focus_min{};
  std::array<float, 2> focus_max{};
  std::array<float, 2> initial_focus{};
  std::array<float, 2> focus{};
  std::array<float, 2> viewport{};       // the overlay's size
  std::array<float, 2> image_size{};     // the window's size
  std::array<float, 2> window_offset{};  // window centre minus overlay centre, y up
  bool following = false;
};

// `lean`: without following, a cursor inside the window leans the initial focus towards it, at
// most 34 % of the half size.
WindowQuadLayout window_quad_layout(bool follow, const RectF& window, const RectF& overlay,
                                    std::optional<PointF> cursor, bool lean);
WindowQuadLayout window_quad_layout_simple(bool follow, const RectF& window, const RectF& overlay,
                                           std::optional<PointF> cursor);

// The focus that puts the cursor under it, held to [lo, hi]; a NaN bound does not limit and a box
// inverted by a tiny overlay gives `hi`.
std::array<float, 2> focus_toward(PointF cursor, const std::array<float, 2>& centre,
                                  const std::array<float, 2>& lo, const std::array<float, 2>& hi);

// Moves a following layout's focus under the cursor; others and a missing cursor leave it.
void follow_cursor(WindowQuadLayout& layout, std::optional<PointF> cursor);

// The leading fields of the constant blocks that draw the window as a quad.
struct WindowQuadUniforms {
  float viewport[2];
  float image_size[2];
  float window_offset[2];
  float focus[2];  // the current focus while following, else the initial one
  float initial_focus[2];
};
static_assert(sizeof(WindowQuadUniforms) == 40);

WindowQuadUniforms window_quad_uniforms(const WindowQuadLayout& layout);

}  // namespace bw
