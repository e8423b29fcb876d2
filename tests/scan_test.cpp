// Pixel Scan: its grid, bounds, styles, the constant block, what each frame draws, the glyph
// atlas, its shader jobs, and its frames on lavapipe.

#include "effects/scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "effects/frames.h"
#include "effects/scan_atlas.h"
#include "gpu_test_support.h"
#include "render/png.h"
#include "render/warmup.h"
#include "settings/catalog.h"
#include "settings/catalog_lookup.h"
#include "support/effect_test_support.h"

namespace bw::scan_test {
namespace {

namespace fs = std::filesystem;

using test::WINDOW_PNG;

// The recording device whose failing pipeline is named in its error, and whose snapshot and glyph
// atlas uploads can be made to fail.
class RecordingDevice final : public test::RecordingDevice<ScanUniforms> {
 public:
  bool fail_snapshot = false;
  bool fail_atlas = false;

  Result<uint32_t> create_render_pipeline(const PipelineDesc& d) override {
    if (d.name == fail_pipeline) return Err("无法编译 " + std::string(d.name));
    return test::RecordingDevice<ScanUniforms>::create_render_pipeline(d);
  }
  Result<uint32_t> create_texture(const TextureDesc& d,
                                  std::optional<std::span<const uint8_t>> data) override {
    if (d.format == TextureFormat::Bgra8 && fail_snapshot) return Err("out of memory");
    if (d.format == TextureFormat::R8 && fail_atlas) return Err("atlas out of memory");
    return test::RecordingDevice<ScanUniforms>::create_texture(d, data);
  }
};

const CatalogStyle& style_of(const char* id) { return find_style(EffectKind::Scan, id); }

EffectParams scan_params(const CatalogStyle& s, float w, float h, const WindowSnapshot* shot) {
  EffectParams p = test::overlay_params(EffectKind::Scan, s, scan_bounds, {400, 300, w, h});
  p.snapshot = shot;
  return p;
}

TEST(ScanGeometry, GridSizes) {
  struct Case {
    ScanStyle style;
    double w, h;
    uint32_t cols, rows;
  };
  for (const Case& c : {
           Case{ScanStyle::Sweep, 20, 20, 4, 4},          // round(20 / 6.6) = 3, raised to 4
           Case{ScanStyle::Sweep, 50, 40, 8, 6},          // c = 6.6
           Case{ScanStyle::Sweep, 1920, 1080, 246, 138},  // c = 7.8
           Case{ScanStyle::DotBlocks, 1920, 1080, 135, 76},
           Case{ScanStyle::Drift, 50, 40, 8, 6},          // c = 6.2
           Case{ScanStyle::Drift, 31, 31, 5, 5},          // 31 / 6.2 = 5 exactly
           Case{ScanStyle::Pulse, 600, 400, 91, 61},      // c = 6.6: 90.9, 60.6
           Case{ScanStyle::DotBlocks, 200, 140, 17, 12},  // c = 11.8: 16.9, 11.9
           Case{ScanStyle::Sweep, 0, 0, 4, 4},
       }) {
    const auto g = scan_grid_size(c.style, c.w, c.h);
    EXPECT_EQ(g[0], c.cols) << c.w << "x" << c.h << " style " << int(c.style);
    EXPECT_EQ(g[1], c.rows) << c.w << "x" << c.h << " style " << int(c.style);
  }
  // Halves round away from zero: 33 / 6.6 = 5, 36.3 / 6.6 = 5.5 -> 6.
  EXPECT_EQ(scan_grid_size(ScanStyle::Sweep, 36.3, 33)[0], 6u);
  // A NaN or infinite size still gives a bounded grid.
  EXPECT_EQ(scan_grid_size(ScanStyle::Sweep, NAN, INFINITY)[0], 4u);
  EXPECT_EQ(scan_grid_size(ScanStyle::Sweep, NAN, INFINITY)[1], 4u);

  // 1920 x 1080 in sweep: 246 x 138 cells and 16,974 sparks; dotBlocks has no sparks.
  EXPECT_EQ(scan_instance_count(ScanStyle::Sweep, {246, 138}), 33948u + 16974u);
  EXPECT_EQ(scan_instance_count(ScanStyle::DotBlocks, {135, 76}), 135u * 76u);
  EXPECT_EQ(scan_instance_count(ScanStyle::Pulse, {1, 1}), 2u);  // at least one spark
}

TEST(ScanGeometry, StylesDurationsAndBounds) {
  struct Case {
    const char* id;
    ScanStyle style;
    uint32_t shader;
    float duration;
  };
  for (const Case& c :
       {Case{"sweep", ScanStyle::Sweep, 0, 1160}, Case{"dotBlocks", ScanStyle::DotBlocks, 3, 1150},
        Case{"drift", ScanStyle::Drift, 1, 1160}, Case{"pulse", ScanStyle::Pulse, 2, 1120},
        Case{"dotblocks", ScanStyle::Sweep, 0, 1160}, Case{"DotBlocks", ScanStyle::Sweep, 0, 1160},
        Case{"", ScanStyle::Sweep, 0, 1160}}) {
    EXPECT_EQ(scan_style_from_id(c.id), c.style) << c.id;
    EXPECT_EQ(scan_shader_style(c.style), c.shader) << c.id;
    EXPECT_EQ(scan_duration_ms(c.style), c.duration) << c.id;
  }
  // The catalogue's durations agree.
  for (const char* id : {"sweep", "dotBlocks", "drift", "pulse"})
    EXPECT_EQ(style_of(id).duration_ms, scan_duration_ms(scan_style_from_id(id))) << id;

  const RectF b = scan_bounds(EffectKind::Scan, style_of("sweep"),
                              {{100, 200, 300, 150}, {0, 0, 1920, 1080}, true});
  EXPECT_EQ(b.x, 56);
  EXPECT_EQ(b.y, 116);
  EXPECT_EQ(b.width, 388);
  EXPECT_EQ(b.height, 270);
  EXPECT_EQ(SCAN_EFFECT.lead_in_ms(EffectKind::Scan, style_of("sweep")), 22.0f);
  EXPECT_EQ(SCAN_EFFECT.sound_lead_ms(EffectKind::Scan, style_of("pulse")), 22.0f);
}

TEST(ScanPrepare, PipelinesTexturesUniformsAndDraws) {
  WindowSnapshot shot{std::vector<uint8_t>(50 * 40 * 4, 200), 50, 40};
  EFFECT_DARK_THEME.store(0);
  for (const char* id : {"sweep", "dotBlocks", "drift", "pulse"}) {
    RecordingDevice device;
    Result<std::unique_ptr<ScanRenderer>> r =
        prepare_scan(device, scan_params(style_of(id), 50, 40, &shot));
    ASSERT_TRUE(r.ok()) << r.error();
    ScanRenderer& s = **r;
    EXPECT_EQ(device.created,
              (std::vector<std::string>{"scan.bed", "scan.particles", "scan.beam"}));
    ASSERT_EQ(device.textures.size(), 2u);
    EXPECT_EQ(device.textures[0].format, TextureFormat::Bgra8);
    EXPECT_TRUE(device.textures[0].mipmapped);
    EXPECT_EQ(device.textures[1].width, 512u);
    EXPECT_EQ(device.textures[1].format, TextureFormat::R8);
    EXPECT_TRUE(device.textures[1].mipmapped);

    ASSERT_TRUE(s.draw(device, {std::nullopt, false, 0, 300}).ok());
    const bool prisms = std::string(id) == "dotBlocks";
    const std::vector<std::string> expected =
        prisms ? std::vector<std::string>{"scan.bed", "scan.particles"}
               : std::vector<std::string>{"scan.bed", "scan.particles", "scan.beam"};
    EXPECT_EQ(device.drawn(), expected) << id;
    const auto grid = scan_grid_size(scan_style_from_id(id), 50, 40);
    const uint32_t cells = grid[0] * grid[1];
    EXPECT_EQ(device.draws[1].instances, prisms ? cells : cells + cells / 2) << id;
    for (const auto& d : device.draws) {
      EXPECT_EQ(d.vertices, 6u);
      EXPECT_EQ(d.textures, (std::vector<uint32_t>{101, 102}));
    }
    const ScanUniforms& u = device.draws[0].uniforms;
    // The overlay grows the window by 44 left and right, 84 on top and 36 below.
    EXPECT_EQ(u.margins[0], 44);
    EXPECT_EQ(u.margins[1], 44);
    EXPECT_EQ(u.margins[2], 36);
    EXPECT_EQ(u.margins[3], 84);
    EXPECT_EQ(u.viewport[0], 138);
    EXPECT_EQ(u.viewport[1], 160);
    EXPECT_EQ(u.image_size[0], 50);
    EXPECT_EQ(u.window_offset[0], 0);
    EXPECT_EQ(u.window_offset[1], -24);  // (36 - 84) / 2: the window sits below the middle
    EXPECT_EQ(u.focus[0], 0);
    EXPECT_EQ(u.grid[0], grid[0]);
    EXPECT_EQ(u.grid[1], grid[1]);
    EXPECT_EQ(u.ms, 300);
    EXPECT_EQ(u.style, scan_shader_style(scan_style_from_id(id)));
    EXPECT_EQ(u.has_snapshot, 1u);
    EXPECT_EQ(u.is_dark, 0u);

    // The appearance reaches the next frame.
    EFFECT_DARK_THEME.store(1);
    ASSERT_TRUE(s.draw(device, {std::nullopt, false, 0, 310}).ok());
    EXPECT_EQ(device.draws[0].uniforms.is_dark, 1u);
    EFFECT_DARK_THEME.store(0);

    // At and after the style's duration nothing is drawn.
    ASSERT_TRUE(s.draw(device, {std::nullopt, false, 0, s.duration_ms()}).ok());
    EXPECT_TRUE(device.draws.empty()) << id;
    ASSERT_TRUE(s.draw(device, {std::nullopt, false, 0, s.duration_ms() - 0.5f}).ok());
    EXPECT_FALSE(device.draws.empty()) << id;
  }
}

TEST(ScanPrepare, SnapshotAndDeviceFailures) {
  const CatalogStyle& s = style_of("sweep");
  WindowSnapshot empty{{}, 0, 40};
  WindowSnapshot shot{std::vector<uint8_t>(8 * 8 * 4, 90), 8, 8};
  // No snapshot, an empty one, or one that fails to upload: the null texture and hasSnapshot 0.
  for (int c = 0; c < 3; ++c) {
    RecordingDevice device;
    device.fail_snapshot = c == 2;
    const WindowSnapshot* snap = c == 0 ? nullptr : c == 1 ? &empty : &shot;
    Result<std::unique_ptr<ScanRenderer>> r = prepare_scan(device, scan_params(s, 50, 40, snap));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_FALSE((*r)->has_snapshot_texture);
    ASSERT_TRUE((*r)->draw(device, {std::nullopt, false, 0, 10}).ok());
    EXPECT_EQ(device.draws[0].textures[0], 1u) << c;  // the device's null texture
    EXPECT_EQ(device.draws[0].uniforms.has_snapshot, 0u) << c;
  }
  // A pipeline or atlas failure ends prepare with the device's text.
  for (const char* name : {"scan.bed", "scan.particles", "scan.beam"}) {
    RecordingDevice device;
    device.fail_pipeline = name;
    Result<std::unique_ptr<ScanRenderer>> r = prepare_scan(device, scan_params(s, 50, 40, &shot));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), std::string("无法编译 ") + name);
  }
  RecordingDevice device;
  device.fail_atlas = true;
  Result<std::unique_ptr<ScanRenderer>> r = prepare_scan(device, scan_params(s, 50, 40, &shot));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "atlas out of memory");
}

TEST(ScanAtlas, EveryGlyphSitsCentredInItsCellAndTheAtlasIsShared) {
  Result<ScanAtlas> a = scan_glyph_atlas_once();
  ASSERT_TRUE(a.ok()) << a.error();
  const std::vector<uint8_t>& bytes = **a;
  ASSERT_EQ(bytes.size(), 512u * 512u);
  int drawn = 0;
  for (int d = 0; d < 64; ++d) {
    const int cx = (d % 8) * 64, cy = (d / 8) * 64;
    double sum = 0, mx = 0, my = 0;
    int border = 0;
    for (int y = 0; y < 64; ++y) {
      for (int x = 0; x < 64; ++x) {
        const uint8_t v = bytes[size_t(cy + y) * 512 + cx + x];
        sum += v;
        mx += v * (x + 0.5);
        my += v * (y + 0.5);
        if (x < 2 || y < 2 || x > 61 || y > 61) border += v > 0;
      }
    }
    EXPECT_EQ(border, 0) << "glyph " << d << " spills out of its cell";
    if (sum == 0) continue;
    ++drawn;
    // The mass of a glyph lies near the cell's centre.
    EXPECT_NEAR(mx / sum, 32, 12) << d;
    EXPECT_NEAR(my / sum, 32, 12) << d;
  }
  // With the CJK and Hangul font installed every character has a glyph.
  EXPECT_EQ(drawn, 64);
  Result<ScanAtlas> again = scan_glyph_atlas_once();
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(a->get(), again->get());
}

TEST(ScanShaders, WarmupListsEveryPassAndTheyCompile) {
  test::use_test_shader_cache();
  const std::vector<ShaderJob> jobs = effect_shader_jobs(EffectKind::Scan, 92);
  const std::set<std::pair<std::string, std::string>> entries = test::shader_entries(jobs);
  const std::set<std::pair<std::string, std::string>> expected = {
      {"quadVertex", "vs_5_0"},       {"bedFragment", "ps_5_0"},  {"particleVertex", "vs_5_0"},
      {"particleFragment", "ps_5_0"}, {"beamFragment", "ps_5_0"},
  };
  EXPECT_EQ(entries, expected);
  test::expect_shader_jobs_compile(jobs);
}

// The frames tool on lavapipe, in-process.
class ScanFrames : public test::EffectFrames {
 protected:
  ScanFrames() : EffectFrames("scan", EffectKind::Scan) {}
};

TEST_F(ScanFrames, EveryStyleScansTheWindowAwayAndEndsEmpty) {
  Result<DecodedImage> window = read_png_file(WINDOW_PNG);
  ASSERT_TRUE(window.ok());
  for (const char* style : {"sweep", "dotBlocks", "drift", "pulse"}) {
    Result<std::string> summary = render(style, style);
    ASSERT_TRUE(summary.ok()) << summary.error();
    EXPECT_EQ(summary->rfind(std::string("scan/") + style + "：", 0), 0u) << *summary;
    EXPECT_TRUE(fs::exists(out / style / "frame_0005.png")) << style;

    // At the start the window still stands (the prism tiles only after their reveal), and the
    // resting tiles fill their cells with no see-through seams between them.
    const DecodedImage first = frame(style, 0);
    ASSERT_EQ(first.width, 320u);
    if (std::string(style) != "dotBlocks") {
      const int differing =
          test::count_differing_from_window(first, *window, {20, 180, 20, 120, 8});
      EXPECT_LT(differing, 8) << style;
    }
    int seams = 0;
    for (uint32_t y = 50; y < 170; ++y) {
      for (uint32_t x = 70; x < 250; ++x) seams += px(first, x, y)[3] < 247;
    }
    // dotBlocks: only the few tiles that pop from the start leave gaps.
    EXPECT_LT(seams, std::string(style) == "dotBlocks" ? 400 : 1) << style;
    // Nothing outside the overlay's grown window.
    EXPECT_EQ(covered(first, 0, 0, 320, 10), 0) << style;

    // Late in the play the window is gone (the prism plate is still collapsing at 1000 ms).
    const DecodedImage late = frame(style, 5);
    if (std::string(style) == "dotBlocks") {
      EXPECT_LT(covered(late, 0, 0, 320, 220), covered(frame(style, 2), 0, 0, 320, 220) / 2);
    } else {
      EXPECT_LT(covered(late, 100, 80, 220, 140), 200) << style;
    }
  }
}

TEST_F(ScanFrames, FramesRepeatForASeedAndPlayWithoutAPicture) {
  ASSERT_TRUE(render("a", "pulse").ok());
  ASSERT_TRUE(render("b", "pulse").ok());
  expect_same_frames("a", "b", 6);
  // Without a picture the tiles show the grey-blue placeholder.
  ASSERT_TRUE(render("grey", "drift", false).ok());
  const uint8_t* p = px(frame("grey", 0), 160, 120);
  EXPECT_EQ(p[3], 255);
  EXPECT_NEAR(int(p[0]), int(p[2]), 60);
  EXPECT_GT(int(p[0]), 40);
}

}  // namespace
}  // namespace bw::scan_test
