#include "effects/flux.h"

#include <algorithm>
#include <cmath>

#include "effects/effect_bounds.h"
#include "effects/snapshot_texture.h"
#include "shader_sources.h"

namespace bw {
namespace flux_effect {
namespace {

constexpr std::array<float, 3> DURATIONS = {1040.0f, 1020.0f, 1060.0f};

double round_half_away(double v) { return std::round(v); }

}  // namespace
}  // namespace flux_effect

FluxStyle flux_style_from_id(std::string_view id) {
  if (id == "monolith") return FluxStyle::Monolith;
  if (id == "aurora") return FluxStyle::Aurora;
  return FluxStyle::Spire;
}

float flux_duration_ms(FluxStyle style) { return flux_effect::DURATIONS[size_t(style)]; }

FluxGrid flux_particle_grid(double width, double height) {
  FluxGrid g;
  g.k = std::clamp(std::sqrt(std::max(width * height, 1.0) / 12800.0), 4.2, 5.8);
  // NaN or huge sides are pinned so the counts stay sane.
  auto count = [&](double side, double least) {
    const double n = flux_effect::round_half_away(side / g.k);
    return uint32_t(std::isfinite(n) ? std::clamp(n, least, 65536.0) : least);
  };
  g.columns = count(width, 12.0);
  g.rows = count(height, 10.0);
  const uint32_t cells = g.columns * g.rows;
  g.particle_count = cells + std::max(cells / 5, 600u);
  return g;
}

RectF flux_bounds(EffectKind, const CatalogStyle& style, const BoundsInput& input) {
  const RectF& w = input.window;
  const RectF r{w.x - FLUX_MARGIN, w.y - FLUX_MARGIN, w.width + 2 * FLUX_MARGIN,
                w.height + 2 * FLUX_MARGIN};
  if (!input.follow || flux_style_from_id(style.id) != FluxStyle::Aurora) return r;
  // Following takes in the whole stage, so the apex can go wherever the cursor is.
  const RectF& m = input.monitor;
  return union_rounded_out(r, m);
}

Result<std::unique_ptr<FluxRenderer>> prepare_flux(GpuDevice& device, const EffectParams& params) {
  auto r = std::make_unique<FluxRenderer>();
  r->style = flux_style_from_id(params.style ? std::string_view(params.style->id) : "");

  const std::pair<uint32_t*, PipelineDesc> pipelines[] = {
      {&r->base_pipeline,
       {"flux.base", SHADER_FLUX, "fluxQuadVertex", "fluxBaseFragment", BlendMode::Over}},
      {&r->particle_pipeline,
       {"flux.particle", SHADER_FLUX, "fluxParticleVertex", "fluxParticleFragment",
        BlendMode::Over}},
      {&r->beam_pipeline,
       {"flux.beam", SHADER_FLUX, "fluxQuadVertex", "fluxBeamFragment", BlendMode::Over}},
  };
  for (const auto& [slot, desc] : pipelines) {
    Result<uint32_t> id = device.create_render_pipeline(desc);
    if (!id) return Err(id.error());
    *slot = *id;
  }

  const RectF& window = params.window_rect;
  const RectF& overlay = params.overlay_rect;
  const bool follow = r->style == FluxStyle::Aurora && params.follow;
  r->layout = window_quad_layout_simple(follow, window, overlay, params.cursor);
  const FluxGrid grid = flux_particle_grid(window.width, window.height);
  r->grid = {grid.columns, grid.rows};
  r->particle_count = grid.particle_count;

  if (std::optional<uint32_t> texture =
          upload_snapshot_texture(device, params.snapshot, FLUX_SNAPSHOT_LIMIT)) {
    r->has_snapshot_texture = true;
    r->snapshot_texture = *texture;
  }
  r->blank_texture = device.null_texture();
  return r;
}

FluxUniforms FluxRenderer::uniforms(float ms) const {
  FluxUniforms u{};
  u.quad = window_quad_uniforms(layout);
  u.grid[0] = grid[0];
  u.grid[1] = grid[1];
  u.ms = ms;
  u.lifespan = duration_ms();
  u.margin = FLUX_MARGIN;
  u.style = uint32_t(style);
  u.has_snapshot = has_snapshot_texture ? 1 : 0;
  u.follow_enabled = layout.following ? 1 : 0;
  return u;
}

Result<void> FluxRenderer::draw(GpuDevice& device, const FrameInput& frame) {
  follow_cursor(layout, frame.cursor);
  device.begin_pass(PassTarget::output(), ClearColor{});
  if (!(frame.time_ms < duration_ms())) return {};

  const FluxUniforms u = uniforms(frame.time_ms);
  const std::span<const uint8_t> constants(reinterpret_cast<const uint8_t*>(&u), sizeof(u));
  const uint32_t textures[] = {has_snapshot_texture ? snapshot_texture : blank_texture};
  device.draw({constants, textures, {}, base_pipeline, 6, 1});
  device.draw({constants, textures, {}, particle_pipeline, 6, particle_count});
  device.draw({constants, textures, {}, beam_pipeline, 6, 1});
  return {};
}

const EffectDescriptor FLUX_EFFECT = {flux_bounds, lead_in_22ms, lead_in_22ms,
                                      prepare_renderer<prepare_flux>};

}  // namespace bw
