// Sounds of the ascii effect. Layer order is draw order, so it must not change; no layer runs
// past the end of its output.

#include "audio/sounds/ascii.h"

#include <algorithm>
#include <cmath>

#include "audio/dsp.h"
#include "audio/sounds/layer_shapes.h"
#include "audio/sounds/recipe_kit.h"

namespace bw {

using layers::click_envelope;
using layers::glide_sine;
using layers::noise_click;

namespace {

constexpr double TELEMETRY_NOTES[] = {1479.98, 1760, 1975.53, 2217.46, 2637.02, 2959.96, 3322.44};
constexpr double CIPHER_NOTES[] = {1174.66, 1479.98, 1760, 2217.46, 2637.02, 2959.96, 3520};

// sin(pi min(t / d, 1)): up to 1 at d / 2, back to 0 at d, silent after.
double hump(double t, double d) { return std::sin(PI * std::min(t / d, 1.0)); }

// A sine falling linearly by `drop` Hz over n samples: from - (i / (n - 1)) drop. The ratio is
// taken first, so it rounds apart from layers::falling_sine.
Samples falling_sine(size_t n, double from, double drop) {
  return accumulated_sine(n, [&](size_t i) { return from - ratio(i, n - 1) * drop; });
}

// Noise under a band-pass whose centre follows f0(t), shaped by a hump over d seconds.
template <class F>
Samples humped_noise_sweep(size_t n, double q, double d, F f0_at_time, uint64_t& state) {
  Samples layer = swept_bandpass(white_noise(n, state), q,
                                 [&](size_t i) { return f0_at_time(sample_time(i)); });
  shape(layer, [&](size_t i) { return hump(sample_time(i), d); });
  return layer;
}

double clamp01(double x) { return std::clamp(x, 0.0, 1.0); }

}  // namespace

std::vector<double> synth_telemetry(uint64_t& state) {
  Samples out(50273, 0.0);

  mix_at_sample(out,
                humped_noise_sweep(
                    16537, 1.8, 0.375,
                    [](double t) { return 760.0 + 980.0 * std::min(t / 0.375, 1.0); }, state),
                4189, 0.16);

  for (int k = 0; k < 8; ++k) {
    const double kd = k;
    const double f = 1120.0 + 145.0 * kd;
    Samples chirp = glide_sine(882, f, 1.08 * f);
    click_envelope(chirp, 44, 0.006);
    mix_at(out, chirp, 0.095 + 0.046 * kd, 0.16);
  }

  // Blips on random notes; the note pick is a raw step taken modulo 7, without rejection.
  for (int k = 0; k < 18; ++k) {
    const double kd = k;
    const double jitter = rng_range(state, -0.004, 0.004);
    const double f = TELEMETRY_NOTES[splitmix64_next(state) % 7];
    const double time = std::clamp(0.435 + 0.59 * std::pow(kd / 17.0, 0.92) + jitter, 0.43, 1.03);
    const Samples raw = generate(1102, [&](size_t i) {
      const double t = sample_time(i);
      return fixed_sine(f, t) + (std::sin(3.0 * TWO_PI * f * t) >= 0.0 ? 0.16 : -0.16);
    });
    Samples blip = one_pole_lowpass_with_coefficient(raw, 0.4503087932432348);  // 4200 Hz
    click_envelope(blip, 52, 0.0072);
    mix_at(out, blip, time, (0.58 + 0.42 * std::sin(PI * kd / 17.0)) * 0.46);
  }

  // 2450 Hz, Q 3.6.
  constexpr BiquadCoefficients CLICK = {0.047502797684120655,  0.0,
                                        -0.047502797684120655, 1.0475027976841207,
                                        -1.8793852415718169,   0.9524972023158793};
  mix_at_sample(out, noise_click(793, CLICK, 17, 0.0032, state), 47628, 0.52);

  Samples low = falling_sine(970, 360.0, 210.0);
  click_envelope(low, 26, 0.005);
  mix_at_sample(out, low, 47628, 0.24);

  Samples high = falling_sine(2205, 1480.0, 300.0);
  click_envelope(high, 35, 0.014);
  mix_at_sample(out, high, 47628, 0.26);
  return out;
}

std::vector<double> synth_keystream(uint64_t& state) {
  Samples out(52038, 0.0);

  // Key strokes that come faster towards the end.
  for (int v = 0; v < 22; ++v) {
    const double r = static_cast<double>(v) / 21.0;
    const double jitter = rng_range(state, -0.003, 0.003);
    const double time =
        std::clamp((1.0 - std::pow(1.0 - r, 1.35)) * 0.935 + 0.085 + jitter, 0.08, 1.035);
    const double f = 380.0 * rng_range(state, 0.91, 1.11);
    Samples tone = glide_sine(1587, 1.12 * f, 0.58 * f);
    click_envelope(tone, 35, 0.011);
    const double fc = 2600.0 * rng_range(state, 0.88, 1.14);
    const Samples click = noise_click(617, bandpass_coefficients(fc, 2.2), 17, 0.0035, state);
    const double a = 0.36 + 0.22 * std::sin(PI * r);
    mix_at(out, tone, time, 0.68 * a);
    mix_at(out, click, time, 0.52 * a);
  }

  Samples hiss = one_pole_highpass(white_noise(23814, state), 3200.0);
  shape(hiss, [](size_t i) { return hump(sample_time(i), 0.54); });
  mix_at_sample(out, hiss, 27342, 0.07);

  Samples thump = falling_sine(2646, 320.0, 182.0);
  click_envelope(thump, 44, 0.02);
  mix_at_sample(out, thump, 47848, 0.62);

  // 2150 Hz, Q 2.6.
  constexpr BiquadCoefficients CLICK = {0.0579913346964903,  0.0,
                                        -0.0579913346964903, 1.0579913346964902,
                                        -1.9068976038657504, 0.9420086653035097};
  mix_at_sample(out, noise_click(970, CLICK, 22, 0.005, state), 47848, 0.56);
  return out;
}

std::vector<double> synth_phosphor_wipe(uint64_t& state) {
  Samples out(48510, 0.0);

  Phase hum_phase;
  const Samples hum = generate(43659, [&](size_t i) {
    const double t = sample_time(i);
    const double g = std::pow(clamp01((t - 0.53) / 0.46), 1.4);
    const double phi = hum_phase.advance(112.0 - 42.0 * g);
    // 17 Hz tremolo.
    return clamp01((0.99 - t) / 0.12) * std::min(t / 0.05, 1.0) *
           (0.86 + 0.14 * std::sin(106.81415022205297 * t)) *
           (std::sin(phi) + 0.4 * std::sin(2.0 * phi) + 0.15 * std::sin(3.0 * phi));
  });
  mix_at_sample(out, hum, 0, 0.28);

  mix_at_sample(out,
                humped_noise_sweep(
                    15214, 1.8, 0.345,
                    [](double t) { return 560.0 + 1100.0 * std::min(t / 0.345, 1.0); }, state),
                3748, 0.14);
  mix_at_sample(
      out,
      humped_noise_sweep(
          20065, 1.4, 0.455,
          [](double t) { return 2800.0 * std::pow(0.15, std::min(t / 0.455, 1.0)); }, state),
      23373, 0.28);

  for (int k = 0; k < 14; ++k) {
    const double kd = k;
    const double f = 2960.0 * std::pow(0.865, kd);
    const Samples ping = generate(2116, [&](size_t i) {
      const double t = sample_time(i);
      return (fixed_sine(f, t) + 0.28 * std::sin(2.0 * TWO_PI * f * t)) * rise(t, 0.002) *
             std::exp(-t / 0.015);
    });
    mix_at(out, ping, 0.53 + 0.0305 * kd, (1.0 - 0.35 * kd / 13.0) * 0.34);
  }

  // The span is the 64-bit value of 1318.5 - 987.8.
  Samples glide = falling_sine(4851, 1318.5, 330.70000000000005);
  click_envelope(glide, 44, 0.028);
  mix_at_sample(out, glide, 43438, 0.32);
  return out;
}

std::vector<double> synth_ring_orbit(uint64_t& state) {
  Samples out(50273, 0.0);

  // G3, D4 and G4 sharing one slow, quickening wobble.
  double phi1 = 0.0, phi2 = 0.0, phi3 = 0.0;
  const Samples drone = generate(48069, [&](size_t i) {
    const double t = sample_time(i);
    const double w = std::sin((5.2 + 3.4 * std::sin(PI * std::min(t / 1.09, 1.0))) * TWO_PI * t);
    const double m = 1.0 + 0.004 * w;
    phi1 = phi1 + m * 1231.5043202071988 / RATE;
    phi2 = phi2 + m * 1845.1201973063573 / RATE;
    phi3 = phi3 + m * 2463.0086404143976 / RATE;
    return std::pow(fall(t, 0.64, 0.45), 1.35) * std::min(t / 0.1, 1.0) * (0.84 + 0.16 * w) *
           (std::sin(phi1) + 0.46 * std::sin(phi2) + 0.2 * std::sin(phi3));
  });
  mix_at_sample(out, drone, 882, 0.24);

  for (int k = 0; k < 26; ++k) {
    const double kd = k;
    const double r = kd / 25.0;
    const double jitter = rng_range(state, -0.003, 0.003);
    const double time = std::clamp(0.92 * r + 0.095 + jitter, 0.09, 1.015);
    const Samples click = noise_click(
        529, bandpass_coefficients(3550.0 + 850.0 * std::sin(1.3 * kd), 4.4), 13, 0.0028, state);
    const double f = 760.0 * rng_range(state, 0.93, 1.07);
    Samples tone = glide_sine(793, f, 380.0);
    click_envelope(tone, 22, 0.0042);
    const double a = (1.0 - r) * 0.28 + 0.72 * std::sin(PI * std::min(std::pow(r, 0.85), 1.0));
    mix_at(out, click, time, 0.44 * a);
    mix_at(out, tone, time, 0.28 * a);
  }

  // D5 and its octave.
  const Samples chime = generate(5071, [](size_t i) {
    const double t = sample_time(i);
    return (std::sin(3690.303226465787 * t) + 0.32 * std::sin(7380.606452931574 * t)) *
           rise(t, 0.003) * std::exp(-t / 0.032);
  });
  mix_at_sample(out, chime, 44982, 0.26);
  return out;
}

std::vector<double> synth_cipher_sweep(uint64_t& state) {
  Samples out(51156, 0.0);

  Samples sweep = swept_bandpass(white_noise(42336, state), 3.8, [](size_t i) {
    const double t = sample_time(i);
    return 620.0 + 1820.0 * std::sin(PI * std::pow(std::min(t / 0.84, 1.0), 0.78));
  });
  shape(sweep, [](size_t i) {
    const double t = sample_time(i);
    // 22 Hz tremolo.
    return std::pow(fall(t, 0.6, 0.36), 1.35) * std::min(t / 0.06, 1.0) *
           (0.84 + 0.16 * std::sin(138.23007675795088 * t));
  });
  mix_at_sample(out, sweep, 2646, 0.26);

  // D5, A5 and E6, bent up and back together.
  double phi1318 = 0.0, phi880 = 0.0, phi587 = 0.0;
  const Samples chord = generate(43218, [&](size_t i) {
    const double t = sample_time(i);
    const double m = 1.0 + 0.018 * std::sin(PI * std::min(t / 0.86, 1.0));
    phi1318 = phi1318 + m * 8284.442659369357 / RATE;
    phi880 = phi880 + m * 5529.203070318036 / RATE;
    phi587 = phi587 + m * 3690.303226465787 / RATE;
    // 18.5 Hz tremolo.
    return (std::sin(phi587) + 0.48 * std::sin(phi880) + 0.26 * std::sin(phi1318)) *
           std::pow(fall(t, 0.58, 0.4), 1.45) * std::min(t / 0.07, 1.0) *
           (0.86 + 0.14 * std::sin(116.23892818282235 * t));
  });
  mix_at_sample(out, chord, 2646, 0.19);

  for (int k = 0; k < 24; ++k) {
    const double kd = k;
    const double r = kd / 23.0;
    const double jitter = rng_range(state, -0.003, 0.003);
    const uint64_t b = rng_index(state, 0, 2);
    const double f = CIPHER_NOTES[(3 * static_cast<uint64_t>(k) + b) % 7];
    const double time = std::clamp(0.82 * r + 0.075 + jitter, 0.065, 0.895);
    // A brief FM bite on the attack, with a fifth above.
    const Samples pluck = generate(1058, [&](size_t i) {
      const double t = sample_time(i);
      return (std::sin(TWO_PI * f * t +
                       0.42 * std::exp(-t / 0.004) * std::sin(2.0 * TWO_PI * f * t)) +
              0.28 * std::sin(TWO_PI * 1.5 * f * t)) *
             std::min(t / 0.0008, 1.0) * std::exp(-t / 0.0068);
    });
    const double a = 0.22 * (1.0 - r) + 0.78 * std::sin(PI * std::pow(r, 0.82));
    mix_at(out, pluck, time, 0.34 * a);
    if (k % 4 == 1) {
      const double g = std::min(1.5 * f, 5200.0);
      const Samples tick = generate(793, [&](size_t i) {
        const double t = sample_time(i);
        return fixed_sine(g, t) * std::min(t / 0.0006, 1.0) * std::exp(-t / 0.0048);
      });
      mix_at(out, tick, time + 0.013, 0.2 * a);
    }
  }

  struct Bell {
    double omega, omega2;
    size_t onset;
    double gain;
  };
  // E7, G7 and B7, each quieter; 0.12320000000000002 is 0.22 * 0.56 in 64-bit arithmetic.
  constexpr Bell BELLS[] = {
      {16568.885318738714, 33137.77063747743, 39910, 0.22},
      {19703.817795902894, 39407.63559180579, 43659, 0.1716},
      {24825.30497163805, 49650.6099432761, 47407, 0.12320000000000002},
  };
  for (const Bell& b : BELLS) {
    const Samples bell = generate(3307, [&](size_t i) {
      const double t = sample_time(i);
      return (std::sin(b.omega * t) + 0.24 * std::sin(b.omega2 * t)) * std::min(t / 0.0012, 1.0) *
             std::exp(-t / 0.02);
    });
    mix_at_sample(out, bell, b.onset, b.gain);
  }
  return out;
}

}  // namespace bw
