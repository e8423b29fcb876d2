// Glyph outlines from the installed fonts and the exact-area coverage rasteriser.

#include "render/glyphs.h"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace bw {
namespace {

GlyphPolygon rect(float x0, float y0, float x1, float y1) {
  return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}
GlyphPolygon reversed(GlyphPolygon p) { return {p.rbegin(), p.rend()}; }

CoverageBitmap blank(size_t w, size_t h) { return {std::vector<uint8_t>(w * h, 0), w, h}; }

// Coverage of row `row`, left to right.
std::vector<int> row_of(const CoverageBitmap& b, size_t row) {
  return {b.pixels.begin() + ptrdiff_t(row * b.width),
          b.pixels.begin() + ptrdiff_t((row + 1) * b.width)};
}

TEST(CoverageRasteriser, ShapesCoverExactlyTheirArea) {
  struct Case {
    const char* what;
    std::vector<GlyphPolygon> shapes;
    std::vector<int> row1;  // coverage of row 1 of a 6 x 4 bitmap
  };
  const std::vector<Case> cases = {
      {"a whole-pixel rectangle", {rect(1, 0, 4, 4)}, {0, 255, 255, 255, 0, 0}},
      {"half a pixel on the right", {rect(1, 0, 3.5f, 4)}, {0, 255, 255, 128, 0, 0}},
      {"same winding saturates",
       {rect(0, 0, 3, 4), rect(2, 0, 5, 4)},
       {255, 255, 255, 255, 255, 0}},
      {"opposite winding cancels",
       {rect(0, 0, 6, 4), reversed(rect(2, 0, 4, 4))},
       {255, 255, 0, 0, 255, 255}},
      {"left of the border fills from column 0", {rect(-7, 0, 2.5f, 4)}, {255, 255, 128, 0, 0, 0}},
      {"right of the border fills to the edge", {rect(3, 0, 40, 4)}, {0, 0, 0, 255, 255, 255}},
      {"a line there and back covers nothing", {{{1, 1}, {5, 3}}}, {0, 0, 0, 0, 0, 0}},
      {"a flat figure covers nothing", {{{1, 2}, {5, 2}, {3, 2}}}, {0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    CoverageBitmap b = blank(6, 4);
    rasterize_polygons(b, c.shapes);
    EXPECT_EQ(row_of(b, 1), c.row1) << c.what;
  }
}

TEST(CoverageRasteriser, RowsAreYUpAndSlantedEdgesGetTheirArea) {
  CoverageBitmap b = blank(4, 4);
  rasterize_polygons(b, {rect(0, 3, 4, 4)});  // the top row only
  EXPECT_EQ(row_of(b, 0), (std::vector<int>{255, 255, 255, 255}));
  EXPECT_EQ(row_of(b, 1), (std::vector<int>{0, 0, 0, 0}));

  // A right triangle over the 4 x 4 square: each diagonal pixel is half covered.
  CoverageBitmap t = blank(4, 4);
  rasterize_polygons(t, {{{0, 0}, {4, 0}, {0, 4}}});
  int total = 0;
  for (uint8_t v : t.pixels) total += v;
  EXPECT_NEAR(total, 8 * 255, 4);
  EXPECT_EQ(row_of(t, 3), (std::vector<int>{255, 255, 255, 128}));
}

TEST(CoverageRasteriser, SecondPassCompositesOverAndEmptyInputsChangeNothing) {
  CoverageBitmap b = blank(2, 1);
  const std::vector<GlyphPolygon> shape = {rect(0, 0, 1.5f, 1)};
  rasterize_polygons(b, shape);
  EXPECT_EQ(row_of(b, 0), (std::vector<int>{255, 128}));
  rasterize_polygons(b, shape);
  EXPECT_EQ(row_of(b, 0), (std::vector<int>{255, 192}));

  rasterize_polygons_at(b, {}, 3, 3);
  EXPECT_EQ(row_of(b, 0), (std::vector<int>{255, 192}));
  CoverageBitmap none{{}, 0, 5};
  rasterize_polygons(none, shape);
  EXPECT_TRUE(none.pixels.empty());

  // The offset moves a copy; the caller's polygons stay as they were.
  CoverageBitmap moved = blank(4, 1);
  rasterize_polygons_at(moved, shape, 2, 0);
  EXPECT_EQ(row_of(moved, 0), (std::vector<int>{0, 0, 255, 128}));
  EXPECT_EQ(shape[0][0].x, 0.0f);
}

TEST(CubicFlattening, SegmentCountFollowsTheSecondDifference) {
  // Both second differences are |(10, -10)| = 14.14: ceil(sqrt(14.14 * 0.75 / 0.02)) = 24.
  EXPECT_EQ(cubic_segment_count({0, 0}, {0, 10}, {10, 10}, {10, 0}), 24u);
  EXPECT_EQ(cubic_segment_count({0, 0}, {1, 1}, {2, 2}, {3, 3}), 1u);  // straight: 0 becomes 1
  EXPECT_EQ(cubic_segment_count({0, 0}, {0, 1e5f}, {1e5f, 1e5f}, {1e5f, 0}), 64u);

  GlyphPolygon figure = {{0, 0}};
  append_cubic(figure, {0, 10}, {10, 10}, {10, 0});
  ASSERT_EQ(figure.size(), 25u);
  EXPECT_FLOAT_EQ(figure.back().x, 10);
  EXPECT_FLOAT_EQ(figure.back().y, 0);
  EXPECT_FLOAT_EQ(figure[12].y, 7.5f);  // B(1/2) = (5, 7.5)
  GlyphPolygon empty;  // starts at the origin: a straight cubic is one segment
  append_cubic(empty, {1, 1}, {2, 2}, {3, 3});
  ASSERT_EQ(empty.size(), 1u);
  EXPECT_FLOAT_EQ(empty[0].x, 3);
}

class GlyphFonts : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Result<GlyphFontSet> loaded = load_glyph_fonts(34.0f);
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    fonts_ = new GlyphFontSet(std::move(*loaded));
  }
  static void TearDownTestSuite() {
    delete fonts_;
    fonts_ = nullptr;
  }
  static GlyphOutline outline(std::string_view text) {
    Result<GlyphOutline> o = glyph_outline(*fonts_, text);
    EXPECT_TRUE(o.ok()) << text << ": " << (o.ok() ? "" : o.error());
    return o.ok() ? std::move(*o) : GlyphOutline{};
  }
  static GlyphFontSet* fonts_;
};
GlyphFontSet* GlyphFonts::fonts_ = nullptr;

TEST_F(GlyphFonts, BoldMonospaceFirstWithFallbacksForOtherScripts) {
  EXPECT_EQ(fonts_->primary_family, "DejaVu Sans Mono");
  const auto& fb = fonts_->fallback_families;
  EXPECT_NE(std::find(fb.begin(), fb.end(), "DejaVu Sans"), fb.end());
  EXPECT_NE(std::find(fb.begin(), fb.end(), "WenQuanYi Zen Hei"), fb.end());
  EXPECT_EQ(std::find(fb.begin(), fb.end(), fonts_->primary_family), fb.end());
  // DejaVu Sans Mono: cap height 1493 and ascent 1901 of 2048 units.
  EXPECT_NEAR(fonts_->cap_height, 34.0f * 1493 / 2048, 0.05);
  EXPECT_NEAR(fonts_->ascent, 34.0f * 1901 / 2048, 0.05);
}

TEST_F(GlyphFonts, OutlinesAreYUpPixelsAndAdvanceThePen) {
  const GlyphOutline empty = outline("");
  EXPECT_TRUE(empty.figures.empty());
  EXPECT_EQ(empty.advance, 0.0f);

  const GlyphOutline a = outline("H");
  ASSERT_FALSE(a.figures.empty());
  EXPECT_NEAR(a.advance, 34.0f * 1233 / 2048, 0.01);  // the mono advance
  float top = -1e9f, bottom = 1e9f;
  for (const GlyphPolygon& f : a.figures) {
    for (const GlyphPoint& p : f) {
      top = std::max(top, p.y);
      bottom = std::min(bottom, p.y);
    }
  }
  EXPECT_NEAR(top, fonts_->cap_height, 0.5);  // a capital stands on the baseline, y up
  EXPECT_NEAR(bottom, 0.0f, 0.01);

  const GlyphOutline two = outline("HH");
  EXPECT_EQ(two.figures.size(), 2 * a.figures.size());
  EXPECT_FLOAT_EQ(two.advance, 2 * a.advance);
  EXPECT_FLOAT_EQ(two.figures[a.figures.size()][0].x, a.figures[0][0].x + a.advance);
}

TEST_F(GlyphFonts, OtherScriptsComeFromFallbacksAndMissingOnesDrawTheMissingGlyph) {
  for (const char* text : {"幕", "ブ", "빛", "Δ", "✦", "◈", "ß"}) {
    EXPECT_FALSE(outline(text).figures.empty()) << text;
  }
  // Characters no face has: both show the primary face's glyph 0, not an error.
  const GlyphOutline a = outline("\xCD\xB8");      // U+0378, unassigned
  const GlyphOutline b = outline("\xEF\xB7\x90");  // U+FDD0, a noncharacter
  ASSERT_FALSE(a.figures.empty());
  ASSERT_EQ(a.figures.size(), b.figures.size());
  EXPECT_FLOAT_EQ(a.advance, b.advance);
  EXPECT_FLOAT_EQ(a.figures[0][0].x, b.figures[0][0].x);
}

TEST_F(GlyphFonts, AGlyphRasterisesIntoItsBox) {
  CoverageBitmap cell = blank(40, 40);
  const GlyphOutline h = outline("H");
  rasterize_polygons_at(cell, h.figures, (40 - h.advance) / 2, (40 - fonts_->cap_height) / 2);
  int full = 0, inked = 0;
  for (uint8_t v : cell.pixels) {
    full += v == 255;
    inked += v > 0;
  }
  EXPECT_GT(full, 150);
  EXPECT_LT(inked, 40 * 40 / 2);
  EXPECT_EQ(cell.pixels[0], 0);  // the corners stay clear
  EXPECT_EQ(cell.pixels[40 * 40 - 1], 0);
}

TEST(GlyphFontsMissing, ErrorNamesTheFamiliesThatWereLookedFor) {
  // A fontconfig with no font folders, in a child process so the others keep the real fonts.
  EXPECT_EXIT(
      {
        const std::filesystem::path conf = std::filesystem::temp_directory_path() /
                                           ("bw-nofonts-" + std::to_string(getpid()) + ".conf");
        std::ofstream(conf) << "<?xml version=\"1.0\"?><fontconfig></fontconfig>\n";
        setenv("FONTCONFIG_FILE", conf.c_str(), 1);
        FcInitReinitialize();
        Result<GlyphFontSet> fonts = load_glyph_fonts(34.0f);
        std::filesystem::remove(conf);
        const bool right =
            !fonts.ok() &&
            fonts.error() == "系统里没有这些字体：DejaVu Sans Mono / Liberation Mono";
        std::exit(right ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace bw
