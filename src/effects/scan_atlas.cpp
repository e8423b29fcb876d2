#include "effects/scan_atlas.h"

#include <algorithm>
#include <mutex>
#include <string>

#include "base/text.h"
#include "render/glyphs.h"

namespace bw {

Result<std::vector<uint8_t>> build_scan_glyph_atlas() {
  // Glyphs are drawn at 34 pixels, the size the tiles were designed around.
  Result<GlyphFontSet> fonts = load_glyph_fonts(34.0f);
  if (!fonts) return Err(fonts.error());
  CoverageBitmap atlas{std::vector<uint8_t>(size_t(SCAN_ATLAS_SIZE) * SCAN_ATLAS_SIZE, 0),
                       SCAN_ATLAS_SIZE, SCAN_ATLAS_SIZE};
  const std::string_view set = SCAN_GLYPH_SET;
  size_t i = 0;
  for (uint32_t d = 0; d < 64 && i < set.size(); ++d) {
    const size_t start = i;
    next_code_point(set, i);
    Result<GlyphOutline> outline = glyph_outline(*fonts, set.substr(start, i - start));
    if (!outline) return Err(outline.error());
    // The ink's bounding box is centred on the cell (polygon coordinates are y-up).
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool any = false;
    for (const GlyphPolygon& figure : outline->figures) {
      for (const GlyphPoint& p : figure) {
        x0 = any ? std::min(x0, p.x) : p.x;
        x1 = any ? std::max(x1, p.x) : p.x;
        y0 = any ? std::min(y0, p.y) : p.y;
        y1 = any ? std::max(y1, p.y) : p.y;
        any = true;
      }
    }
    const float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    rasterize_polygons_at(atlas, outline->figures, float(d % 8 * 64 + 32) - cx,
                          float(480 - 64 * (d / 8)) - cy);
  }
  return std::move(atlas.pixels);
}

Result<ScanAtlas> scan_glyph_atlas_once() {
  static std::once_flag once;
  static Result<ScanAtlas> cached = Err("");
  std::call_once(once, [] {
    Result<std::vector<uint8_t>> built = build_scan_glyph_atlas();
    if (built) {
      cached = ScanAtlas(std::make_shared<const std::vector<uint8_t>>(std::move(*built)));
    } else {
      cached = Err(built.error());
    }
  });
  return cached;
}

}  // namespace bw
