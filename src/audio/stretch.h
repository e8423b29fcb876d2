#pragma once
// Shortening a sound for a faster effect without changing its pitch: a two-band WSOLA whose time
// law eases into the speed-up (the first 28 % gently, the rest harder).

#include <cstddef>
#include <vector>

namespace bw {

// Maps a time t (ms) on the normal-speed sound of duration d (ms) onto its version for factor s.
double speed_time_map(double t, double s, double d);

// The version of `samples` for factor s: round(n / s) samples, last one 0, within +-0.88.
std::vector<float> stretch_sound(const std::vector<float>& samples, double s);

// Stretch target length: n / s rounded, halves away from zero.
size_t stretch_length(size_t n, double s);

// The crossover between the low and the high band: the candidate from 70 Hz up to 220 Hz whose
// semitone band holds the least energy.
double pick_crossover(const std::vector<double>& x);

enum class FilterKind { LowPass, HighPass };

// Second-order Butterworth run forward then backward, so the bands keep their phase.
std::vector<double> zero_phase_biquad(const std::vector<double>& x, double f0, FilterKind kind);

struct WsolaParams {
  size_t window;
  size_t hop;
  size_t tolerance;
  size_t candidate_step;
  size_t correlation_stride;
};

inline constexpr WsolaParams WSOLA_LOW_BAND{1024, 256, 512, 4, 8};
inline constexpr WsolaParams WSOLA_HIGH_BAND{384, 128, 256, 1, 2};

std::vector<double> wsola_stretch(const std::vector<double>& x, double s, size_t target,
                                  const WsolaParams& p);

}  // namespace bw
