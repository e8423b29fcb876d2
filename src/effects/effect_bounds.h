#pragma once
// Overlay bounds shared by the effects that can follow the cursor.

#include <algorithm>
#include <cmath>

#include "effects/effect_inputs.h"

namespace bw {

// The smallest rectangle with whole-point edges that holds both: a following effect's overlay
// takes in the whole stage, so it can play wherever the cursor goes.
inline RectF union_rounded_out(const RectF& a, const RectF& b) {
  const double x0 = std::floor(std::min(double(a.x), double(b.x)));
  const double y0 = std::floor(std::min(double(a.y), double(b.y)));
  const double x1 = std::ceil(std::max(double(a.x) + a.width, double(b.x) + b.width));
  const double y1 = std::ceil(std::max(double(a.y) + a.height, double(b.y) + b.height));
  return {float(x0), float(y0), float(x1 - x0), float(y1 - y0)};
}

}  // namespace bw
