// Sounds of the abyss effect. They draw noise runs only, no single values; layer order is draw
// order, so it must not change. No layer runs past the end of its output.

#include "audio/sounds/abyss.h"

#include <algorithm>
#include <cmath>

#include "audio/dsp.h"
#include "audio/sounds/layer_shapes.h"
#include "audio/sounds/recipe_kit.h"

namespace bw {

namespace {

using layers::click_envelope;
using layers::enveloped_sine;
using layers::noise_sweep;

// A bright two-partial strike: min(t / 0.0008, 1) exp(-t / 0.032) (sin w1 t + 0.35 exp(-t /
// 0.014) sin w2 t).
Samples strike(size_t n, double w1, double w2) {
  return generate(n, [=](size_t i) {
    const double t = sample_time(i);
    return rise(t, 0.0008) * std::exp(-t / 0.032) *
           (std::sin(w1 * t) + 0.35 * std::exp(-t / 0.014) * std::sin(w2 * t));
  });
}

// A short tick: min(t / 0.0004, 1) exp(-t / 0.008) (sin at f1 + 0.45 sin at 1.498 f1).
Samples tick(double f1) {
  const double w1 = TWO_PI * f1;
  const double w2 = TWO_PI * (1.498 * f1);
  return generate(1587, [=](size_t i) {
    const double t = sample_time(i);
    return rise(t, 0.0004) * std::exp(-t / 0.008) * (std::sin(w1 * t) + 0.45 * std::sin(w2 * t));
  });
}

}  // namespace

std::vector<double> synth_abyss_eye(uint64_t& state) {
  Samples out(47628, 0.0);

  Samples rumble = noise_sweep(
      15434, 2.2, [](size_t i) { return 420.0 + 680.0 * dbl(i) / 15433.0; }, state);
  shape(rumble, [](size_t i) {
    const double t = sample_time(i);
    return fall(t, 0.3, 0.05) * rise(t, 0.05);
  });
  mix_at_sample(out, rumble, 1764, 0.34);

  const Samples groan = enveloped_sine(
      15434, [](size_t i) { return 92.0 + 56.0 * dbl(i) / 15433.0; }, 1323, 0.16);
  mix_at_sample(out, groan, 1764, 0.28);

  // The eye opens: a glint, a hiss click and a falling boom.
  constexpr double GLINT_1 = TWO_PI * 2489.02;
  constexpr double GLINT_2 = TWO_PI * 3729.31;
  const Samples glint = generate(4851, [](size_t i) {
    const double t = sample_time(i);
    return rise(t, 0.0006) * (std::sin(GLINT_1 * t) * std::exp(-t / 0.018) +
                              0.65 * std::sin(GLINT_2 * t) * std::exp(-t / 0.009));
  });
  mix_at_sample(out, glint, 17199, 0.38);

  Samples click = one_pole_highpass(white_noise(1984, state), 3600.0);
  click_envelope(click, 17, 0.01);
  mix_at_sample(out, click, 17110, 0.42);

  const Samples boom = enveloped_sine(
      12348, [](size_t i) { return 156.0 - 108.0 * std::pow(ratio(i, 12347), 1.7); }, 176, 0.095);
  mix_at_sample(out, boom, 17419, 0.44);

  // G3, C#5 with an 11 rad/s tremolo, and G5.
  constexpr double LOW = TWO_PI * 196.0;
  constexpr double MID = TWO_PI * 554.37;
  constexpr double HIGH = TWO_PI * 783.99;
  const Samples stare = generate(20286, [](size_t i) {
    const double t = sample_time(i);
    return (0.46 * std::sin(LOW * t) +
            0.28 * std::sin(MID * t) * (0.68 + 0.32 * std::sin(11.0 * t)) +
            0.2 * std::sin(HIGH * t)) *
           (fall(t, 0.28, 0.18) * rise(t, 0.045));
  });
  mix_at_sample(out, stare, 18522, 0.26);

  mix_at_sample(out, strike(6174, TWO_PI * 2093.0, TWO_PI * 3139.5), 38146, 0.22);
  mix_at_sample(out, strike(5953, 16568.885318738714, TWO_PI * 3955.53), 41454, 0.22);
  return out;
}

std::vector<double> synth_solar_wisp(uint64_t& state) {
  Samples out(49392, 0.0);

  for (int k = 0; k < 4; ++k) {
    Samples wisp = noise_sweep(
        8820, 2.5, [](size_t i) { return 540.0 + 1460.0 * dbl(i) / 8819.0; }, state);
    shape(wisp, [](size_t i) { return std::sin(PI * std::min(sample_time(i) / 0.2, 1.0)); });
    mix_at(out, wisp, 0.095 * static_cast<double>(k) + 0.02, 0.26);
  }

  // C4, C5, E5, G5 and B5, released from 0.62 s over a quarter second.
  constexpr double W[] = {TWO_PI * 261.63, TWO_PI * 523.25, TWO_PI * 659.25, TWO_PI * 783.99,
                          TWO_PI * 987.77};
  const Samples glow = generate(38367, [&](size_t i) {
    const double t = sample_time(i);
    return (0.32 * std::sin(W[0] * t) + 0.38 * std::sin(W[1] * t) + 0.32 * std::sin(W[2] * t) +
            0.28 * std::sin(W[3] * t) + 0.18 * std::sin(W[4] * t)) *
           (std::max(1.0 - 4.0 * std::max(t - 0.62, 0.0), 0.0) * rise(t, 0.07));
  });
  mix_at_sample(out, glow, 1323, 0.25);

  constexpr double PINGS[] = {1318.51, 1567.98, 1975.53, 2637.02};
  for (int k = 0; k < 4; ++k) {
    const Samples p = layers::ping(6174, TWO_PI * PINGS[k], 0.03, 0.0008);
    mix_at(out, p, 0.055 * static_cast<double>(k) + 0.25, 0.19);
  }

  Samples flare = noise_sweep(
      22050, 2.9, [](size_t i) { return 840.0 + 1760.0 * std::pow(ratio(i, 22049), 1.25); }, state);
  shape(flare, [](size_t i) {
    const double t = sample_time(i);
    return fall(t, 0.28, 0.22) * rise(t, 0.07);
  });
  mix_at_sample(out, flare, 26460, 0.27);

  const Samples rise_tone = enveloped_sine(
      20286, [](size_t i) { return 783.99 + 783.99 * std::pow(ratio(i, 20285), 1.4); }, 1102, 0.13);
  mix_at_sample(out, rise_tone, 27783, 0.2);
  return out;
}

std::vector<double> synth_shadow_comet(uint64_t& state) {
  Samples out(74088, 0.0);

  // The approach: a rising tone and a rising band of noise.
  const Samples approach = enveloped_sine(
      16096, [](size_t i) { return 165.0 + 455.0 * std::pow(ratio(i, 16095), 1.75); }, 1543, 0.16);
  mix_at_sample(out, approach, 0, 0.24);

  Samples rush = noise_sweep(
      16096, 2.6, [](size_t i) { return 440.0 + 1510.0 * std::pow(ratio(i, 16095), 1.35); }, state);
  shape(rush, [](size_t i) { return std::pow(std::min(sample_time(i) / 0.365, 1.0), 1.35); });
  mix_at_sample(out, rush, 0, 0.24);

  // The impact: a falling boom and a burst falling from 1650 Hz to 280 Hz.
  const Samples boom = enveloped_sine(
      10584, [](size_t i) { return 168.0 - 126.0 * std::pow(ratio(i, 10583), 1.8); }, 88, 0.068);
  mix_at_sample(out, boom, 16008, 0.56);

  Samples burst = noise_sweep(
      13230, 0.95,
      [](size_t i) {
        return 1650.0 * std::pow(0.1696969696969697, std::pow(ratio(i, 13229), 0.7));
      },
      state);
  shape(burst, [](size_t i) {
    const double t = sample_time(i);
    return std::exp(-t / 0.085) * rise(t, 0.004);
  });
  mix_at_sample(out, burst, 16008, 0.52);

  // The tail: ten embers, each a gliding ping and a noise spark, fading one by one.
  constexpr double EMBER_HZ[] = {587.33, 783.99, 659.25, 880.0, 739.99,
                                 987.77, 659.25, 1046.5, 880.0, 1174.66};
  constexpr double EMBER_TIME[] = {0.435, 0.53, 0.63, 0.74, 0.855, 0.975, 1.1, 1.23, 1.365, 1.505};
  for (int k = 0; k < 10; ++k) {
    const double f = EMBER_HZ[k];
    const size_t s = seconds_to_samples(EMBER_TIME[k]);
    const double level = 1.0 - 0.065 * static_cast<double>(k);
    // Starts 28 % sharp and settles on f within 18 ms; the glide is not accumulated.
    const Samples ember = generate(2646, [f](size_t i) {
      const double t = sample_time(i);
      const double glide = f * (1.28 - 0.28 * std::min(t / 0.018, 1.0));
      return rise(t, 0.0008) * std::exp(-t / 0.018) *
             (std::sin(TWO_PI * glide * t) +
              0.35 * std::exp(-t / 0.012) * std::sin(4.0 * PI * glide * t));
    });
    mix_at_sample(out, ember, s, 0.28 * level);
    Samples spark = layers::noise_band(
        1146, bandpass_coefficients(1850.0 + 420.0 * static_cast<double>(k % 3), 2.6), state);
    click_envelope(spark, 17, 0.0065);
    mix_at_sample(out, spark, s, 0.26 * level);
  }

  Samples trail = noise_sweep(
      55566, 1.4, [](size_t i) { return 620.0 + 520.0 * std::sin(PI * dbl(i) / 55565.0); }, state);
  shape(trail, [](size_t i) {
    const double t = sample_time(i);
    return fall(t, 0.9, 0.36) * rise(t, 0.05);
  });
  mix_at_sample(out, trail, 16758, 0.16);
  return out;
}

std::vector<double> synth_impact_nova(uint64_t& state) {
  Samples out(51156, 0.0);

  // Three ticks counting in, each higher and louder.
  mix_at_sample(out, tick(2637.02), 1984, 0.19);
  mix_at_sample(out, tick(3157.02), 5512, 0.23);
  mix_at_sample(out, tick(3677.02), 9040, 0.27);

  // The charge: a rising tone and a rising band.
  const Samples charge = enveloped_sine(
      11245, [](size_t i) { return 185.0 + 555.0 * std::pow(ratio(i, 11244), 1.85); }, 1102, 0.1);
  mix_at_sample(out, charge, 882, 0.22);

  Samples charge_noise = noise_sweep(
      11245, 2.6, [](size_t i) { return 520.0 + 1900.0 * std::pow(ratio(i, 11244), 1.35); }, state);
  shape(charge_noise,
        [](size_t i) { return std::pow(std::min(sample_time(i) / 0.255, 1.0), 1.2); });
  mix_at_sample(out, charge_noise, 882, 0.18);

  // First impact: boom, crack and a falling burst.
  const Samples boom = enveloped_sine(
      6174, [](size_t i) { return 175.0 - 129.0 * std::pow(ratio(i, 6173), 1.8); }, 66, 0.048);
  mix_at_sample(out, boom, 12083, 0.5);

  // 3800 Hz, Q 1.7.
  Samples crack =
      layers::noise_band(2425,
                         layers::literal_bandpass(0.15157157539615876, 1.1515715753961588,
                                                  -1.7139675902059188, 0.8484284246038413),
                         state);
  click_envelope(crack, 17, 0.012);
  mix_at_sample(out, crack, 12083, 0.44);

  Samples burst = noise_sweep(
      7938, 0.95,
      [](size_t i) {
        return 1720.0 * std::pow(0.19767441860465115, std::pow(ratio(i, 7937), 0.72));
      },
      state);
  shape(burst, [](size_t i) {
    const double t = sample_time(i);
    return std::exp(-t / 0.068) * rise(t, 0.004);
  });
  mix_at_sample(out, burst, 12215, 0.42);

  // The nova: a deep boom, a bright strike and a falling shimmer.
  const Samples deep = enveloped_sine(
      9702,
      [](size_t i) {
        const double x = ratio(i, 9701);
        return 156.0 - 120.0 * (x * x);
      },
      66, 0.072);
  mix_at_sample(out, deep, 16052, 0.62);

  constexpr double STRIKE_1 = TWO_PI * 1975.53;
  constexpr double STRIKE_2 = TWO_PI * 2959.96;
  const Samples strike_layer = generate(5292, [](size_t i) {
    const double t = sample_time(i);
    return rise(t, 0.0006) * (std::sin(STRIKE_1 * t) * std::exp(-t / 0.02) +
                              0.55 * std::sin(STRIKE_2 * t) * std::exp(-t / 0.013));
  });
  mix_at_sample(out, strike_layer, 16096, 0.3);

  Samples shimmer = noise_sweep(
      7497, 2.2,
      [](size_t i) {
        return 2200.0 * std::pow(0.21818181818181817, std::pow(ratio(i, 7496), 0.85));
      },
      state);
  shape(shimmer, [](size_t i) {
    const double t = sample_time(i);
    return std::exp(-t / 0.062) * rise(t, 0.008);
  });
  mix_at_sample(out, shimmer, 16228, 0.34);

  // Afterglow: C2 and C3 under A6 and D7, the high pair swaying against each other at 9.5 rad/s.
  constexpr double C2 = TWO_PI * 65.41;
  constexpr double C3 = TWO_PI * 130.81;
  constexpr double A6 = TWO_PI * 1760.0;
  constexpr double D7 = TWO_PI * 2349.32;
  const Samples glow = generate(9040, [](size_t i) {
    const double t = sample_time(i);
    const double m = 0.65 + 0.35 * std::sin(9.5 * t);
    return (0.42 * std::sin(C2 * t) + 0.24 * std::sin(C3 * t) + 0.07 * std::sin(A6 * t) * m +
            0.05 * std::sin(D7 * t) * (1.0 - 0.5 * m)) *
           (fall(t, 0.15, 0.055) * rise(t, 0.035));
  });
  mix_at_sample(out, glow, 22711, 0.28);

  auto glint = [](double f) {
    const double w = TWO_PI * f;
    return generate(3307, [w](size_t i) {
      const double t = sample_time(i);
      return rise(t, 0.001) * std::exp(-t / 0.02) * std::sin(w * t);
    });
  };
  mix_at_sample(out, glint(2637.02), 24696, 0.11);
  mix_at_sample(out, glint(3135.96), 28224, 0.11);

  // Second, smaller impact.
  const Samples lift = enveloped_sine(
      3528, [](size_t i) { return 115.0 + 445.0 * std::pow(ratio(i, 3527), 1.8); }, 441, 0.024);
  mix_at_sample(out, lift, 31752, 0.24);

  Samples lift_noise = noise_sweep(
      3528, 2.9, [](size_t i) { return 400.0 + 2450.0 * std::pow(ratio(i, 3527), 1.45); }, state);
  shape(lift_noise, [](size_t i) { return std::pow(std::min(sample_time(i) / 0.08, 1.0), 1.35); });
  mix_at_sample(out, lift_noise, 31752, 0.28);

  const Samples drop = enveloped_sine(
      8379, [](size_t i) { return 152.0 - 108.0 * std::pow(ratio(i, 8378), 1.85); }, 79, 0.052);
  mix_at_sample(out, drop, 35191, 0.48);

  Samples scatter = noise_sweep(
      12348, 1.15,
      [](size_t i) {
        return 2750.0 * std::pow(0.15272727272727274, std::pow(ratio(i, 12347), 0.72));
      },
      state);
  shape(scatter, [](size_t i) {
    const double t = sample_time(i);
    return std::exp(-t / 0.078) * rise(t, 0.005);
  });
  mix_at_sample(out, scatter, 35280, 0.46);

  struct Chime {
    double time, hz, gain;
  };
  constexpr Chime CHIMES[] = {{0.806, 1567.98, 0.2}, {0.844, 2093.0, 0.19}, {0.885, 2637.02, 0.18},
                              {0.93, 1975.53, 0.15}, {0.98, 2349.32, 0.13}, {1.035, 3135.96, 0.1}};
  for (const Chime& c : CHIMES) {
    const double w1 = TWO_PI * c.hz;
    const double w2 = TWO_PI * (1.5 * c.hz);
    const Samples chime = generate(5292, [=](size_t i) {
      const double t = sample_time(i);
      return rise(t, 0.0008) * std::exp(-t / 0.03) *
             (std::sin(w1 * t) + 0.3 * std::exp(-t / 0.011) * std::sin(w2 * t));
    });
    mix_at(out, chime, c.time, c.gain);
  }
  return out;
}

}  // namespace bw
