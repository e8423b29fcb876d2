#include "effects/abyss.h"

#include "effects/effect_bounds.h"
#include "effects/snapshot_texture.h"
#include "shader_sources.h"

namespace bw {
namespace {

struct StyleRow {
  float duration_ms;
  float margin;
  uint32_t fireballs;
  uint32_t embers;
  bool can_follow;
};

// Indexed by AbyssStyle.
constexpr std::array<StyleRow, 3> STYLES = {{
    {1080.0f, 124.0f, 0, 960, false},  // eye
    {1680.0f, 48.0f, 12, 384, true},   // comet
    {1160.0f, 140.0f, 0, 520, true},   // nova
}};

const StyleRow& row(AbyssStyle style) { return STYLES[size_t(style) % STYLES.size()]; }

}  // namespace

AbyssStyle abyss_style_from_id(std::string_view id) {
  if (id == "eye") return AbyssStyle::Eye;
  if (id == "nova") return AbyssStyle::Nova;
  return AbyssStyle::Comet;
}

float abyss_duration_ms(AbyssStyle style) { return row(style).duration_ms; }
float abyss_margin(AbyssStyle style) { return row(style).margin; }
uint32_t abyss_fireball_count(AbyssStyle style) { return row(style).fireballs; }
uint32_t abyss_ember_count(AbyssStyle style) { return row(style).embers; }
bool abyss_can_follow(AbyssStyle style) { return row(style).can_follow; }

RectF abyss_bounds(EffectKind, const CatalogStyle& style, const BoundsInput& input) {
  const AbyssStyle s = abyss_style_from_id(style.id);
  const float m = abyss_margin(s);
  const RectF& w = input.window;
  const RectF r{w.x - m, w.y - m, w.width + 2 * m, w.height + 2 * m};
  if (s == AbyssStyle::Eye) return r;
  // Fireballs and the nova shell reach the whole stage, whether or not the play follows.
  return union_rounded_out(r, input.monitor);
}

Result<std::unique_ptr<AbyssRenderer>> prepare_abyss(GpuDevice& device,
                                                     const EffectParams& params) {
  auto r = std::make_unique<AbyssRenderer>();
  r->style = abyss_style_from_id(params.style ? std::string_view(params.style->id) : "");

  const std::pair<uint32_t*, PipelineDesc> pipelines[] = {
      {&r->scene_pipeline,
       {"abyss.scene", SHADER_ABYSS, "abyssQuadVertex", "abyssSceneFragment", BlendMode::Over}},
      {&r->fireball_pipeline,
       {"abyss.fireball", SHADER_ABYSS, "abyssFireballVertex", "abyssFireballFragment",
        BlendMode::Over}},
      {&r->ember_pipeline,
       {"abyss.ember", SHADER_ABYSS, "abyssEmberVertex", "abyssEmberFragment", BlendMode::Over}},
      {&r->nova_shard_pipeline,
       {"abyss.novaShard", SHADER_ABYSS, "abyssNovaShardVertex", "abyssNovaShardFragment",
        BlendMode::Over}},
  };
  for (const auto& [slot, desc] : pipelines) {
    Result<uint32_t> id = device.create_render_pipeline(desc);
    if (!id) return Err(id.error());
    *slot = *id;
  }

  const bool follow = abyss_can_follow(r->style) && params.follow;
  r->layout =
      window_quad_layout_simple(follow, params.window_rect, params.overlay_rect, params.cursor);
  const auto& v = r->layout.viewport;
  const auto& o = r->layout.window_offset;
  r->arena_min = {-v[0] / 2 - o[0], -v[1] / 2 - o[1]};
  r->arena_max = {v[0] / 2 - o[0], v[1] / 2 - o[1]};

  if (std::optional<uint32_t> texture =
          upload_snapshot_texture(device, params.snapshot, ABYSS_SNAPSHOT_LIMIT)) {
    r->has_snapshot_texture = true;
    r->snapshot_texture = *texture;
  }
  r->blank_texture = device.null_texture();
  return r;
}

AbyssUniforms AbyssRenderer::uniforms(float ms) const {
  AbyssUniforms u{};
  u.quad = window_quad_uniforms(layout);
  u.arena_min[0] = arena_min[0];
  u.arena_min[1] = arena_min[1];
  u.arena_max[0] = arena_max[0];
  u.arena_max[1] = arena_max[1];
  u.ms = ms;
  u.lifespan = duration_ms();
  u.margin = abyss_margin(style);
  u.style = uint32_t(style);
  u.has_snapshot = has_snapshot_texture ? 1 : 0;
  u.follow_enabled = layout.following ? 1 : 0;
  u.fireball_count = abyss_fireball_count(style);
  u.ember_count = abyss_ember_count(style);
  return u;
}

Result<void> AbyssRenderer::draw(GpuDevice& device, const FrameInput& frame) {
  follow_cursor(layout, frame.cursor);
  device.begin_pass(PassTarget::output(), ClearColor{});
  const float t = frame.time_ms;
  if (!(t < duration_ms())) return {};

  const AbyssUniforms u = uniforms(t);
  const std::span<const uint8_t> constants(reinterpret_cast<const uint8_t*>(&u), sizeof(u));
  const uint32_t textures[] = {has_snapshot_texture ? snapshot_texture : blank_texture};
  if (style != AbyssStyle::Comet || t < ABYSS_COMET_SCENE_END_MS) {
    device.draw({constants, textures, {}, scene_pipeline, 6, 1});
  }
  if (u.fireball_count != 0 && t >= ABYSS_FIREBALL_START_MS) {
    device.draw({constants, textures, {}, fireball_pipeline, 6, u.fireball_count});
  }
  if (style != AbyssStyle::Nova) {
    device.draw({constants, textures, {}, ember_pipeline, 6, u.ember_count});
  } else if (t >= ABYSS_SHARD_START_MS) {
    device.draw({constants, textures, {}, nova_shard_pipeline, 6, u.ember_count});
  }
  return {};
}

const EffectDescriptor ABYSS_EFFECT = {abyss_bounds, lead_in_22ms, lead_in_22ms,
                                       prepare_renderer<prepare_abyss>};

}  // namespace bw
