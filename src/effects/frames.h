#pragma once
// --render-frames: plays one effect offscreen from a window picture (and optionally a desktop
// picture) and writes every frame of the whole stage as a PNG file, for inspecting effects frame
// by frame without a display.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "settings/effect_kind.h"

namespace bw {

// Geometry in points; a point becomes `scale` pixels.
struct RenderFramesOptions {
  std::filesystem::path output_folder;
  EffectKind kind = EffectKind::Tv;
  std::optional<std::string> style;
  std::optional<std::filesystem::path> snapshot_path;
  std::optional<std::filesystem::path> backdrop_path;
  uint64_t seed = 42;
  double stage_width = 800, stage_height = 500;
  std::optional<std::pair<double, double>> screen;
  std::array<double, 4> window = {140, 74, 520, 352};
  double scale = 2;
  uint32_t fps = 30;
  bool warp = false;
  std::optional<std::array<double, 4>> follow;  // x, y, x2, y2
};

std::string render_frames_usage();

// The arguments after --render-frames; errors are the texts the tool prints.
Result<RenderFramesOptions> parse_render_frames_args(const std::vector<std::string>& args);

// ceil(duration / 1000 * fps) + 1, the ceiling limited to the 32-bit range.
uint32_t render_frame_count(double duration_ms, uint32_t fps);

// Renders and writes the frames; on success the summary line.
Result<std::string> render_frames(const RenderFramesOptions& options);

// The whole tool: parse, render, print; 0 after all frames were written, 1 after any failure.
int render_frames_command(const std::vector<std::string>& args);

// When the command line holds --render-frames, runs the tool with the arguments after it and
// gives its exit code; otherwise nothing. Called first thing in main.
std::optional<int> render_frames_from_command_line(int argc, char** argv);

}  // namespace bw
