#pragma once
// The sound ids the engine accepts: the selectable sounds in their list order, and the
// interface sounds of the theater ticket and the dice roll.

#include <array>
#include <string_view>

namespace bw {

inline constexpr std::array<std::string_view, 68> SOUND_IDS = {
    "click",
    "whine",
    "zap",
    "soft",
    "popper",
    "chime",
    "arcade-warp",
    "gravity-well",
    "pixel-crunch",
    "astral-rift",
    "celestial-horizon",
    "firecracker",
    "paper-rain",
    "corn-pop",
    "corn-crackle",
    "corn-bounce",
    "breeze",
    "wind-chime",
    "harp",
    "mowing",
    "laser-scan",
    "sparkle-dust",
    "grid-counter",
    "peg-pop",
    "telemetry",
    "keystream",
    "phosphor-wipe",
    "ring-orbit",
    "cipher-sweep",
    "precision-iris",
    "crystal-pleat",
    "prism-pulse",
    "mesh-rip",
    "foil-peel",
    "vinyl-peel",
    "flux-spire",
    "silver-etch",
    "dipole-hum",
    "aegis-pulse",
    "hex-deflect",
    "sentinel-tap",
    "dust-siphon",
    "ash-breeze",
    "dune-shear",
    "nebula-float",
    "rgb-mitosis",
    "triad-orbit",
    "chladni-wave",
    "abyss-eye",
    "shadow-comet",
    "impact-nova",
    "solar-wisp",
    "spectrum-dawn",
    "sea-current",
    "flare-vortex",
    "aurora-veil",
    "caustic-drop",
    "clear-ripple",
    "worm-glitch",
    "stipple-echo",
    "tape-splice",
    "paper-rip",
    "prism-click",
    "velvet-bloom",
    "plume-pop",
    "silk-breeze",
    "petal-pop",
    "vine-weave",
};

inline constexpr std::array<std::string_view, 3> INTERFACE_SOUND_IDS = {
    "dice-roll",
    "theater-ticket-eject",
    "theater-ticket-return",
};

// Byte-for-byte match against SOUND_IDS or INTERFACE_SOUND_IDS: case matters, nothing trimmed.
bool is_known_sound_id(std::string_view id);

}  // namespace bw
