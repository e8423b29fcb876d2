// Sounds of the tv, mower, portal and confetti effects. Layer order is draw order, so it must
// not change.

#include <algorithm>
#include <cmath>

#include "audio/dsp.h"
#include "audio/sounds/confetti.h"
#include "audio/sounds/families.h"
#include "audio/sounds/layer_shapes.h"
#include "audio/sounds/portal.h"
#include "audio/sounds/recipe_kit.h"

namespace bw {

using layers::literal_bandpass;

namespace tv_mower_portal_confetti_sounds {
namespace {

Samples synth_click(uint64_t& state) {
  Samples out(31752, 0.0);

  // 1800 Hz, Q 3.
  Samples click =
      biquad(white_noise(1323, state), literal_bandpass(0.04227576398491789, 1.0422757639849178,
                                                        -1.934589726078059, 0.9577242360150822));
  shape(click, [](size_t i) { return env_joined(i, 22, 0.006); });
  mix_at_sample(out, click, 0, 1.0);

  Samples hiss = one_pole_highpass(white_noise(17640, state), 1500.0);
  shape(hiss, [](size_t i) {
    const double t = sample_time(i);
    return rise(t, 0.05) * fall(t, 0.165, 0.235);
  });
  mix_at_sample(out, hiss, 441, 0.18);

  Phase p;
  const Samples hum = generate(22270, [&](size_t i) {
    const double t = sample_time(i);
    const double phi = p.advance(100.0 - 40.0 * std::min(t / 0.41, 1.0));
    return std::max(0.0, 1.0 - t / 0.505) * (std::sin(phi) + 0.4 * std::sin(2.0 * phi));
  });
  mix_at_sample(out, hum, 0, 0.25);

  // 3200 Hz, Q 5.
  Samples snap =
      biquad(white_noise(882, state), literal_bandpass(0.04402909910125423, 1.0440290991012542,
                                                       -1.7957102697631302, 0.9559709008987458));
  shape(snap, [](size_t i) { return env_joined(i, 13, 0.004); });
  mix_at_sample(out, snap, 22270, 0.5);
  return out;
}

Samples synth_whine(uint64_t& state) {
  Samples out(31752, 0.0);

  Samples hiss = one_pole_highpass(white_noise(18081, state), 2000.0);
  shape(hiss, [](size_t i) {
    const double t = sample_time(i);
    return rise(t, 0.05) * (0.6 + 0.4 * std::min(t / 0.3, 1.0)) * fall(t, 0.31, 0.1);
  });
  mix_at_sample(out, hiss, 0, 0.22);

  Samples whine = accumulated_sine(
      22491, [](size_t i) { return 9000.0 - 7800.0 * std::pow(ratio(i, 22490), 2.2); });
  shape(whine, [](size_t i) {
    const double t = sample_time(i);
    return rise(t, 0.02) * fall(t, 0.44, 0.07);
  });
  mix_at_sample(out, whine, 0, 0.12);

  Samples thump = accumulated_sine(6174, [](size_t i) { return 120.0 - 75.0 * dbl(i) / 6173.0; });
  shape(thump, [](size_t i) { return env_joined(i, 88, 0.04); });
  mix_at_sample(out, thump, 22270, 0.6);
  return out;
}

Samples synth_zap(uint64_t& state) {
  Samples out(32634, 0.0);

  // 4500 Hz, Q 0.7.
  Samples hiss =
      biquad(white_noise(18081, state), literal_bandpass(0.42722180749372574, 1.4272218074937257,
                                                         -1.6028272437359132, 0.5727781925062743));
  shape(hiss, [](size_t i) {
    const double t = sample_time(i);
    const double q = t / 0.4;
    return (0.15 + 0.85 * (q * q)) * fall(t, 0.38, 0.03);
  });
  mix_at_sample(out, hiss, 0, 0.35);

  // A sawtooth whose frequency is drawn anew at every sample.
  Samples buzz(5512);
  double p = 0.0;
  for (size_t i = 0; i < buzz.size(); ++i) {
    const double f = 180.0 + rng_range(state, -60.0, 60.0);
    p = p + f / RATE;
    buzz[i] = (1.0 - dbl(i) / 5512.0) * sawtooth(p);
  }
  mix_at_sample(out, one_pole_lowpass_with_coefficient(buzz, 0.39265938514545196), 16758, 0.4);

  Samples crack = white_noise(2205, state);
  shape(crack, [](size_t i) { return env_joined(i, 8, 0.008); });
  mix_at_sample(out, crack, 22270, 0.9);

  for (int spark = 0; spark < 6; ++spark) {
    Samples layer = one_pole_highpass(white_noise(352, state), 3000.0);
    shape(layer, [](size_t i) { return env_joined(i, 4, 0.002); });
    const size_t onset = seconds_to_samples(0.525 + 0.165 * rng_unit(state));
    const double gain = rng_range(state, 0.15, 0.35);
    mix_at_sample(out, layer, onset, gain);
  }
  return out;
}

Samples synth_soft(uint64_t& state) {
  Samples out(31752, 0.0);

  Samples hiss = swept_bandpass(white_noise(22491, state), 2.5, [](size_t i) {
    return 6000.0 * std::pow(0.05, std::min(sample_time(i) / 0.48, 1.0));
  });
  shape(hiss, [](size_t i) {
    const double t = sample_time(i);
    return rise(t, 0.05) * fall(t, 0.39, 0.12);
  });
  mix_at_sample(out, hiss, 0, 0.6);

  Samples thump = accumulated_sine(9261, [](size_t i) { return 90.0 - 35.0 * dbl(i) / 9260.0; });
  shape(thump, [](size_t i) { return env_joined(i, 352, 0.075); });
  mix_at_sample(out, thump, 22270, 0.35);
  return out;
}

Samples synth_mowing(uint64_t& state) {
  Samples out(60857, 0.0);

  // 2200 Hz, Q 0.7.
  Samples rasp =
      biquad(white_noise(7717, state), literal_bandpass(0.22024243075650027, 1.2202424307565003,
                                                        -1.9025528245188439, 0.7797575692434997));
  shape(rasp, [](size_t i) { return std::sin(PI * std::min(sample_time(i) / 0.175, 1.0)); });
  mix_at_sample(out, rasp, 2425, 0.038);

  // 580 Hz, Q 0.7.
  Samples burst =
      biquad(white_noise(6394, state), literal_bandpass(0.05895855701960725, 1.0589585570196072,
                                                        -1.9931751770139672, 0.9410414429803927));
  shape(burst, [](size_t i) {
    const double t = sample_time(i);
    return std::sin(PI * std::min(t / 0.145, 1.0)) * std::exp(-t / 0.09);
  });
  mix_at_sample(out, burst, 1984, 0.09);

  // Three overlapping passes, all starting at 0.24 s, each longer and higher than the last.
  constexpr size_t PASS_ONSET = 10584;
  for (int k = 0; k < 3; ++k) {
    const double kd = k;
    const double hold_end = (940.0 + 100.0 * kd) / 1000.0;
    const double tail = (60.0 + 80.0 * kd) / 1000.0;
    const double end = std::min(hold_end + tail, 1.3599999999999999);
    const double length = std::max(end - 0.24, 0.05);
    const size_t n = seconds_to_samples(length);
    const double release = std::max(end - hold_end, 0.06);
    const double base_hz = 76.0 + 13.0 * kd;
    const double flutter_hz = 19.0 + 2.0 * kd;
    auto gate = [&](double t) { return layers::end_ramp(t, length, release); };

    Phase p;
    const Samples drone = generate(n, [&](size_t i) {
      const double t = sample_time(i);
      const double phi = p.advance(base_hz + 95.0 * std::pow(std::min(t / length, 1.0), 1.7));
      return gate(t) * rise(t, 0.025) * (0.78 + 0.22 * fixed_sine(flutter_hz, t)) *
             (std::sin(phi) + 0.38 * std::sin(2.0 * phi) + 0.18 * std::sin(4.0 * phi));
    });
    mix_at_sample(out, drone, PASS_ONSET, 0.24);

    Samples band = swept_bandpass(white_noise(n, state), 0.8, [&](size_t i) {
      return 1200.0 + 1300.0 * std::min(sample_time(i) / length, 1.0);
    });
    shape(band, [&](size_t i) {
      const double t = sample_time(i);
      return gate(t) * rise(t, 0.04) * (0.65 + 0.35 * std::sin(194.77874452256717 * t));
    });
    mix_at_sample(out, band, PASS_ONSET, 0.08);
  }
  return out;
}

// The family's nineteen ids; portal and confetti recipes are not built yet.
constexpr FamilyRecipe RECIPES[] = {
    {"click", synth_click},
    {"whine", synth_whine},
    {"zap", synth_zap},
    {"soft", synth_soft},
    {"popper", synth_popper},
    {"chime", synth_chime},
    {"arcade-warp", synth_arcade_warp},
    {"gravity-well", synth_gravity_well},
    {"pixel-crunch", synth_pixel_crunch},
    {"astral-rift", synth_astral_rift},
    {"firecracker", synth_firecracker},
    {"paper-rain", synth_paper_rain},
    {"corn-pop", synth_corn_pop},
    {"corn-crackle", synth_corn_crackle},
    {"corn-bounce", synth_corn_bounce},
    {"breeze", synth_breeze},
    {"wind-chime", synth_wind_chime},
    {"harp", synth_harp},
    {"mowing", synth_mowing},
};

}  // namespace
}  // namespace tv_mower_portal_confetti_sounds

void synth_tv_mower_portal_confetti(std::optional<std::vector<double>>& out, std::string_view id,
                                    uint64_t& state) {
  run_family(tv_mower_portal_confetti_sounds::RECIPES, out, id, state);
}

}  // namespace bw
