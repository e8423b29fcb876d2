#pragma once
// The parsed command line of the main program, and the help text that "-h" prints.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

// The sixteen effect ids in EffectKind order; an index here is the EffectKind byte.
inline constexpr const char* LAUNCH_EFFECT_IDS[16] = {
    "tv",     "mower", "portal",  "ascii",  "scan",  "sticker", "prism",    "confetti",
    "chroma", "flux",  "collage", "shield", "abyss", "dust",    "spectrum", "bloom"};

struct LaunchOptions {
  std::optional<std::string> from_update;
  std::optional<std::string> restore_window;
  std::optional<std::string> style;
  std::optional<std::string> sound;
  bool test = false;
  bool benchmark = false;
  bool dashboard = false;
  bool test_webview = false;
  bool relaunch = false;
  bool autostart = false;
  bool mute = false;
  bool help = false;
  // The EffectKind byte (0 tv .. 15 bloom) of "--effect".
  std::optional<uint8_t> effect;

  bool operator==(const LaunchOptions&) const = default;
};

// The EffectKind byte whose id equals `id` under ASCII case folding, if any.
std::optional<uint8_t> launch_effect_from_id(std::string_view id);

// Reads the arguments after the program path. Never rejects anything: unknown arguments are
// ignored, and "--render-frames" ends the scan.
LaunchOptions parse_launch_options(const std::vector<std::string>& args);

// The sixteen lines of "--help", each ending in a line feed.
std::string help_text();

}  // namespace bw
