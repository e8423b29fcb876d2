#pragma once
// Old TV: the closing window switches off like a cathode-ray television. Built from compositor
// layers animated by keyframe tracks, plus one texture of static noise made on the CPU.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "effects/effect.h"
#include "render/layers.h"
#include "render/tracks.h"

namespace bw {

inline constexpr double TV_DURATION_MS = 680.0;
inline constexpr uint32_t TV_NOISE_SIZE = 1024;

// 1024 x 1024 texels, R, G, B, A, alpha 255; even rows bright, odd rows at 65 %.
struct TvNoise {
  std::vector<uint8_t> pixels;
};

// Fills the noise from a SplitMix64 state (262,144 steps), leaving the state after them.
TvNoise fill_tv_noise(uint64_t& state);

// The noise shared by all plays that are not deterministic: drawn from one seed per process, so
// it is the same each time it is made; callers keep it only as long as they need it.
TvNoise shared_tv_noise();

// Closes a track at 680 ms with its last value; no keys give an empty track.
ScalarTrack tv_track_until_end(const std::vector<ScalarKey>& keys,
                               const std::vector<Easing>& easings);

struct TvSpark {
  Vec2Track position;  // points from the overlay centre, y up
  ScalarTrack opacity;
  ScalarTrack scale;
  std::array<float, 3> rgb{};
};

// What a play's frames sample besides its textures: the tracks, the windows into the noise and
// the sparks, from the seed, the window size and the render scale. A deterministic play draws
// its own noise first from the same stream.
struct TvTimeline final : PlayRandomInputs {
  ScalarTrack scale_x, scale_y;
  ScalarTrack body_opacity;
  ScalarTrack glow_opacity;
  ScalarTrack flash_opacity;
  ScalarTrack noise_opacity;
  RectTrack noise_rect;
  ScalarTrack line_width, line_height, line_radius, line_sigma, line_opacity;
  ScalarTrack dot_opacity, dot_scale;
  std::array<TvSpark, 3> sparks;
  std::array<double, 2> noise_size{};
  double dot_diameter = 0;
  double spark_diameter = 0;
  std::optional<TvNoise> own_noise;
};

std::shared_ptr<const TvTimeline> make_tv_timeline(const EffectParams& params);

class TvRenderer final : public EffectRenderer {
 public:
  float duration_ms() const override { return float(TV_DURATION_MS); }
  Result<void> draw(GpuDevice& device, const FrameInput& frame) override;

  std::shared_ptr<const TvTimeline> timeline;
  bool has_snapshot = false;
  uint32_t snapshot_texture = 0;
  LayerContext layers;
  std::array<double, 2> centre{};
  std::array<double, 2> window_size{};
  struct Glow {
    uint32_t texture = 0;
    float outset = 0;
  };
  std::optional<Glow> glow;
  uint32_t noise_texture = 0;
};

// The descriptor's prepare with the concrete type (exposed for tests).
Result<std::unique_ptr<TvRenderer>> prepare_tv(GpuDevice& device, const EffectParams& params);

extern const EffectDescriptor TV_EFFECT;

}  // namespace bw
