// Sounds of the prism effect. Each has a tonal body that has faded by 0.9 s, a middle layer of
// events or sweeps, and a closing group that starts at sample 38587 and ends by 49171. Layer order
// is draw order, so it must not change.

#include "audio/sounds/prism.h"

#include <algorithm>
#include <cmath>

#include "audio/dsp.h"
#include "audio/sounds/layer_shapes.h"
#include "audio/sounds/recipe_kit.h"

namespace bw {

using layers::click_envelope;

namespace {

constexpr size_t CLOSING_ONSET = 38587;
constexpr size_t CLOSING_LENGTH = 10584;
// 1.12 - 0.88 as a 64-bit value: the closing hisses sweep over it.
constexpr double CLOSING_SWEEP = 0.2400000000000001;

constexpr double PULSE_NOTES[] = {2489, 2960, 3322.4, 3729.3, 3136, 4186};

struct Pleat {
  double start, from_hz, to_hz;
};
constexpr Pleat PLEATS[] = {{0.0, 3400.0, 820.0}, {0.04, 4600.0, 1180.0}};

// Noise under a band-pass falling exponentially from `from` by the factor `rho` over the closing
// sweep, with a short attack and an exponential decay.
Samples closing_hiss(double from, double rho, double q, double tau, double attack,
                     uint64_t& state) {
  Samples hiss = swept_bandpass(white_noise(CLOSING_LENGTH, state), q, [=](size_t i) {
    return from * std::pow(rho, std::min(sample_time(i) / CLOSING_SWEEP, 1.0));
  });
  shape(hiss, [=](size_t i) {
    const double t = sample_time(i);
    return std::exp(-t / tau) * std::min(t / attack, 1.0);
  });
  return hiss;
}

}  // namespace

std::vector<double> synth_precision_iris(uint64_t& state) {
  Samples out(49392, 0.0);

  Phase tone_phase;
  const Samples tone = generate(38587, [&](size_t i) {
    const double u = std::min(sample_time(i) / 0.875, 1.0);
    const double phi = tone_phase.advance(980.0 - 590.0 * std::pow(u, 1.32));
    return (std::sin(phi) + 0.36 * std::sin(1.5 * phi) + 0.22 * std::sin(2.0 * phi)) *
           std::sin(PI * u);
  });
  mix_at_sample(out, tone, 0, 0.16);

  // The blades click ever faster towards 0.81 s.
  for (int k = 0; k < 18; ++k) {
    const double r = static_cast<double>(k) / 17.0;
    const double time = (1.0 - std::pow(1.0 - r, 1.65)) * 0.715 + 0.095;
    Samples click =
        biquad(white_noise(441, state), bandpass_coefficients(3200.0 + 2400.0 * r, 6.2));
    click_envelope(click, 11, 0.0019);
    const double from = 1950.0 + 500.0 * r;
    Samples glide =
        accumulated_sine(441, [=](size_t i) { return from + ratio(i, 440) * (1100.0 - from); });
    shape(glide, [](size_t i) {
      if (i < 8) return dbl(i) * 0.125;
      return std::exp(-dbl(i - 8) / RATE / 0.0015);
    });
    const double a = 0.42 + 0.58 * std::sin((0.15 + 0.78 * r) * PI);
    mix_at(out, click, time, 0.36 * a);
    mix_at(out, glide, time, 0.14 * a);
  }

  // C7 with its octave and a high partial.
  const Samples bell = generate(CLOSING_LENGTH, [](size_t i) {
    const double t = sample_time(i);
    return (std::sin(13150.706847926875 * t) * std::exp(-t / 0.095) +
            0.42 * std::sin(26301.41369585375 * t) * std::exp(-t / 0.055) +
            0.18 * std::sin(35763.890768466204 * t) * std::exp(-t / 0.03)) *
           std::min(t / 0.0018, 1.0);
  });
  mix_at_sample(out, bell, CLOSING_ONSET, 0.6);

  mix_at_sample(out, closing_hiss(3800.0, 0.3026315789473684, 2.8, 0.1, 0.01, state), CLOSING_ONSET,
                0.15);
  return out;
}

std::vector<double> synth_crystal_pleat(uint64_t& state) {
  Samples out(49392, 0.0);

  // An octave fall with a slightly sharp fifth above.
  double phi1 = 0.0, phi2 = 0.0;
  const Samples dyad = generate(39469, [&](size_t i) {
    const double t = sample_time(i);
    const double u = std::min(t / 0.875, 1.0);
    const double f = 1174.66 * std::exp2(-std::pow(u, 1.25));
    phi1 = phi1 + TWO_PI * f / RATE;
    phi2 = phi2 + TWO_PI * (1.5 * f + 1.8) / RATE;
    return (0.58 * std::sin(phi1) + 0.38 * std::sin(phi2) + 0.24 * std::sin(2.0 * phi1)) *
           std::pow(std::max(0.0, 1.0 - std::max(0.0, t - 0.615) / 0.28), 1.2) *
           std::min(t / 0.108, 1.0);
  });
  mix_at_sample(out, dyad, 0, 0.34);

  for (const Pleat& pleat : PLEATS) {
    const double length = std::max(0.875 - pleat.start, 0.1);
    const double ratio_to = pleat.to_hz / pleat.from_hz;
    Samples sweep =
        swept_bandpass(white_noise(seconds_to_samples(length), state), 3.1, [&](size_t i) {
          return pleat.from_hz * std::pow(ratio_to, std::min(sample_time(i) / length, 1.0));
        });
    shape(sweep, [&](size_t i) {
      return std::pow(std::sin(PI * std::min(sample_time(i) / length, 1.0)), 1.35);
    });
    mix_at(out, sweep, pleat.start, 0.28);
  }

  // A6 with E7 and A7.
  const Samples bell = generate(CLOSING_LENGTH, [](size_t i) {
    const double t = sample_time(i);
    return std::min(t / 0.003, 1.0) *
           (std::sin(11058.406140636072 * t) * std::exp(-t / 0.098) +
            0.45 * std::sin(16568.885318738714 * t) * std::exp(-t / 0.07) +
            0.25 * std::sin(22116.812281272145 * t) * std::exp(-t / 0.045));
  });
  mix_at_sample(out, bell, CLOSING_ONSET, 0.54);

  mix_at_sample(out, closing_hiss(4400.0, 0.3068181818181818, 2.6, 0.11, 0.012, state),
                CLOSING_ONSET, 0.17);
  return out;
}

std::vector<double> synth_prism_pulse(uint64_t& state) {
  Samples out(49392, 0.0);

  // A falling drone whose pulse speeds up from 11 Hz to 19 Hz.
  Phase drone_phase;
  const Samples drone = generate(38587, [&](size_t i) {
    const double t = sample_time(i);
    const double u = std::min(t / 0.875, 1.0);
    const double g = std::pow(u, 0.78);
    const double phi = drone_phase.advance(190.0 - 142.0 * g);
    return (std::sin(phi) + 0.3 * std::sin(2.0 * phi)) *
           (0.82 + 0.18 * std::sin((11.0 + 8.0 * g) * TWO_PI * t)) * std::sin(PI * u) *
           std::min(t / 0.028, 1.0);
  });
  mix_at_sample(out, drone, 0, 0.52);

  // Played in table order, not sorted by pitch.
  for (int n = 0; n < 6; ++n) {
    const double f = PULSE_NOTES[n];
    const double time = 0.09 + 0.10833333333333332 * static_cast<double>(n);
    Samples click = biquad(white_noise(4851, state), bandpass_coefficients(f, 5.5));
    click_envelope(click, 264, 0.028);
    mix_at(out, click, time, 0.22);
    const Samples tone = generate(4851, [=](size_t i) {
      const double t = sample_time(i);
      return fixed_sine(f, t) * std::min(t / 0.003, 1.0) * std::exp(-t / 0.032);
    });
    mix_at(out, tone, time, 0.11);
  }

  Samples glide =
      accumulated_sine(CLOSING_LENGTH, [](size_t i) { return 155.0 - ratio(i, 10583) * 109.0; });
  click_envelope(glide, 44, 0.04);
  mix_at_sample(out, glide, CLOSING_ONSET, 0.48);

  // 3100 Hz, Q 4.2.
  Samples click = biquad(white_noise(1102, state),
                         {0.05088743671421327, 0.0, -0.05088743671421327, 1.0508874367142134,
                          -1.8080737567316147, 0.9491125632857867});
  click_envelope(click, 17, 0.0045);
  mix_at_sample(out, click, CLOSING_ONSET, 0.34);

  // E6 with its octave.
  const Samples bell = generate(CLOSING_LENGTH, [](size_t i) {
    const double t = sample_time(i);
    return (std::sin(8284.442659369357 * t) * std::exp(-t / 0.075) +
            0.32 * std::sin(16568.885318738714 * t) * std::exp(-t / 0.042)) *
           std::min(t / 0.0015, 1.0);
  });
  mix_at_sample(out, bell, CLOSING_ONSET, 0.36);

  mix_at_sample(out, closing_hiss(3200.0, 0.2875, 2.4, 0.105, 0.008, state), CLOSING_ONSET, 0.16);
  return out;
}

}  // namespace bw
