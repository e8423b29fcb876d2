// Per-id checks of the sound recipes: table values, exact lengths, draw order, determinism, the
// finishing chain's peak law, and spectral and onset spot checks on windows that hold one layer.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "audio/dsp.h"
#include "audio/sounds/families.h"

namespace bw::sounds_test {
namespace {

using R = SoundRenderer;
using Replay = std::function<void(uint64_t&)>;

void noise(uint64_t& s, size_t n) { white_noise(n, s); }

// The draws each recipe makes, in order, replayed with the same primitives on a fresh state.
const Replay REPLAY_CLICK = [](uint64_t& s) {
  noise(s, 1323);
  noise(s, 17640);
  noise(s, 882);
};
const Replay REPLAY_WHINE = [](uint64_t& s) { noise(s, 18081); };
const Replay REPLAY_ZAP = [](uint64_t& s) {
  noise(s, 18081);
  for (int i = 0; i < 5512; ++i) rng_range(s, -60.0, 60.0);
  noise(s, 2205);
  for (int i = 0; i < 6; ++i) {
    noise(s, 352);
    rng_unit(s);
    rng_range(s, 0.15, 0.35);
  }
};
const Replay REPLAY_SOFT = [](uint64_t& s) { noise(s, 22491); };
const Replay REPLAY_MOWING = [](uint64_t& s) {
  for (size_t n : {7717, 6394, 33516, 41454, 49391}) noise(s, n);
};
const Replay REPLAY_DICE = [](uint64_t& s) {
  for (size_t n : {970, 970, 970, 882}) noise(s, n);
};
const Replay REPLAY_EJECT = [](uint64_t& s) {
  for (size_t n : {1102, 13671, 1543}) noise(s, n);
};
const Replay REPLAY_RETURN = [](uint64_t& s) {
  for (size_t n : {1146, 9702, 1234}) noise(s, n);
};
const Replay REPLAY_CELESTIAL = [](uint64_t& s) {
  for (size_t n : {7056, 17199, 17199, 17198}) noise(s, n);
  for (int j = 0; j < 12; ++j) {
    rng_range(s, -0.012, 0.012);
    const double d = rng_range(s, 0.018, 0.036);
    rng_range(s, 2200.0, 5400.0);
    noise(s, seconds_to_samples(d));
  }
  noise(s, 5071);
};
const Replay REPLAY_RIPPLE = [](uint64_t& s) {
  noise(s, 5292);
  noise(s, 52920);
};

const Replay REPLAY_POPPER = [](uint64_t& s) {
  noise(s, 4189);
  noise(s, 4851);
  for (int k = 0; k < 110; ++k) {
    rng_low_bit_unit(s);
    noise(s, seconds_to_samples(rng_range(s, 0.002, 0.006)));
    rng_range(s, 0.05, 0.14);
  }
};
const Replay REPLAY_FIRECRACKER = [](uint64_t& s) {
  noise(s, 4189);
  noise(s, 2866);
  for (int k = 0; k < 24; ++k) noise(s, 1058);
};
const Replay REPLAY_PAPER_RAIN = [](uint64_t& s) {
  noise(s, 22932);
  for (int k = 0; k < 80; ++k) {
    rng_range(s, 0.1, 1.21);
    noise(s, 970);
  }
};
Replay popcorn_replay(int pops, bool bursts) {
  return [=](uint64_t& s) {
    noise(s, 4851);
    for (int k = 0; k < pops; ++k) {
      rng_range(s, 0.75, 1.25);
      if (bursts) noise(s, 1058);
    }
  };
}
const Replay REPLAY_CORN_POP = popcorn_replay(11, true);
const Replay REPLAY_CORN_CRACKLE = popcorn_replay(18, true);
const Replay REPLAY_CORN_BOUNCE = popcorn_replay(6, false);
const Replay REPLAY_PETALS = [](uint64_t& s) { noise(s, 58212); };
const Replay REPLAY_LASER_SCAN = [](uint64_t& s) {
  noise(s, 33516);
  for (int k = 0; k < 42; ++k) {
    rng_range(s, -0.002, 0.002);
    rng_range(s, 0.97, 1.03);
  }
  for (int e = 0; e < 36; ++e) {
    rng_range(s, 0.16, 1.135);
    const size_t n = seconds_to_samples(rng_range(s, 0.005, 0.014));
    rng_range(s, 3200.0, 5800.0);
    noise(s, n);
    rng_range(s, 0.04, 0.11);
  }
};
// Sparkle and pop runs pick notes c ... min(c, 5) + 3 with c = trunc(6 k / 23).
uint64_t climbing_pick(uint64_t& s, int k) {
  const auto c = static_cast<uint64_t>(6.0 * (static_cast<double>(k) / 23.0));
  return rng_index(s, c, std::min<uint64_t>(c, 5) + 3);
}
const Replay REPLAY_SPARKLE_DUST = [](uint64_t& s) {
  noise(s, 48509);
  for (int k = 0; k < 24; ++k) {
    rng_range(s, -0.008, 0.008);
    climbing_pick(s, k);
    rng_range(s, 0.996, 1.004);
  }
};
const Replay REPLAY_NOTHING = [](uint64_t&) {};
const Replay REPLAY_PEG_POP = [](uint64_t& s) {
  for (int k = 0; k < 24; ++k) {
    rng_range(s, -0.005, 0.005);
    climbing_pick(s, k);
    rng_range(s, 0.99, 1.01);
    noise(s, 264);
  }
};
const Replay REPLAY_PRECISION_IRIS = [](uint64_t& s) {
  for (int k = 0; k < 18; ++k) noise(s, 441);
  noise(s, 10584);
};
const Replay REPLAY_CRYSTAL_PLEAT = [](uint64_t& s) {
  for (size_t n : {38587, 36823, 10584}) noise(s, n);
};
const Replay REPLAY_PRISM_PULSE = [](uint64_t& s) {
  for (int k = 0; k < 6; ++k) noise(s, 4851);
  noise(s, 1102);
  noise(s, 10584);
};
const Replay REPLAY_MESH_RIP = [](uint64_t& s) {
  noise(s, 793);
  for (int k = 0; k < 40; ++k) noise(s, 529);
  noise(s, 42777);
  for (int k = 0; k < 3; ++k) noise(s, 441);
  noise(s, 6835);
};
const Replay REPLAY_FOIL_PEEL = [](uint64_t& s) { noise(s, 40351); };
const Replay REPLAY_VINYL_PEEL = [](uint64_t& s) {
  for (size_t n : {4189, 617, 39910}) noise(s, n);
  for (int k = 0; k < 60; ++k) {
    rng_range(s, -0.006, 0.006);
    const size_t n = seconds_to_samples(0.0035 + 0.004 * rng_unit(s));
    rng_range(s, 0.88, 1.14);
    noise(s, n);
    rng_range(s, 0.16, 0.34);
  }
  noise(s, 1587);
  noise(s, 6394);
};
const Replay REPLAY_FLUX_SPIRE = [](uint64_t& s) { noise(s, 34839); };
const Replay REPLAY_SILVER_ETCH = [](uint64_t& s) {
  noise(s, 33516);
  for (int k = 0; k < 15; ++k) noise(s, 617);
};
const Replay REPLAY_DIPOLE_HUM = [](uint64_t& s) { noise(s, 33516); };

const Replay REPLAY_CHIME = [](uint64_t& s) {
  for (int m = 0; m < 3; ++m) noise(s, 15434);
};
const Replay REPLAY_ARCADE_WARP = [](uint64_t&) {};
const Replay REPLAY_GRAVITY_WELL = [](uint64_t& s) {
  for (size_t n : {17640, 17640, 17640, 2840, 2469}) noise(s, n);
};
const Replay REPLAY_PIXEL_CRUNCH = [](uint64_t& s) {
  for (int k = 0; k < 16; ++k) {
    rng_range(s, 0.0, 0.008);
    rng_range(s, 1550.0, 3350.0);
    noise(s, 617);
  }
  for (int j = 0; j < 28; ++j) {
    rng_range(s, 0.55, 1.0);
    noise(s, 705);
  }
  noise(s, 28223);
};
const Replay REPLAY_ASTRAL_RIFT = [](uint64_t& s) {
  for (size_t n : {3528, 15876, 15876, 15434}) noise(s, n);
  for (int k = 0; k < 10; ++k) {
    rng_range(s, -0.014, 0.014);
    const double length = rng_range(s, 0.014, 0.03);
    rng_range(s, 2400.0, 5600.0);
    noise(s, seconds_to_samples(length));
    rng_range(s, 0.78, 1.12);
  }
  noise(s, 5380);
  noise(s, 1058);
};
const Replay REPLAY_TELEMETRY = [](uint64_t& s) {
  noise(s, 16537);
  for (int k = 0; k < 18; ++k) {
    rng_range(s, -0.004, 0.004);
    splitmix64_next(s);
  }
  noise(s, 793);
};
const Replay REPLAY_KEYSTREAM = [](uint64_t& s) {
  for (int v = 0; v < 22; ++v) {
    rng_range(s, -0.003, 0.003);
    rng_range(s, 0.91, 1.11);
    rng_range(s, 0.88, 1.14);
    noise(s, 617);
  }
  noise(s, 23814);
  noise(s, 970);
};
const Replay REPLAY_PHOSPHOR_WIPE = [](uint64_t& s) {
  noise(s, 15214);
  noise(s, 20065);
};
const Replay REPLAY_RING_ORBIT = [](uint64_t& s) {
  for (int k = 0; k < 26; ++k) {
    rng_range(s, -0.003, 0.003);
    noise(s, 529);
    rng_range(s, 0.93, 1.07);
  }
};
const Replay REPLAY_CIPHER_SWEEP = [](uint64_t& s) {
  noise(s, 42336);
  for (int k = 0; k < 24; ++k) {
    rng_range(s, -0.003, 0.003);
    rng_index(s, 0, 2);
  }
};

const Replay REPLAY_AEGIS_PULSE = [](uint64_t& s) {
  for (int k = 0; k < 15; ++k) {
    rng_range(s, -0.008, 0.008);
    noise(s, 705);
  }
};
const Replay REPLAY_HEX_DEFLECT = [](uint64_t&) {};
const Replay REPLAY_SENTINEL_TAP = [](uint64_t& s) {
  for (int k = 0; k < 8; ++k) noise(s, 1323);
  noise(s, 8379);
};
const Replay REPLAY_DUST_SIPHON = [](uint64_t& s) {
  noise(s, 44982);
  for (int k = 0; k < 42; ++k) {
    rng_low_bit_unit(s);
    noise(s, 352);
  }
};
const Replay REPLAY_ASH_BREEZE = [](uint64_t& s) {
  noise(s, 50714);
  for (int k = 0; k < 16; ++k) rng_range(s, -0.015, 0.015);
};
const Replay REPLAY_DUNE_SHEAR = [](uint64_t& s) { noise(s, 48510); };
const Replay REPLAY_NEBULA_FLOAT = [](uint64_t& s) { noise(s, 31311); };
const Replay REPLAY_ABYSS_EYE = [](uint64_t& s) {
  noise(s, 15434);
  noise(s, 1984);
};
const Replay REPLAY_SHADOW_COMET = [](uint64_t& s) {
  noise(s, 16096);
  noise(s, 13230);
  for (int k = 0; k < 10; ++k) noise(s, 1146);
  noise(s, 55566);
};
const Replay REPLAY_IMPACT_NOVA = [](uint64_t& s) {
  for (size_t n : {11245, 2425, 7938, 7497, 3528, 12348}) noise(s, n);
};
const Replay REPLAY_SOLAR_WISP = [](uint64_t& s) {
  for (int k = 0; k < 4; ++k) noise(s, 8820);
  noise(s, 22050);
};
const Replay REPLAY_SPECTRUM_DAWN = [](uint64_t& s) { noise(s, 40572); };
const Replay REPLAY_SEA_CURRENT = [](uint64_t& s) { noise(s, 39690); };
const Replay REPLAY_FLARE_VORTEX = [](uint64_t& s) { noise(s, 39249); };
const Replay REPLAY_AURORA_VEIL = [](uint64_t& s) { noise(s, 42336); };
const Replay REPLAY_CAUSTIC_DROP = [](uint64_t& s) { noise(s, 28885); };
const Replay REPLAY_WORM_GLITCH = [](uint64_t& s) {
  for (int k = 0; k < 17; ++k) noise(s, 1587);
};
const Replay REPLAY_STIPPLE_ECHO = [](uint64_t& s) {
  noise(s, 40572);
  noise(s, 1764);
};
const Replay REPLAY_TAPE_SPLICE = [](uint64_t& s) {
  for (int k = 0; k < 12; ++k) noise(s, 1411);
  noise(s, 3969);
};
const Replay REPLAY_PAPER_RIP = [](uint64_t& s) {
  noise(s, 11907);
  for (int k = 0; k < 10; ++k) noise(s, 1411);
};
const Replay REPLAY_PRISM_CLICK = [](uint64_t& s) {
  for (int k = 0; k < 13; ++k) noise(s, 1058);
};
const Replay REPLAY_VELVET_BLOOM = [](uint64_t& s) { noise(s, 44761); };
const Replay REPLAY_PLUME_POP = [](uint64_t& s) { noise(s, 42336); };
const Replay REPLAY_SILK_BREEZE = [](uint64_t& s) { noise(s, 38587); };
const Replay REPLAY_PETAL_POP = [](uint64_t& s) { noise(s, 33295); };
const Replay REPLAY_VINE_WEAVE = [](uint64_t& s) { noise(s, 39690); };

struct Row {
  const char* id;
  uint64_t seed;
  double gain;
  R renderer;
  size_t length;
  const Replay* replay;  // null while the recipe is not built
};

constexpr R F1 = R::TvMowerPortalConfetti;
constexpr R F2 = R::AsciiPrismSticker;
constexpr R F3 = R::ScanFluxShieldDustChroma;
constexpr R F4 = R::AbyssSpectrumCollageBloom;

const Row ROWS[] = {
    {"click", 1, 0.902, F1, 31752, &REPLAY_CLICK},
    {"whine", 2, 0.562, F1, 31752, &REPLAY_WHINE},
    {"zap", 3, 1.274, F1, 32634, &REPLAY_ZAP},
    {"soft", 4, 0.724, F1, 31752, &REPLAY_SOFT},
    {"popper", 5, 2.951, F1, 55566, &REPLAY_POPPER},
    {"chime", 6, 0.65, F1, 50273, &REPLAY_CHIME},
    {"arcade-warp", 16, 0.541, F1, 50273, &REPLAY_ARCADE_WARP},
    {"gravity-well", 17, 0.542, F1, 50273, &REPLAY_GRAVITY_WELL},
    {"pixel-crunch", 18, 0.746, F1, 50273, &REPLAY_PIXEL_CRUNCH},
    {"astral-rift", 65, 0.64, F1, 52038, &REPLAY_ASTRAL_RIFT},
    {"celestial-horizon", 475, 0.66, R::AfterFamilies, 52038, &REPLAY_CELESTIAL},
    {"firecracker", 7, 1.5, F1, 55566, &REPLAY_FIRECRACKER},
    {"paper-rain", 8, 0.9, F1, 55566, &REPLAY_PAPER_RAIN},
    {"corn-pop", 9, 1.1, F1, 53802, &REPLAY_CORN_POP},
    {"corn-crackle", 10, 1.2, F1, 53802, &REPLAY_CORN_CRACKLE},
    {"corn-bounce", 11, 0.85, F1, 53802, &REPLAY_CORN_BOUNCE},
    {"breeze", 12, 0.8, F1, 59094, &REPLAY_PETALS},
    {"wind-chime", 13, 0.65, F1, 59094, &REPLAY_PETALS},
    {"harp", 14, 0.65, F1, 59094, &REPLAY_PETALS},
    {"mowing", 15, 0.8, F1, 60857, &REPLAY_MOWING},
    {"laser-scan", 29, 0.5, F3, 51156, &REPLAY_LASER_SCAN},
    {"sparkle-dust", 30, 0.67, F3, 51156, &REPLAY_SPARKLE_DUST},
    {"grid-counter", 31, 0.8, F3, 49392, &REPLAY_NOTHING},
    {"peg-pop", 32, 0.79, F3, 50714, &REPLAY_PEG_POP},
    {"telemetry", 25, 0.88, F2, 50273, &REPLAY_TELEMETRY},
    {"keystream", 26, 1.07, F2, 52038, &REPLAY_KEYSTREAM},
    {"phosphor-wipe", 27, 0.59, F2, 48510, &REPLAY_PHOSPHOR_WIPE},
    {"ring-orbit", 28, 0.615, F2, 50273, &REPLAY_RING_ORBIT},
    {"cipher-sweep", 64, 0.68, F2, 51156, &REPLAY_CIPHER_SWEEP},
    {"precision-iris", 22, 0.792, F2, 49392, &REPLAY_PRECISION_IRIS},
    {"crystal-pleat", 23, 0.613, F2, 49392, &REPLAY_CRYSTAL_PLEAT},
    {"prism-pulse", 24, 0.66, F2, 49392, &REPLAY_PRISM_PULSE},
    {"mesh-rip", 19, 0.65, F2, 52038, &REPLAY_MESH_RIP},
    {"foil-peel", 20, 0.58, F2, 52038, &REPLAY_FOIL_PEEL},
    {"vinyl-peel", 21, 0.83, F2, 52038, &REPLAY_VINYL_PEEL},
    {"flux-spire", 33, 0.62, F3, 45864, &REPLAY_FLUX_SPIRE},
    {"silver-etch", 34, 0.68, F3, 44982, &REPLAY_SILVER_ETCH},
    {"dipole-hum", 35, 0.62, F3, 46746, &REPLAY_DIPOLE_HUM},
    {"aegis-pulse", 36, 0.73, F3, 46746, &REPLAY_AEGIS_PULSE},
    {"hex-deflect", 37, 0.66, F3, 45864, &REPLAY_HEX_DEFLECT},
    {"sentinel-tap", 38, 1.06, F3, 47628, &REPLAY_SENTINEL_TAP},
    {"dust-siphon", 39, 0.66, F3, 52038, &REPLAY_DUST_SIPHON},
    {"ash-breeze", 40, 0.68, F3, 53802, &REPLAY_ASH_BREEZE},
    {"dune-shear", 41, 0.56, F3, 52038, &REPLAY_DUNE_SHEAR},
    {"nebula-float", 42, 0.64, F3, 52038, &REPLAY_NEBULA_FLOAT},
    {"rgb-mitosis", 43, 0.78, F3, 49392, &REPLAY_NOTHING},
    {"triad-orbit", 44, 0.62, F3, 48510, &REPLAY_NOTHING},
    {"chladni-wave", 45, 0.66, F3, 48510, &REPLAY_NOTHING},
    {"abyss-eye", 46, 0.68, F4, 47628, &REPLAY_ABYSS_EYE},
    {"shadow-comet", 47, 1.22, F4, 74088, &REPLAY_SHADOW_COMET},
    {"impact-nova", 66, 0.8, F4, 51156, &REPLAY_IMPACT_NOVA},
    {"solar-wisp", 48, 0.66, F4, 49392, &REPLAY_SOLAR_WISP},
    {"spectrum-dawn", 49, 0.64, F4, 49392, &REPLAY_SPECTRUM_DAWN},
    {"sea-current", 50, 0.66, F4, 49392, &REPLAY_SEA_CURRENT},
    {"flare-vortex", 51, 0.64, F4, 49392, &REPLAY_FLARE_VORTEX},
    {"aurora-veil", 58, 0.66, F4, 49392, &REPLAY_AURORA_VEIL},
    {"caustic-drop", 59, 0.58, F4, 52920, &REPLAY_CAUSTIC_DROP},
    {"clear-ripple", 576, 0.62, R::AfterFamilies, 55566, &REPLAY_RIPPLE},
    {"worm-glitch", 52, 1.04, F4, 50273, &REPLAY_WORM_GLITCH},
    {"stipple-echo", 53, 0.7, F4, 50273, &REPLAY_STIPPLE_ECHO},
    {"tape-splice", 54, 1.28, F4, 52038, &REPLAY_TAPE_SPLICE},
    {"paper-rip", 60, 1.86, F4, 51156, &REPLAY_PAPER_RIP},
    {"prism-click", 61, 0.84, F4, 51156, &REPLAY_PRISM_CLICK},
    {"velvet-bloom", 55, 0.81, F4, 49392, &REPLAY_VELVET_BLOOM},
    {"plume-pop", 56, 0.72, F4, 49392, &REPLAY_PLUME_POP},
    {"silk-breeze", 57, 0.66, F4, 51156, &REPLAY_SILK_BREEZE},
    {"petal-pop", 62, 0.84, F4, 50273, &REPLAY_PETAL_POP},
    {"vine-weave", 63, 0.62, F4, 50273, &REPLAY_VINE_WEAVE},
    {"dice-roll", 2049, 0.68, R::BeforeFamilies, 8599, &REPLAY_DICE},
    {"theater-ticket-eject", 1041, 0.78, R::BeforeFamilies, 30076, &REPLAY_EJECT},
    {"theater-ticket-return", 1042, 0.72, R::BeforeFamilies, 19404, &REPLAY_RETURN},
};

// Whether the recipe's replay advances the noise state at all.
bool draws_from_state(const Row& row) {
  uint64_t state = row.seed;
  (*row.replay)(state);
  return state != row.seed;
}

// Finished sounds are rendered once per test program; each takes tens of milliseconds.
const std::vector<float>& finished(const std::string& id) {
  static std::map<std::string, std::vector<float>> cache;
  auto it = cache.find(id);
  if (it == cache.end()) it = cache.emplace(id, synthesize_sound(id).value()).first;
  return it->second;
}

Samples raw(const std::string& id) {
  uint64_t state = find_sound_entry(id)->seed;
  return render_recipe(id, state).value();
}

// Goertzel power of one frequency over a window.
double tone_power(const std::vector<float>& x, size_t from, size_t to, double hz) {
  const double coeff = 2.0 * std::cos(TWO_PI * hz / RATE);
  double s1 = 0.0, s2 = 0.0;
  for (size_t i = from; i < to; ++i) {
    const double s0 = x[i] + coeff * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return s1 * s1 + s2 * s2 - coeff * s1 * s2;
}

// The tone stands out against its neighbours 5 % below and above.
void expect_tone(const std::string& id, size_t from, size_t to, double hz) {
  const std::vector<float>& x = finished(id);
  const double at = tone_power(x, from, to, hz);
  EXPECT_GT(at, 10.0 * tone_power(x, from, to, hz * 0.95)) << id << " " << hz;
  EXPECT_GT(at, 10.0 * tone_power(x, from, to, hz * 1.05)) << id << " " << hz;
}

TEST(SoundTable, SeedGainAndRendererOfEveryId) {
  ASSERT_EQ(std::size(ROWS), 71u);
  ASSERT_EQ(sound_table().size(), 71u);
  for (size_t i = 0; i < std::size(ROWS); ++i) {
    const Row& row = ROWS[i];
    const SoundEntry& e = sound_table()[i];
    EXPECT_EQ(e.id, row.id);
    EXPECT_EQ(e.seed, row.seed) << row.id;
    EXPECT_EQ(e.gain, row.gain) << row.id;
    EXPECT_EQ(e.renderer, row.renderer) << row.id;
  }
}

TEST(SoundTable, BuiltRecipesHaveExactLengthsAndTheirDrawsInOrder) {
  for (const Row& row : ROWS) {
    uint64_t state = row.seed;
    const std::optional<Samples> out = render_recipe(row.id, state);
    if (row.replay == nullptr) {
      EXPECT_FALSE(out.has_value()) << row.id << " is built: give its row a replay";
      EXPECT_EQ(state, row.seed) << row.id;
      EXPECT_FALSE(synthesize_sound(row.id).has_value()) << row.id;
      continue;
    }
    ASSERT_TRUE(out.has_value()) << row.id;
    EXPECT_EQ(out->size(), row.length) << row.id;
    uint64_t expected = row.seed;
    (*row.replay)(expected);
    EXPECT_EQ(state, expected) << row.id << ": draws missing, extra or out of order";
  }
}

TEST(SoundTable, OwningFamilyRendersWithTheSharedState) {
  using Family = void (*)(std::optional<std::vector<double>>&, std::string_view, uint64_t&);
  for (const Row& row : ROWS) {
    if (row.replay == nullptr) continue;
    Family family = nullptr;
    if (row.renderer == F1) family = synth_tv_mower_portal_confetti;
    if (row.renderer == F2) family = synth_ascii_prism_sticker;
    if (row.renderer == F3) family = synth_scan_flux_shield_dust_chroma;
    if (row.renderer == F4) family = synth_abyss_spectrum_collage_bloom;
    if (family == nullptr) continue;
    std::optional<std::vector<double>> out;
    uint64_t state = row.seed;
    family(out, row.id, state);
    ASSERT_TRUE(out.has_value()) << row.id;
    EXPECT_EQ(out->size(), row.length) << row.id;
    EXPECT_EQ(state != row.seed, draws_from_state(row)) << row.id;
  }
}

TEST(Sounds, DeterministicFiniteAndWithinThePeakLaw) {
  for (const Row& row : ROWS) {
    if (row.replay == nullptr) continue;
    const std::vector<float>& a = finished(row.id);
    const std::vector<float> b = synthesize_sound(row.id).value();
    ASSERT_EQ(a.size(), row.length) << row.id;
    ASSERT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0) << row.id;

    size_t peak_at = 0;
    for (size_t i = 0; i < a.size(); ++i) {
      ASSERT_TRUE(std::isfinite(a[i])) << row.id << " at " << i;
      if (std::abs(a[i]) > std::abs(a[peak_at])) peak_at = i;
    }
    // Level 5/14 times the gain, held at 0.84 by the second limiter ("popper" goes past it).
    const float law = static_cast<float>(std::min(0.35714285714285715 * row.gain, 0.84));
    EXPECT_LT(peak_at, a.size() - 882) << row.id;
    EXPECT_EQ(std::abs(a[peak_at]), law) << row.id;
    EXPECT_EQ(a.back(), 0.0f) << row.id;
  }
}

TEST(Sounds, NoiseStateChangesTheNoiseLayersOnly) {
  for (const Row& row : ROWS) {
    if (row.replay == nullptr) continue;
    uint64_t s1 = row.seed;
    uint64_t s2 = row.seed + 1000;
    const Samples a = render_recipe(row.id, s1).value();
    const Samples b = render_recipe(row.id, s2).value();
    // A recipe that draws nothing is the same for every seed.
    EXPECT_EQ(a != b, draws_from_state(row)) << row.id;
  }
  // "whine" and "soft" draw only their hiss: after it ends, any seed gives the same samples.
  for (const char* id : {"whine", "soft"}) {
    uint64_t s1 = 1;
    uint64_t s2 = 99;
    const Samples a = render_recipe(id, s1).value();
    const Samples b = render_recipe(id, s2).value();
    for (size_t i = 22491; i < a.size(); ++i) ASSERT_EQ(a[i], b[i]) << id << " at " << i;
  }
}

TEST(Sounds, OnsetsOfTheFirstLayers) {
  struct Case {
    const char* id;
    size_t first_sound;  // every raw sample before this is exactly zero
  };
  // Each first layer starts with a zero-gain sample (attack envelope at 0), so the first
  // non-zero sample follows the onset within a few samples.
  const Case cases[] = {
      {"mowing", 1984},
      {"theater-ticket-return", 1675},
      {"clear-ripple", 220},
  };
  for (const Case& c : cases) {
    const Samples x = raw(c.id);
    size_t first = 0;
    while (first < x.size() && x[first] == 0.0) ++first;
    EXPECT_GT(first, c.first_sound - 1) << c.id;
    EXPECT_LE(first, c.first_sound + 2) << c.id;
  }
  // The hum of "click" sounds from sample 0: an accumulated phase is advanced before the first
  // sample is taken.
  const double phi = TWO_PI * 100.0 / RATE;
  EXPECT_EQ(raw("click")[0], (1.0 * (std::sin(phi) + 0.4 * std::sin(2.0 * phi))) * 0.25);
}

TEST(Sounds, ZapSparksLandWhereTheirDrawsPutThem) {
  uint64_t s = 3;
  noise(s, 18081);
  for (int i = 0; i < 5512; ++i) rng_range(s, -60.0, 60.0);
  noise(s, 2205);
  std::vector<size_t> onsets;
  for (int i = 0; i < 6; ++i) {
    noise(s, 352);
    onsets.push_back(seconds_to_samples(0.525 + 0.165 * rng_unit(s)));
    rng_range(s, 0.15, 0.35);
  }
  const Samples x = raw("zap");
  auto in_spark = [&](size_t i) {
    for (size_t o : onsets) {
      if (i >= o && i < o + 352) return true;
    }
    return false;
  };
  for (size_t o : onsets) {
    EXPECT_GE(o, 23152u);
    EXPECT_LE(o, 30429u);
    EXPECT_NE(x[o + 10], 0.0) << o;
  }
  // After the crack (22270 + 2205) only the sparks sound.
  for (size_t i = 24475; i < x.size(); ++i) {
    if (!in_spark(i)) {
      ASSERT_EQ(x[i], 0.0) << i;
    }
  }
}

TEST(Sounds, BellAndPingFrequencies) {
  // Windows where every other layer has ended.
  expect_tone("dice-roll", 6200, 8290, 1318.5);
  expect_tone("theater-ticket-eject", 17200, 30000, 1318.5);
  expect_tone("theater-ticket-eject", 17200, 30000, 1975.5);
  expect_tone("theater-ticket-return", 15125, 19300, 1975.5);
  expect_tone("theater-ticket-return", 15125, 19300, 1318.5);
  expect_tone("clear-ripple", 43300, 55000, 1567.98);
  expect_tone("clear-ripple", 43300, 55000, 2093.0);
}

// FNV-1a over the float bytes: a regression fingerprint of each finished sound. A deliberate
// change to a recipe or primitive updates these; an accidental one (reordered arithmetic, a
// changed constant) shows up here even when every structural check still passes. Sample values
// may differ in their last bits under another math library.
uint64_t fingerprint(const std::vector<float>& x) {
  uint64_t h = 0xcbf29ce484222325ull;
  const auto* bytes = reinterpret_cast<const unsigned char*>(x.data());
  for (size_t i = 0; i < x.size() * sizeof(float); ++i) {
    h ^= bytes[i];
    h *= 0x100000001b3ull;
  }
  return h;
}

TEST(Sounds, RegressionFingerprints) {
  const std::pair<const char*, uint64_t> expected[] = {
      {"click", 0xbe475b2b44b53d60ull},
      {"whine", 0xb4fe6723c7abb3eull},
      {"zap", 0x19777ef7c9a66ef0ull},
      {"soft", 0xaea4fc4eacb2c3fcull},
      {"mowing", 0xd1f27f7ffcaf7bf7ull},
      {"celestial-horizon", 0x36e59fa63b1abd53ull},
      {"clear-ripple", 0xdbc9732727aacf14ull},
      {"dice-roll", 0x6dd1012d82967860ull},
      {"theater-ticket-eject", 0x41e2a512ffc97edeull},
      {"theater-ticket-return", 0x8d3f6fc70a3950ccull},
  };
  for (const auto& [id, hash] : expected) {
    EXPECT_EQ(fingerprint(finished(id)), hash)
        << id << std::hex << " 0x" << fingerprint(finished(id));
  }
}

}  // namespace
}  // namespace bw::sounds_test
