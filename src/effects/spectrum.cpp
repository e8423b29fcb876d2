#include "effects/spectrum.h"

#include <algorithm>
#include <cmath>

#include "effects/effect_bounds.h"
#include "effects/snapshot_texture.h"
#include "shader_sources.h"

namespace bw {
namespace {

constexpr std::array<float, 3> DURATIONS = {1120.0f, 1200.0f, 1260.0f};
constexpr std::array<float, 3> MARGINS = {156.0f, 156.0f, 196.0f};
constexpr std::array<uint32_t, 3> SHADER_STYLES = {0, 4, 5};

}  // namespace

SpectrumStyle spectrum_style_from_id(std::string_view id) {
  if (id == "prismatica") return SpectrumStyle::Prismatica;
  if (id == "ripple") return SpectrumStyle::Ripple;
  return SpectrumStyle::Sunrise;
}

float spectrum_duration_ms(SpectrumStyle style) { return DURATIONS[size_t(style)]; }
float spectrum_margin(SpectrumStyle style) { return MARGINS[size_t(style)]; }
uint32_t spectrum_shader_style(SpectrumStyle style) { return SHADER_STYLES[size_t(style)]; }

double spectrum_capture_radius(const RectF& window, const RectF& overlay, bool follow) {
  double r = std::max(double(window.width), double(window.height)) * 0.5 + 210.0;
  if (follow) {
    const double cx = double(window.x) + window.width / 2.0;
    const double cy = double(window.y) + window.height / 2.0;
    const double dx = std::max(std::abs(cx - overlay.x), std::abs(overlay.x + overlay.width - cx));
    const double dy = std::max(std::abs(cy - overlay.y), std::abs(overlay.y + overlay.height - cy));
    r = std::max(r, 220.0 + std::max(dx, dy));
  }
  return r;
}

RectF spectrum_bounds(EffectKind, const CatalogStyle& style, const BoundsInput& input) {
  const SpectrumStyle s = spectrum_style_from_id(style.id);
  const float margin = spectrum_margin(s);
  const RectF& w = input.window;
  const RectF r{w.x - margin, w.y - margin, w.width + 2 * margin, w.height + 2 * margin};
  if (!input.follow || s != SpectrumStyle::Ripple) return r;
  // Following takes in the whole stage, so later wave fronts can start wherever the cursor is.
  const RectF& m = input.monitor;
  return union_rounded_out(r, m);
}

Result<std::unique_ptr<SpectrumRenderer>> prepare_spectrum(GpuDevice& device,
                                                           const EffectParams& params) {
  auto r = std::make_unique<SpectrumRenderer>();
  r->style = spectrum_style_from_id(params.style ? std::string_view(params.style->id) : "");

  const std::pair<uint32_t*, PipelineDesc> pipelines[] = {
      {&r->backdrop_pipeline,
       {"spectrum.backdrop", SHADER_SPECTRUM, "spectrumQuadVertex", "rippleBackdropFragment",
        BlendMode::Over}},
      {&r->scene_pipeline,
       {"spectrum.scene", SHADER_SPECTRUM, "spectrumQuadVertex", "spectrumSceneFragment",
        BlendMode::Over}},
      {&r->mote_pipeline,
       {"spectrum.mote", SHADER_SPECTRUM, "spectrumMoteVertex", "spectrumMoteFragment",
        BlendMode::Over}},
  };
  for (const auto& [slot, desc] : pipelines) {
    Result<uint32_t> id = device.create_render_pipeline(desc);
    if (!id) return Err(id.error());
    *slot = *id;
  }

  const RectF& window = params.window_rect;
  const RectF& overlay = params.overlay_rect;
  const bool ripple = r->style == SpectrumStyle::Ripple;
  const bool follow = ripple && params.follow;
  r->layout = window_quad_layout(follow, window, overlay, params.cursor, ripple && !params.preview);
  r->capture_radius = float(spectrum_capture_radius(window, overlay, follow));

  if (std::optional<uint32_t> texture =
          upload_snapshot_texture(device, params.snapshot, SPECTRUM_SNAPSHOT_LIMIT)) {
    r->has_snapshot_texture = true;
    r->snapshot_texture = *texture;
  }
  r->blank_texture = device.null_texture();
  return r;
}

SpectrumUniforms SpectrumRenderer::uniforms(float ms, bool has_backdrop, bool backdrop_pass) const {
  SpectrumUniforms u{};
  u.quad = window_quad_uniforms(layout);
  u.ms = ms;
  u.lifespan = duration_ms();
  u.margin = spectrum_margin(style);
  u.capture_radius = capture_radius;
  u.backdrop_rect[0] = 0;
  u.backdrop_rect[1] = 0;
  u.backdrop_rect[2] = 1;
  u.backdrop_rect[3] = 1;
  if (backdrop_pass) {
    const double side = 2.0 * std::max(double(capture_radius), 1.0);
    u.backdrop_rect[0] = float(0.5 - (layout.viewport[0] / 2.0 + layout.window_offset[0]) / side);
    u.backdrop_rect[1] = float(0.5 - (layout.viewport[1] / 2.0 - layout.window_offset[1]) / side);
    u.backdrop_rect[2] = float(layout.viewport[0] / side);
    u.backdrop_rect[3] = float(layout.viewport[1] / side);
  }
  u.style = spectrum_shader_style(style);
  u.has_snapshot = has_snapshot_texture ? 1 : 0;
  u.has_backdrop = style == SpectrumStyle::Ripple && has_backdrop ? 1 : 0;
  u.follow_enabled = layout.following ? 1 : 0;
  return u;
}

Result<void> SpectrumRenderer::draw(GpuDevice& device, const FrameInput& frame) {
  follow_cursor(layout, frame.cursor);
  device.begin_pass(PassTarget::output(), ClearColor{});
  if (!(frame.time_ms < duration_ms())) return {};

  const uint32_t window_texture = has_snapshot_texture ? snapshot_texture : blank_texture;
  const bool backdrop = style == SpectrumStyle::Ripple && frame.has_backdrop;
  if (backdrop) {
    const SpectrumUniforms b = uniforms(frame.time_ms, true, true);
    const std::span<const uint8_t> constants(reinterpret_cast<const uint8_t*>(&b), sizeof(b));
    const uint32_t textures[] = {window_texture, frame.backdrop_texture};
    device.draw({constants, textures, {}, backdrop_pipeline, 6, 1});
  }
  const SpectrumUniforms u = uniforms(frame.time_ms, backdrop, false);
  const std::span<const uint8_t> constants(reinterpret_cast<const uint8_t*>(&u), sizeof(u));
  const uint32_t textures[] = {window_texture};
  device.draw({constants, textures, {}, scene_pipeline, 6, 1});
  device.draw({constants, {}, {}, mote_pipeline, 6, SPECTRUM_MOTE_COUNT});
  return {};
}

namespace {
bool spectrum_reads_backdrop(EffectKind, const CatalogStyle& style, bool) {
  return spectrum_style_from_id(style.id) == SpectrumStyle::Ripple;
}
}  // namespace

const EffectDescriptor SPECTRUM_EFFECT = {.bounds = spectrum_bounds,
                                          .lead_in_ms = lead_in_22ms,
                                          .sound_lead_ms = lead_in_22ms,
                                          .prepare = prepare_renderer<prepare_spectrum>,
                                          .reads_backdrop = spectrum_reads_backdrop};

}  // namespace bw
