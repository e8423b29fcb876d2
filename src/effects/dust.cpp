#include "effects/dust.h"

#include <algorithm>
#include <cmath>

#include "effects/effect_bounds.h"
#include "effects/snapshot_texture.h"
#include "shader_sources.h"

namespace bw {
namespace dust_effect {
namespace {

constexpr std::array<float, 3> DURATIONS = {1220.0f, 1180.0f, 1180.0f};
constexpr std::array<uint32_t, 3> SHADER_STYLES = {1, 0, 3};

// Halves away from zero; NaN and absurd sides are pinned so the counts stay sane.
uint32_t grid_count(double v, double least) {
  const double r = std::round(v);
  return uint32_t(std::isfinite(r) ? std::clamp(r, least, 65536.0) : least);
}

}  // namespace
}  // namespace dust_effect

DustStyle dust_style_from_id(std::string_view id) {
  if (id == "siphon") return DustStyle::Siphon;
  if (id == "nebula") return DustStyle::Nebula;
  return DustStyle::Gust;
}

float dust_duration_ms(DustStyle style) {
  return dust_effect::DURATIONS[size_t(style) % dust_effect::DURATIONS.size()];
}
uint32_t dust_shader_style(DustStyle style) {
  return dust_effect::SHADER_STYLES[size_t(style) % dust_effect::SHADER_STYLES.size()];
}

DustGrid dust_grid(double width, double height) {
  DustGrid g;
  const double k = std::sqrt(std::max(width * height, 1.0) / 14500.0);
  g.k = std::isnan(k) ? 4.0 : std::clamp(k, 4.0, 5.4);
  g.columns = dust_effect::grid_count(width / g.k, 12.0);
  g.rows = dust_effect::grid_count(height / g.k, 10.0);
  const uint32_t cells = g.columns * g.rows;
  g.grains = cells + std::max(cells / 4, 800u);
  return g;
}

RectF dust_bounds(EffectKind, const CatalogStyle& style, const BoundsInput& input) {
  const RectF& w = input.window;
  const RectF r{w.x - DUST_MARGIN, w.y - DUST_MARGIN, w.width + 2 * DUST_MARGIN,
                w.height + 2 * DUST_MARGIN};
  const DustStyle s = dust_style_from_id(style.id);
  // The nebula drifts over the whole stage; the others reach it only while following.
  if (s != DustStyle::Nebula && !input.follow) return r;
  return union_rounded_out(r, input.monitor);
}

Result<std::unique_ptr<DustRenderer>> prepare_dust(GpuDevice& device, const EffectParams& params) {
  auto r = std::make_unique<DustRenderer>();
  r->style = dust_style_from_id(params.style ? std::string_view(params.style->id) : "");

  const std::pair<uint32_t*, PipelineDesc> pipelines[] = {
      {&r->window_pipeline,
       {"dust.window", SHADER_DUST, "dustQuadVertex", "dustWindowFragment", BlendMode::Over}},
      {&r->particle_pipeline,
       {"dust.particle", SHADER_DUST, "dustParticleVertex", "dustParticleFragment",
        BlendMode::Over}},
      {&r->accent_pipeline,
       {"dust.accent", SHADER_DUST, "dustQuadVertex", "dustAccentFragment", BlendMode::Over}},
  };
  for (const auto& [slot, desc] : pipelines) {
    Result<uint32_t> id = device.create_render_pipeline(desc);
    if (!id) return Err(id.error());
    *slot = *id;
  }

  const bool following = r->style != DustStyle::Nebula && params.follow;
  r->layout = window_quad_layout(following, params.window_rect, params.overlay_rect, params.cursor,
                                 !params.preview && r->style != DustStyle::Gust);
  if (following) {
    Result<uint32_t> simulate =
        device.create_compute_pipeline({"dust.simulate", SHADER_DUST, "dustSimulateParticles"});
    if (!simulate) return Err(simulate.error());
    r->gpu_simulation = true;
    r->simulate_pipeline = *simulate;
  }

  if (std::optional<uint32_t> texture =
          upload_snapshot_texture(device, params.snapshot, DUST_SNAPSHOT_LIMIT)) {
    r->has_snapshot = true;
    r->snapshot_texture = *texture;
  }
  r->blank_texture = device.null_texture();
  r->prev_focus = r->layout.initial_focus;
  return r;
}

Result<void> DustRenderer::draw(GpuDevice& device, const FrameInput& frame) {
  follow_cursor(layout, frame.cursor);
  const float t = frame.time_ms;
  DustUniforms u{};
  u.quad = window_quad_uniforms(layout);
  u.prev_focus[0] = first_frame ? layout.initial_focus[0] : prev_focus[0];
  u.prev_focus[1] = first_frame ? layout.initial_focus[1] : prev_focus[1];
  u.ms = t;
  u.prev_ms = first_frame ? 0.0f : prev_ms;
  u.lifespan = duration_ms();
  u.margin = DUST_MARGIN;
  u.style = dust_shader_style(style);
  u.has_snapshot = has_snapshot ? 1 : 0;
  u.sim_reset = first_frame ? 1 : 0;
  prev_focus = {u.quad.focus[0], u.quad.focus[1]};
  prev_ms = t;
  first_frame = false;

  const DustGrid grid = dust_grid(layout.image_size[0], layout.image_size[1]);
  u.grid[0] = grid.columns;
  u.grid[1] = grid.rows;
  u.particle_count = grid.grains;
  if (!(t < duration_ms())) {
    device.begin_pass(PassTarget::output(), ClearColor{});
    return {};
  }

  bool simulated = false;
  if (gpu_simulation) {
    if (!particle_buffer_ok || particle_buffer_count != grid.grains) {
      // A failure only skips the simulation this frame; the next frame tries again.
      Result<uint32_t> buffer = device.create_rw_buffer(DUST_STATE_BYTES, grid.grains);
      particle_buffer_ok = buffer.ok();
      if (buffer) {
        particle_buffer = *buffer;
        particle_buffer_count = grid.grains;
        // A buffer made now holds no grains yet, whichever frame this is.
        u.sim_reset = 1;
      }
    }
    if (particle_buffer_ok) {
      u.follow_enabled = 1;
      const std::span<const uint8_t> constants(reinterpret_cast<const uint8_t*>(&u), sizeof(u));
      const uint32_t buffers[] = {particle_buffer};
      const uint32_t groups = (grid.grains + DUST_GROUP_SIZE - 1) / DUST_GROUP_SIZE;
      device.dispatch({constants, buffers, simulate_pipeline, groups, 1, 1});
      simulated = true;
    }
  }

  device.begin_pass(PassTarget::output(), ClearColor{});
  const std::span<const uint8_t> constants(reinterpret_cast<const uint8_t*>(&u), sizeof(u));
  const uint32_t textures[] = {has_snapshot ? snapshot_texture : blank_texture};
  const uint32_t buffers[] = {particle_buffer};
  device.draw({constants, textures, {}, window_pipeline, 6, 1});
  device.draw({constants, textures,
               simulated ? std::span<const uint32_t>(buffers) : std::span<const uint32_t>(),
               particle_pipeline, 6, grid.grains});
  device.draw({constants, {}, {}, accent_pipeline, 6, 1});
  return {};
}

const EffectDescriptor DUST_EFFECT = {dust_bounds, lead_in_22ms, lead_in_22ms,
                                      prepare_renderer<prepare_dust>};

}  // namespace bw
