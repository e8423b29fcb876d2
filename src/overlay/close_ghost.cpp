#include "overlay/close_ghost.h"

#include <algorithm>
#include <cmath>

#include "render/warmup.h"
#include "shader_sources.h"

namespace bw {

std::string_view close_ghost_shader_source() { return SHADER_OVERLAY_CLOSE_GHOST; }
std::string_view capture_shader_source() { return SHADER_OVERLAY_CAPTURE; }

void register_overlay_shader_sources() {
  set_overlay_shader_sources(SHADER_OVERLAY_CLOSE_GHOST, SHADER_OVERLAY_CAPTURE);
}

PipelineDesc backdrop_fill_pipeline() {
  return {BACKDROP_FILL_PIPELINE, SHADER_OVERLAY_CLOSE_GHOST, "FillVS", "FillPS",
          BlendMode::Replace};
}

PipelineDesc close_underlay_pipeline() {
  return {CLOSE_UNDERLAY_PIPELINE, SHADER_OVERLAY_CLOSE_GHOST, "FillVS", "UnderlayPS",
          BlendMode::Under};
}

PipelineDesc present_over_pipeline() {
  return {"overlay.present_over", SHADER_OVERLAY_CLOSE_GHOST, "FillVS", "FillPS", BlendMode::Over};
}

FillUniforms close_ghost_uniforms(ScreenRect o, ScreenRect win, float s) {
  const float w = float(std::max<int64_t>(int64_t(o.right) - o.left, 1));
  const float h = float(std::max<int64_t>(int64_t(o.bottom) - o.top, 1));
  const float l = float(win.left - o.left), t = float(win.top - o.top);
  const float r = float(win.right - o.left), b = float(win.bottom - o.top);
  FillUniforms u{};
  const float hole_margin = 24 * s, border_margin = 56 * s;
  u.hole[0] = (l - hole_margin) / w;
  u.hole[1] = (t - hole_margin) / h;
  u.hole[2] = (r + hole_margin) / w;
  u.hole[3] = (b + hole_margin) / h;
  u.border[0] = (l - border_margin) / w;
  u.border[1] = (t - border_margin) / h;
  u.border[2] = (r + border_margin) / w;
  u.border[3] = (b + border_margin) / h;
  u.feather[0] = 12 * s / w;
  u.feather[1] = 12 * s / h;
  u.mix_amount = 1.0f;
  u.lod = 5.0f;
  u.spread = 0.5f;
  u.texel[0] = 1.0f / w;
  u.texel[1] = 1.0f / h;
  // The smallest distance between the window and the overlay's edges, capped at 56 s.
  const float m =
      std::min({border_margin, l, t, float(o.right - win.right), float(o.bottom - win.bottom)});
  u.max_lod = std::max(std::floor(std::log2(std::max(m / 1.5f, 1.0f))), 5.0f);
  return u;
}

FillUniforms copy_uniforms() {
  FillUniforms u{};
  u.texel[0] = u.texel[1] = 1.0f;
  return u;
}

float close_ghost_mix(double elapsed_ms) {
  if (elapsed_ms < GHOST_FADE_START_MS) return 1.0f;
  return float(1.0 - (elapsed_ms - GHOST_FADE_START_MS) / (GHOST_END_MS - GHOST_FADE_START_MS));
}

std::optional<CloseGhost> create_close_ghost(GpuDevice& gpu, ScreenRect overlay, ScreenRect window,
                                             float scale, double started_s) {
  CloseGhost ghost;
  ghost.width = uint32_t(std::max<int64_t>(int64_t(overlay.right) - overlay.left, 1));
  ghost.height = uint32_t(std::max<int64_t>(int64_t(overlay.bottom) - overlay.top, 1));
  Result<uint32_t> texture = gpu.create_texture(
      {ghost.width, ghost.height, TextureFormat::Bgra8, true, true}, std::nullopt);
  if (!texture) return std::nullopt;
  ghost.texture = *texture;
  gpu.begin_pass(PassTarget::of_texture(ghost.texture), ClearColor{});
  ghost.uniforms = close_ghost_uniforms(overlay, window, scale);
  ghost.started_s = started_s;
  return ghost;
}

}  // namespace bw
