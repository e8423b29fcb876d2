#pragma once
// Hiding the closed window's lingering picture: for the first 190 ms of a play the screen under
// the overlay is captured into a mipmapped texture whose closed-window rectangle (plus a shadow
// margin) is replaced by a smooth fill from the surroundings. The cleaned picture feeds effects
// that use the backdrop, and the same fill is drawn behind the effect; both fade back to the
// live picture between 110 and 190 ms; a preview's fill without a compositor lasts its whole
// play (CloseGhost::lasting).

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/screen_rect.h"
#include "render/gpu_device.h"

namespace bw {

// The constant buffer "FillUniforms" (b0) of the close-ghost shaders; rectangles are texture
// coordinates of the ghost texture: min x, min y, max x, max y.
struct FillUniforms {
  float hole[4];
  float border[4];
  float feather[2];
  float mix_amount;
  float lod;
  float texel[2];
  float max_lod;
  float spread;
};
static_assert(sizeof(FillUniforms) == 64);

inline constexpr double GHOST_FADE_START_MS = 110.0;
inline constexpr double GHOST_END_MS = 190.0;

inline constexpr std::string_view BACKDROP_FILL_PIPELINE = "overlay.backdrop_fill";
inline constexpr std::string_view CLOSE_UNDERLAY_PIPELINE = "overlay.close_underlay";

// The close-ghost HLSL source; registered with the warm-up as the overlay's own jobs.
std::string_view close_ghost_shader_source();
std::string_view capture_shader_source();
// Registers both sources with the warm-up (once is enough; repeated calls are harmless).
void register_overlay_shader_sources();

PipelineDesc backdrop_fill_pipeline();
PipelineDesc close_underlay_pipeline();
// The fill pass drawn with Over: stretches a premultiplied picture over what the target holds.
PipelineDesc present_over_pipeline();

// Uniforms for an overlay (L, T, R, B) over a closed window (l, t, r, b), physical pixels, on a
// monitor of scale s.
FillUniforms close_ghost_uniforms(ScreenRect overlay, ScreenRect window, float scale);
// Uniforms that copy (or stretch) the picture unchanged: the hole never weighs.
FillUniforms copy_uniforms();

// 1 until 110 ms, then linearly to 0 at 190 ms.
float close_ghost_mix(double elapsed_ms);

struct CloseGhost {
  double started_s = 0;  // when start_play began (engine clock)
  // Fills the window's place for the whole play: the screen under an opaque overlay was read
  // while the window still drew there (the guide's sample, which its page takes away only
  // beneath the play), so no later picture would be without it.
  bool lasting = false;
  uint32_t texture = 0;  // Bgra8, mipmapped, render target, overlay size
  uint32_t width = 0, height = 0;
  FillUniforms uniforms{};
  // The last raw capture written into the texture: it becomes the backdrop when the ghost ends.
  std::vector<uint8_t> last_capture;
};

// None when the texture cannot be made (the play then goes without).
std::optional<CloseGhost> create_close_ghost(GpuDevice& gpu, ScreenRect overlay, ScreenRect window,
                                             float scale, double started_s);

}  // namespace bw
