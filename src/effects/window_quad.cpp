#include "effects/window_quad.h"

#include <algorithm>
#include <cmath>

namespace bw {
namespace {

// A bound that is NaN does not limit.
float clamp_lenient(float v, float lo, float hi) {
  if (!std::isnan(lo) && v < lo) v = lo;
  if (!std::isnan(hi) && v > hi) v = hi;
  return v;
}

}  // namespace

WindowQuadLayout window_quad_layout(bool follow, const RectF& window, const RectF& overlay,
                                    std::optional<PointF> cursor, bool lean) {
  WindowQuadLayout l;
  l.centre = {window.x + window.width / 2, window.y + window.height / 2};
  const float inset_x = std::clamp(overlay.width / 2 - 1, 0.0f, 20.0f);
  const float inset_y = std::clamp(overlay.height / 2 - 1, 0.0f, 20.0f);
  l.focus_min = {overlay.x + inset_x - l.centre[0],
                 l.centre[1] - (overlay.y + overlay.height - inset_y)};
  l.focus_max = {overlay.x + overlay.width - inset_x - l.centre[0],
                 l.centre[1] - (overlay.y + inset_y)};
  l.following = follow;
  if (follow) {
    if (cursor) {
      l.focus = {clamp_lenient(cursor->x - l.centre[0], l.focus_min[0], l.focus_max[0]),
                 clamp_lenient(l.centre[1] - cursor->y, l.focus_min[1], l.focus_max[1])};
      l.initial_focus = l.focus;
    }
  } else if (lean && cursor && window.x <= cursor->x && cursor->x <= window.x + window.width &&
             window.y <= cursor->y && cursor->y <= window.y + window.height) {
    const float m = 0.34f * window.width / 2;
    const float r = 0.34f * window.height / 2;
    l.initial_focus = {std::clamp(cursor->x - l.centre[0], -m, m),
                       std::clamp(l.centre[1] - cursor->y, -r, r)};
  }
  return l;
}

WindowQuadLayout window_quad_layout_simple(bool follow, const RectF& window, const RectF& overlay,
                                           std::optional<PointF> cursor) {
  return window_quad_layout(follow, window, overlay, cursor, false);
}

}  // namespace bw
