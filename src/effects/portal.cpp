#include "effects/portal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "effects/effect_bounds.h"
#include "effects/snapshot_texture.h"
#include "effects/window_quad.h"
#include "shader_sources.h"

namespace bw {
namespace {

PipelineDesc portal_pipeline(std::string_view name, std::string_view vs, std::string_view ps) {
  return {name, SHADER_PORTAL, vs, ps, BlendMode::Over};
}

constexpr uint32_t PARTICLE_VERTICES = 96;  // a 4 x 4 lattice of quads, so the warp bends it

Result<uint32_t> float_buffer(GpuDevice& device, const std::vector<float>& values) {
  Result<uint32_t> id = device.create_buffer(4, uint32_t(values.size()));
  if (!id) return Err(id.error());
  const auto* bytes = reinterpret_cast<const uint8_t*>(values.data());
  if (Result<void> written = device.write_buffer(*id, {bytes, values.size() * 4}); !written) {
    return Err(written.error());
  }
  return *id;
}

}  // namespace

PortalStyle portal_style_from_id(std::string_view id) {
  if (id == "astral") return PortalStyle::Astral;
  if (id == "celestial") return PortalStyle::Celestial;
  return PortalStyle::Vortex;
}

PortalSizes portal_sizes(PortalStyle style, double w, double h) {
  const double m = std::min(w, h);
  PortalSizes s;
  switch (style) {
    case PortalStyle::Vortex:
      s.portal_radius = std::clamp(0.10 * m, 16.0, 52.0);
      s.lens_radius = 5 * s.portal_radius;
      s.cell = std::max({std::sqrt(w * h / 900), std::max(w, h) / 64, 10.0});
      break;
    case PortalStyle::Astral:
      s.portal_radius = std::clamp(0.24 * m, 60.0, 116.0);
      s.lens_radius = std::clamp(2.85 * s.portal_radius, 175.0, 290.0);
      s.extra_bounds = 4.4 * s.portal_radius;
      s.cell = std::max({std::sqrt(w * h / 1100), std::max(w, h) / 68, 9.0});
      break;
    case PortalStyle::Celestial:
      s.portal_radius = std::clamp(0.30 * m, 82.0, 152.0);
      s.lens_radius = std::clamp(4.2 * s.portal_radius, 340.0, 580.0);
      s.extra_bounds = 7.4 * s.portal_radius;
      s.cell = std::max({std::sqrt(w * h / 1100), std::max(w, h) / 68, 9.0});
      break;
  }
  return s;
}

float portal_bounds_side(PortalStyle style, double w, double h) {
  const PortalSizes s = portal_sizes(style, w, h);
  return float(std::max({std::sqrt(w * w + h * h) + 96, 2 * s.lens_radius + 24, s.extra_bounds}));
}

std::array<uint32_t, 2> portal_fragment_grid(PortalStyle style, double w, double h) {
  const double g = portal_sizes(style, w, h).cell;
  auto count = [&](double side) {
    const double n = std::floor(side / g);
    return uint32_t(std::isfinite(n) ? std::clamp(n, 2.0, 65536.0) : 2.0);
  };
  return {count(w), count(h)};
}

float portal_sine_hash(float vx, float vy, float kx, float ky) {
  const float dot = std::fmaf(vy, ky, vx * kx);
  const float x = dot * 0.31830987f;
  const float half = x / 2.0f;
  const float r = x - 2.0f * std::round(half);  // halves away from zero
  const float s = float(std::sin(std::numbers::pi * double(r)));
  const float h = s * 43758.547f;
  return h - std::floor(h);
}

std::vector<float> portal_variations(uint32_t grid_x, uint32_t grid_y, float w, float h) {
  std::vector<float> values(size_t(grid_x) * grid_y);
  for (size_t i = 0; i < values.size(); ++i) {
    const float vx = (float(i % grid_x) + 0.5f) * w / float(grid_x);
    const float vy = (float(i / grid_x) + 0.5f) * h / float(grid_y);
    values[i] = portal_sine_hash(vx, vy, 12.9898f, 78.233f);
  }
  return values;
}

std::vector<float> portal_tints(uint32_t grid_x, uint32_t grid_y, PortalStyle style) {
  const bool celestial = style == PortalStyle::Celestial;
  const float kx = celestial ? 29.31f : 19.19f, ky = celestial ? 83.17f : 73.73f;
  const size_t columns = size_t(grid_x) + 2;
  std::vector<float> values(columns * (size_t(grid_y) + 2));
  for (size_t i = 0; i < values.size(); ++i) {
    values[i] =
        portal_sine_hash(float(int64_t(i % columns) - 1), float(int64_t(i / columns) - 1), kx, ky);
  }
  return values;
}

float portal_duration_ms(PortalStyle style) {
  return style == PortalStyle::Vortex ? 1140.0f : 1180.0f;
}

float portal_lens_end_ms(PortalStyle style) {
  switch (style) {
    case PortalStyle::Vortex:
      return 960.0f;
    case PortalStyle::Astral:
      return 990.0f;
    case PortalStyle::Celestial:
      return 1180.0f;
  }
  return 960.0f;
}

float portal_window_end_ms(PortalStyle style) {
  return style == PortalStyle::Vortex ? 820.0f : 860.0f;
}

RectF portal_bounds(EffectKind, const CatalogStyle& style, const BoundsInput& input) {
  const RectF& w = input.window;
  const float side = portal_bounds_side(portal_style_from_id(style.id), w.width, w.height);
  const double cx = double(w.x) + w.width / 2.0, cy = double(w.y) + w.height / 2.0;
  RectF r{float(cx - side / 2.0), float(cy - side / 2.0), side, side};
  if (!input.follow) return r;
  // Following widens the overlay to the whole stage, so the portal can go wherever the cursor is.
  const RectF& m = input.monitor;
  return union_rounded_out(r, m);
}

Result<std::unique_ptr<PortalRenderer>> prepare_portal(GpuDevice& device,
                                                       const EffectParams& params) {
  auto r = std::make_unique<PortalRenderer>();
  const PortalStyle style =
      portal_style_from_id(params.style ? std::string_view(params.style->id) : "");
  r->style = style;
  r->preview = params.preview;

  Result<uint32_t> lens =
      device.create_render_pipeline(portal_pipeline("portal.lens", "LensVS", "LensPS"));
  if (!lens) return Err(lens.error());
  r->lens_pipeline = *lens;
  if (style == PortalStyle::Celestial) {
    Result<uint32_t> window = device.create_render_pipeline(
        portal_pipeline("portal.celestialWindow", "CelestialWindowVS", "CelestialWindowPS"));
    if (!window) return Err(window.error());
    r->has_celestial_window_pipeline = true;
    r->celestial_window_pipeline = *window;
  } else {
    Result<uint32_t> particle = device.create_render_pipeline(
        portal_pipeline("portal.particle", "ParticleVS", "ParticlePS"));
    if (!particle) return Err(particle.error());
    r->has_particle_pipeline = true;
    r->particle_pipeline = *particle;
  }
  if (style != PortalStyle::Vortex) {
    Result<uint32_t> rift = device.create_render_pipeline(
        portal_pipeline("portal.astralPortal", "AstralPortalVS", "AstralPortalPS"));
    if (!rift) return Err(rift.error());
    r->has_astral_portal_pipeline = true;
    r->astral_portal_pipeline = *rift;
  }

  // A snapshot that does not upload is no error: the window then shows its stand-in.
  const std::optional<uint32_t> texture =
      upload_snapshot_texture(device, params.snapshot, SNAPSHOT_FULL_SIZE, true);
  const bool has_snapshot = texture.has_value();
  r->image_texture = texture ? *texture : device.null_texture();

  // Geometry, in the overlay's y-down points; the focus is window-local with y up.
  const RectF& window = params.window_rect;
  const RectF& overlay = params.overlay_rect;
  const double w = window.width, h = window.height;
  const PortalSizes sizes = portal_sizes(style, w, h);
  r->follow = params.follow && params.style && params.style->follow_cursor;
  const WindowQuadLayout layout =
      window_quad_layout_simple(r->follow, window, overlay, params.cursor);
  r->window_center = layout.centre;
  r->focus_min = layout.focus_min;
  r->focus_max = layout.focus_max;
  r->fixed_focus = layout.initial_focus;
  r->follow_focus = layout.initial_focus;
  r->current_focus = layout.initial_focus;

  const double vx = overlay.width, vy = overlay.height;
  const double ux = layout.centre[0], uy = layout.centre[1];
  double capture = sizes.lens_radius;
  if (r->follow) {
    const double reach =
        std::max({std::fabs(ux), std::fabs(vx - ux), std::fabs(uy), std::fabs(vy - uy)});
    capture = std::max(capture, sizes.lens_radius / 2 + reach);
  }
  const double offset_x = ux - vx / 2, offset_y = vy / 2 - uy;
  const double c = std::max(capture, 1.0);
  const double sx = std::max(vx, 1e-6), sy = std::max(vy, 1e-6);

  PortalUniforms& k = r->uniforms;
  k.quad = window_quad_uniforms(layout);
  k.radius = float(sizes.lens_radius);
  k.capture_radius = float(capture);
  k.portal_radius = float(sizes.portal_radius);
  k.backdrop_rect[0] = float(0.5 + (offset_x - c) / sx);
  k.backdrop_rect[1] = float(0.5 - (offset_y + c) / sy);
  k.backdrop_rect[2] = float(2 * c / sx);
  k.backdrop_rect[3] = float(2 * c / sy);
  k.style = uint32_t(style);
  k.backdrop_opacity = 1.0f;
  k.has_snapshot = has_snapshot ? 1 : 0;
  k.pad2 = 0;

  if (style != PortalStyle::Celestial) {
    const std::array<uint32_t, 2> grid = portal_fragment_grid(style, w, h);
    k.grid[0] = grid[0];
    k.grid[1] = grid[1];
    Result<uint32_t> variations =
        float_buffer(device, portal_variations(grid[0], grid[1], float(w), float(h)));
    if (!variations) return Err(variations.error());
    r->variations_buffer = *variations;
    Result<uint32_t> tints = float_buffer(device, portal_tints(grid[0], grid[1], style));
    if (!tints) return Err(tints.error());
    r->tints_buffer = *tints;
    r->particle_buffers_ready = true;
  }

  if (style == PortalStyle::Vortex) {
    Result<VortexLayers> layers =
        build_portal_layers(device, overlay.width, overlay.height, window, params.render_scale);
    if (!layers) return Err(layers.error());
    r->vortex_layers = std::move(*layers);
  }
  return r;
}

Result<void> PortalRenderer::draw(GpuDevice& device, const FrameInput& frame) {
  device.begin_pass(PassTarget::output(), ClearColor{});
  const float t = frame.time_ms;

  if (follow) {
    if (frame.cursor) {
      follow_focus = focus_toward(*frame.cursor, window_center, focus_min, focus_max);
    }
    current_focus = follow_focus;
  } else {
    current_focus = fixed_focus;
  }
  uniforms.quad.focus[0] = current_focus[0];
  uniforms.quad.focus[1] = current_focus[1];
  uniforms.ms = t;

  const std::span<const uint8_t> constants(reinterpret_cast<const uint8_t*>(&uniforms),
                                           sizeof(uniforms));
  if (t < portal_lens_end_ms(style) && frame.has_backdrop) {
    const uint32_t textures[] = {frame.backdrop_texture};
    device.draw({constants, textures, {}, lens_pipeline, 6, 1});
  }
  const uint32_t image[] = {image_texture};
  if (t < portal_window_end_ms(style)) {
    if (has_celestial_window_pipeline) {
      device.draw({constants, image, {}, celestial_window_pipeline, 6, 1});
    } else if (has_particle_pipeline && particle_buffers_ready) {
      const uint32_t buffers[] = {variations_buffer, tints_buffer};
      device.draw({constants, image, buffers, particle_pipeline, PARTICLE_VERTICES,
                   uniforms.grid[0] * uniforms.grid[1]});
    }
  }
  if (t < 1180.0f && has_astral_portal_pipeline) {
    device.draw({constants, image, {}, astral_portal_pipeline, 6, 1});
  }
  if (vortex_layers && t < PORTAL_VORTEX_END_MS) {
    draw_vortex_layers(*vortex_layers, device, t, current_focus);
  }
  return {};
}

namespace {
// The rift bends the screen behind it; a preview has none to bend.
bool portal_reads_backdrop(EffectKind, const CatalogStyle&, bool preview) { return !preview; }
}  // namespace

const EffectDescriptor PORTAL_EFFECT = {.bounds = portal_bounds,
                                        .lead_in_ms = lead_in_24ms,
                                        .sound_lead_ms = lead_in_24ms,
                                        .prepare = prepare_renderer<prepare_portal>,
                                        .reads_backdrop = portal_reads_backdrop};

}  // namespace bw
