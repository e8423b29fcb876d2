#include "effects/bloom.h"

#include <algorithm>
#include <cmath>

#include "effects/effect_bounds.h"
#include "effects/snapshot_texture.h"
#include "shader_sources.h"

namespace bw {
namespace bloom_effect {
namespace {

struct StyleRow {
  float duration_ms;
  uint32_t tip_count;
  bool can_follow;
};

// Indexed by BloomStyle.
constexpr std::array<StyleRow, 5> STYLES = {{
    {1120.0f, 192, false},  // anemone
    {1120.0f, 180, false},  // prismfur
    {1160.0f, 192, false},  // dandelion
    {1140.0f, 120, false},  // bouquet
    {1140.0f, 140, true},   // thornvine
}};

}  // namespace
}  // namespace bloom_effect

BloomStyle bloom_style_from_id(std::string_view id) {
  if (id == "anemone") return BloomStyle::Anemone;
  if (id == "prismfur") return BloomStyle::Prismfur;
  if (id == "bouquet") return BloomStyle::Bouquet;
  if (id == "thornvine") return BloomStyle::Thornvine;
  return BloomStyle::Dandelion;
}

float bloom_duration_ms(BloomStyle style) {
  return bloom_effect::STYLES[size_t(style)].duration_ms;
}
uint32_t bloom_tip_count(BloomStyle style) { return bloom_effect::STYLES[size_t(style)].tip_count; }
bool bloom_can_follow(BloomStyle style) { return bloom_effect::STYLES[size_t(style)].can_follow; }

RectF bloom_bounds(EffectKind, const CatalogStyle& style, const BoundsInput& input) {
  const RectF& w = input.window;
  const RectF r{w.x - BLOOM_MARGIN, w.y - BLOOM_MARGIN, w.width + 2 * BLOOM_MARGIN,
                w.height + 2 * BLOOM_MARGIN};
  if (!input.follow || !bloom_can_follow(bloom_style_from_id(style.id))) return r;
  // Following takes in the whole stage, so the wreath can form wherever the cursor goes.
  const RectF& m = input.monitor;
  return union_rounded_out(r, m);
}

Result<std::unique_ptr<BloomRenderer>> prepare_bloom(GpuDevice& device,
                                                     const EffectParams& params) {
  auto r = std::make_unique<BloomRenderer>();
  r->style = bloom_style_from_id(params.style ? std::string_view(params.style->id) : "");

  const std::pair<uint32_t*, PipelineDesc> pipelines[] = {
      {&r->scene_pipeline,
       {"bloom.scene", SHADER_BLOOM, "bloomQuadVertex", "bloomSceneFragment", BlendMode::Over}},
      {&r->tip_pipeline,
       {"bloom.tip", SHADER_BLOOM, "bloomTipVertex", "bloomTipFragment", BlendMode::Over}},
  };
  for (const auto& [slot, desc] : pipelines) {
    Result<uint32_t> id = device.create_render_pipeline(desc);
    if (!id) return Err(id.error());
    *slot = *id;
  }

  if (std::optional<uint32_t> texture =
          upload_snapshot_texture(device, params.snapshot, BLOOM_SNAPSHOT_LIMIT)) {
    r->has_snapshot_texture = true;
    r->snapshot_texture = *texture;
  }
  r->blank_texture = device.null_texture();

  const RectF& window = params.window_rect;
  const RectF& overlay = params.overlay_rect;
  const bool follow = bloom_can_follow(r->style) && params.follow;
  r->layout = window_quad_layout_simple(follow, window, overlay, params.cursor);
  return r;
}

BloomUniforms BloomRenderer::uniforms(float ms) const {
  BloomUniforms u{};
  u.quad = window_quad_uniforms(layout);
  u.ms = ms;
  u.lifespan = duration_ms();
  u.margin = BLOOM_MARGIN;
  u.style = uint32_t(style);
  u.has_snapshot = has_snapshot_texture ? 1 : 0;
  u.follow_enabled = layout.following ? 1 : 0;
  u.tip_count = bloom_tip_count(style);
  return u;
}

Result<void> BloomRenderer::draw(GpuDevice& device, const FrameInput& frame) {
  follow_cursor(layout, frame.cursor);
  device.begin_pass(PassTarget::output(), ClearColor{});
  if (!(frame.time_ms < duration_ms())) return {};

  const BloomUniforms u = uniforms(frame.time_ms);
  const std::span<const uint8_t> constants(reinterpret_cast<const uint8_t*>(&u), sizeof(u));
  const uint32_t textures[] = {has_snapshot_texture ? snapshot_texture : blank_texture};
  device.draw({constants, textures, {}, scene_pipeline, 6, 1});
  device.draw({constants, textures, {}, tip_pipeline, 6, u.tip_count});
  return {};
}

const EffectDescriptor BLOOM_EFFECT = {bloom_bounds, lead_in_22ms, lead_in_22ms,
                                       prepare_renderer<prepare_bloom>};

}  // namespace bw
