#pragma once
// The parsed command line of the main program, and the help text that "-h" prints.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/effect_kind.h"

namespace bw {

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
  // The effect of "--effect".
  std::optional<EffectKind> effect;

  bool operator==(const LaunchOptions&) const = default;
};

// The effect whose catalogue id equals `id` under ASCII case folding, if any.
std::optional<EffectKind> launch_effect_from_id(std::string_view id);

// Reads the arguments after the program path. Never rejects anything: unknown arguments are
// ignored, and "--render-frames" ends the scan.
LaunchOptions parse_launch_options(const std::vector<std::string>& args);

// The sixteen lines of "--help", each ending in a line feed.
std::string help_text();

}  // namespace bw
