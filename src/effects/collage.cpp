#include "effects/collage.h"

#include <cmath>

#include "effects/snapshot_texture.h"
#include "shader_sources.h"

namespace bw {
namespace collage_effect {
namespace {

constexpr std::array<float, 3> DURATIONS = {1140.0f, 1180.0f, 1160.0f};
constexpr std::array<uint32_t, 3> SHADER_STYLES = {0, 2, 3};
constexpr std::array<uint32_t, 3> STAMP_COUNTS = {108, 24, 24};

}  // namespace
}  // namespace collage_effect

CollageStyle collage_style_from_id(std::string_view id) {
  if (id == "databend") return CollageStyle::Databend;
  if (id == "ransom") return CollageStyle::Ransom;
  return CollageStyle::Worm;
}

float collage_duration_ms(CollageStyle style) { return collage_effect::DURATIONS[size_t(style)]; }
uint32_t collage_shader_style(CollageStyle style) {
  return collage_effect::SHADER_STYLES[size_t(style)];
}
uint32_t collage_stamp_count(CollageStyle style) {
  return collage_effect::STAMP_COUNTS[size_t(style)];
}

float collage_worm_stamp_age(uint32_t s) { return std::fma(-float(s), 1.0f / 35.0f, 1.0f); }

CollagePasses collage_passes(CollageStyle style, float ms) {
  CollagePasses p;
  if (!(ms < collage_duration_ms(style))) return p;
  switch (style) {
    case CollageStyle::Worm:
      p.base = true;
      p.stamp = true;
      break;
    case CollageStyle::Databend:
      p.base = ms < 305.0f;
      p.stamp = true;
      break;
    case CollageStyle::Ransom:
      p.base = ms < 362.0f;
      p.stamp = ms >= 155.0f && ms < 1045.0f;
      break;
  }
  p.vector = true;
  return p;
}

RectF collage_bounds(EffectKind, const CatalogStyle&, const BoundsInput& input) {
  const RectF& w = input.window;
  return {w.x - COLLAGE_MARGIN, w.y - COLLAGE_MARGIN, w.width + 2 * COLLAGE_MARGIN,
          w.height + 2 * COLLAGE_MARGIN};
}

Result<std::unique_ptr<CollageRenderer>> prepare_collage(GpuDevice& device,
                                                         const EffectParams& params) {
  auto r = std::make_unique<CollageRenderer>();
  r->style = collage_style_from_id(params.style ? std::string_view(params.style->id) : "");

  const std::pair<uint32_t*, PipelineDesc> pipelines[] = {
      {&r->base_pipeline,
       {"collage.base", SHADER_COLLAGE, "collageQuadVertex", "collageBaseFragment",
        BlendMode::Over}},
      {&r->stamp_pipeline,
       {"collage.stamp", SHADER_COLLAGE, "collageStampVertex", "collageStampFragment",
        BlendMode::Over}},
      {&r->vector_pipeline,
       {"collage.vector", SHADER_COLLAGE, "collageVectorVertex", "collageVectorFragment",
        BlendMode::Over}},
  };
  for (const auto& [slot, desc] : pipelines) {
    Result<uint32_t> id = device.create_render_pipeline(desc);
    if (!id) return Err(id.error());
    *slot = *id;
  }

  // A snapshot that will not upload just leaves the placeholder window.
  if (std::optional<uint32_t> texture =
          upload_snapshot_texture(device, params.snapshot, COLLAGE_SNAPSHOT_LIMIT)) {
    r->has_snapshot = true;
    r->snapshot_texture = *texture;
  }
  r->empty_texture = device.null_texture();

  r->layout =
      window_quad_layout_simple(false, params.window_rect, params.overlay_rect, std::nullopt);
  return r;
}

CollageUniforms CollageRenderer::uniforms(float ms) const {
  CollageUniforms u{};
  u.quad = window_quad_uniforms(layout);
  u.ms = ms;
  u.lifespan = duration_ms();
  u.margin = COLLAGE_MARGIN;
  u.style = collage_shader_style(style);
  u.has_snapshot = has_snapshot ? 1 : 0;
  u.follow_enabled = 0;
  u.stamp_count = collage_stamp_count(style);
  return u;
}

Result<void> CollageRenderer::draw(GpuDevice& device, const FrameInput& frame) {
  device.begin_pass(PassTarget::output(), ClearColor{});
  const CollagePasses passes = collage_passes(style, frame.time_ms);
  if (!passes.vector) return {};

  const CollageUniforms u = uniforms(frame.time_ms);
  const std::span<const uint8_t> constants(reinterpret_cast<const uint8_t*>(&u), sizeof(u));
  const uint32_t textures[] = {has_snapshot ? snapshot_texture : empty_texture};
  if (passes.base) device.draw({constants, textures, {}, base_pipeline, 6, 1});
  if (passes.stamp) device.draw({constants, textures, {}, stamp_pipeline, 6, u.stamp_count});
  device.draw({constants, {}, {}, vector_pipeline, 6, 1});
  return {};
}

const EffectDescriptor COLLAGE_EFFECT = {collage_bounds, lead_in_22ms, lead_in_22ms,
                                         prepare_renderer<prepare_collage>};

}  // namespace bw
