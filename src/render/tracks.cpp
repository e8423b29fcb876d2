#include "render/tracks.h"

#include <algorithm>
#include <cmath>

namespace bw {
namespace {

struct Bezier {
  double x1, y1, x2, y2;
};

// Control points P1 and P2 for the kinds 1 to 8; P0 = (0, 0), P3 = (1, 1).
constexpr Bezier CURVES[] = {
    {0.42, 0.0, 1.0, 1.0},    // EaseIn
    {0.0, 0.0, 0.58, 1.0},    // EaseOut
    {0.42, 0.0, 0.58, 1.0},   // EaseInOut
    {0.25, 0.1, 0.25, 1.0},   // Standard
    {0.72, 0.0, 0.88, 0.08},  // Accelerate
    {0.16, 1.0, 0.3, 1.0},    // Decelerate
    {0.22, 1.38, 0.36, 1.0},  // Overshoot
    {0.65, 0.0, 0.35, 1.0},   // InOutStrong
};

constexpr double TOLERANCE = 1e-9;

double lerp_value(double a, double b, double e) { return a + (b - a) * e; }

Vec2D lerp_value(const Vec2D& a, const Vec2D& b, double e) {
  return {lerp_value(a.x, b.x, e), lerp_value(a.y, b.y, e)};
}

RectD lerp_value(const RectD& a, const RectD& b, double e) {
  return {lerp_value(a.x, b.x, e), lerp_value(a.y, b.y, e), lerp_value(a.width, b.width, e),
          lerp_value(a.height, b.height, e)};
}

template <class Key>
std::vector<Key> append_end_key(std::vector<Key> keys, double end_ms) {
  if (!keys.empty() && keys.back().time < end_ms) {
    Key last = keys.back();
    last.time = end_ms;
    keys.push_back(last);
  }
  return keys;
}

}  // namespace

double ease(Easing kind, double x) {
  x = std::isnan(x) ? 0.0 : std::clamp(x, 0.0, 1.0);
  const auto index = static_cast<size_t>(kind);
  if (kind == Easing::Linear || index > std::size(CURVES)) return x;
  const Bezier& c = CURVES[index - 1];

  const double cx = 3 * c.x1;
  const double bx = 3 * (c.x2 - c.x1) - cx;
  const double ax = 1 - cx - bx;
  const double cy = 3 * c.y1;
  const double by = 3 * (c.y2 - c.y1) - cy;
  const double ay = 1 - cy - by;
  auto curve_x = [&](double s) { return ((ax * s + bx) * s + cx) * s; };
  auto curve_y = [&](double s) { return ((ay * s + by) * s + cy) * s; };
  auto slope_x = [&](double s) { return (3 * ax * s + 2 * bx) * s + cx; };

  // Newton from s = x: eight checks, seven steps at most; it usually converges in two or three.
  double s = x;
  for (int check = 0; check < 8; ++check) {
    const double error = curve_x(s) - x;
    if (std::fabs(error) < TOLERANCE) return curve_y(s);
    if (check == 7) break;
    const double slope = slope_x(s);
    if (std::fabs(slope) < TOLERANCE) break;
    s -= error / slope;
    if (s < 0 || s > 1) break;
  }

  // Bisection when Newton gave up (flat slope or a step out of the curve's range).
  double lo = 0;
  double hi = 1;
  s = x;
  for (int i = 0; i < 60; ++i) {
    const double v = curve_x(s);
    if (std::fabs(v - x) < TOLERANCE) break;
    if (v < x) {
      lo = s;
    } else {
      hi = s;
    }
    s = (lo + hi) / 2;
  }
  return curve_y(s);
}

template <class V>
V KeyframeTrack<V>::sample(double t) const {
  const size_t n = values.size();
  if (n == 0) return V{};
  if (n == 1 || times.size() < n) return values[0];
  if (t <= times[0]) return values[0];

  if (hold) {
    size_t i = n - 1;
    while (i > 0 && !(t >= times[i])) --i;
    return values[i];
  }

  if (t >= times[n - 1]) return values[n - 1];

  size_t i = n - 2;
  for (size_t k = 0; k + 1 < n; ++k) {
    if (times[k] <= t && t < times[k + 1]) {
      i = k;
      break;
    }
  }
  const double d = times[i + 1] - times[i];
  const double f = d > 0 ? (t - times[i]) / d : 1.0;
  const Easing kind = i < easings.size() ? easings[i] : Easing::Linear;
  return lerp_value(values[i], values[i + 1], ease(kind, f));
}

template struct KeyframeTrack<double>;
template struct KeyframeTrack<Vec2D>;
template struct KeyframeTrack<RectD>;

std::vector<Easing> segment_easings(size_t key_count, std::string_view bytes) {
  std::vector<Easing> out(key_count < 2 ? 0 : key_count - 1, Easing::Linear);
  for (size_t i = 0; i < out.size() && i < bytes.size(); ++i) {
    out[i] = static_cast<Easing>(static_cast<uint8_t>(bytes[i]));
  }
  return out;
}

namespace {

std::string_view as_bytes(const std::vector<Easing>& list) {
  static_assert(sizeof(Easing) == 1);
  return {reinterpret_cast<const char*>(list.data()), list.size()};
}

}  // namespace

ScalarTrack::ScalarTrack(const std::vector<ScalarKey>& keys, std::string_view easing_bytes) {
  times.reserve(keys.size());
  values.reserve(keys.size());
  for (const ScalarKey& k : keys) {
    times.push_back(k.time);
    values.push_back(k.value);
  }
  easings = segment_easings(keys.size(), easing_bytes);
}

ScalarTrack::ScalarTrack(const std::vector<ScalarKey>& keys, const std::vector<Easing>& easing_list)
    : ScalarTrack(keys, as_bytes(easing_list)) {}

Vec2Track::Vec2Track(const std::vector<Vec2Key>& keys, std::string_view easing_bytes) {
  times.reserve(keys.size());
  values.reserve(keys.size());
  for (const Vec2Key& k : keys) {
    times.push_back(k.time);
    values.push_back({k.x, k.y});
  }
  easings = segment_easings(keys.size(), easing_bytes);
}

Vec2Track::Vec2Track(const std::vector<Vec2Key>& keys, const std::vector<Easing>& easing_list)
    : Vec2Track(keys, as_bytes(easing_list)) {}

std::vector<ScalarKey> hold_until(std::vector<ScalarKey> keys, double end_ms) {
  return append_end_key(std::move(keys), end_ms);
}

std::vector<Vec2Key> hold_until(std::vector<Vec2Key> keys, double end_ms) {
  return append_end_key(std::move(keys), end_ms);
}

}  // namespace bw
