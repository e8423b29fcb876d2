#include "effects/prism.h"

#include <algorithm>
#include <cmath>

#include "effects/effect_bounds.h"
#include "effects/snapshot_texture.h"
#include "effects/window_quad.h"
#include "shader_sources.h"

namespace bw {
namespace {

PipelineDesc prism_pipeline(std::string_view name, std::string_view vs, std::string_view ps) {
  return {name, SHADER_PRISM, vs, ps, BlendMode::Over};
}

}  // namespace

PrismStyle prism_style_from_id(std::string_view id) {
  if (id == "iris") return PrismStyle::Iris;
  if (id == "kaleido") return PrismStyle::Kaleido;
  return PrismStyle::Pleats;
}

double prism_lens_radius(double w, double h) {
  const double r = 0.36 * std::hypot(w, h);
  return std::isnan(r) ? r : std::clamp(r, 110.0, 260.0);
}

double prism_bounds_side(double w, double h) {
  const double d = std::hypot(w, h);
  const double lens_side = 2 * prism_lens_radius(w, h) + 24;
  return std::isnan(lens_side) ? d + 96 : std::max(d + 96, lens_side);
}

RectF prism_bounds(EffectKind, const CatalogStyle&, const BoundsInput& input) {
  const RectF& w = input.window;
  const double side = prism_bounds_side(w.width, w.height);
  const double cx = double(w.x) + w.width / 2.0, cy = double(w.y) + w.height / 2.0;
  RectF r{float(cx - side / 2), float(cy - side / 2), float(side), float(side)};
  if (!input.follow) return r;
  // Following takes in the whole stage, so the singularity can go wherever the cursor is.
  const RectF& m = input.monitor;
  return union_rounded_out(r, m);
}

Result<std::unique_ptr<PrismRenderer>> prepare_prism(GpuDevice& device,
                                                     const EffectParams& params) {
  auto r = std::make_unique<PrismRenderer>();
  Result<uint32_t> lens =
      device.create_render_pipeline(prism_pipeline("prism.lens", "PrismLensVS", "PrismLensPS"));
  if (!lens) return Err(lens.error());
  r->lens_pipeline = *lens;
  Result<uint32_t> quad =
      device.create_render_pipeline(prism_pipeline("prism.quad", "PrismQuadVS", "PrismQuadPS"));
  if (!quad) return Err(quad.error());
  r->quad_pipeline = *quad;
  Result<uint32_t> shockwave = device.create_render_pipeline(
      prism_pipeline("prism.shockwave", "PrismQuadVS", "PrismShockwavePS"));
  if (!shockwave) return Err(shockwave.error());
  r->shockwave_pipeline = *shockwave;

  // A snapshot that does not upload is no error: the fold then shows a frosted card.
  const std::optional<uint32_t> texture =
      upload_snapshot_texture(device, params.snapshot, SNAPSHOT_FULL_SIZE, true);
  r->has_snapshot = texture.has_value();
  r->window_texture = texture ? *texture : device.null_texture();

  r->style = uint8_t(prism_style_from_id(params.style ? std::string_view(params.style->id) : ""));
  r->following = params.follow && params.style && params.style->follow_cursor;
  r->preview = params.preview;
  r->overlay = params.overlay_rect;
  r->window = params.window_rect;

  r->lens_radius = prism_lens_radius(r->window.width, r->window.height);
  const WindowQuadLayout layout =
      window_quad_layout_simple(r->following, r->window, r->overlay, params.cursor);
  r->centre = layout.centre;
  r->focus_min = layout.focus_min;
  r->focus_max = layout.focus_max;
  r->initial_focus = layout.initial_focus;
  r->focus = layout.initial_focus;

  r->capture_radius = r->lens_radius;
  if (r->following) {
    // Wide enough that the lens can travel to any edge of the overlay.
    const double cx = r->centre[0], cy = r->centre[1];
    const RectF& o = r->overlay;
    const double reach_x = std::max(std::fabs(cx - o.x), std::fabs(o.x + o.width - cx));
    const double reach_y = std::max(std::fabs(cy - o.y), std::fabs(o.y + o.height - cy));
    r->capture_radius = std::max(r->lens_radius, 0.5 * r->lens_radius + std::max(reach_x, reach_y));
  }
  return r;
}

PrismUniforms PrismRenderer::uniforms(float time_ms, bool lens_drawn) const {
  PrismUniforms k{};
  k.viewport[0] = overlay.width;
  k.viewport[1] = overlay.height;
  k.image_size[0] = window.width;
  k.image_size[1] = window.height;
  k.window_offset[0] = centre[0] - (overlay.x + overlay.width / 2);
  k.window_offset[1] = (overlay.y + overlay.height / 2) - centre[1];
  const std::array<float, 2>& f = following ? focus : initial_focus;
  k.focus[0] = f[0];
  k.focus[1] = f[1];
  k.ms = time_ms;
  k.radius = float(lens_radius);
  k.capture_radius = float(capture_radius);
  k.style = style;
  k.has_snapshot = has_snapshot ? 1 : 0;
  k.backdrop_rect[0] = 0;
  k.backdrop_rect[1] = 0;
  k.backdrop_rect[2] = 1;
  k.backdrop_rect[3] = 1;
  if (lens_drawn) {
    const double side = 2 * std::max(capture_radius, 1.0);
    const double left = centre[0] - side / 2, top = centre[1] - side / 2;
    k.backdrop_rect[0] = float((overlay.x - left) / side);
    k.backdrop_rect[1] = float((overlay.y - top) / side);
    k.backdrop_rect[2] = float(overlay.width / side);
    k.backdrop_rect[3] = float(overlay.height / side);
  }
  return k;
}

Result<void> PrismRenderer::draw(GpuDevice& device, const FrameInput& frame) {
  device.begin_pass(PassTarget::output(), ClearColor{});
  if (following && frame.cursor) {
    focus = focus_toward(*frame.cursor, centre, focus_min, focus_max);
  }
  const float t = frame.time_ms;
  const bool lens = t < PRISM_DURATION_MS && frame.has_backdrop;
  const PrismUniforms k = uniforms(t, lens);
  const std::span<const uint8_t> constants(reinterpret_cast<const uint8_t*>(&k), sizeof(k));
  if (lens) {
    const uint32_t textures[] = {frame.backdrop_texture};
    device.draw({constants, textures, {}, lens_pipeline, 6, 1});
  }
  const uint32_t image[] = {window_texture};
  if (t < PRISM_QUAD_END_MS) device.draw({constants, image, {}, quad_pipeline, 6, 1});
  if (t >= PRISM_SHOCKWAVE_START_MS && t < PRISM_DURATION_MS) {
    device.draw({constants, image, {}, shockwave_pipeline, 6, 1});
  }
  return {};
}

namespace {
// The lens refracts the screen behind it; a preview has none to refract.
bool prism_reads_backdrop(EffectKind, const CatalogStyle&, bool preview) { return !preview; }
}  // namespace

const EffectDescriptor PRISM_EFFECT = {.bounds = prism_bounds,
                                       .lead_in_ms = lead_in_22ms,
                                       .sound_lead_ms = lead_in_22ms,
                                       .prepare = prepare_renderer<prepare_prism>,
                                       .reads_backdrop = prism_reads_backdrop};

}  // namespace bw
