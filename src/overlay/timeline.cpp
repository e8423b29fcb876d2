#include "overlay/timeline.h"

#include <algorithm>
#include <cmath>

namespace bw {

PlayTimeline make_play_timeline(float speed, float slowdown, double duration_ms) {
  const double sp = std::isfinite(speed) ? std::clamp(double(speed), 0.5, 2.5) : 1.0;
  const double sl = std::isfinite(slowdown) ? std::max(double(slowdown), 0.25) : 1.0;
  PlayTimeline t;
  t.duration_ms = std::isfinite(duration_ms) ? std::max(duration_ms, 1.0) : 1.0;
  t.time_scale = std::max(sl / sp, 0.01);
  t.rate = 1.0 / t.time_scale;
  t.k = 1.0 + 0.3 * (t.rate - 1.0);
  t.knee = 0.28 * t.duration_ms;
  t.late_span = std::max(1.0 / t.rate - 0.28 / t.k, 0.0001);
  return t;
}

double PlayTimeline::effect_ms(double wall_ms) const {
  if (rate <= 1.001) return wall_ms / time_scale;
  if (duration_ms <= 1) return wall_ms * rate;
  if (wall_ms <= knee / k) return wall_ms * k;
  return knee + (wall_ms - knee / k) * 0.72 / late_span;
}

double PlayTimeline::wall_ms_for(double t) const {
  if (rate <= 1.001) return std::max(t * time_scale, 0.0);
  if (duration_ms <= 1) return t / rate;
  if (t <= knee) return t / k;
  return (t - knee) * late_span / 0.72 + knee / k;
}

}  // namespace bw
