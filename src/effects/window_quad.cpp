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

void copy2(float (&to)[2], const std::array<float, 2>& from) {
  to[0] = from[0];
  to[1] = from[1];
}

}  // namespace

std::array<float, 2> focus_toward(PointF cursor, const std::array<float, 2>& centre,
                                  const std::array<float, 2>& lo, const std::array<float, 2>& hi) {
  return {clamp_lenient(cursor.x - centre[0], lo[0], hi[0]),
          clamp_lenient(centre[1] - cursor.y, lo[1], hi[1])};
}

void follow_cursor(WindowQuadLayout& layout, std::optional<PointF> cursor) {
  if (layout.following && cursor) {
    layout.focus = focus_toward(*cursor, layout.centre, layout.focus_min, layout.focus_max);
  }
}

WindowQuadLayout window_quad_layout(bool follow, const RectF& window, const RectF& overlay,
                                    std::optional<PointF> cursor, bool lean) {
  WindowQuadLayout l;
  l.centre = {window.x + window.width / 2, window.y + window.height / 2};
  l.viewport = {overlay.width, overlay.height};
  l.image_size = {window.width, window.height};
  l.window_offset = {l.centre[0] - (overlay.x + overlay.width / 2.0f),
                     (overlay.y + overlay.height / 2.0f) - l.centre[1]};
  const float inset_x = std::clamp(overlay.width / 2 - 1, 0.0f, 20.0f);
  const float inset_y = std::clamp(overlay.height / 2 - 1, 0.0f, 20.0f);
  l.focus_min = {overlay.x + inset_x - l.centre[0],
                 l.centre[1] - (overlay.y + overlay.height - inset_y)};
  l.focus_max = {overlay.x + overlay.width - inset_x - l.centre[0],
                 l.centre[1] - (overlay.y + inset_y)};
  l.following = follow;
  if (follow) {
    follow_cursor(l, cursor);
    l.initial_focus = l.focus;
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

WindowQuadUniforms window_quad_uniforms(const WindowQuadLayout& layout) {
  WindowQuadUniforms u{};
  copy2(u.viewport, layout.viewport);
  copy2(u.image_size, layout.image_size);
  copy2(u.window_offset, layout.window_offset);
  copy2(u.focus, layout.following ? layout.focus : layout.initial_focus);
  copy2(u.initial_focus, layout.initial_focus);
  return u;
}

}  // namespace bw
