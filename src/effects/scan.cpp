#include "effects/scan.h"

#include <algorithm>
#include <cmath>

#include "effects/scan_atlas.h"
#include "effects/snapshot_texture.h"
#include "settings/catalog.h"
#include "shader_sources.h"

namespace bw {
namespace scan_effect {
namespace {

// Halves away from zero.
double round_away(double v) { return std::round(v); }

}  // namespace
}  // namespace scan_effect

ScanStyle scan_style_from_id(std::string_view id) {
  if (id == "dotBlocks") return ScanStyle::DotBlocks;
  if (id == "drift") return ScanStyle::Drift;
  if (id == "pulse") return ScanStyle::Pulse;
  return ScanStyle::Sweep;
}

float scan_duration_ms(ScanStyle style) {
  switch (style) {
    case ScanStyle::DotBlocks:
      return 1150.0f;
    case ScanStyle::Pulse:
      return 1120.0f;
    default:
      return 1160.0f;
  }
}

uint32_t scan_shader_style(ScanStyle style) {
  switch (style) {
    case ScanStyle::DotBlocks:
      return 3;
    case ScanStyle::Drift:
      return 1;
    case ScanStyle::Pulse:
      return 2;
    default:
      return 0;
  }
}

double scan_cell_size(ScanStyle style, double longer_side) {
  switch (style) {
    case ScanStyle::DotBlocks:
      return std::clamp(longer_side / 45.0, 11.8, 14.2);
    case ScanStyle::Drift:
      return std::clamp(longer_side / 96.0, 6.2, 7.8);
    default:
      return std::clamp(longer_side / 96.0, 6.6, 7.8);
  }
}

std::array<uint32_t, 2> scan_grid_size(ScanStyle style, double width, double height) {
  const double longer = std::max(width, height);
  const double c = scan_cell_size(style, std::isnan(longer) ? 0.0 : longer);
  // A nonsensical size still gets the smallest grid, and an enormous one a bounded grid.
  auto count = [c](double side) {
    const double n = std::isfinite(side) ? scan_effect::round_away(side / c) : 4.0;
    return uint32_t(std::clamp(n, 4.0, 4096.0));
  };
  return {count(width), count(height)};
}

uint32_t scan_instance_count(ScanStyle style, std::array<uint32_t, 2> grid) {
  const uint32_t cells = grid[0] * grid[1];
  if (style == ScanStyle::DotBlocks) return cells;
  return cells + std::max<uint32_t>(cells / 2, 1);
}

RectF scan_bounds(EffectKind, const CatalogStyle&, const BoundsInput& input) {
  const RectF& w = input.window;
  return {w.x - 44, w.y - 84, w.width + 88, w.height + 120};
}

Result<std::unique_ptr<ScanRenderer>> prepare_scan(GpuDevice& device, const EffectParams& params) {
  auto r = std::make_unique<ScanRenderer>();
  const ScanStyle style =
      scan_style_from_id(params.style ? std::string_view(params.style->id) : "");
  r->style = uint8_t(style);

  const std::pair<uint32_t*, const char*> pipelines[] = {
      {&r->bed_pipeline, "bedFragment"},
      {&r->particles_pipeline, "particleFragment"},
      {&r->beam_pipeline, "beamFragment"}};
  const char* names[] = {"scan.bed", "scan.particles", "scan.beam"};
  for (size_t i = 0; i < 3; ++i) {
    const char* vs = i == 1 ? "particleVertex" : "quadVertex";
    Result<uint32_t> p = device.create_render_pipeline(
        {names[i], SHADER_SCAN, vs, pipelines[i].second, BlendMode::Over});
    if (!p) return Err(p.error());
    *pipelines[i].first = *p;
  }

  // A snapshot that does not upload is no error: the tiles then show the placeholder pattern.
  const std::optional<uint32_t> texture =
      upload_snapshot_texture(device, params.snapshot, SNAPSHOT_FULL_SIZE, true);
  r->has_snapshot_texture = texture.has_value();
  r->snapshot_texture = texture ? *texture : device.null_texture();

  Result<ScanAtlas> atlas = scan_glyph_atlas_once();
  if (!atlas) return Err(atlas.error());
  Result<uint32_t> atlas_texture = device.shared_texture(
      "scan.atlas", {SCAN_ATLAS_SIZE, SCAN_ATLAS_SIZE, TextureFormat::R8, true, false},
      [&atlas] { return std::span<const uint8_t>(**atlas); });
  if (!atlas_texture) return Err(atlas_texture.error());
  r->atlas_texture = *atlas_texture;

  const RectF& o = params.overlay_rect;
  const RectF& w = params.window_rect;
  r->margins = {w.x - o.x, (o.x + o.width) - (w.x + w.width), (o.y + o.height) - (w.y + w.height),
                w.y - o.y};
  r->viewport = {o.width, o.height};
  r->window_size = {w.width, w.height};
  r->grid = scan_grid_size(style, w.width, w.height);
  return r;
}

ScanUniforms ScanRenderer::uniforms(float time_ms) const {
  ScanUniforms k{};
  for (int i = 0; i < 4; ++i) k.margins[i] = margins[i];
  k.viewport[0] = viewport[0];
  k.viewport[1] = viewport[1];
  k.image_size[0] = window_size[0];
  k.image_size[1] = window_size[1];
  k.window_offset[0] = (margins[0] - margins[1]) / 2;
  k.window_offset[1] = (margins[2] - margins[3]) / 2;
  k.grid[0] = grid[0];
  k.grid[1] = grid[1];
  k.ms = time_ms;
  k.style = scan_shader_style(ScanStyle(style));
  k.has_snapshot = has_snapshot_texture ? 1 : 0;
  k.is_dark = EFFECT_DARK_THEME.load(std::memory_order_relaxed) != 0 ? 1 : 0;
  return k;
}

Result<void> ScanRenderer::draw(GpuDevice& device, const FrameInput& frame) {
  device.begin_pass(PassTarget::output(), ClearColor{});
  const float t = frame.time_ms;
  if (!(t < duration_ms())) return {};
  const ScanUniforms k = uniforms(t);
  const std::span<const uint8_t> constants(reinterpret_cast<const uint8_t*>(&k), sizeof(k));
  const uint32_t textures[] = {snapshot_texture, atlas_texture};
  const ScanStyle s = ScanStyle(style);
  device.draw({constants, textures, {}, bed_pipeline, 6, 1});
  device.draw({constants, textures, {}, particles_pipeline, 6, scan_instance_count(s, grid)});
  if (s != ScanStyle::DotBlocks) device.draw({constants, textures, {}, beam_pipeline, 6, 1});
  return {};
}

const EffectDescriptor SCAN_EFFECT = {scan_bounds, lead_in_22ms, lead_in_22ms,
                                      prepare_renderer<prepare_scan>};

}  // namespace bw
