#include "effects/ascii.h"

#include <algorithm>
#include <array>
#include <mutex>

#include "effects/ascii_cells.h"
#include "effects/effect_bounds.h"
#include "effects/snapshot_texture.h"
#include "render/glyphs.h"
#include "shader_sources.h"

namespace bw {
namespace {

constexpr std::array<float, 5> DURATIONS = {1140.0f, 1160.0f, 1180.0f, 1100.0f, 1140.0f};
constexpr std::array<uint32_t, 5> SHADER_STYLES = {0, 4, 1, 2, 3};

// The density ramp of layers 1 to 10, light to dark.
constexpr std::string_view RAMP = ".:-=+*#%&@";

Result<uint32_t> upload_records(GpuDevice& device, uint32_t stride, const void* data,
                                size_t count) {
  // An empty list still binds one all-zero record.
  const std::vector<uint8_t> zero(stride, 0);
  const auto* bytes = count ? static_cast<const uint8_t*>(data) : zero.data();
  const size_t n = std::max<size_t>(count, 1);
  Result<uint32_t> id = device.create_buffer(stride, uint32_t(n));
  if (!id) return Err(id.error());
  if (Result<void> written = device.write_buffer(*id, {bytes, n * stride}); !written) {
    return Err(written.error());
  }
  return *id;
}

}  // namespace

AsciiStyle ascii_style_from_id(std::string_view id) {
  if (id == "cipher") return AsciiStyle::Cipher;
  if (id == "mosaic") return AsciiStyle::Mosaic;
  if (id == "phosphor") return AsciiStyle::Phosphor;
  if (id == "ringwriter") return AsciiStyle::Ringwriter;
  return AsciiStyle::Neon;
}

float ascii_duration_ms(AsciiStyle style) { return DURATIONS[size_t(style) % DURATIONS.size()]; }
uint32_t ascii_shader_style(AsciiStyle style) {
  return SHADER_STYLES[size_t(style) % SHADER_STYLES.size()];
}

Result<std::vector<uint8_t>> build_ascii_glyph_atlas() {
  Result<GlyphFontSet> fonts = load_glyph_fonts(74.0f);
  if (!fonts) return Err(fonts.error());
  const size_t cell = size_t(ASCII_GLYPH_WIDTH) * ASCII_GLYPH_HEIGHT;
  std::vector<uint8_t> atlas;
  atlas.reserve(cell * ASCII_GLYPH_COUNT);
  for (uint32_t layer = 0; layer < ASCII_GLYPH_COUNT; ++layer) {
    CoverageBitmap b{std::vector<uint8_t>(cell, 0), ASCII_GLYPH_WIDTH, ASCII_GLYPH_HEIGHT};
    if (layer == 11) {
      rasterize_polygons(b, {{{6, 10}, {58, 10}, {58, 86}, {6, 86}}});
    } else if (layer == 12) {
      // Three bars 39 long and 5.4 wide crossing at (32, 48) at 90, 30 and -30 degrees.
      rasterize_polygons(b, {{{29.3f, 28.5f}, {29.3f, 67.5f}, {34.7f, 67.5f}, {34.7f, 28.5f}}});
      rasterize_polygons(b, {{{13.7625f, 40.58827f},
                              {47.5375f, 60.08827f},
                              {50.2375f, 55.41173f},
                              {16.4625f, 35.91173f}}});
      rasterize_polygons(b, {{{16.4625f, 60.08827f},
                              {50.2375f, 40.58827f},
                              {47.5375f, 35.91173f},
                              {13.7625f, 55.41173f}}});
    } else if (layer != 0) {
      char c;
      if (layer <= 10) {
        c = RAMP[layer - 1];
      } else if (layer <= 38) {
        c = char('A' + (layer - 13));
      } else {
        c = char('0' + (layer - 39));
      }
      Result<GlyphOutline> outline = glyph_outline(*fonts, std::string_view(&c, 1));
      if (!outline) return Err(outline.error());
      float min_y = 0, max_y = 0;
      bool any = false;
      for (const GlyphPolygon& figure : outline->figures) {
        for (const GlyphPoint& p : figure) {
          min_y = any ? std::min(min_y, p.y) : p.y;
          max_y = any ? std::max(max_y, p.y) : p.y;
          any = true;
        }
      }
      const float dx = (float(ASCII_GLYPH_WIDTH) - outline->advance) / 2;
      // Ramp glyphs are centred on their own ink; letters and digits share one baseline.
      const float dy = layer <= 10 ? (float(ASCII_GLYPH_HEIGHT) - (max_y - min_y)) / 2 - min_y
                                   : (float(ASCII_GLYPH_HEIGHT) - fonts->cap_height) / 2;
      rasterize_polygons_at(b, outline->figures, dx, dy);
    }
    atlas.insert(atlas.end(), b.pixels.begin(), b.pixels.end());
  }
  return atlas;
}

Result<AsciiAtlas> ascii_atlas_handle() {
  static std::once_flag once;
  static Result<AsciiAtlas> cached = Err("");
  std::call_once(once, [] {
    Result<std::vector<uint8_t>> built = build_ascii_glyph_atlas();
    if (built) {
      cached = AsciiAtlas(std::make_shared<const std::vector<uint8_t>>(std::move(*built)));
    } else {
      cached = Err(built.error());
    }
  });
  return cached;
}

RectF ascii_bounds(EffectKind, const CatalogStyle& style, const BoundsInput& input) {
  const AsciiStyle s = ascii_style_from_id(style.id);
  const float m = s == AsciiStyle::Cipher ? 36.0f : 12.0f;
  const RectF& w = input.window;
  const RectF r{w.x - m, w.y - m, w.width + 2 * m, w.height + 2 * m};
  if (!input.follow || s != AsciiStyle::Ringwriter) return r;
  // Following takes in the whole stage, so the disc can form wherever the cursor goes.
  return union_rounded_out(r, input.monitor);
}

Result<std::unique_ptr<AsciiRenderer>> prepare_ascii(GpuDevice& device,
                                                     const EffectParams& params) {
  auto r = std::make_unique<AsciiRenderer>();
  r->style = ascii_style_from_id(params.style ? std::string_view(params.style->id) : "");

  const std::pair<uint32_t*, PipelineDesc> pipelines[] = {
      {&r->screen_pipeline,
       {"ascii.screen", SHADER_ASCII, "screenVertex", "screenFragment", BlendMode::Over}},
      {&r->cell_pipeline,
       {"ascii.cell", SHADER_ASCII, "cellVertex", "cellFragment", BlendMode::Over}},
      {&r->cursor_pipeline,
       {"ascii.cursor", SHADER_ASCII, "cursorVertex", "cursorFragment", BlendMode::Over}},
      {&r->ring_pipeline,
       {"ascii.ring", SHADER_ASCII, "ringVertex", "ringFragment", BlendMode::Over}},
  };
  for (const auto& [slot, desc] : pipelines) {
    Result<uint32_t> id = device.create_render_pipeline(desc);
    if (!id) return Err(id.error());
    *slot = *id;
  }

  const RectF& window = params.window_rect;
  const WindowSnapshot* snapshot = params.snapshot;
  if (snapshot && (snapshot->width == 0 || snapshot->height == 0)) snapshot = nullptr;
  const AsciiCellGrid grid =
      build_ascii_cells(snapshot, window.width, window.height, uint8_t(r->style));

  // The screen passes read blurred levels of the whole picture; a failed upload only costs it.
  if (std::optional<uint32_t> texture =
          upload_snapshot_texture(device, snapshot, SNAPSHOT_FULL_SIZE, true)) {
    r->has_snapshot = true;
    r->snapshot_texture = *texture;
  }

  Result<AsciiAtlas> atlas = ascii_atlas_handle();
  if (!atlas) return Err(atlas.error());
  Result<uint32_t> atlas_texture = device.create_texture_array(
      {ASCII_GLYPH_WIDTH, ASCII_GLYPH_HEIGHT, ASCII_GLYPH_COUNT, 5, TextureFormat::R8},
      std::span<const uint8_t>(**atlas));
  if (!atlas_texture) return Err(atlas_texture.error());
  r->atlas_texture = *atlas_texture;

  const struct {
    uint32_t* slot;
    uint32_t stride;
    const void* data;
    size_t count;
  } records[] = {
      {&r->cell_buffer, sizeof(AsciiCellData), grid.cells.data(), grid.cells.size()},
      {&r->cursor_buffer, sizeof(AsciiCursorData), grid.cursors.data(), grid.cursors.size()},
      {&r->ring_buffer, sizeof(AsciiRingSlotData), grid.rings.data(), grid.rings.size()},
  };
  for (const auto& rec : records) {
    Result<uint32_t> id = upload_records(device, rec.stride, rec.data, rec.count);
    if (!id) return Err(id.error());
    *rec.slot = *id;
  }

  const bool follow = r->style == AsciiStyle::Ringwriter && params.follow;
  r->layout = window_quad_layout_simple(follow, window, params.overlay_rect, params.cursor);
  r->grid[0] = uint32_t(grid.columns);
  r->grid[1] = uint32_t(grid.rows);
  r->cursor_count = uint32_t(grid.cursors.size());
  r->ring_count = uint32_t(grid.rings.size());
  return r;
}

AsciiUniforms AsciiRenderer::uniforms(float ms) const {
  const WindowQuadUniforms quad = window_quad_uniforms(layout);
  AsciiUniforms u{};
  std::copy(std::begin(quad.viewport), std::end(quad.viewport), u.viewport);
  std::copy(std::begin(quad.image_size), std::end(quad.image_size), u.image_size);
  std::copy(std::begin(quad.window_offset), std::end(quad.window_offset), u.window_offset);
  std::copy(std::begin(quad.focus), std::end(quad.focus), u.focus);
  u.grid[0] = grid[0];
  u.grid[1] = grid[1];
  u.ms = ms;
  u.style = ascii_shader_style(style);
  u.span_count = style == AsciiStyle::Ringwriter ? ring_count : cursor_count;
  u.has_snapshot = has_snapshot ? 1 : 0;
  u.follow_enabled = layout.following ? 1 : 0;
  return u;
}

Result<void> AsciiRenderer::draw(GpuDevice& device, const FrameInput& frame) {
  device.begin_pass(PassTarget::output(), ClearColor{});
  // A frame exactly at the duration is still drawn.
  if (frame.time_ms > duration_ms()) return {};
  follow_cursor(layout, frame.cursor);

  const AsciiUniforms u = uniforms(frame.time_ms);
  const std::span<const uint8_t> constants(reinterpret_cast<const uint8_t*>(&u), sizeof(u));
  const uint32_t textures[] = {has_snapshot ? snapshot_texture : device.null_texture(),
                               atlas_texture};
  const uint32_t buffers[] = {cell_buffer, cursor_buffer, ring_buffer};
  const auto pass = [&](uint32_t pipeline, uint32_t instances) {
    device.draw({constants, textures, buffers, pipeline, 6, instances});
  };
  if (style == AsciiStyle::Ringwriter) {
    pass(screen_pipeline, 1);
    if (ring_count != 0) pass(ring_pipeline, ring_count);
    return {};
  }
  if (style == AsciiStyle::Cipher || style == AsciiStyle::Phosphor) pass(screen_pipeline, 1);
  pass(cell_pipeline, grid[0] * grid[1]);
  if (style == AsciiStyle::Neon && cursor_count != 0) pass(cursor_pipeline, cursor_count);
  if (style == AsciiStyle::Phosphor) pass(cursor_pipeline, 1);
  return {};
}

const EffectDescriptor ASCII_EFFECT = {ascii_bounds, lead_in_20ms, lead_in_20ms,
                                       prepare_renderer<prepare_ascii>};

}  // namespace bw
