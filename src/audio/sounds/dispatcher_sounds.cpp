// The five recipes the dispatch renders itself: the dice and theater-ticket interface sounds,
// and "celestial-horizon" and "clear-ripple". Layer order is draw order, so it must not change.

#include <algorithm>
#include <cmath>

#include "audio/dsp.h"
#include "audio/sounds/families.h"
#include "audio/sounds/layer_shapes.h"
#include "audio/sounds/recipe_kit.h"

namespace bw {

using layers::end_ramp;
using layers::enveloped_sine;
using layers::noise_click;

namespace {

// Fixed-frequency bell: sin(2 pi f t) * min(t / attack, 1) * exp(-t / tau).
Samples bell(size_t n, double f, double attack, double tau) {
  return generate(n, [&](size_t i) {
    const double t = sample_time(i);
    return fixed_sine(f, t) * rise(t, attack) * std::exp(-t / tau);
  });
}

}  // namespace

std::vector<double> synth_dice_roll(uint64_t& state) {
  Samples out(8599, 0.0);
  struct Clatter {
    size_t onset;
    double band1, band2, knock_from, knock_to, tau, gain;
  };
  constexpr Clatter EVENTS[] = {
      {0, 2050, 4200, 340, 220, 0.0045, 0.72},
      {1940, 2320, 4650, 380, 250, 0.0038, 0.58},
      {3704, 2580, 5100, 410, 280, 0.0032, 0.44},
  };
  for (const Clatter& e : EVENTS) {
    const Samples noise = white_noise(970, state);
    Samples a = biquad(noise, bandpass_coefficients(e.band1, 4.8));
    shape(a, [&](size_t i) { return env_joined(i, 13, e.tau); });
    mix_at_sample(out, a, e.onset, e.gain);
    Samples b = biquad(noise, bandpass_coefficients(e.band2, 6.0));
    shape(b, [&](size_t i) { return env_joined(i, 13, e.tau); });
    mix_at_sample(out, b, e.onset, 0.62 * e.gain);
    const Samples knock = enveloped_sine(
        793, [&](size_t i) { return e.knock_from + ratio(i, 792) * (e.knock_to - e.knock_from); },
        26, 0.006);
    mix_at_sample(out, knock, e.onset, 0.24 * e.gain);
  }
  // Settle tick at 1780 Hz, Q 4.2.
  constexpr BiquadCoefficients SETTLE = {0.029868718397272415,  0.0,
                                         -0.029868718397272415, 1.0298687183972723,
                                         -1.936027456108659,    0.9701312816027275};
  mix_at_sample(out, noise_click(882, SETTLE, 17, 0.004, state), 5292, 0.34);
  mix_at_sample(out, bell(3087, 1318.5, 0.004, 0.026), 5203, 0.08);
  return out;
}

std::vector<double> synth_theater_ticket_eject(uint64_t& state) {
  Samples out(29988, 0.0);
  // Snap at 2200 Hz, Q 3.2.
  constexpr BiquadCoefficients SNAP = {0.048178031727984426,  0.0,
                                       -0.048178031727984426, 1.0481780317279845,
                                       -1.9025528245188439,   0.9518219682720156};
  mix_at_sample(out, noise_click(1102, SNAP, 17, 0.005, state), 0, 0.55);

  const Samples thump = enveloped_sine(
      2205, [](size_t i) { return 210.0 - 60.0 * dbl(i) / 2204.0; }, 132, 0.016);
  mix_at_sample(out, thump, 0, 0.22);

  Samples slide = swept_bandpass(white_noise(13671, state), 1.4, [](size_t i) {
    return 1450.0 + 1950.0 * std::pow(ratio(i, 13670), 0.75);
  });
  shape(slide, [](size_t i) {
    const double t = sample_time(i);
    return (0.78 + 0.22 * std::sin(TWO_PI * (38.0 + 18.0 * t / 0.31) * t)) *
           end_ramp(t, 0.31, 0.06) * rise(t, 0.028);
  });
  mix_at_sample(out, slide, 1764, 0.42);

  Phase hum_phase;
  const Samples hum = generate(13230, [&](size_t i) {
    const double t = sample_time(i);
    const double phi = hum_phase.advance(220.0 + 95.0 * std::sin(PI * t / 0.3));
    return (std::sin(phi) + 0.18 * std::sin(2.0 * phi)) * end_ramp(t, 0.3, 0.07) * rise(t, 0.03);
  });
  mix_at_sample(out, hum, 1764, 0.11);

  mix_at_sample(out, bell(16758, 1318.5, 0.005, 0.11), 11245, 0.26);
  // Runs 88 samples past the initial end; the add grows the sound to 30076.
  mix_at_sample(out, bell(17640, 1975.5, 0.006, 0.13), 12436, 0.22);

  // Catch at 980 Hz, Q 2.4.
  constexpr BiquadCoefficients CATCH = {0.028994396033346966,  0.0,
                                        -0.028994396033346966, 1.028994396033347,
                                        -1.9805361374831407,   0.971005603966653};
  mix_at_sample(out, noise_click(1543, CATCH, 17, 0.008, state), 15655, 0.4);
  return out;
}

std::vector<double> synth_theater_ticket_return(uint64_t& state) {
  Samples out(19404, 0.0);
  Samples snap = swept_bandpass(white_noise(1146, state), 3.0,
                                [](size_t i) { return 1650.0 - 520.0 * dbl(i) / 1145.0; });
  shape(snap, [](size_t i) { return env_joined(i, 17, 0.006); });
  mix_at_sample(out, snap, 1675, 0.46);

  const Samples thump = enveloped_sine(
      1852, [](size_t i) { return 175.0 - 40.0 * dbl(i) / 1851.0; }, 88, 0.013);
  mix_at_sample(out, thump, 1675, 0.18);

  Samples slide = swept_bandpass(white_noise(9702, state), 1.5, [](size_t i) {
    return 3150.0 - 1850.0 * std::pow(ratio(i, 9701), 0.85);
  });
  shape(slide, [](size_t i) {
    const double t = sample_time(i);
    return (0.8 + 0.2 * std::sin(TWO_PI * (52.0 - 16.0 * t / 0.22) * t)) *
           end_ramp(t, 0.22, 0.048) * rise(t, 0.022);
  });
  mix_at_sample(out, slide, 4410, 0.39);

  Phase hum_phase;
  const Samples hum = generate(9261, [&](size_t i) {
    const double t = sample_time(i);
    const double phi = hum_phase.advance(295.0 - 100.0 * t / 0.21);
    return (std::sin(phi) + 0.16 * std::sin(2.0 * phi)) * end_ramp(t, 0.21, 0.055) * rise(t, 0.024);
  });
  mix_at_sample(out, hum, 4410, 0.095);

  mix_at_sample(out, bell(8820, 1975.5, 0.004, 0.075), 9702, 0.16);
  mix_at_sample(out, bell(7938, 1318.5, 0.005, 0.085), 11377, 0.19);

  Samples catch_layer = swept_bandpass(white_noise(1234, state), 3.4,
                                       [](size_t i) { return 1950.0 - 480.0 * dbl(i) / 1233.0; });
  shape(catch_layer, [](size_t i) { return env_joined(i, 17, 0.006); });
  mix_at_sample(out, catch_layer, 13891, 0.38);
  return out;
}

std::vector<double> synth_celestial_horizon(uint64_t& state) {
  Samples out(52038, 0.0);

  Phase drone_phase;
  const Samples drone = generate(10584, [&](size_t i) {
    const double t = sample_time(i);
    const double f = 96.0 * std::pow(0.3541666666666667, std::pow(std::min(t / 0.24, 1.0), 0.78));
    const double phi = drone_phase.advance(f);
    return (std::sin(phi) + 0.44 * std::sin(2.0 * phi) + 0.18 * std::sin(3.0 * phi)) *
           rise(t, 0.008) * std::exp(-t / 0.13);
  });
  mix_at_sample(out, drone, 0, 0.62);

  Samples inrush = swept_bandpass(white_noise(7056, state), 1.6, [](size_t i) {
    return 3600.0 * std::pow(0.21666666666666667, std::pow(ratio(i, 7055), 0.75));
  });
  shape(inrush, [](size_t i) { return env_joined(i, 88, 0.05); });
  mix_at_sample(out, inrush, 441, 0.44);

  Phase tone_phase;
  const Samples tone = generate(33957, [&](size_t i) {
    const double t = sample_time(i);
    const double x = std::min(t / 0.77, 1.0);
    const double f =
        (66.0 - 24.0 * std::pow(x, 1.15)) * (1.0 + 0.014 * std::sin(28.902652413026093 * t));
    const double phi = tone_phase.advance(f);
    return (0.64 * std::sin(phi) + 0.34 * std::sin(1.5 * phi) + 0.22 * std::sin(2.0 * phi)) *
           rise(t, 0.08) * std::sin(PI * std::pow(x, 0.86));
  });
  mix_at_sample(out, tone, 2866, 0.56);

  for (int k = 0; k < 3; ++k) {
    const double kd = k;
    const double o = 0.065 + 0.19 * kd;
    const double d = std::max(std::min(0.835 - o, 0.39), 0.05);
    const double s = 2600.0 * std::pow(0.78, kd);
    Samples swoosh = swept_bandpass(white_noise(seconds_to_samples(d), state), 2.5, [&](size_t i) {
      const double t = sample_time(i);
      const double fc = s * std::pow(290.0 / s, std::min(t / d, 1.0));
      return std::max(fc * (1.0 + 0.28 * std::sin(TWO_PI * (5.6 + 1.2 * kd) * t + 1.7 * kd)),
                      160.0);
    });
    shape(swoosh, [&](size_t i) {
      return std::pow(std::sin(PI * std::min(sample_time(i) / d, 1.0)), 1.25);
    });
    mix_at(out, swoosh, o, 0.5);
  }

  for (size_t j = 0; j < 12; ++j) {
    const double jitter = rng_range(state, -0.012, 0.012);
    const double d = rng_range(state, 0.018, 0.036);
    const double f = rng_range(state, 2200.0, 5400.0);
    double onset = 0.08 + 0.72 * std::pow(ratio(j, 11), 0.92) + jitter;
    onset = std::max(onset, 0.065);
    onset = std::min(onset, 0.8099999999999999);
    const size_t m = seconds_to_samples(d);
    const double span = static_cast<double>(std::max<size_t>(m - 1, 1));
    Samples grain = swept_bandpass(white_noise(m, state), 2.6,
                                   [&](size_t i) { return f * (1.0 - 0.38 * dbl(i) / span); });
    shape(grain, [&](size_t i) { return env_joined(i, 35, 0.3 * d); });
    mix_at(out, grain, onset, 0.26 * (0.68 + 0.32 * std::sin(PI * static_cast<double>(j) / 11.0)));
  }

  struct Chirp {
    size_t onset;
    double length, from, to, gain;
  };
  constexpr Chirp CHIRPS[] = {
      {37926, 0.068, 78, 210, 0.46},
      {40792, 0.062, 125, 340, 0.42},
      {43438, 0.058, 195, 540, 0.38},
  };
  for (const Chirp& c : CHIRPS) {
    Phase phase;
    const Samples chirp = generate(seconds_to_samples(c.length), [&](size_t i) {
      const double x = std::min(sample_time(i) / c.length, 1.0);
      const double phi = phase.advance(c.from + (c.to - c.from) * std::sin(PI * std::pow(x, 0.72)));
      return (std::sin(phi) + 0.38 * std::sin(2.0 * phi)) * std::sin(PI * std::pow(x, 0.8));
    });
    mix_at_sample(out, chirp, c.onset, c.gain);
  }

  Samples rush = swept_bandpass(white_noise(5071, state), 2.2, [](size_t i) {
    const double s = ratio(i, 5070);
    if (s < 0.48) return 340.0 * std::pow(16.470588235294116, std::pow(s / 0.48, 1.35));
    return 5600.0 * std::pow(0.039285714285714285, std::pow((s - 0.48) / 0.52, 1.45));
  });
  shape(rush, [](size_t i) {
    return std::sin(PI * std::pow(std::min(sample_time(i) / 0.115, 1.0), 0.85));
  });
  mix_at_sample(out, rush, 44541, 0.62);

  const Samples thud = enveloped_sine(
      4630, [](size_t i) { return 162.0 - 126.0 * std::pow(ratio(i, 4629), 1.8); }, 44, 0.03);
  mix_at_sample(out, thud, 47187, 0.6);
  const Samples knock = enveloped_sine(
      2425, [](size_t i) { return 420.0 - 302.0 * std::pow(ratio(i, 2424), 1.4); }, 44, 0.014);
  mix_at_sample(out, knock, 47187, 0.34);
  return out;
}

std::vector<double> synth_clear_ripple(uint64_t& state) {
  Samples out(55566, 0.0);

  const Samples drop = enveloped_sine(
      7056, [](size_t i) { return 310.0 + 340.0 * std::pow(ratio(i, 7055), 0.68); }, 88, 0.045);
  mix_at_sample(out, drop, 220, 0.42);

  Samples splash = swept_bandpass(white_noise(5292, state), 2.2, [](size_t i) {
    return 2400.0 * std::pow(0.4083333333333333, ratio(i, 5291));
  });
  shape(splash, [](size_t i) { return env_joined(i, 88, 0.032); });
  mix_at_sample(out, splash, 264, 0.2);

  constexpr size_t NOTE_ONSETS[] = {2646, 8820, 15876, 22932};
  constexpr double NOTE_HZ[] = {523.25, 659.25, 783.99, 1046.5};
  for (int k = 0; k < 4; ++k) {
    const double f = NOTE_HZ[k];
    // The gliding omega multiplies t directly: a slight scoop, not an accumulated phase.
    const Samples note = generate(20286, [&](size_t i) {
      const double t = sample_time(i);
      const double w = TWO_PI * f * (0.97 + 0.03 * std::min(t / 0.04, 1.0));
      return rise(t, 0.004) * (0.58 * std::sin(w * t) * std::exp(-t / 0.14) +
                               0.28 * std::sin(2.0 * w * t) * std::exp(-t / 0.085) +
                               0.12 * std::sin(3.0 * w * t) * std::exp(-t / 0.048));
    });
    mix_at_sample(out, note, NOTE_ONSETS[k], 0.3 * std::pow(0.86, static_cast<double>(k)));
  }

  Samples wash = swept_bandpass(white_noise(52920, state), 3.1, [](size_t i) {
    const double t = sample_time(i);
    return 1350.0 - 520.0 * std::min(t / 1.2, 1.0) + 340.0 * std::sin(15.079644737231007 * t);
  });
  shape(wash, [](size_t i) {
    const double t = sample_time(i);
    return std::pow(std::max(1.0 - t / 1.2, 0.0), 1.45) * rise(t, 0.1);
  });
  mix_at_sample(out, wash, 1764, 0.34);

  const Samples glint = generate(18301, [](size_t i) {
    const double t = sample_time(i);
    return (0.45 * fixed_sine(1567.98, t) + 0.3 * fixed_sine(2093.0, t)) * std::exp(-t / 0.13) *
           rise(t, 0.05);
  });
  mix_at_sample(out, glint, 37044, 0.16);
  return out;
}

}  // namespace bw
