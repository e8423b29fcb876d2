#pragma once
// The pixel-art portal of the vortex style: a purple ring of square pixels with a soft glow around
// a dark hole, twelve pixels circling on it, and a nine-by-nine pixel star at the end. Built once
// at prepare as sprites and keyframe tracks, drawn every frame as compositor layers.

#include <array>
#include <cstdint>
#include <vector>

#include "base/result.h"
#include "effects/effect_inputs.h"
#include "render/gpu_device.h"
#include "render/layers.h"
#include "render/tracks.h"

namespace bw {

inline constexpr double PORTAL_VORTEX_END_MS = 1140.0;

struct VortexOrbitPixel {
  Vec2Track track;  // ring-local points
  std::array<float, 3> colour{};
};

struct VortexStarPixel {
  double x = 0, y = 0;  // star-local points, lower-left corner + (2, 2)
  std::array<float, 3> colour{};
};

struct VortexLayers {
  ScalarTrack ring_opacity;
  ScalarTrack ring_scale_x, ring_scale_y, ring_pulse;
  Vec2Track ring_wobble;
  std::vector<VortexOrbitPixel> orbit_pixels;
  std::vector<VortexStarPixel> star_pixels;
  ScalarTrack star_opacity, star_scale_x, star_scale_y;
  LayerContext layers;
  double unit = 0;
  std::array<double, 2> window_center_up{};
  uint32_t ring_texture = 0, disc_texture = 0, glow_texture = 0;
  float glow_margin = 0;
  uint32_t sprite_step = 0;  // device pixels per portal pixel in the sprites
};

// Closes a track at 1140 ms with its last value; no keys give an empty track.
ScalarTrack portal_track_until_end(const std::vector<ScalarKey>& keys,
                                   const std::vector<Easing>& easings);
Vec2Track portal_vec2_track_until(const std::vector<Vec2Key>& keys, double end_ms);

struct DiscSprite {
  std::vector<uint8_t> pixels;  // B, G, R, A, rows top first
  uint32_t side = 0;
};

// A 23 x 23 cell pixel ring (9 <= d < 11) or disc (d < 9), each cell `step` pixels wide.
DiscSprite build_particle_disc_sprite(bool ring, const std::array<float, 3>& rgb, uint32_t step);

// `window` is in the overlay's y-down points.
Result<VortexLayers> build_portal_layers(GpuDevice& device, float overlay_width,
                                         float overlay_height, const RectF& window,
                                         float render_scale);

// `focus` is window-local, y up.
void draw_vortex_layers(const VortexLayers& v, GpuDevice& device, double t,
                        std::array<float, 2> focus);

}  // namespace bw
