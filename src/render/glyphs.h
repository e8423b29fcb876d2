#pragma once
// Glyph outlines as flattened polygons and an exact-area coverage rasteriser: the CPU tools the
// character atlases of the ascii and scan effects are drawn with, once per process.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace bw {

struct GlyphPoint {
  float x = 0, y = 0;
};
// Always closed: the last point connects back to the first.
using GlyphPolygon = std::vector<GlyphPoint>;

// Pixels, x to the right from the pen start, y up from the baseline.
struct GlyphOutline {
  std::vector<GlyphPolygon> figures;
  float advance = 0;  // the sum of the characters' advance widths
};

// 8-bit coverage, row 0 at the top.
struct CoverageBitmap {
  std::vector<uint8_t> pixels;
  size_t width = 0;
  size_t height = 0;
};

struct GlyphFaces;

// A bold monospace face with fallbacks for the scripts it lacks, at one em size in pixels.
struct GlyphFontSet {
  GlyphFontSet();
  GlyphFontSet(GlyphFontSet&&) noexcept;
  GlyphFontSet& operator=(GlyphFontSet&&) noexcept;
  ~GlyphFontSet();

  std::string primary_family;
  std::vector<std::string> fallback_families;  // in fallback order
  float size = 0;
  float cap_height = 0;
  float ascent = 0;
  float descent = 0;
  std::unique_ptr<GlyphFaces> faces;
};

// The families tried first, in order; the set fails when none is installed.
inline constexpr std::string_view GLYPH_PRIMARY_FAMILIES[] = {"DejaVu Sans Mono",
                                                              "Liberation Mono"};
// Han, kana and Hangul come from the CJK faces, Greek and symbols from DejaVu Sans.
inline constexpr std::string_view GLYPH_FALLBACK_FAMILIES[] = {
    "Liberation Mono",  "Noto Sans CJK JP",  "Noto Sans CJK SC",
    "Noto Sans CJK KR", "WenQuanYi Zen Hei", "DejaVu Sans"};

Result<GlyphFontSet> load_glyph_fonts(float size);

// The outline of a UTF-8 text at the set's size. A character no face has is drawn as the primary
// face's missing-glyph shape.
Result<GlyphOutline> glyph_outline(const GlyphFontSet& fonts, std::string_view text);

// Appends the cubic from the figure's last point (the origin for an empty figure) through p1, p2
// to p3, flattened into ceil(sqrt(d * 0.75 / 0.02)) segments (1 to 64), d the larger second
// difference.
void append_cubic(GlyphPolygon& figure, GlyphPoint p1, GlyphPoint p2, GlyphPoint p3);
uint32_t cubic_segment_count(GlyphPoint p0, GlyphPoint p1, GlyphPoint p2, GlyphPoint p3);

// Composites the polygons' exact-area coverage over the bitmap. Coordinates are y-up: a point at
// y lands in row height - y. Same-direction overlaps saturate, opposite directions cancel.
void rasterize_polygons(CoverageBitmap& bitmap, const std::vector<GlyphPolygon>& polygons);
void rasterize_polygons_at(CoverageBitmap& bitmap, const std::vector<GlyphPolygon>& polygons,
                           float dx, float dy);

}  // namespace bw
