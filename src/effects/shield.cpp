#include "effects/shield.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "effects/effect_bounds.h"
#include "effects/snapshot_texture.h"
#include "shader_sources.h"

namespace bw {
namespace shield_effect {
namespace {

constexpr std::array<float, 3> DURATIONS = {1060.0f, 1040.0f, 1080.0f};
constexpr std::array<uint32_t, 3> STREAKS = {640, 520, 960};

// NaN or absurd sides are pinned so the instance count stays sane.
uint32_t grid_count(double n, double least) {
  return uint32_t(std::isfinite(n) ? std::clamp(n, least, 65536.0) : least);
}

}  // namespace
}  // namespace shield_effect

ShieldStyle shield_style_from_id(std::string_view id) {
  if (id == "hexwall") return ShieldStyle::Hexwall;
  if (id == "sentinel") return ShieldStyle::Sentinel;
  return ShieldStyle::Dome;
}

float shield_duration_ms(ShieldStyle style) {
  return shield_effect::DURATIONS[size_t(style) % shield_effect::DURATIONS.size()];
}

uint32_t shield_streak_count(ShieldStyle style) {
  return shield_effect::STREAKS[size_t(style) % shield_effect::STREAKS.size()];
}

float shield_hex_radius(float width, float height) {
  const float r = std::min(width, height) / 14.5f;
  return std::isnan(r) ? 18.0f : std::clamp(r, 18.0f, 27.0f);
}

std::array<uint32_t, 2> shield_particle_grid(ShieldStyle style, float width, float height) {
  if (style == ShieldStyle::Hexwall) {
    const float radius = shield_hex_radius(width, height);
    const float columns = std::ceil(width / (1.7320508f * radius)) + 2.0f;
    const float rows = std::ceil(height / (1.5f * radius)) + 2.0f;
    return {shield_effect::grid_count(columns, 6.0), shield_effect::grid_count(rows, 5.0)};
  }
  const double w = width, h = height;
  double cell = std::sqrt(std::max(w * h, 1.0) / 1650.0);
  cell = std::isnan(cell) ? 11.5 : std::clamp(cell, 11.5, 16.0);
  return {shield_effect::grid_count(std::round(w / cell), 8.0),
          shield_effect::grid_count(std::round(h / cell), 6.0)};
}

RectF shield_bounds(EffectKind, const CatalogStyle& style, const BoundsInput& input) {
  const RectF& w = input.window;
  const RectF r{w.x - SHIELD_MARGIN, w.y - SHIELD_MARGIN, w.width + 2 * SHIELD_MARGIN,
                w.height + 2 * SHIELD_MARGIN};
  const ShieldStyle s = shield_style_from_id(style.id);
  if (!input.follow || s != ShieldStyle::Dome) return r;
  // Following takes in the whole stage, so the core can go wherever the cursor is.
  const RectF& m = input.monitor;
  return union_rounded_out(r, m);
}

Result<std::unique_ptr<ShieldRenderer>> prepare_shield(GpuDevice& device,
                                                       const EffectParams& params) {
  auto r = std::make_unique<ShieldRenderer>();
  const ShieldStyle style =
      shield_style_from_id(params.style ? std::string_view(params.style->id) : "");
  r->style = uint8_t(style);

  const std::pair<uint32_t*, PipelineDesc> pipelines[] = {
      {&r->window_pipeline,
       {"shield.window", SHADER_SHIELD, "shieldQuadVertex", "shieldWindowFragment",
        BlendMode::Over}},
      {&r->particle_pipeline,
       {"shield.particle", SHADER_SHIELD, "shieldParticleVertex", "shieldParticleFragment",
        BlendMode::Over}},
      {&r->hud_pipeline,
       {"shield.hud", SHADER_SHIELD, "shieldQuadVertex", "shieldHudFragment", BlendMode::Over}},
  };
  for (const auto& [slot, desc] : pipelines) {
    Result<uint32_t> id = device.create_render_pipeline(desc);
    if (!id) return Err(id.error());
    *slot = *id;
  }

  // The finale reads the window's average colour from a coarse mip level.
  const std::optional<uint32_t> texture =
      upload_snapshot_texture(device, params.snapshot, SHIELD_SNAPSHOT_LIMIT, true);

  const RectF& window = params.window_rect;
  const RectF& overlay = params.overlay_rect;
  const bool dome = style == ShieldStyle::Dome;
  r->layout = window_quad_layout(dome && params.follow, window, overlay, params.cursor,
                                 dome && !params.preview);

  const std::array<uint32_t, 2> grid = shield_particle_grid(style, window.width, window.height);
  ShieldUniforms& u = r->uniforms;
  u.quad = window_quad_uniforms(r->layout);
  u.grid[0] = grid[0];
  u.grid[1] = grid[1];
  u.lifespan = shield_duration_ms(style);
  u.margin = SHIELD_MARGIN;
  u.hex_radius = shield_hex_radius(window.width, window.height);
  u.style = uint32_t(style);
  u.has_snapshot = texture ? 1 : 0;
  u.follow_enabled = r->layout.following ? 1 : 0;
  u.streak_count = shield_streak_count(style);

  r->window_texture = texture ? *texture : device.null_texture();
  return r;
}

Result<void> ShieldRenderer::draw(GpuDevice& device, const FrameInput& frame) {
  device.begin_pass(PassTarget::output(), ClearColor{});
  follow_cursor(layout, frame.cursor);
  uniforms.quad = window_quad_uniforms(layout);
  uniforms.ms = frame.time_ms;
  if (!(frame.time_ms < duration_ms())) return {};

  const std::span<const uint8_t> constants(reinterpret_cast<const uint8_t*>(&uniforms),
                                           sizeof(uniforms));
  const uint32_t textures[] = {window_texture};
  const uint32_t instances = uniforms.grid[0] * uniforms.grid[1] + uniforms.streak_count;
  device.draw({constants, textures, {}, window_pipeline, 6, 1});
  device.draw({constants, textures, {}, particle_pipeline, 6, instances});
  device.draw({constants, textures, {}, hud_pipeline, 6, 1});
  return {};
}

const EffectDescriptor SHIELD_EFFECT = {shield_bounds, lead_in_22ms, lead_in_22ms,
                                        prepare_renderer<prepare_shield>};

}  // namespace bw
