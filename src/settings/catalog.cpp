#include "settings/catalog.h"

namespace bw {
namespace {

using namespace std::string_view_literals;

// Offered sounds per style; the first entry is the style's default sound.
constexpr std::string_view TV_DEFAULT_SOUNDS[] = {"click"sv, "whine"sv, "zap"sv, "soft"sv};
constexpr std::string_view MOWER_DEFAULT_SOUNDS[] = {"mowing"sv};
constexpr std::string_view PORTAL_VORTEX_SOUNDS[] = {"chime"sv,        "arcade-warp"sv,
                                                     "gravity-well"sv, "pixel-crunch"sv,
                                                     "astral-rift"sv,  "celestial-horizon"sv};
constexpr std::string_view PORTAL_ASTRAL_SOUNDS[] = {"astral-rift"sv,  "gravity-well"sv,
                                                     "chime"sv,        "arcade-warp"sv,
                                                     "pixel-crunch"sv, "celestial-horizon"sv};
constexpr std::string_view PORTAL_CELESTIAL_SOUNDS[] = {"celestial-horizon"sv, "gravity-well"sv,
                                                        "astral-rift"sv,       "chime"sv,
                                                        "arcade-warp"sv,       "pixel-crunch"sv};
constexpr std::string_view ASCII_NEON_SOUNDS[] = {"telemetry"sv, "keystream"sv, "phosphor-wipe"sv,
                                                  "ring-orbit"sv, "cipher-sweep"sv};
constexpr std::string_view ASCII_CIPHER_SOUNDS[] = {"cipher-sweep"sv, "telemetry"sv, "keystream"sv,
                                                    "phosphor-wipe"sv, "ring-orbit"sv};
constexpr std::string_view ASCII_MOSAIC_SOUNDS[] = {"keystream"sv, "telemetry"sv, "phosphor-wipe"sv,
                                                    "ring-orbit"sv, "cipher-sweep"sv};
constexpr std::string_view ASCII_PHOSPHOR_SOUNDS[] = {
    "phosphor-wipe"sv, "telemetry"sv, "keystream"sv, "ring-orbit"sv, "cipher-sweep"sv};
constexpr std::string_view ASCII_RINGWRITER_SOUNDS[] = {
    "ring-orbit"sv, "keystream"sv, "telemetry"sv, "phosphor-wipe"sv, "cipher-sweep"sv};
constexpr std::string_view SCAN_SWEEP_SOUNDS[] = {"laser-scan"sv, "grid-counter"sv,
                                                  "sparkle-dust"sv, "peg-pop"sv};
constexpr std::string_view SCAN_DOT_BLOCKS_SOUNDS[] = {"peg-pop"sv, "grid-counter"sv,
                                                       "laser-scan"sv, "sparkle-dust"sv};
constexpr std::string_view SCAN_DRIFT_SOUNDS[] = {"sparkle-dust"sv, "laser-scan"sv,
                                                  "grid-counter"sv, "peg-pop"sv};
constexpr std::string_view SCAN_PULSE_SOUNDS[] = {"grid-counter"sv, "laser-scan"sv,
                                                  "sparkle-dust"sv, "peg-pop"sv};
constexpr std::string_view STICKER_MESH_SOUNDS[] = {"mesh-rip"sv, "vinyl-peel"sv, "foil-peel"sv};
constexpr std::string_view STICKER_PRISM_SOUNDS[] = {"foil-peel"sv, "vinyl-peel"sv, "mesh-rip"sv};
constexpr std::string_view STICKER_VINYL_SOUNDS[] = {"vinyl-peel"sv, "mesh-rip"sv, "foil-peel"sv};
constexpr std::string_view PRISM_PLEATS_SOUNDS[] = {"crystal-pleat"sv, "precision-iris"sv,
                                                    "prism-pulse"sv};
constexpr std::string_view PRISM_IRIS_SOUNDS[] = {"precision-iris"sv, "crystal-pleat"sv,
                                                  "prism-pulse"sv};
constexpr std::string_view PRISM_KALEIDO_SOUNDS[] = {"prism-pulse"sv, "crystal-pleat"sv,
                                                     "precision-iris"sv};
constexpr std::string_view CONFETTI_PAPER_SOUNDS[] = {"popper"sv, "firecracker"sv, "paper-rain"sv};
constexpr std::string_view CONFETTI_POPCORN_SOUNDS[] = {"corn-pop"sv, "corn-crackle"sv,
                                                        "corn-bounce"sv};
constexpr std::string_view CONFETTI_PETALS_SOUNDS[] = {"breeze"sv, "wind-chime"sv, "harp"sv};
constexpr std::string_view CHROMA_SHOCK_SOUNDS[] = {"chladni-wave"sv, "rgb-mitosis"sv,
                                                    "triad-orbit"sv};
constexpr std::string_view CHROMA_MITOSIS_SOUNDS[] = {"rgb-mitosis"sv, "triad-orbit"sv,
                                                      "chladni-wave"sv};
constexpr std::string_view CHROMA_ORBIT_SOUNDS[] = {"triad-orbit"sv, "rgb-mitosis"sv,
                                                    "chladni-wave"sv};
constexpr std::string_view FLUX_SPIRE_SOUNDS[] = {"flux-spire"sv, "silver-etch"sv, "dipole-hum"sv};
constexpr std::string_view FLUX_MONOLITH_SOUNDS[] = {"silver-etch"sv, "flux-spire"sv,
                                                     "dipole-hum"sv};
constexpr std::string_view FLUX_AURORA_SOUNDS[] = {"dipole-hum"sv, "flux-spire"sv, "silver-etch"sv};
constexpr std::string_view COLLAGE_WORM_SOUNDS[] = {
    "worm-glitch"sv, "stipple-echo"sv, "tape-splice"sv, "paper-rip"sv, "prism-click"sv};
constexpr std::string_view COLLAGE_DATABEND_SOUNDS[] = {
    "tape-splice"sv, "worm-glitch"sv, "paper-rip"sv, "stipple-echo"sv, "prism-click"sv};
constexpr std::string_view COLLAGE_RANSOM_SOUNDS[] = {
    "paper-rip"sv, "tape-splice"sv, "worm-glitch"sv, "stipple-echo"sv, "prism-click"sv};
constexpr std::string_view SHIELD_DOME_SOUNDS[] = {"aegis-pulse"sv, "hex-deflect"sv,
                                                   "sentinel-tap"sv};
constexpr std::string_view SHIELD_HEXWALL_SOUNDS[] = {"hex-deflect"sv, "aegis-pulse"sv,
                                                      "sentinel-tap"sv};
constexpr std::string_view SHIELD_SENTINEL_SOUNDS[] = {"sentinel-tap"sv, "aegis-pulse"sv,
                                                       "hex-deflect"sv};
constexpr std::string_view ABYSS_COMET_SOUNDS[] = {"shadow-comet"sv, "abyss-eye"sv, "impact-nova"sv,
                                                   "solar-wisp"sv};
constexpr std::string_view ABYSS_EYE_SOUNDS[] = {"abyss-eye"sv, "shadow-comet"sv, "impact-nova"sv,
                                                 "solar-wisp"sv};
constexpr std::string_view ABYSS_NOVA_SOUNDS[] = {"impact-nova"sv, "shadow-comet"sv, "abyss-eye"sv,
                                                  "solar-wisp"sv};
constexpr std::string_view DUST_GUST_SOUNDS[] = {"ash-breeze"sv, "dust-siphon"sv, "dune-shear"sv,
                                                 "nebula-float"sv};
constexpr std::string_view DUST_SIPHON_SOUNDS[] = {"dust-siphon"sv, "ash-breeze"sv, "dune-shear"sv,
                                                   "nebula-float"sv};
constexpr std::string_view DUST_NEBULA_SOUNDS[] = {"nebula-float"sv, "ash-breeze"sv,
                                                   "dust-siphon"sv, "dune-shear"sv};
constexpr std::string_view SPECTRUM_SUNRISE_SOUNDS[] = {"spectrum-dawn"sv, "sea-current"sv,
                                                        "flare-vortex"sv,  "aurora-veil"sv,
                                                        "caustic-drop"sv,  "clear-ripple"sv};
constexpr std::string_view SPECTRUM_PRISMATICA_SOUNDS[] = {"caustic-drop"sv,  "sea-current"sv,
                                                           "spectrum-dawn"sv, "aurora-veil"sv,
                                                           "flare-vortex"sv,  "clear-ripple"sv};
constexpr std::string_view SPECTRUM_RIPPLE_SOUNDS[] = {"clear-ripple"sv, "caustic-drop"sv,
                                                       "sea-current"sv,  "spectrum-dawn"sv,
                                                       "aurora-veil"sv,  "flare-vortex"sv};
constexpr std::string_view BLOOM_DANDELION_SOUNDS[] = {
    "silk-breeze"sv, "velvet-bloom"sv, "petal-pop"sv, "plume-pop"sv, "vine-weave"sv};
constexpr std::string_view BLOOM_ANEMONE_SOUNDS[] = {
    "velvet-bloom"sv, "plume-pop"sv, "silk-breeze"sv, "petal-pop"sv, "vine-weave"sv};
constexpr std::string_view BLOOM_PRISMFUR_SOUNDS[] = {
    "plume-pop"sv, "velvet-bloom"sv, "petal-pop"sv, "silk-breeze"sv, "vine-weave"sv};
constexpr std::string_view BLOOM_BOUQUET_SOUNDS[] = {"petal-pop"sv, "velvet-bloom"sv, "plume-pop"sv,
                                                     "silk-breeze"sv, "vine-weave"sv};
constexpr std::string_view BLOOM_THORNVINE_SOUNDS[] = {
    "vine-weave"sv, "silk-breeze"sv, "velvet-bloom"sv, "petal-pop"sv, "plume-pop"sv};

constexpr CatalogStyle TV_STYLES[] = {
    {"default", "Old TV", "click", TV_DEFAULT_SOUNDS, 680.0f, false, false},
};
constexpr CatalogStyle MOWER_STYLES[] = {
    {"default", "Lawn Mower", "mowing", MOWER_DEFAULT_SOUNDS, 1380.0f, false, false},
};
constexpr CatalogStyle PORTAL_STYLES[] = {
    {"vortex", "Pixel Vortex", "chime", PORTAL_VORTEX_SOUNDS, 1140.0f, true, true},
    {"astral", "Arcane Gate", "astral-rift", PORTAL_ASTRAL_SOUNDS, 1180.0f, true, true},
    {"celestial", "Celestial Black Hole", "celestial-horizon", PORTAL_CELESTIAL_SOUNDS, 1180.0f,
     true, true},
};
constexpr CatalogStyle ASCII_STYLES[] = {
    {"neon", "Neon Blocks", "telemetry", ASCII_NEON_SOUNDS, 1140.0f, false, false},
    {"cipher", "Cipher Glitch", "cipher-sweep", ASCII_CIPHER_SOUNDS, 1160.0f, false, false},
    {"mosaic", "Truecolor Mosaic", "keystream", ASCII_MOSAIC_SOUNDS, 1180.0f, false, false},
    {"phosphor", "Phosphor Matrix", "phosphor-wipe", ASCII_PHOSPHOR_SOUNDS, 1100.0f, false, false},
    {"ringwriter", "Orbital Type", "ring-orbit", ASCII_RINGWRITER_SOUNDS, 1140.0f, true, false},
};
constexpr CatalogStyle SCAN_STYLES[] = {
    {"sweep", "Scan & Ember", "laser-scan", SCAN_SWEEP_SOUNDS, 1160.0f, false, false},
    {"dotBlocks", "Prism Tiles", "peg-pop", SCAN_DOT_BLOCKS_SOUNDS, 1150.0f, false, false},
    {"drift", "Pixel Drift", "sparkle-dust", SCAN_DRIFT_SOUNDS, 1160.0f, false, false},
    {"pulse", "Radar Matrix", "grid-counter", SCAN_PULSE_SOUNDS, 1120.0f, false, false},
};
constexpr CatalogStyle STICKER_STYLES[] = {
    {"mesh", "Mesh Halftone", "mesh-rip", STICKER_MESH_SOUNDS, 1180.0f, false, false},
    {"prism", "Prism Foil", "foil-peel", STICKER_PRISM_SOUNDS, 1180.0f, false, false},
    {"vinyl", "Matte Vinyl", "vinyl-peel", STICKER_VINYL_SOUNDS, 1180.0f, false, false},
};
constexpr CatalogStyle PRISM_STYLES[] = {
    {"pleats", "Radial Pleats", "crystal-pleat", PRISM_PLEATS_SOUNDS, 1120.0f, true, true},
    {"iris", "Aperture Blades", "precision-iris", PRISM_IRIS_SOUNDS, 1120.0f, true, true},
    {"kaleido", "Kaleidoscope", "prism-pulse", PRISM_KALEIDO_SOUNDS, 1120.0f, true, true},
};
constexpr CatalogStyle CONFETTI_STYLES[] = {
    {"paper", "Paper", "popper", CONFETTI_PAPER_SOUNDS, 1260.0f, false, false},
    {"popcorn", "Popcorn", "corn-pop", CONFETTI_POPCORN_SOUNDS, 1220.0f, false, false},
    {"petals", "Petals", "breeze", CONFETTI_PETALS_SOUNDS, 1340.0f, false, false},
};
constexpr CatalogStyle CHROMA_STYLES[] = {
    {"shock", "Chladni Ripple", "chladni-wave", CHROMA_SHOCK_SOUNDS, 1100.0f, false, false},
    {"mitosis", "Quadtree Mitosis", "rgb-mitosis", CHROMA_MITOSIS_SOUNDS, 1120.0f, false, false},
    {"orbit", "Tri-Color Orbit", "triad-orbit", CHROMA_ORBIT_SOUNDS, 1100.0f, false, false},
};
constexpr CatalogStyle FLUX_STYLES[] = {
    {"spire", "Light Spire", "flux-spire", FLUX_SPIRE_SOUNDS, 1040.0f, false, false},
    {"monolith", "Silver Stipple", "silver-etch", FLUX_MONOLITH_SOUNDS, 1020.0f, false, false},
    {"aurora", "Astral Dipole", "dipole-hum", FLUX_AURORA_SOUNDS, 1060.0f, true, false},
};
constexpr CatalogStyle COLLAGE_STYLES[] = {
    {"worm", "Quantum Feedback", "worm-glitch", COLLAGE_WORM_SOUNDS, 1140.0f, false, false},
    {"databend", "Databend Tape", "tape-splice", COLLAGE_DATABEND_SOUNDS, 1180.0f, false, false},
    {"ransom", "Zine Cutout", "paper-rip", COLLAGE_RANSOM_SOUNDS, 1160.0f, false, false},
};
constexpr CatalogStyle SHIELD_STYLES[] = {
    {"dome", "Perimeter Dome", "aegis-pulse", SHIELD_DOME_SOUNDS, 1060.0f, true, false},
    {"hexwall", "Honeycomb Barrier", "hex-deflect", SHIELD_HEXWALL_SOUNDS, 1040.0f, false, false},
    {"sentinel", "Sentinel Volley", "sentinel-tap", SHIELD_SENTINEL_SOUNDS, 1080.0f, false, false},
};
constexpr CatalogStyle ABYSS_STYLES[] = {
    {"comet", "Shadow Comet", "shadow-comet", ABYSS_COMET_SOUNDS, 1680.0f, true, false},
    {"eye", "Abyssal Eye", "abyss-eye", ABYSS_EYE_SOUNDS, 1080.0f, false, false},
    {"nova", "Impact Nova", "impact-nova", ABYSS_NOVA_SOUNDS, 1160.0f, true, false},
};
constexpr CatalogStyle DUST_STYLES[] = {
    {"gust", "Turbulent Snap", "ash-breeze", DUST_GUST_SOUNDS, 1220.0f, true, false},
    {"siphon", "Vacuum Siphon", "dust-siphon", DUST_SIPHON_SOUNDS, 1180.0f, true, false},
    {"nebula", "Zero-G Nebula", "nebula-float", DUST_NEBULA_SOUNDS, 1180.0f, false, false},
};
constexpr CatalogStyle SPECTRUM_STYLES[] = {
    {"sunrise", "Sunrise Vortex", "spectrum-dawn", SPECTRUM_SUNRISE_SOUNDS, 1120.0f, false, false},
    {"prismatica", "Liquid Caustics", "caustic-drop", SPECTRUM_PRISMATICA_SOUNDS, 1200.0f, false,
     false},
    {"ripple", "Clear Ripple", "clear-ripple", SPECTRUM_RIPPLE_SOUNDS, 1260.0f, true, true},
};
constexpr CatalogStyle BLOOM_STYLES[] = {
    {"dandelion", "Pastel Puff", "silk-breeze", BLOOM_DANDELION_SOUNDS, 1160.0f, false, false},
    {"anemone", "Silk Anemone", "velvet-bloom", BLOOM_ANEMONE_SOUNDS, 1120.0f, false, false},
    {"prismfur", "Neon Plume", "plume-pop", BLOOM_PRISMFUR_SOUNDS, 1120.0f, false, false},
    {"bouquet", "Garden Bouquet", "petal-pop", BLOOM_BOUQUET_SOUNDS, 1140.0f, false, false},
    {"thornvine", "Silk Vine", "vine-weave", BLOOM_THORNVINE_SOUNDS, 1140.0f, true, false},
};

constexpr CatalogEffect EFFECTS[EFFECT_KIND_COUNT] = {
    {"tv", "Old TV", TV_STYLES, EffectKind::Tv, EffectPack::Included},
    {"mower", "Lawn Mower", MOWER_STYLES, EffectKind::Mower, EffectPack::Included},
    {"portal", "Pixel Portal", PORTAL_STYLES, EffectKind::Portal, EffectPack::Launch},
    {"ascii", "ASCII", ASCII_STYLES, EffectKind::Ascii, EffectPack::Launch},
    {"scan", "Pixel Scan", SCAN_STYLES, EffectKind::Scan, EffectPack::Launch},
    {"sticker", "Sticker Peel", STICKER_STYLES, EffectKind::Sticker, EffectPack::Launch},
    {"prism", "Prism Fold", PRISM_STYLES, EffectKind::Prism, EffectPack::Launch},
    {"confetti", "Confetti", CONFETTI_STYLES, EffectKind::Confetti, EffectPack::Launch},
    {"chroma", "Chroma Dots", CHROMA_STYLES, EffectKind::Chroma, EffectPack::Cyber},
    {"flux", "Starlight Flux", FLUX_STYLES, EffectKind::Flux, EffectPack::Cyber},
    {"collage", "Cyber Collage", COLLAGE_STYLES, EffectKind::Collage, EffectPack::Cyber},
    {"shield", "Aegis Shield", SHIELD_STYLES, EffectKind::Shield, EffectPack::Cyber},
    {"abyss", "Abyssal Flame", ABYSS_STYLES, EffectKind::Abyss, EffectPack::Mirage},
    {"dust", "Dust Drift", DUST_STYLES, EffectKind::Dust, EffectPack::Mirage},
    {"spectrum", "Fluid Spectrum", SPECTRUM_STYLES, EffectKind::Spectrum, EffectPack::Mirage},
    {"bloom", "Velvet Bloom", BLOOM_STYLES, EffectKind::Bloom, EffectPack::Mirage},
};

}  // namespace

std::atomic<uint8_t> EFFECT_DARK_THEME{0};

std::span<const CatalogEffect> effect_catalog() { return EFFECTS; }

const CatalogEffect& catalog_effect(EffectKind kind) {
  return EFFECTS[static_cast<uint8_t>(kind) % EFFECT_KIND_COUNT];
}

}  // namespace bw
