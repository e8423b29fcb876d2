#include "effects/sticker.h"

#include <span>

#include "effects/snapshot_texture.h"
#include "shader_sources.h"

namespace bw {
StickerStyle sticker_style_from_id(std::string_view id) {
  if (id == "prism") return StickerStyle::Prism;
  if (id == "vinyl") return StickerStyle::Vinyl;
  return StickerStyle::Mesh;
}

RectF sticker_bounds(EffectKind, const CatalogStyle&, const BoundsInput& input) {
  const RectF& w = input.window;
  return {w.x - STICKER_MARGIN, w.y - STICKER_MARGIN, w.width + 2 * STICKER_MARGIN,
          w.height + 2 * STICKER_MARGIN};
}

Result<std::unique_ptr<StickerRenderer>> prepare_sticker(GpuDevice& device,
                                                         const EffectParams& params) {
  auto r = std::make_unique<StickerRenderer>();
  Result<uint32_t> pipeline = device.create_render_pipeline(
      {"sticker.peel", SHADER_STICKER, "StickerVS", "StickerPS", BlendMode::Over});
  if (!pipeline) return Err(pipeline.error());
  r->pipeline = *pipeline;

  // The shader reads blurred levels of the picture, so it goes up whole and mipmapped. A failed
  // upload only costs the picture: the sticker then shows the grey stand-in.
  const std::optional<uint32_t> texture =
      upload_snapshot_texture(device, params.snapshot, SNAPSHOT_FULL_SIZE, true);
  const bool has_snapshot = texture.has_value();
  r->texture = texture ? *texture : device.null_texture();

  StickerUniforms& k = r->uniforms;
  k.viewport[0] = params.overlay_rect.width;
  k.viewport[1] = params.overlay_rect.height;
  k.image_size[0] = params.window_rect.width;
  k.image_size[1] = params.window_rect.height;
  k.ms = 0;
  k.margin = STICKER_MARGIN;
  k.pixel_size =
      params.render_scale > 0 && params.overlay_rect.width > 0 ? 1.0f / params.render_scale : 0.5f;
  k.style = uint32_t(sticker_style_from_id(params.style ? std::string_view(params.style->id) : ""));
  k.has_snapshot = has_snapshot ? 1 : 0;
  return r;
}

Result<void> StickerRenderer::draw(GpuDevice& device, const FrameInput& frame) {
  device.begin_pass(PassTarget::output(), ClearColor{});
  if (frame.time_ms >= STICKER_DURATION_MS) return {};
  uniforms.ms = frame.time_ms;
  const std::span<const uint8_t> constants(reinterpret_cast<const uint8_t*>(&uniforms),
                                           sizeof(uniforms));
  const uint32_t textures[] = {texture};
  device.draw({constants, textures, {}, pipeline, 6, 1});
  return {};
}

const EffectDescriptor STICKER_EFFECT = {sticker_bounds, lead_in_20ms, lead_in_20ms,
                                         prepare_renderer<prepare_sticker>};

}  // namespace bw
