// Sounds of the portal effect. Layer order is draw order, so it must not change; the closing
// layer of each sound ends on or before its last sample, so no add grows an output.

#include "audio/sounds/portal.h"

#include <algorithm>
#include <cmath>

#include "audio/dsp.h"
#include "audio/sounds/layer_shapes.h"
#include "audio/sounds/recipe_kit.h"

namespace bw {

using layers::click_envelope;
using layers::end_ramp;
using layers::glide_sine;
using layers::noise_sweep;

namespace {

// Half-sine hump over d seconds raised to e: sin(pi min(t / d, 1))^e.
double swell(double t, double d, double e) {
  return std::pow(std::sin(PI * std::min(t / d, 1.0)), e);
}

// Noise swirls that fall exponentially from `from` to `to` over d seconds while wobbling around
// that path; the band never drops below `floor`.
struct Swirl {
  double from, to, wobble_depth, wobble_hz, wobble_phase, floor, q;
};

Samples swirl(size_t n, double d, const Swirl& w, double envelope_power, uint64_t& state) {
  Samples layer = noise_sweep(
      n, w.q,
      [&](size_t i) {
        const double t = sample_time(i);
        return std::max(
            w.from * std::pow(w.to / w.from, std::min(t / d, 1.0)) *
                (1.0 + w.wobble_depth * std::sin(TWO_PI * w.wobble_hz * t + w.wobble_phase)),
            w.floor);
      },
      state);
  shape(layer, [&](size_t i) { return swell(sample_time(i), d, envelope_power); });
  return layer;
}

}  // namespace

std::vector<double> synth_chime(uint64_t& state) {
  Samples out(50273, 0.0);

  // Five pings, each lower than the last.
  for (int k = 0; k < 5; ++k) {
    const double kd = k;
    const double f = 1200.0 * std::pow(0.82, kd);
    Samples ping = glide_sine(1543, f, 0.7 * f);
    click_envelope(ping, 88, 0.01);
    mix_at(out, ping, 0.042 * kd + 0.05, 0.05);
  }

  for (int m = 0; m < 3; ++m) {
    const double s = 0.18 * static_cast<double>(m) + 0.09;
    constexpr double D = 0.35;
    Samples swish = noise_sweep(
        seconds_to_samples(D), 0.8,
        [](size_t i) {
          return 2200.0 * std::pow(0.10909090909090909, std::min(sample_time(i) / D, 1.0));
        },
        state);
    shape(swish, [](size_t i) { return swell(sample_time(i), D, 1.4); });
    mix_at(out, swish, s, 0.65);
  }

  Phase hum_phase;
  const Samples hum = generate(36162, [&](size_t i) {
    const double t = sample_time(i);
    const double phi = hum_phase.advance(220.0 - 165.0 * std::pow(ratio(i, 36161), 0.65));
    return std::sin(phi) * 0.09 * std::sin(PI * std::min(t / 0.82, 1.0));
  });
  mix_at_sample(out, hum, 0, 1.0);

  // G6 bell with its octave and a bright partial.
  const Samples bell = generate(7937, [](size_t i) {
    const double t = sample_time(i);
    return (std::sin(9852.03456165759 * t) * std::exp(-t / 0.072) +
            0.35 * std::sin(19704.06912331518 * t) * std::exp(-t / 0.042) +
            0.12 * std::sin(26600.4933164755 * t) * std::exp(-t / 0.024)) *
           rise(t, 0.002);
  });
  mix_at_sample(out, bell, 42336, 0.65);
  return out;
}

std::vector<double> synth_arcade_warp(uint64_t&) {
  Samples out(50273, 0.0);

  // Note starts crowd together towards the end; 0.7999999999999999 is deliberate.
  auto note_time = [](double x) {
    return (1.0 - std::pow(1.0 - x / 15.0, 1.65)) * 0.7999999999999999 + 0.01;
  };
  constexpr double INTERVALS[] = {7.0, 3.0, 0.0};
  for (int k = 0; k < 15; ++k) {
    const double kd = k;
    const double s = note_time(kd);
    const double length = std::max(note_time(kd + 1.0) - s + 0.006, 0.028);
    const double f =
        587.33 * std::exp2((-24.0 * std::pow(kd / 15.0, 1.12) + INTERVALS[k % 3]) / 12.0);
    double phi = 0.0;
    const Samples note = generate(seconds_to_samples(length), [&](size_t i) {
      const double t = sample_time(i);
      phi = phi + TWO_PI * f * (1.0 - 0.08 * t / length) / RATE;
      const double tone =
          0.45 * triangle(phi) +
          0.55 * (std::sin(phi) + 0.33 * std::sin(3.0 * phi) + 0.18 * std::sin(5.0 * phi));
      return tone * end_ramp(t, length, 0.004) * std::exp(-t / (0.62 * length)) * rise(t, 0.002);
    });
    mix_at(out, note, s, (0.82 + 0.18 * std::sin(PI * kd / 15.0)) * 0.42);
  }

  Phase glide_phase;
  const Samples glide = generate(36162, [&](size_t i) {
    const double t = sample_time(i);
    const double phi = glide_phase.advance(210.0 - 145.0 * std::pow(t / 0.82, 0.85));
    return triangle(phi) * std::sin(PI * t / 0.82);
  });
  mix_at_sample(out, glide, 0, 0.13);

  // Two zaps that bend up and back down.
  auto zap = [](size_t n, double base, double bend, double length, double tau) {
    Phase p;
    return generate(n, [=, &p](size_t i) {
      const double t = sample_time(i);
      const double phi = p.advance(base + bend * std::sin(PI * std::pow(t / length, 0.78)));
      return (triangle(phi) + 0.25 * std::sin(3.0 * phi)) * rise(t, 0.002) * std::exp(-t / tau) *
             end_ramp(t, length, 0.004);
    });
  };
  mix_at_sample(out, zap(2346, 280.0, 240.0, 0.053200000000000004, 0.025536), 37149, 0.4);
  mix_at_sample(out, zap(2099, 370.0, 270.0, 0.04760000000000001, 0.022848000000000004), 39619,
                0.27);

  constexpr double COIN = 8284.442659369357;  // 2 pi 1318.51
  const Samples coin = generate(2866, [](size_t i) {
    const double t = sample_time(i);
    return (std::sin(COIN * t) + 0.3 * std::sin(2.0 * COIN * t) + 0.22 * std::sin(3.0 * COIN * t)) *
           rise(t, 0.0015) * std::exp(-t / 0.028);
  });
  mix_at_sample(out, coin, 42336, 0.48);

  constexpr double SPARKLE = 16568.885318738714;  // 2 pi 2637.02
  const Samples sparkle = generate(6350, [](size_t i) {
    const double t = sample_time(i);
    return (0.32 * std::sin(0.5 * SPARKLE * t) * std::exp(-t / 0.065) +
            std::sin(SPARKLE * t) * std::exp(-t / 0.055) +
            0.2 * std::sin(2.0 * SPARKLE * t) * std::exp(-t / 0.03)) *
           rise(t, 0.0015);
  });
  mix_at_sample(out, sparkle, 43923, 0.66);
  return out;
}

std::vector<double> synth_gravity_well(uint64_t& state) {
  Samples out(50273, 0.0);

  double drone_phi = 0.0;
  const Samples drone = generate(36162, [&](size_t i) {
    const double t = sample_time(i);
    const double u = t / 0.82;
    const double f = 42.0 + 108.0 * std::pow(1.0 - u, 1.35);
    // 5.2 Hz vibrato.
    drone_phi = drone_phi + TWO_PI * f * (1.0 + 0.022 * std::sin(32.67256359733385 * t)) / RATE;
    return (std::sin(drone_phi) + 0.42 * std::sin(2.0 * drone_phi) +
            0.12 * std::sin(3.0 * drone_phi)) *
           std::sin(PI * std::pow(u, 0.82)) * rise(t, 0.035);
  });
  mix_at_sample(out, drone, 0, 0.52);

  for (int m = 0; m < 3; ++m) {
    const double md = m;
    const double s = 0.19 * md + 0.03;
    constexpr double D = 0.4;
    const Swirl w = {
        1750.0 * std::pow(0.76, md), 210.0, 0.26, 0.9 * md + 4.2, 2.1 * md, 120.0, 3.4};
    mix_at(out, swirl(seconds_to_samples(D), D, w, 1.3, state), s, 0.65);
  }

  // Two impacts once the drone has ended, the second before the first has died.
  struct Impact {
    double offset, length, tone_from, tone_to, noise_from, gain;
  };
  constexpr Impact IMPACTS[] = {
      {0.011200000000000002, 0.06440000000000001, 140.0, 38.0, 520.0, 0.46},
      {0.0728, 0.05600000000000001, 175.0, 44.0, 660.0, 0.33},
  };
  for (const Impact& e : IMPACTS) {
    const size_t n = seconds_to_samples(e.length);
    const size_t onset = seconds_to_samples(e.offset + 0.82);
    Phase p;
    const Samples tone = generate(n, [&](size_t i) {
      const double v = std::min(sample_time(i) / e.length, 1.0);
      const double phi = p.advance(e.tone_from + (e.tone_to - e.tone_from) * std::pow(v, 0.72));
      return (std::sin(phi) + 0.45 * std::sin(2.0 * phi)) * std::sin(PI * std::pow(v, 0.75));
    });
    mix_at_sample(out, tone, onset, e.gain);

    const size_t d = std::max<size_t>(n - 1, 1);
    Samples thud = noise_sweep(
        n, 2.6,
        [&](size_t i) { return e.noise_from * std::pow(140.0 / e.noise_from, ratio(i, d)); },
        state);
    shape(thud, [&](size_t i) { return std::sin(PI * std::min(sample_time(i) / e.length, 1.0)); });
    mix_at_sample(out, thud, onset, 0.55 * e.gain);
  }

  // E6 bell, slightly detuned against itself, with B6, E7 and a high partial.
  const Samples bell = generate(7937, [](size_t i) {
    const double t = sample_time(i);
    return (0.55 * (std::sin(8284.442659369357 * t) + 0.75 * std::sin(8301.34442784567 * t)) *
                std::exp(-t / 0.078) +
            0.42 * std::sin(12412.621069892488 * t) * std::exp(-t / 0.065) +
            0.32 * std::sin(16568.885318738714 * t) * std::exp(-t / 0.048) +
            0.15 * std::sin(22865.139651357233 * t) * std::exp(-t / 0.032)) *
           rise(t, 0.0035);
  });
  mix_at_sample(out, bell, 42336, 0.76);
  return out;
}

std::vector<double> synth_pixel_crunch(uint64_t& state) {
  Samples out(50273, 0.0);

  for (int k = 0; k < 16; ++k) {
    const double kd = k;
    const double jitter = rng_range(state, 0.0, 0.008);
    const double f = rng_range(state, 1550.0, 3350.0);
    Samples tone = glide_sine(617, f, 0.52 * f);
    click_envelope(tone, 26, 0.0038);
    Samples grit = biquad(white_noise(617, state), bandpass_coefficients(1.28 * f, 3.2));
    click_envelope(grit, 26, 0.0038);
    const double g = 0.75 + 0.25 * std::sin(PI * kd / 15.0);
    const size_t onset = seconds_to_samples(0.275 * std::pow(kd / 15.0, 0.92) + 0.008 + jitter);
    mix_at_sample(out, tone, onset, 0.24 * g);
    mix_at_sample(out, grit, onset, 0.18 * g);
  }

  // Blips alternate above and below a falling centre and close in on it.
  for (int j = 0; j < 28; ++j) {
    const double l = static_cast<double>(j) / 27.0;
    const double r = rng_range(state, 0.55, 1.0);
    const double spread = 1.35 * (1.0 - l) * r;
    const double f = (860.0 - 200.0 * l) * std::exp2(j % 2 == 0 ? spread : -spread);
    Samples tone = glide_sine(705, f, 0.72 * f);
    click_envelope(tone, 35, 0.0046);
    Samples grit = biquad(white_noise(705, state), bandpass_coefficients(f, 2.8));
    click_envelope(grit, 35, 0.0046);
    const double g = 0.19 + 0.2 * std::sin(PI * l);
    const size_t onset =
        seconds_to_samples((1.0 - std::pow(1.0 - l, 1.75)) * 0.6219999999999999 + 0.18);
    mix_at_sample(out, tone, onset, g);
    mix_at_sample(out, grit, onset, 0.55 * g);
  }

  constexpr double SWEEP = 0.6399999999999999;
  Samples sweep = noise_sweep(
      28223, 2.0,
      [](size_t i) {
        return 1850.0 * std::pow(0.34594594594594597, std::min(sample_time(i) / SWEEP, 1.0));
      },
      state);
  shape(sweep, [](size_t i) { return swell(sample_time(i), SWEEP, 1.25); });
  mix_at_sample(out, sweep, 7938, 0.22);

  auto laser = [](size_t n, double base, double bend, double length) {
    Phase p;
    return generate(n, [=, &p](size_t i) {
      const double t = sample_time(i);
      const double phi =
          p.advance(base + bend * std::sin(PI * std::pow(std::min(t / length, 1.0), 0.72)));
      return (std::sin(phi) + 0.22 * std::sin(2.0 * phi)) * rise(t, 0.002) * std::exp(-t / 0.016);
    });
  };
  mix_at_sample(out, laser(2222, 290.0, 240.0, 0.0504), 37149, 0.42);
  mix_at_sample(out, laser(1975, 370.0, 270.0, 0.044800000000000006), 39557, 0.27);

  // C7 bell with its octave and a bright partial.
  const Samples bell = generate(7937, [](size_t i) {
    const double t = sample_time(i);
    return (std::sin(13150.706847926875 * t) * std::exp(-t / 0.062) +
            0.3 * std::sin(26301.41369585375 * t) * std::exp(-t / 0.036) +
            0.12 * std::sin(36164.75799106427 * t) * std::exp(-t / 0.02)) *
           rise(t, 0.0012);
  });
  mix_at_sample(out, bell, 42336, 0.68);
  return out;
}

std::vector<double> synth_astral_rift(uint64_t& state) {
  Samples out(52038, 0.0);

  Phase thump_phase;
  const Samples thump = generate(8820, [&](size_t i) {
    const double t = sample_time(i);
    const double v = std::min(t / 0.19999999999999998, 1.0);
    const double phi = thump_phase.advance(185.0 * std::pow(0.2918918918918919, std::pow(v, 0.72)));
    return (std::sin(phi) + 0.38 * std::sin(2.0 * phi)) * std::exp(-t / 0.1) * rise(t, 0.006);
  });
  mix_at_sample(out, thump, 1764, 0.56);

  Samples crack = noise_sweep(
      3528, 2.2, [](size_t i) { return 4200.0 * std::pow(0.34523809523809523, ratio(i, 3527)); },
      state);
  click_envelope(crack, 35, 0.02);
  mix_at_sample(out, crack, 1852, 0.58);

  double drone_phi = 0.0;
  const Samples drone = generate(31311, [&](size_t i) {
    const double t = sample_time(i);
    const double v = std::min(t / 0.71, 1.0);
    const double f = 118.0 - 52.0 * std::pow(v, 1.15);
    // 6.4 Hz vibrato.
    drone_phi = drone_phi + TWO_PI * f * (1.0 + 0.018 * std::sin(40.21238596594935 * t)) / RATE;
    return (0.62 * std::sin(drone_phi) + 0.32 * std::sin(1.5 * drone_phi) +
            0.16 * std::sin(2.0 * drone_phi)) *
           std::sin(PI * std::pow(v, 0.85)) * rise(t, 0.07);
  });
  mix_at_sample(out, drone, 6615, 0.44);

  for (int m = 0; m < 3; ++m) {
    const double md = m;
    const double s = 0.18 * md + 0.15;
    // The last swirl is cut short so that it ends by 0.86 s.
    const double d = std::min(0.86 - s, 0.36);
    const Swirl w = {2100.0 * std::pow(0.8, md), 260.0, 0.22, 1.1 * md + 5.2, 0.0, 150.0, 2.8};
    mix_at(out, swirl(seconds_to_samples(d), d, w, 1.35, state), s, 0.56);
  }

  // Ten sparkles at random places, lengths and pitches.
  for (int k = 0; k < 10; ++k) {
    const double v = static_cast<double>(k) / 9.0;
    const double jitter = rng_range(state, -0.014, 0.014);
    const double s = std::min(0.85 * std::pow(v, 0.95) + 0.1 + jitter, 0.955);
    const double length = rng_range(state, 0.014, 0.03);
    const size_t n = seconds_to_samples(length);
    const double f = rng_range(state, 2400.0, 5600.0);
    const size_t d = std::max<size_t>(n - 1, 1);
    Samples shimmer = noise_sweep(
        n, 3.0, [&](size_t i) { return f * (1.0 - 0.35 * dbl(i) / dbl(d)); }, state);
    click_envelope(shimmer, 22, 0.28 * length);
    Samples tone = accumulated_sine(
        n, [&](size_t i) { return 0.48 * f + ratio(i, d) * (0.18 * f - 0.48 * f); });
    click_envelope(tone, 22, 0.28 * length);
    const double level = rng_range(state, 0.78, 1.12);
    const double g = (0.72 + 0.28 * std::sin(PI * v)) * level;
    const size_t onset = seconds_to_samples(s);
    mix_at_sample(out, shimmer, onset, 0.34 * g);
    mix_at_sample(out, tone, onset, 0.12 * g);
  }

  Samples whoosh = noise_sweep(
      5380, 2.6, [](size_t i) { return 320.0 * std::pow(8.75, std::pow(ratio(i, 5379), 1.55)); },
      state);
  shape(whoosh, [](size_t i) {
    const double t = sample_time(i);
    return std::pow(std::min(t / 0.122, 1.0), 1.25) * end_ramp(t, 0.122, 0.014);
  });
  mix_at_sample(out, whoosh, 37926, 0.62);

  Phase rising_phase;
  const Samples rising = generate(5380, [&](size_t i) {
    const double u = std::min(sample_time(i) / 0.122, 1.0);
    const double phi = rising_phase.advance(95.0 + 165.0 * std::pow(u, 1.8));
    return (std::sin(phi) + 0.35 * std::sin(2.0 * phi)) * std::sin(PI * std::pow(u, 0.9));
  });
  mix_at_sample(out, rising, 37926, 0.34);

  Samples click = one_pole_highpass(white_noise(1058, state), 2800.0);
  click_envelope(click, 17, 0.006);
  mix_at_sample(out, click, 43659, 0.32);

  // D6 bell beating against a neighbour, with A6, D7 and A7.
  const Samples bell = generate(8158, [](size_t i) {
    const double t = sample_time(i);
    return (0.52 * (std::sin(7380.606452931574 * t) + 0.68 * std::sin(7396.565743611809 * t)) *
                std::exp(-t / 0.075) +
            0.4 * std::sin(11058.406140636072 * t) * std::exp(-t / 0.064) +
            0.32 * std::sin(14761.212905863147 * t) * std::exp(-t / 0.048) +
            0.16 * std::sin(22116.812281272145 * t) * std::exp(-t / 0.032)) *
           rise(t, 0.0025);
  });
  mix_at_sample(out, bell, 43659, 0.78);
  return out;
}

}  // namespace bw
