#include "audio/dsp.h"

#include <cstdlib>

#include "audio/sounds/families.h"
#include "base/numeric.h"

namespace bw {

namespace {

using R = SoundRenderer;

constexpr SoundEntry SOUND_TABLE[] = {
    {"click", 1, 0.902, R::TvMowerPortalConfetti},
    {"whine", 2, 0.562, R::TvMowerPortalConfetti},
    {"zap", 3, 1.274, R::TvMowerPortalConfetti},
    {"soft", 4, 0.724, R::TvMowerPortalConfetti},
    {"popper", 5, 2.951, R::TvMowerPortalConfetti},
    {"chime", 6, 0.65, R::TvMowerPortalConfetti},
    {"arcade-warp", 16, 0.541, R::TvMowerPortalConfetti},
    {"gravity-well", 17, 0.542, R::TvMowerPortalConfetti},
    {"pixel-crunch", 18, 0.746, R::TvMowerPortalConfetti},
    {"astral-rift", 65, 0.64, R::TvMowerPortalConfetti},
    {"celestial-horizon", 475, 0.66, R::AfterFamilies},
    {"firecracker", 7, 1.5, R::TvMowerPortalConfetti},
    {"paper-rain", 8, 0.9, R::TvMowerPortalConfetti},
    {"corn-pop", 9, 1.1, R::TvMowerPortalConfetti},
    {"corn-crackle", 10, 1.2, R::TvMowerPortalConfetti},
    {"corn-bounce", 11, 0.85, R::TvMowerPortalConfetti},
    {"breeze", 12, 0.8, R::TvMowerPortalConfetti},
    {"wind-chime", 13, 0.65, R::TvMowerPortalConfetti},
    {"harp", 14, 0.65, R::TvMowerPortalConfetti},
    {"mowing", 15, 0.8, R::TvMowerPortalConfetti},
    {"laser-scan", 29, 0.5, R::ScanFluxShieldDustChroma},
    {"sparkle-dust", 30, 0.67, R::ScanFluxShieldDustChroma},
    {"grid-counter", 31, 0.8, R::ScanFluxShieldDustChroma},
    {"peg-pop", 32, 0.79, R::ScanFluxShieldDustChroma},
    {"telemetry", 25, 0.88, R::AsciiPrismSticker},
    {"keystream", 26, 1.07, R::AsciiPrismSticker},
    {"phosphor-wipe", 27, 0.59, R::AsciiPrismSticker},
    {"ring-orbit", 28, 0.615, R::AsciiPrismSticker},
    {"cipher-sweep", 64, 0.68, R::AsciiPrismSticker},
    {"precision-iris", 22, 0.792, R::AsciiPrismSticker},
    {"crystal-pleat", 23, 0.613, R::AsciiPrismSticker},
    {"prism-pulse", 24, 0.66, R::AsciiPrismSticker},
    {"mesh-rip", 19, 0.65, R::AsciiPrismSticker},
    {"foil-peel", 20, 0.58, R::AsciiPrismSticker},
    {"vinyl-peel", 21, 0.83, R::AsciiPrismSticker},
    {"flux-spire", 33, 0.62, R::ScanFluxShieldDustChroma},
    {"silver-etch", 34, 0.68, R::ScanFluxShieldDustChroma},
    {"dipole-hum", 35, 0.62, R::ScanFluxShieldDustChroma},
    {"aegis-pulse", 36, 0.73, R::ScanFluxShieldDustChroma},
    {"hex-deflect", 37, 0.66, R::ScanFluxShieldDustChroma},
    {"sentinel-tap", 38, 1.06, R::ScanFluxShieldDustChroma},
    {"dust-siphon", 39, 0.66, R::ScanFluxShieldDustChroma},
    {"ash-breeze", 40, 0.68, R::ScanFluxShieldDustChroma},
    {"dune-shear", 41, 0.56, R::ScanFluxShieldDustChroma},
    {"nebula-float", 42, 0.64, R::ScanFluxShieldDustChroma},
    {"rgb-mitosis", 43, 0.78, R::ScanFluxShieldDustChroma},
    {"triad-orbit", 44, 0.62, R::ScanFluxShieldDustChroma},
    {"chladni-wave", 45, 0.66, R::ScanFluxShieldDustChroma},
    {"abyss-eye", 46, 0.68, R::AbyssSpectrumCollageBloom},
    {"shadow-comet", 47, 1.22, R::AbyssSpectrumCollageBloom},
    {"impact-nova", 66, 0.8, R::AbyssSpectrumCollageBloom},
    {"solar-wisp", 48, 0.66, R::AbyssSpectrumCollageBloom},
    {"spectrum-dawn", 49, 0.64, R::AbyssSpectrumCollageBloom},
    {"sea-current", 50, 0.66, R::AbyssSpectrumCollageBloom},
    {"flare-vortex", 51, 0.64, R::AbyssSpectrumCollageBloom},
    {"aurora-veil", 58, 0.66, R::AbyssSpectrumCollageBloom},
    {"caustic-drop", 59, 0.58, R::AbyssSpectrumCollageBloom},
    {"clear-ripple", 576, 0.62, R::AfterFamilies},
    {"worm-glitch", 52, 1.04, R::AbyssSpectrumCollageBloom},
    {"stipple-echo", 53, 0.7, R::AbyssSpectrumCollageBloom},
    {"tape-splice", 54, 1.28, R::AbyssSpectrumCollageBloom},
    {"paper-rip", 60, 1.86, R::AbyssSpectrumCollageBloom},
    {"prism-click", 61, 0.84, R::AbyssSpectrumCollageBloom},
    {"velvet-bloom", 55, 0.81, R::AbyssSpectrumCollageBloom},
    {"plume-pop", 56, 0.72, R::AbyssSpectrumCollageBloom},
    {"silk-breeze", 57, 0.66, R::AbyssSpectrumCollageBloom},
    {"petal-pop", 62, 0.84, R::AbyssSpectrumCollageBloom},
    {"vine-weave", 63, 0.62, R::AbyssSpectrumCollageBloom},
    {"dice-roll", 0x801, 0.68, R::BeforeFamilies},
    {"theater-ticket-eject", 0x411, 0.78, R::BeforeFamilies},
    {"theater-ticket-return", 0x412, 0.72, R::BeforeFamilies},
};

constexpr double FIRST_LIMIT = 0.35714285714285715;  // 5/14
constexpr double SECOND_LIMIT = 0.84;
constexpr size_t FADE_SAMPLES = 882;
constexpr size_t LOOKAHEAD = 44;
constexpr double RELEASE_STEP = 0.0005667327703184899;  // 1 - exp(-1/1764)

}  // namespace

// ---- Table and dispatch ----

std::span<const SoundEntry> sound_table() { return SOUND_TABLE; }

const SoundEntry* find_sound_entry(std::string_view id) {
  for (const SoundEntry& e : SOUND_TABLE) {
    if (e.id == id) return &e;
  }
  return nullptr;
}

std::optional<std::vector<double>> render_recipe(std::string_view id, uint64_t& state) {
  if (id == "dice-roll") return synth_dice_roll(state);
  if (id == "theater-ticket-eject") return synth_theater_ticket_eject(state);
  if (id == "theater-ticket-return") return synth_theater_ticket_return(state);

  std::optional<std::vector<double>> out;
  synth_tv_mower_portal_confetti(out, id, state);
  if (!out) synth_ascii_prism_sticker(out, id, state);
  if (!out) synth_scan_flux_shield_dust_chroma(out, id, state);
  if (!out) synth_abyss_spectrum_collage_bloom(out, id, state);
  if (out) return out;

  if (id == "clear-ripple") return synth_clear_ripple(state);
  if (id == "celestial-horizon") return synth_celestial_horizon(state);
  return std::nullopt;
}

std::optional<std::vector<float>> synthesize_sound(std::string_view id) {
  const SoundEntry* entry = find_sound_entry(id);
  if (entry == nullptr) return std::nullopt;
  uint64_t state = entry->seed;
  std::optional<std::vector<double>> raw = render_recipe(entry->id, state);
  if (!raw) return std::nullopt;
  return finish_sound(*raw, entry->gain);
}

// ---- Finishing chain ----

std::vector<double> lookahead_limiter(const std::vector<double>& x, double threshold) {
  const size_t n = x.size();
  std::vector<double> g(n);
  for (size_t i = 0; i < n; ++i) {
    g[i] = std::min(threshold / std::max(std::abs(x[i]), 1e-9), 1.0);
  }
  std::vector<double> y(n);
  double a = 1.0;
  for (size_t j = 0; j < n; ++j) {
    double b = 1.0;
    const size_t last = std::min(LOOKAHEAD, n - 1 - j);
    for (size_t k = 0; k <= last; ++k) {
      const double gk = g[j + k];
      const double candidate = gk + static_cast<double>(k) * (1.0 - gk) / 44.0;
      if (candidate < b) b = candidate;  // a NaN candidate never compares less
    }
    if (b < a) {
      a = b;
    } else {
      a = a + (b - a) * RELEASE_STEP;
    }
    y[j] = x[j] * a;
  }
  return y;
}

std::vector<float> finish_sound(const std::vector<double>& samples, double gain) {
  const size_t n = samples.size();
  double peak = 0.0;
  for (double s : samples) {
    if (std::abs(s) > peak) peak = std::abs(s);  // NaN never compares greater
  }
  const double divisor = std::max(peak, 1e-9);
  std::vector<double> normalised(n);
  for (size_t i = 0; i < n; ++i) normalised[i] = samples[i] / divisor;

  std::vector<double> limited = lookahead_limiter(normalised, FIRST_LIMIT);
  for (double& s : limited) s = s * gain;
  std::vector<double> out = lookahead_limiter(limited, SECOND_LIMIT);

  const size_t m = std::min(n, FADE_SAMPLES);
  for (size_t j = 0; j < m; ++j) {
    out[n - 1 - j] = out[n - 1 - j] * (static_cast<double>(j) / static_cast<double>(m));
  }

  std::vector<float> result(n);
  for (size_t i = 0; i < n; ++i) result[i] = static_cast<float>(out[i]);
  return result;
}

// ---- Noise ----

double white_noise_sample(uint64_t& state) { return rng_range(state, -1.0, 1.0); }

Samples white_noise(size_t n, uint64_t& state) {
  Samples out(n);
  for (size_t i = 0; i < n; ++i) out[i] = white_noise_sample(state);
  return out;
}

// ---- Filters ----

double one_pole_coefficient(double fc) { return 1.0 - std::exp(fc * (-TWO_PI) / RATE); }

Samples one_pole_lowpass_with_coefficient(const Samples& x, double c) {
  Samples out(x.size());
  double y = 0.0;
  for (size_t i = 0; i < x.size(); ++i) {
    y = (x[i] - y) * c + y;
    out[i] = y;
  }
  return out;
}

Samples one_pole_lowpass(const Samples& x, double fc) {
  return one_pole_lowpass_with_coefficient(x, one_pole_coefficient(fc));
}

Samples one_pole_highpass(const Samples& x, double fc) {
  Samples out = one_pole_lowpass(x, fc);
  for (size_t i = 0; i < x.size(); ++i) out[i] = x[i] - out[i];
  return out;
}

BiquadCoefficients bandpass_coefficients(double f0, double q) {
  const double w0 = TWO_PI * f0 / RATE;
  const double cosw = std::cos(w0);
  const double alpha = std::sin(w0) / (2.0 * q);
  return {alpha, 0.0, -alpha, 1.0 + alpha, -2.0 * cosw, 1.0 - alpha};
}

Samples biquad(const Samples& x, const BiquadCoefficients& c) {
  Samples y(x.size());
  BiquadState s;
  for (size_t i = 0; i < x.size(); ++i) y[i] = s.step(x[i], c);
  return y;
}

// ---- Layer adds ----

size_t seconds_to_samples(double s) { return saturating_cast<size_t>(s * RATE); }

void mix_at_sample(Samples& out, const Samples& layer, size_t start, double gain) {
  // Only a runaway onset could overflow the index; that is an allocation failure.
  if (layer.size() > SIZE_MAX - start) std::abort();
  const size_t end = start + layer.size();
  if (out.size() < end) out.resize(end, 0.0);
  for (size_t j = 0; j < layer.size(); ++j) {
    const size_t at = start + j;
    if (at < out.size()) out[at] = layer[j] * gain + out[at];
  }
}

void mix_at(Samples& out, const Samples& layer, double onset_seconds, double gain) {
  mix_at_sample(out, layer, seconds_to_samples(onset_seconds), gain);
}

}  // namespace bw
