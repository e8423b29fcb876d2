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
  bool following = false;
};

// `lean`: without following, a cursor inside the window leans the initial focus towards it, at
// most 34 % of the half size.
WindowQuadLayout window_quad_layout(bool follow, const RectF& window, const RectF& overlay,
                                    std::optional<PointF> cursor, bool lean);
WindowQuadLayout window_quad_layout_simple(bool follow, const RectF& window, const RectF& overlay,
                                           std::optional<PointF> cursor);

}  // namespace bw
