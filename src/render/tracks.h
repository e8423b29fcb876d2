#pragma once
// Keyframe tracks: every animated quantity of the layer-based effects is a short list of
// (time in ms, value) keys with one easing curve per segment. A sample depends only on the time
// asked for, so frames can be drawn in any order.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace bw {

// One byte; only 0 to 8 exist. Every kind but Linear is a cubic Bezier timing curve from (0, 0)
// to (1, 1).
enum class Easing : uint8_t {
  Linear = 0,
  EaseIn = 1,
  EaseOut = 2,
  EaseInOut = 3,
  Standard = 4,
  Accelerate = 5,
  Decelerate = 6,
  Overshoot = 7,
  InOutStrong = 8,
};

// The eased fraction for x (clamped to [0, 1]). A byte outside 0..8 eases linearly.
double ease(Easing kind, double x);

struct Vec2D {
  double x = 0;
  double y = 0;
  bool operator==(const Vec2D&) const = default;
};

struct RectD {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const RectD&) const = default;
};

struct ScalarKey {
  double time = 0;
  double value = 0;
};

struct Vec2Key {
  double time = 0;
  double x = 0;
  double y = 0;
};

// The fields and the sampling rule the three track kinds share. `easings[i]` shapes the segment
// from key i to key i + 1; `hold` makes the track step instead of interpolating.
template <class V>
struct KeyframeTrack {
  std::vector<double> times;
  std::vector<V> values;
  std::vector<Easing> easings;
  bool hold = false;

  // An empty track (no effect samples one) gives the zero value.
  V sample(double t) const;
};

// Builds the per-segment easings: byte i of `bytes` for segment i while the string lasts, Linear
// after it; bytes beyond the last segment are ignored.
std::vector<Easing> segment_easings(size_t key_count, std::string_view bytes);

struct ScalarTrack : KeyframeTrack<double> {
  ScalarTrack() = default;
  // Keys are kept in the order passed, neither sorted nor validated.
  ScalarTrack(const std::vector<ScalarKey>& keys, std::string_view easing_bytes = {});
  ScalarTrack(const std::vector<ScalarKey>& keys, const std::vector<Easing>& easing_list);
};

struct Vec2Track : KeyframeTrack<Vec2D> {
  Vec2Track() = default;
  Vec2Track(const std::vector<Vec2Key>& keys, std::string_view easing_bytes = {});
  Vec2Track(const std::vector<Vec2Key>& keys, const std::vector<Easing>& easing_list);
};

// How the effects close a track at their end time: when the last key is before `end_ms`, a key
// (end_ms, last value) is appended so the track holds its last value until the effect ends.
// An empty list stays empty.
std::vector<ScalarKey> hold_until(std::vector<ScalarKey> keys, double end_ms);
std::vector<Vec2Key> hold_until(std::vector<Vec2Key> keys, double end_ms);

// Filled directly by its user (no constructor of its own), usually with `hold` set.
struct RectTrack : KeyframeTrack<RectD> {};

extern template struct KeyframeTrack<double>;
extern template struct KeyframeTrack<Vec2D>;
extern template struct KeyframeTrack<RectD>;

}  // namespace bw
