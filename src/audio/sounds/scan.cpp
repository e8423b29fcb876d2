// Sounds of the scan effect. Layer order is draw order, so it must not change; no layer runs past
// the end of its output.

#include "audio/sounds/scan.h"

#include <algorithm>
#include <cmath>

#include "audio/dsp.h"
#include "audio/sounds/layer_shapes.h"
#include "audio/sounds/recipe_kit.h"

namespace bw {

using layers::fused_click_envelope;

namespace {

constexpr double POP_NOTES[] = {349.23, 392, 440, 523.25, 587.33, 659.25, 783.99, 880, 1046.5};
constexpr double SPARKLE_NOTES[] = {1046.5, 1174.66, 1318.51, 1567.98, 1760,
                                    2093,   2349.32, 2637.02, 3135.96};

double clamp(double x, double lo, double hi) { return std::min(std::max(x, lo), hi); }

// The note range an event of a climbing run picks from: c ... min(c, 5) + 3 of nine notes, with
// c = trunc(6 p), so the run climbs and the last event lands in the top three.
uint64_t climbing_note(uint64_t& state, double p) {
  const uint64_t c = static_cast<uint64_t>(6.0 * p);
  return rng_index(state, c, std::min<uint64_t>(c, 5) + 3);
}

// Frequency law shared by the laser sweep's tone and hiss: 480 Hz up to 2300 Hz at 0.76 s.
double laser_sweep_hz(double t) {
  const double v = std::min(t / 0.76, 1.0);
  return 480.0 * std::pow(4.791666666666667, std::pow(v, 1.06));
}

}  // namespace

std::vector<double> synth_laser_scan(uint64_t& state) {
  Samples out(51156, 0.0);

  Samples blip = accumulated_sine(1234, [](size_t i) { return 980.0 - 360.0 * dbl(i) / 1233.0; });
  fused_click_envelope(blip, 44, 0.007);
  mix_at_sample(out, blip, 661, 0.14);

  Phase sweep_phase;
  const Samples sweep = generate(33516, [&](size_t i) {
    const double t = sample_time(i);
    const double phi = sweep_phase.advance(laser_sweep_hz(t));
    return (std::sin(phi) + 0.28 * std::sin(2.0 * phi)) * std::min(t / 0.055, 1.0) *
           clamp((0.76 - t) / 0.075, 0.0, 1.0);
  });
  mix_at_sample(out, sweep, 3307, 0.22);

  Samples hiss = swept_bandpass(white_noise(33516, state), 4.2,
                                [](size_t i) { return laser_sweep_hz(sample_time(i)); });
  shape(hiss, [](size_t i) {
    const double t = sample_time(i);
    return std::min(t / 0.05, 1.0) * clamp((0.76 - t) / 0.07, 0.0, 1.0);
  });
  mix_at_sample(out, hiss, 3307, 0.42);

  // Ticks rising with the sweep, each a little off its slot and off pitch.
  for (int k = 0; k < 42; ++k) {
    const double p = static_cast<double>(k) / 41.0;
    const double jitter = rng_range(state, -0.002, 0.002);
    const double detune = rng_range(state, 0.97, 1.03);
    const double f = 760.0 * std::pow(3.75, p) * detune;
    Samples tick =
        accumulated_sine(396, [&](size_t i) { return f + ratio(i, 395) * (0.86 * f - f); });
    fused_click_envelope(tick, 26, 0.0024);
    const double gain = 0.085 * std::sin(PI * clamp(p, 0.05, 0.95));
    mix_at(out, tick, std::max(0.09 + 0.725 * p + jitter, 0.0), gain);
  }

  // Embers at random times; the late ones fade towards the end of the sound.
  for (int e = 0; e < 36; ++e) {
    const double time = rng_range(state, 0.16, 1.135);
    const size_t n = seconds_to_samples(rng_range(state, 0.005, 0.014));
    const double centre = rng_range(state, 3200.0, 5800.0);
    Samples ember = biquad(white_noise(n, state), bandpass_coefficients(centre, 2.6));
    fused_click_envelope(ember, 22, 0.0032);
    const double level = rng_range(state, 0.04, 0.11);
    // Embers after 0.835 s fade out; the divisor is the value one step below 0.32.
    const double fade =
        time < 0.835 ? 1.0 : std::max(0.0, 1.0 - (time - 0.835) / 0.31999999999999995);
    mix_at(out, ember, time, level * fade);
  }
  return out;
}

std::vector<double> synth_sparkle_dust(uint64_t& state) {
  Samples out(51156, 0.0);

  // 1.0999999999999999 is the value one step below 1.1, kept as the sound was tuned with it.
  constexpr double SPAN = 1.0999999999999999;
  Samples shimmer = swept_bandpass(white_noise(48509, state), 0.95, [](size_t i) {
    return 820.0 + 1550.0 * std::sin(PI * std::pow(std::min(sample_time(i) / SPAN, 1.0), 0.78));
  });
  shape(shimmer, [](size_t i) {
    const double t = sample_time(i);
    return std::pow(std::max(1.0 - t / SPAN, 0.0), 1.35) * std::min(t / 0.13, 1.0);
  });
  mix_at_sample(out, shimmer, 1764, 0.28);

  for (int k = 0; k < 24; ++k) {
    const double p = static_cast<double>(k) / 23.0;
    const double jitter = rng_range(state, -0.008, 0.008);
    const double note = SPARKLE_NOTES[climbing_note(state, p)];
    const double detune = rng_range(state, 0.996, 1.004);
    const double time = clamp(0.095 + 0.935 * std::pow(p, 1.08) + jitter, 0.05, 1.095);
    const size_t n =
        seconds_to_samples(std::max(std::min(1.16 - time - 0.015, 0.13 - 0.04 * p), 0.05));
    const double w = TWO_PI * note * detune;
    const Samples sparkle = generate(n, [&](size_t i) {
      const double t = sample_time(i);
      return std::min(t / 0.0018, 1.0) * (std::exp(-t / 0.036) * std::sin(w * t) +
                                          0.3 * std::exp(-t / 0.016) * std::sin(2.0 * w * t));
    });
    const double gain =
        0.24 * std::pow(0.94, k) * (0.35 + 0.65 * std::sin(PI * std::min(0.08 + 0.9 * p, 1.0)));
    mix_at(out, sparkle, time, gain);
  }
  return out;
}

std::vector<double> synth_grid_counter(uint64_t&) {
  Samples out(49392, 0.0);

  Samples hum = accumulated_sine(
      31752, [](size_t i) { return 190.0 + 130.0 * std::min(sample_time(i) / 0.72, 1.0); });
  shape(hum, [](size_t i) {
    const double t = sample_time(i);
    return std::min(t / 0.05, 1.0) * clamp((0.72 - t) / 0.05, 0.0, 1.0);
  });
  mix_at_sample(out, hum, 1764, 0.08);

  for (int k = 0; k < 28; ++k) {
    const double p = static_cast<double>(k) / 27.0;
    const double w = TWO_PI * (540.0 * std::pow(3.0, std::pow(p, 0.95)));
    const Samples tick = generate(882, [&](size_t i) {
      const double t = sample_time(i);
      return std::exp(-t / 0.0052) * std::min(t / 0.0012, 1.0) *
             (std::sin(w * t) + 0.22 * std::exp(-t / 0.004) * std::sin(2.0 * w * t));
    });
    mix_at(out, tick, 0.095 + 0.635 * p, 0.22 * (0.72 + 0.28 * std::sin(PI * p)));
  }

  // A5 then E6, each with its octave.
  auto chime = [](size_t n, double w1, double w2) {
    return generate(n, [=](size_t i) {
      const double t = sample_time(i);
      return std::min(t / 0.0018, 1.0) * (std::exp(-t / 0.075) * std::sin(w1 * t) +
                                          0.26 * std::exp(-t / 0.036) * std::sin(w2 * t));
    });
  };
  mix_at_sample(out, chime(9702, 5529.203070318036, 11058.406140636072), 34398, 0.34);
  mix_at_sample(out, chime(11907, 8284.442659369357, 16568.885318738714), 37132, 0.4);
  return out;
}

std::vector<double> synth_peg_pop(uint64_t& state) {
  Samples out(50714, 0.0);

  Samples thump = accumulated_sine(1234, [](size_t i) { return 280.0 - 165.0 * dbl(i) / 1233.0; });
  fused_click_envelope(thump, 35, 0.008);
  mix_at_sample(out, thump, 529, 0.28);

  // 2300 Hz, Q 2.2.
  constexpr BiquadCoefficients CLICK = {0.07315023677501503,  0.0,
                                        -0.07315023677501503, 1.073150236775015,
                                        -1.8935738377628044,  0.926849763224985};
  for (int k = 0; k < 24; ++k) {
    const double p = static_cast<double>(k) / 23.0;
    const double jitter = rng_range(state, -0.005, 0.005);
    const double note = POP_NOTES[climbing_note(state, p)];
    const double detune = rng_range(state, 0.99, 1.01);
    const size_t onset = seconds_to_samples(std::max(0.085 + 0.805 * p + jitter, 0.02));
    const double level = 0.62 + 0.38 * std::sin(PI * clamp(p, 0.08, 0.92));

    // The pitch drops from 1.34 f to f within a few milliseconds; the 2.92 partial is inharmonic.
    const double f = note * detune;
    double phi = 0.0;
    const Samples tone = generate(1984, [&](size_t i) {
      const double t = sample_time(i);
      phi = phi + (1.0 + 0.34 * std::exp(-t / 0.0035)) * TWO_PI * f / RATE;
      return std::min(t / 0.0009, 1.0) * (std::exp(-t / 0.014) * std::sin(phi) +
                                          0.24 * std::exp(-t / 0.005) * std::sin(2.92 * phi));
    });
    mix_at_sample(out, tone, onset, 0.26 * level);

    Samples click = biquad(white_noise(264, state), CLICK);
    fused_click_envelope(click, 17, 0.0016);
    mix_at_sample(out, click, onset, 0.07 * level);
  }

  // G5, C6, G6.
  auto bell = [](double w, double w2) {
    return generate(3748, [=](size_t i) {
      const double t = sample_time(i);
      return std::min(t / 0.0012, 1.0) * (std::exp(-t / 0.022) * std::sin(w * t) +
                                          0.28 * std::exp(-t / 0.01) * std::sin(w2 * t));
    });
  };
  mix_at_sample(out, bell(4925.954448975724, 9851.908897951447), 41454, 0.24);
  mix_at_sample(out, bell(6575.353423963437, 13150.706847926875), 43879, 0.27);
  mix_at_sample(out, bell(9851.908897951447, 19703.817795902894), 46305, 0.31);
  return out;
}

}  // namespace bw
