// Sounds of the sticker effect. Layer order is draw order, so it must not change; the latest layer
// ends at sample 51817, so no add grows an output.

#include "audio/sounds/sticker.h"

#include <algorithm>
#include <cmath>

#include "audio/dsp.h"
#include "audio/sounds/layer_shapes.h"
#include "audio/sounds/recipe_kit.h"

namespace bw {

using layers::click_envelope;
using layers::falling_sine;
using layers::literal_bandpass;

namespace {

constexpr size_t LENGTH = 52038;

}  // namespace

std::vector<double> synth_mesh_rip(uint64_t& state) {
  Samples out(LENGTH, 0.0);

  // 2150 Hz, Q 3.
  Samples click =
      biquad(white_noise(793, state), literal_bandpass(0.050259156736958265, 1.0502591567369584,
                                                       -1.9068976038657504, 0.9497408432630418));
  click_envelope(click, 26, 0.0035);
  mix_at_sample(out, click, 4189, 0.36);

  // Grains of the tearing mesh: spacing widens and pitch climbs as the rip runs.
  for (int k = 0; k < 40; ++k) {
    const double u = static_cast<double>(k) / 39.0;
    const double time = (0.85 * std::pow(u, 1.24) + 0.15 * u) * 0.882 + 0.12;
    const double f = 1220.0 + 2180.0 * std::pow(u, 1.18);
    const Samples grit = biquad(white_noise(529, state), bandpass_coefficients(f, 3.2));
    const Samples tone = accumulated_sine(
        529, [=](size_t i) { return 1.08 * f + ratio(i, 528) * (0.68 * f - 1.08 * f); });
    const Samples grain = generate(529, [&](size_t i) {
      return (0.72 * grit[i] + 0.28 * tone[i]) * env_joined(i, 17, 0.0026);
    });
    const double gain = std::min((u + 0.15) / 0.35, 1.0) * (0.16 + 0.26 * std::sin(PI * u));
    mix_at(out, grain, time, gain);
  }

  Samples hiss = swept_bandpass(white_noise(42777, state), 0.85, [](size_t i) {
    return 1350.0 + 1280.0 * std::min(sample_time(i) / 0.97, 1.0);
  });
  shape(hiss, [](size_t i) {
    const double t = sample_time(i);
    return std::sin(PI * std::min(t / 0.97, 1.0)) * std::min(t / 0.18, 1.0);
  });
  mix_at_sample(out, hiss, 2205, 0.2);

  for (int k = 0; k < 3; ++k) {
    const double kd = k;
    Samples snap = biquad(white_noise(441, state), bandpass_coefficients(3500.0 - 420.0 * kd, 3.0));
    click_envelope(snap, 13, 0.0022);
    mix_at(out, snap, 1.02 + 0.032 * kd, 0.34 * std::pow(0.58, kd));
  }

  Samples tail = one_pole_highpass(white_noise(6835, state), 2200.0);
  shape(tail, [](size_t i) {
    const double t = sample_time(i);
    return std::min(t / 0.01, 1.0) * std::exp(-t / 0.055);
  });
  mix_at_sample(out, tail, 44982, 0.14);
  return out;
}

std::vector<double> synth_foil_peel(uint64_t& state) {
  Samples out(LENGTH, 0.0);

  Samples swell = accumulated_sine(
      9702, [](size_t i) { return 185.0 + 145.0 * std::pow(ratio(i, 9701), 1.15); });
  shape(swell, [](size_t i) {
    return std::pow(std::sin(PI * std::min(sample_time(i) / 0.22, 1.0)), 1.3);
  });
  mix_at_sample(out, swell, 882, 0.22);

  Samples hiss = swept_bandpass(white_noise(40351, state), 1.7, [](size_t i) {
    return 1650.0 + 2100.0 * std::pow(std::min(sample_time(i) / 0.915, 1.0), 1.25);
  });
  shape(hiss, [](size_t i) {
    const double t = sample_time(i);
    return std::sin(PI * std::min(t / 0.915, 1.0)) * std::min(t / 0.14, 1.0);
  });
  mix_at_sample(out, hiss, 4630, 0.24);

  // D5 rising towards C6 with a fifth above.
  double p1 = 0.0, p2 = 0.0;
  const Samples tone = generate(40351, [&](size_t i) {
    const double v = std::min(sample_time(i) / 0.915, 1.0);
    const double f = 587.33 * std::exp2(0.85 * std::pow(v, 1.25));
    p1 = p1 + TWO_PI * f / RATE;
    p2 = p2 + TWO_PI * 1.5 * f / RATE;
    return (std::sin(p1) + 0.42 * std::sin(p2) + 0.16 * std::sin(2.0 * p1)) *
           std::pow(std::sin(PI * v), 1.45);
  });
  mix_at_sample(out, tone, 4630, 0.26);

  // A6 with E7 and A7.
  const Samples chime = generate(6835, [](size_t i) {
    const double t = sample_time(i);
    return std::min(t / 0.002, 1.0) *
           (std::sin(11058.406140636072 * t) * std::exp(-t / 0.06) +
            0.48 * std::sin(16568.885318738714 * t) * std::exp(-t / 0.04) +
            0.2 * std::sin(22116.812281272145 * t) * std::exp(-t / 0.024));
  });
  mix_at_sample(out, chime, 44982, 0.46);
  return out;
}

std::vector<double> synth_vinyl_peel(uint64_t& state) {
  Samples out(LENGTH, 0.0);

  // 1050 Hz, Q 1.1, swelling quadratically.
  Samples swell =
      biquad(white_noise(4189, state), literal_bandpass(0.06774648462553383, 1.0677464846255338,
                                                        -1.977661652450257, 0.9322535153744662));
  shape(swell, [](size_t i) {
    const double x = sample_time(i) / 0.095;
    return 0.14 * (x * x);
  });
  mix_at_sample(out, swell, 0, 1.0);

  Samples thump = falling_sine(1411, 540.0, 355.0);
  click_envelope(thump, 44, 0.008);
  mix_at_sample(out, thump, 4189, 0.4);

  // 2400 Hz, Q 2.6.
  Samples snap =
      biquad(white_noise(617, state), literal_bandpass(0.06448410498130082, 1.0644841049813007,
                                                       -1.8842104739510668, 0.9355158950186991));
  click_envelope(snap, 22, 0.003);
  mix_at_sample(out, snap, 4189, 0.44);

  Samples peel = swept_bandpass(white_noise(39910, state), 1.35, [](size_t i) {
    return 1100.0 + 1700.0 * std::pow(std::min(sample_time(i) / 0.905, 1.0), 1.35);
  });
  shape(peel, [](size_t i) {
    const double t = sample_time(i);
    return (0.72 + 0.28 * std::sin(PI * std::min(t / 0.905, 1.0))) * std::min(t / 0.12, 1.0) *
           std::min(std::max((0.905 - t) / 0.05, 0.0), 1.0);
  });
  mix_at_sample(out, peel, 5071, 0.34);

  // Crackles of the lifting vinyl; every one draws its values and noise, however quiet.
  for (int k = 0; k < 60; ++k) {
    const double u = static_cast<double>(k) / 59.0;
    const double jitter = rng_range(state, -0.006, 0.006);
    const size_t n = seconds_to_samples(0.0035 + 0.004 * rng_unit(state));
    const double pitch = rng_range(state, 0.88, 1.14);
    Samples crackle =
        biquad(white_noise(n, state),
               bandpass_coefficients((1350.0 + 2050.0 * std::pow(u, 1.15)) * pitch, 2.2));
    click_envelope(crackle, 13, 0.0018);
    const double level = rng_range(state, 0.16, 0.34);
    const double time = std::min(std::max(0.125 + 0.875 * std::pow(u, 1.18) + jitter, 0.095), 1.01);
    mix_at(out, crackle, time, std::min(2.0 * (u + 0.25), 1.0) * level);
  }

  // 2950 Hz, Q 1.9.
  Samples closing_snap =
      biquad(white_noise(1587, state), literal_bandpass(0.10737837145612886, 1.107378371456129,
                                                        -1.8259300581995177, 0.8926216285438712));
  click_envelope(closing_snap, 13, 0.0065);
  mix_at_sample(out, closing_snap, 44982, 0.78);

  Samples closing_thump = falling_sine(2866, 320.0, 202.0);
  click_envelope(closing_thump, 44, 0.018);
  mix_at_sample(out, closing_thump, 44982, 0.4);

  Samples hiss = swept_bandpass(white_noise(6394, state), 0.9, [](size_t i) {
    return 1850.0 - 900.0 * std::min(sample_time(i) / 0.1449999999999999, 1.0);
  });
  shape(hiss, [](size_t i) {
    const double t = sample_time(i);
    return std::exp(-t / 0.055) * std::min(t / 0.012, 1.0);
  });
  mix_at_sample(out, hiss, 45423, 0.18);
  return out;
}

}  // namespace bw
