#pragma once
// How a play's effect time follows the wall clock. Faster speeds run the first 28 % of an effect
// at a gentler factor and the rest faster, so the opening stays readable and the whole effect
// still ends at duration / rate.

namespace bw {

// A frame step never counts more than this, so a stall does not make an effect jump.
inline constexpr double MAX_FRAME_STEP_S = 0.05;
// A finished play keeps its last frame on screen this long before its surface is hidden.
inline constexpr double FINISH_GRACE_S = 0.035;

struct PlayTimeline {
  double duration_ms = 1;  // at least 1
  double time_scale = 1;   // S: wall milliseconds per effect millisecond, at least 0.01
  double rate = 1;         // 1 / time_scale
  double k = 1;            // the factor of the opening
  double knee = 0;         // effect time where the opening ends
  double late_span = 1;    // I: wall share of the rest, at least 0.0001

  // Effect milliseconds at accumulated wall milliseconds.
  double effect_ms(double wall_ms) const;
  // The inverse: the wall time at which the effect reaches effect_ms.
  double wall_ms_for(double effect_ms) const;
};

// speed is clamped to 0.5..2.5 and slowdown raised to 0.25 (values that are not numbers count
// as 1); duration is raised to 1.
PlayTimeline make_play_timeline(float speed, float slowdown, double duration_ms);

}  // namespace bw
