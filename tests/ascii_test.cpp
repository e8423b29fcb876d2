// The ASCII effect: grid sizes, the cell grid builder, the glyph atlas, prepare and draw on a
// recording device, its shader jobs, and its frames on lavapipe.

#include "effects/ascii.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <set>

#include "effects/ascii_cells.h"
#include "render/warmup.h"
#include "settings/catalog_lookup.h"
#include "support/effect_test_support.h"

namespace bw::ascii_test {
namespace {

namespace fs = std::filesystem;

const CatalogStyle& style_of(const char* id) {
  for (const CatalogStyle& s : catalog_effect(EffectKind::Ascii).styles) {
    if (s.id == id) return s;
  }
  return catalog_effect(EffectKind::Ascii).styles.front();
}

WindowSnapshot solid(uint32_t w, uint32_t h, uint8_t b, uint8_t g, uint8_t r, uint8_t a) {
  WindowSnapshot s{std::vector<uint8_t>(size_t(w) * h * 4), w, h};
  for (size_t i = 0; i < s.pixels.size(); i += 4) {
    s.pixels[i] = b;
    s.pixels[i + 1] = g;
    s.pixels[i + 2] = r;
    s.pixels[i + 3] = a;
  }
  return s;
}

// Busy stripes with a coloured block, so saliency varies over the picture.
WindowSnapshot busy(uint32_t w, uint32_t h) {
  WindowSnapshot s = solid(w, h, 240, 240, 240, 255);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = &s.pixels[(size_t(y) * w + x) * 4];
      if ((y / 6) % 3 == 0 && x % 40 < 30) p[0] = p[1] = p[2] = 30;
      if (x > w / 2 && y > h / 2) p[0] = 200, p[1] = 40, p[2] = 20;
    }
  }
  return s;
}

TEST(AsciiGrid, SizesFollowTheStyleAndStayInRange) {
  struct Case {
    double w, h;
    uint8_t style;
    size_t columns, rows;
  };
  for (const Case& c :
       {Case{100, 60, 0, 20, 10}, Case{4000, 2000, 0, 136, 76}, Case{880, 296, 0, 100, 20},
        Case{900, 296, 1, 100, 20}, Case{820, 276, 2, 100, 20}, Case{0, 0, 4, 20, 10}}) {
    size_t columns = 0, rows = 0;
    ascii_grid_size(c.w, c.h, c.style, columns, rows);
    EXPECT_EQ(columns, c.columns) << c.w << "x" << c.h << " style " << int(c.style);
    EXPECT_EQ(rows, c.rows) << c.w << "x" << c.h << " style " << int(c.style);
  }
  const AsciiCellGrid g = build_ascii_cells(nullptr, 4000, 2000, 0);
  EXPECT_EQ(g.cells.size(), 136u * 76u);
}

TEST(AsciiCells, HashIsSplitMix) {
  // SplitMix64 from state 0: the first output is the finaliser of the golden-ratio increment.
  EXPECT_EQ(ascii_hash(0), 0xE220A8397B1DCDAFull);
  EXPECT_NE(ascii_hash(1), ascii_hash(2));
}

TEST(AsciiCells, ATransparentPictureGivesDarkEmptyCellsAndFallbackWordRows) {
  const WindowSnapshot clear = solid(200, 120, 0, 0, 0, 0);
  const AsciiCellGrid g = build_ascii_cells(&clear, 200, 120, 0);
  for (const AsciiCellData& c : g.cells) {
    ASSERT_FLOAT_EQ(c.tile_color[3], 0.02f);
    ASSERT_FLOAT_EQ(c.params[0], 0.0f);       // saliency
    ASSERT_FLOAT_EQ(c.glyph_color[3], 0.0f);  // luma of black
  }
  // Fallback windows of L = clamp(columns / 3, 8, 18) cells from column 2 (all sums are 0).
  ASSERT_FALSE(g.cursors.empty());
  for (const AsciiCursorData& c : g.cursors) {
    EXPECT_EQ(c.columns[1], 2u);
    EXPECT_EQ(c.columns[2], 2u + 8u - 1u);
  }
}

TEST(AsciiCells, PlaceholderWindowHasSidebarDotsAndCards) {
  const AsciiCellGrid g = build_ascii_cells(nullptr, 400, 300, 2);
  ASSERT_EQ(g.columns, 49u);
  ASSERT_EQ(g.rows, 22u);
  const auto tile = [&](size_t r, size_t c, int channel) {
    return g.cells[r * g.columns + c].tile_color[channel];
  };
  // The first title dot (1.0, 0.37, 0.34) is a dark cell: tile 0.58 avg + (0.02, 0.02, 0.03).
  EXPECT_FLOAT_EQ(tile(1, 2, 1), 0.58f * 0.37f + 0.02f);
  // Sidebar of 27 % of the columns and the main area: quiet light cells keep 0.96 of their colour.
  const size_t S = 49 * 27 / 100;
  EXPECT_FLOAT_EQ(tile(21, 5, 0), 0.96f * 0.86f);
  EXPECT_FLOAT_EQ(tile(21, S + 1, 0), 0.96f * 0.95f);
  // Cards in bands of five rows: the rose card is a busy light cell (0.97 of t * 1.25 + 0.18),
  // the next band's violet card a dark one.
  EXPECT_FLOAT_EQ(tile(3, S + 3, 1), 0.97f * (0.46f * 1.25f + 0.18f));
  EXPECT_FLOAT_EQ(tile(8, S + 3, 1), 0.58f * 0.34f + 0.02f);
  for (const AsciiCellData& c : g.cells) EXPECT_FLOAT_EQ(c.tile_color[3], 1.0f);
}

// The picked rows, segment ranges and cursors hold together for several pictures and styles.
TEST(AsciiCells, WordRowsSpansAndCursorsAreConsistent) {
  const WindowSnapshot pictures[] = {busy(640, 400), solid(300, 200, 40, 200, 90, 255)};
  for (const WindowSnapshot& pic : pictures) {
    for (uint8_t style : {0, 1, 3}) {
      const AsciiCellGrid g = build_ascii_cells(&pic, pic.width, pic.height, style);
      std::set<size_t> rows;
      for (const AsciiCursorData& c : g.cursors) {
        rows.insert(c.columns[0]);
        EXPECT_GE(c.columns[0], 1u);
        EXPECT_LE(c.columns[0], g.rows - 2);
        EXPECT_GE(c.columns[1], 2u);
        EXPECT_LE(c.columns[2], g.columns - 6);
        EXPECT_EQ(c.columns[3], std::min<uint32_t>(uint32_t(g.columns - 2), c.columns[2] + 3));
        // Every span cell of the row lies between the first start and the last end.
        for (size_t col = 0; col < g.columns; ++col) {
          const AsciiCellData& d = g.cells[c.columns[0] * g.columns + col];
          if (d.glyphs[2] & ASCII_SPAN_CELL) {
            EXPECT_GE(col, c.columns[1]);
            EXPECT_LE(col, c.columns[2]);
            EXPECT_EQ((d.glyphs[2] >> 8) & 0xFF, c.columns[1]);
            EXPECT_EQ((d.glyphs[2] >> 16) & 0xFF, c.columns[2]);
            EXPECT_GE(d.glyphs[1], 1u);
            EXPECT_LE(d.glyphs[1], 47u);
          }
        }
      }
      EXPECT_EQ(rows.size(), g.cursors.size());
      EXPECT_GE(g.cursors.size(), 6u);
      EXPECT_LE(g.cursors.size(), 15u);
      for (size_t r : rows) {  // never three picked rows in a row
        EXPECT_FALSE(rows.count(r + 1) && rows.count(r + 2)) << r;
      }
      for (const AsciiCellData& d : g.cells) {
        ASSERT_GE(d.glyphs[0], 1u);
        ASSERT_LE(d.glyphs[0], 47u);
        ASSERT_LE(d.params[1], 113.0f);
      }
      EXPECT_TRUE(g.rings.empty());
    }
  }
}

TEST(AsciiCells, SameInputSameGridAndRingsOnlyForRingwriter) {
  const WindowSnapshot pic = busy(320, 220);
  const AsciiCellGrid a = build_ascii_cells(&pic, 320, 220, 4);
  const AsciiCellGrid b = build_ascii_cells(&pic, 320, 220, 4);
  ASSERT_EQ(a.cells.size(), b.cells.size());
  EXPECT_EQ(std::memcmp(a.cells.data(), b.cells.data(), a.cells.size() * sizeof(AsciiCellData)), 0);
  ASSERT_EQ(a.rings.size(), b.rings.size());
  EXPECT_EQ(std::memcmp(a.rings.data(), b.rings.data(), a.rings.size() * sizeof(AsciiRingSlotData)),
            0);
  // R = hypot(160, 110) = 194.2: ceil(179.2 / 12) + 1 = 16 rings of radius 15 + 12 k.
  std::set<uint32_t> ring_ids;
  size_t letters = 0;
  for (const AsciiRingSlotData& s : a.rings) {
    ring_ids.insert(s.meta[1]);
    EXPECT_FLOAT_EQ(s.orbit[0], 15.0f + 12.0f * float(s.meta[1]));
    EXPECT_LE(s.meta[0], 47u);
    letters += s.meta[0] != 0;
  }
  EXPECT_EQ(ring_ids.size(), 16u);
  EXPECT_GT(letters, 20u);
  // A tiny window still gets four rings: round(2 pi r / 8.2) slots for r = 15, 27, 39, 51.
  const AsciiCellGrid tiny = build_ascii_cells(nullptr, 10, 10, 4);
  std::vector<int> per_ring(8, 0);
  for (const AsciiRingSlotData& s : tiny.rings) ++per_ring.at(s.meta[1]);
  EXPECT_EQ(per_ring, (std::vector<int>{11, 21, 30, 39, 0, 0, 0, 0}));
}

TEST(AsciiAtlas, LayersHoldTheRampTheBlocksAndTheLetters) {
  Result<AsciiAtlas> atlas = ascii_atlas_handle();
  ASSERT_TRUE(atlas.ok()) << atlas.error();
  const std::vector<uint8_t>& bytes = **atlas;
  const size_t cell = 64 * 96;
  ASSERT_EQ(bytes.size(), 48 * cell);
  const auto layer_sum = [&](size_t l) {
    return std::accumulate(bytes.begin() + ptrdiff_t(l * cell),
                           bytes.begin() + ptrdiff_t((l + 1) * cell), 0.0);
  };
  EXPECT_EQ(layer_sum(0), 0.0);
  // The full block fills (6, 10) .. (58, 86) exactly: 52 x 76 pixels.
  EXPECT_EQ(layer_sum(11), 52.0 * 76.0 * 255.0);
  EXPECT_EQ(bytes[11 * cell + 48 * 64 + 32], 255);
  EXPECT_EQ(bytes[12 * cell + 48 * 64 + 32], 255);  // the asterisk's centre
  // The ramp darkens from "." to "@"; letters share a baseline, so "E" and "F" tops match.
  EXPECT_LT(layer_sum(1), layer_sum(10));
  const auto top_row = [&](size_t l) {
    for (size_t y = 0; y < 96; ++y) {
      for (size_t x = 0; x < 64; ++x) {
        if (bytes[l * cell + y * 64 + x] > 128) return y;
      }
    }
    return size_t(96);
  };
  EXPECT_EQ(top_row(13 + 4), top_row(13 + 5));
  EXPECT_NEAR(double(top_row(13 + 4)), (96 - 74 * 1493.0 / 2048) / 2, 1.0);
  for (size_t l = 1; l < 48; ++l) EXPECT_GT(layer_sum(l), 0.0) << l;

  Result<AsciiAtlas> again = ascii_atlas_handle();
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(atlas->get(), again->get());
}

using Device = test::BufferRecordingDevice<AsciiUniforms>;

TEST(AsciiPrepare, PassesPerStyleAndRecordBuffers) {
  struct Case {
    const char* id;
    std::vector<std::string> passes;
  };
  const WindowSnapshot pic = busy(320, 220);
  for (const Case& c :
       {Case{"neon", {"ascii.cell", "ascii.cursor"}},
        Case{"cipher", {"ascii.screen", "ascii.cell"}}, Case{"mosaic", {"ascii.cell"}},
        Case{"phosphor", {"ascii.screen", "ascii.cell", "ascii.cursor"}},
        Case{"ringwriter", {"ascii.screen", "ascii.ring"}},
        Case{"Cipher", {"ascii.cell", "ascii.cursor"}}}) {
    Device device;
    EffectParams p =
        test::overlay_params(EffectKind::Ascii, style_of(c.id), ascii_bounds, {100, 100, 320, 220});
    p.snapshot = &pic;
    std::unique_ptr<AsciiRenderer> r = test::expect_prepared(prepare_ascii(device, p));
    ASSERT_TRUE(r);
    EXPECT_EQ(device.created, (std::vector<std::string>{"ascii.screen", "ascii.cell",
                                                        "ascii.cursor", "ascii.ring"}));
    ASSERT_EQ(device.arrays.size(), 1u);
    EXPECT_EQ(device.arrays[0].layers, 48u);
    EXPECT_EQ(device.arrays[0].mip_levels, 5u);
    ASSERT_EQ(device.textures.size(), 1u);
    EXPECT_TRUE(device.textures[0].mipmapped);
    EXPECT_EQ(device.textures[0].width, 320u);
    ASSERT_EQ(device.buffers.size(), 3u);
    EXPECT_EQ(device.buffers[0].stride, 80u);
    EXPECT_EQ(device.buffers[0].count, r->grid[0] * r->grid[1]);
    EXPECT_EQ(device.buffers[1].stride, 48u);
    EXPECT_EQ(device.buffers[2].stride, 64u);
    const bool rings = std::string(c.id) == "ringwriter";
    if (!rings) {  // one zero record stands in for the empty ring list
      EXPECT_EQ(device.buffers[2].count, 1u);
      EXPECT_EQ(device.buffers[2].bytes, std::vector<uint8_t>(64, 0));
    }

    ASSERT_TRUE(r->draw(device, {std::nullopt, false, 0, 500}).ok());
    EXPECT_EQ(device.drawn(), c.passes) << c.id;
    for (const auto& d : device.draws) {
      EXPECT_EQ(d.textures, (std::vector<uint32_t>{r->snapshot_texture, r->atlas_texture}));
      const uint32_t instances = d.pipeline == "ascii.cell"        ? r->grid[0] * r->grid[1]
                                 : d.pipeline == "ascii.ring"      ? r->ring_count
                                 : d.pipeline == "ascii.screen"    ? 1u
                                 : std::string(c.id) == "phosphor" ? 1u
                                                                   : r->cursor_count;
      EXPECT_EQ(d.instances, instances) << c.id << " " << d.pipeline;
      EXPECT_EQ(d.uniforms.span_count, rings ? r->ring_count : r->cursor_count);
      EXPECT_EQ(d.uniforms.has_snapshot, 1u);
    }
    EXPECT_EQ(device.draw_buffers.front(),
              (std::vector<uint32_t>{r->cell_buffer, r->cursor_buffer, r->ring_buffer}));

    // A frame at the duration is drawn; a later one is only cleared.
    ASSERT_TRUE(r->draw(device, {std::nullopt, false, 0, r->duration_ms()}).ok());
    EXPECT_FALSE(device.draws.empty());
    ASSERT_TRUE(r->draw(device, {std::nullopt, false, 0, r->duration_ms() + 1}).ok());
    EXPECT_TRUE(device.draws.empty());
  }
}

TEST(AsciiPrepare, RingwriterFollowsWithinTheOverlayAndKeepsTheLastFocus) {
  const CatalogStyle& ring = style_of("ringwriter");
  Device device;
  const EffectParams p = test::overlay_params(EffectKind::Ascii, ring, ascii_bounds,
                                              {400, 300, 300, 200}, true, PointF{600, 350});
  EXPECT_EQ(p.overlay_rect.width, 1920.0f);  // following takes in the stage
  std::unique_ptr<AsciiRenderer> r = test::expect_prepared(prepare_ascii(device, p));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->uniforms(0).focus[0], 50.0f);
  EXPECT_EQ(r->uniforms(0).focus[1], 50.0f);
  EXPECT_EQ(r->uniforms(0).follow_enabled, 1u);
  ASSERT_TRUE(r->draw(device, {PointF{-500, 5000}, false, 0, 100}).ok());
  const AsciiUniforms& u = device.draws.at(0).uniforms;
  EXPECT_EQ(u.focus[0], 20.0f - 550.0f);  // pinned 20 points inside the overlay
  EXPECT_EQ(u.focus[1], 400.0f - 1060.0f);
  ASSERT_TRUE(r->draw(device, {std::nullopt, false, 0, 200}).ok());
  EXPECT_EQ(device.draws.at(0).uniforms.focus[0], 20.0f - 550.0f);

  // Without following (and for other styles) the focus stays at the window centre.
  Device still;
  const EffectParams q = test::overlay_params(EffectKind::Ascii, ring, ascii_bounds,
                                              {400, 300, 300, 200}, false, PointF{600, 350});
  std::unique_ptr<AsciiRenderer> s = test::expect_prepared(prepare_ascii(still, q));
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->draw(still, {PointF{0, 0}, false, 0, 100}).ok());
  EXPECT_EQ(still.draws.at(0).uniforms.focus[0], 0.0f);
  EXPECT_EQ(still.draws.at(0).uniforms.follow_enabled, 0u);
}

TEST(AsciiPrepare, BoundsLeadInsAndErrors) {
  const RectF w{100, 100, 300, 200};
  const RectF neon =
      ascii_bounds(EffectKind::Ascii, style_of("neon"), {w, {0, 0, 1920, 1080}, true});
  EXPECT_EQ(neon.x, 88.0f);
  EXPECT_EQ(neon.width, 324.0f);
  EXPECT_EQ(ascii_bounds(EffectKind::Ascii, style_of("cipher"), {w, {}, false}).x, 64.0f);
  const RectF ring =
      ascii_bounds(EffectKind::Ascii, style_of("ringwriter"), {w, {0.5f, 0, 1920, 1080}, true});
  EXPECT_EQ(ring.x, 0.0f);
  EXPECT_EQ(ring.width, 1921.0f);
  EXPECT_EQ(ASCII_EFFECT.lead_in_ms(EffectKind::Ascii, style_of("neon")), 20.0f);

  // No picture is no error: the grid comes from the placeholder; device errors pass back.
  Device device;
  const EffectParams p = test::overlay_params(EffectKind::Ascii, style_of("neon"), ascii_bounds, w);
  std::unique_ptr<AsciiRenderer> r = test::expect_prepared(prepare_ascii(device, p));
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->has_snapshot);
  EXPECT_TRUE(device.textures.empty());
  Device failing;
  failing.fail_buffer_stride = 48;
  Result<std::unique_ptr<AsciiRenderer>> failed = prepare_ascii(failing, p);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "buffer out of memory");
  Device still_compiling;
  still_compiling.fail_pipeline = "ascii.cursor";
  EXPECT_FALSE(prepare_ascii(still_compiling, p).ok());
}

TEST(AsciiShaders, WarmupListsEveryPassAndTheyCompile) {
  test::use_test_shader_cache();
  const std::vector<ShaderJob> jobs = effect_shader_jobs(EffectKind::Ascii, 92);
  const std::set<std::pair<std::string, std::string>> expected = {
      {"screenVertex", "vs_5_0"}, {"screenFragment", "ps_5_0"}, {"cellVertex", "vs_5_0"},
      {"cellFragment", "ps_5_0"}, {"cursorVertex", "vs_5_0"},   {"cursorFragment", "ps_5_0"},
      {"ringVertex", "vs_5_0"},   {"ringFragment", "ps_5_0"},
  };
  std::set<std::pair<std::string, std::string>> entries = test::shader_entries(jobs);
  for (auto it = entries.begin(); it != entries.end();) {
    it = expected.count(*it) ? std::next(it) : entries.erase(it);  // the overlay's own jobs
  }
  EXPECT_EQ(entries, expected);
  test::expect_shader_jobs_compile(jobs);
}

class AsciiFrames : public test::EffectFrames {
 protected:
  AsciiFrames() : EffectFrames("ascii", EffectKind::Ascii) {}
};

TEST_F(AsciiFrames, EveryStyleStartsAsTheWindowAndEndsEmpty) {
  Result<DecodedImage> window = read_png_file(test::WINDOW_PNG);
  ASSERT_TRUE(window.ok());
  for (const char* style : {"neon", "cipher", "mosaic", "phosphor", "ringwriter"}) {
    Result<std::string> summary = render(style, style);
    ASSERT_TRUE(summary.ok()) << summary.error();
    const DecodedImage first = frame(style, 0);
    ASSERT_EQ(first.width, 320u);
    // Rounded corners aside, the first frame is the window.
    const int differing =
        test::count_differing_from_window(first, *window, {16, 184, 16, 124, 8, 3, 24});
    EXPECT_LT(differing, 12) << style;
    EXPECT_EQ(covered(first, 0, 0, 320, 2), 0) << style;
    // Half way the text has taken over: the window's white is mostly gone.
    const DecodedImage mid = frame(style, 3);
    EXPECT_GT(test::count_differing_from_window(mid, *window, {16, 184, 16, 124, 8, 3, 24}), 60)
        << style;
    EXPECT_TRUE(empty(frame(style, 6))) << style;  // 1200 ms, past every style's end
  }
}

TEST_F(AsciiFrames, FramesRepeatForASeedAndRingwriterFollows) {
  ASSERT_TRUE(render("a", "neon").ok());
  ASSERT_TRUE(render("b", "neon").ok());
  expect_same_frames("a", "b", 6);
  // Following: the disc forms at the cursor, to the right of the window.
  RenderFramesOptions o = frames_options("follow", EffectKind::Ascii, "ringwriter");
  o.follow = std::array<double, 4>{250, 110, 250, 110};
  Result<std::string> followed = render_frames(o);
  ASSERT_TRUE(followed.ok()) << followed.error();
  const DecodedImage disc = frame("follow", 4);  // 800 ms
  EXPECT_GT(covered(disc, 250, 60, 320, 160), covered(disc, 40, 60, 110, 160));
  // Without a picture the placeholder's sidebar and cards show in the cells.
  ASSERT_TRUE(render("grey", "mosaic", false).ok());
  EXPECT_GT(covered(frame("grey", 2), 60, 40, 260, 180), 10000);
}

}  // namespace
}  // namespace bw::ascii_test
