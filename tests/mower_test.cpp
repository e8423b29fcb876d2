// Lawn Mower: its painted sprites, its grid and timeline, which layers it draws when, its pixels
// on lavapipe and its frames through --render-frames.

#include "effects/mower.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include "counting_gpu_device.h"
#include "effects/effect_shaders.h"
#include "effects/mower_sprites.h"
#include "gpu_test_support.h"
#include "render/png.h"
#include "render/warmup.h"
#include "settings/catalog_lookup.h"
#include "shader_sources.h"
#include "support/subprocess.h"

namespace bw::mower_test {
namespace {

namespace fs = std::filesystem;
using test::CountingGpuDevice;

std::array<uint8_t, 4> pixel(const SpriteImage& image, uint32_t x, uint32_t y) {
  const uint8_t* p = image.at(x, y);
  return {p[0], p[1], p[2], p[3]};
}

std::array<uint8_t, 4> bytes_of(SpriteColor c) {
  SpriteImage one(1, 1);
  fill_sprite_rect(one, 0, 0, 1, 1, c);
  return pixel(one, 0, 0);
}

using Rgba = std::array<uint8_t, 4>;

TEST(MowerSprites, PaletteBytesRoundHalfAwayFromZero) {
  const Rgba expected[9] = {{21, 51, 67, 255},    {2, 75, 75, 255},     {0, 104, 92, 255},
                            {7, 134, 100, 255},   {50, 162, 95, 255},   {102, 188, 92, 255},
                            {153, 212, 108, 255}, {197, 230, 138, 255}, {247, 246, 198, 255}};
  for (size_t i = 0; i < 9; ++i) EXPECT_EQ(bytes_of(MOWER_PALETTE[i]), expected[i]) << i;
  // The half-transparent shadow is premultiplied; 127.5 rounds up.
  EXPECT_EQ(bytes_of(MOWER_SHADOW), (Rgba{1, 28, 30, 128}));
}

TEST(MowerSprites, SourceOverBlendsOntoWhatIsPainted) {
  SpriteImage image(2, 1);
  fill_sprite_rect(image, 0, 0, 2, 1, MOWER_PALETTE[8]);
  fill_sprite_rect(image, 1, 0, 5, 5, MOWER_SHADOW);  // clipped to the image
  EXPECT_EQ(pixel(image, 0, 0), (Rgba{247, 246, 198, 255}));
  // round(247 * (1 - 128/255) + 1) and so on.
  EXPECT_EQ(pixel(image, 1, 0), (Rgba{124, 151, 129, 255}));
}

TEST(MowerSprites, QuadPaintsOnlyPixelsItCoversWithArea) {
  SpriteImage image(6, 6);
  // A square from (1, 1) to (3, 3): its edges only touch the pixels around it.
  fill_sprite_polygon(image, {{{1, 1}, {3, 1}, {3, 3}, {1, 3}}}, MOWER_PALETTE[0]);
  int painted = 0;
  for (uint32_t y = 0; y < 6; ++y)
    for (uint32_t x = 0; x < 6; ++x) {
      const bool inside = x >= 1 && x < 3 && y >= 1 && y < 3;
      EXPECT_EQ(pixel(image, x, y)[3], inside ? 255 : 0) << x << "," << y;
      painted += pixel(image, x, y)[3] != 0;
    }
  EXPECT_EQ(painted, 4);

  // A thin wedge paints every pixel it covers at all, fully; a line of no area paints nothing.
  SpriteImage sliver(6, 2);
  fill_sprite_polygon(sliver, {{{0, 0}, {6, 0}, {6, 1}, {6, 1}}}, MOWER_PALETTE[0]);
  fill_sprite_polygon(sliver, {{{0, 1}, {6, 2}, {6, 2}, {0, 1}}}, MOWER_PALETTE[0]);
  for (uint32_t x = 0; x < 6; ++x) {
    EXPECT_EQ(pixel(sliver, x, 0)[3], 255) << x;
    EXPECT_EQ(pixel(sliver, x, 1)[3], 0) << x;
  }
}

TEST(MowerSprites, StripsComeFromFixedHashes) {
  const SpriteImage a = build_grass_strip(0);
  EXPECT_EQ(a.pixels, build_grass_strip(0).pixels);
  EXPECT_NE(a.pixels, build_grass_strip(1).pixels);
  ASSERT_EQ(a.width, 40u);
  ASSERT_EQ(a.height, 6u);
  // Strip 0 hashes column x from the key 0x9E3779B9 + 31 x: column 0 is a three-pixel blade of
  // palette 2, column 2 a single pixel of palette 1, column 3 four pixels of palette 4 with a tip.
  const Rgba none{0, 0, 0, 0}, p1{2, 75, 75, 255}, p2{0, 104, 92, 255}, p4{50, 162, 95, 255},
      tip{102, 188, 92, 255};
  const Rgba col0[6] = {p2, p2, p2, none, none, none};
  const Rgba col2[6] = {p1, none, none, none, none, none};
  const Rgba col3[6] = {p4, p4, p4, p4, tip, none};
  for (uint32_t y = 0; y < 6; ++y) {
    EXPECT_EQ(pixel(a, 0, y), col0[y]) << y;
    EXPECT_EQ(pixel(a, 2, y), col2[y]) << y;
    EXPECT_EQ(pixel(a, 3, y), col3[y]) << y;
  }
  for (uint32_t x = 0; x < 40; ++x) EXPECT_EQ(pixel(a, x, 0)[3], 255) << x;  // every column grows
}

TEST(MowerSprites, TuftsAreHardEdgedBladesLeaningOutwards) {
  for (uint32_t t = 0; t < 4; ++t) {
    const SpriteImage tuft = build_lawn_sprite(t, std::nullopt);
    ASSERT_EQ(tuft.width, 12u);
    ASSERT_EQ(tuft.height, 16u);
    int opaque = 0;
    for (size_t i = 3; i < tuft.pixels.size(); i += 4) {
      EXPECT_TRUE(tuft.pixels[i] == 0 || tuft.pixels[i] == 255);
      opaque += tuft.pixels[i] == 255;
    }
    EXPECT_GE(opaque, 16);
    // The base of the blades stands in columns 5 and 6; nothing reaches the outer columns.
    EXPECT_EQ(pixel(tuft, 5, 0)[3], 255);
    EXPECT_EQ(pixel(tuft, 6, 0)[3], 255);
    for (uint32_t y = 0; y < 16; ++y) {
      EXPECT_EQ(pixel(tuft, 0, y)[3], 0);
      EXPECT_EQ(pixel(tuft, 11, y)[3], 0);
    }
  }
  // Tuft 0, blade 3 (the last painted): 10 pixels high, leaning right, its top in palette 7.
  const SpriteImage tuft0 = build_lawn_sprite(0, std::nullopt);
  EXPECT_EQ(pixel(tuft0, 7, 9), (Rgba{197, 230, 138, 255}));
  EXPECT_EQ(pixel(tuft0, 7, 10)[3], 0);
}

TEST(MowerSprites, FlowersStandOnStemsWithColouredPetals) {
  const SpriteImage f2 = build_lawn_sprite(2, FLOWER_PETALS[2]);
  const Rgba blue = bytes_of(FLOWER_PETALS[2]);
  // b = 2: the vertical petal bar spans y = 9 ... 15, up to the top pixel row.
  for (uint32_t x = 5; x <= 7; ++x) {
    EXPECT_EQ(pixel(f2, x, 15), blue) << x;
    EXPECT_EQ(pixel(f2, x, 9), blue) << x;
    EXPECT_EQ(pixel(f2, x, 8)[3], x == 6 ? 255 : 0) << x;  // only the stem below
  }
  EXPECT_EQ(pixel(f2, 6, 12), bytes_of(FLOWER_CENTRE));
  EXPECT_EQ(pixel(f2, 4, 13), bytes_of(MOWER_PALETTE[8]));  // highlight
  EXPECT_EQ(pixel(f2, 6, 0), bytes_of(MOWER_PALETTE[3]));   // stem

  // Flowers 0 and 3 share b = 0 and differ only where the petals are.
  const SpriteImage f0 = build_lawn_sprite(0, FLOWER_PETALS[0]);
  const SpriteImage f3 = build_lawn_sprite(3, FLOWER_PETALS[3]);
  const Rgba pink = bytes_of(FLOWER_PETALS[0]), lilac = bytes_of(FLOWER_PETALS[3]);
  int petals = 0;
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < 12; ++x) {
      if (pixel(f0, x, y) == pixel(f3, x, y)) continue;
      EXPECT_EQ(pixel(f0, x, y), pink);
      EXPECT_EQ(pixel(f3, x, y), lilac);
      ++petals;
    }
  EXPECT_GT(petals, 10);
}

TEST(MowerSprites, MowerFramesAreOpaqueButTheShadowAndDifferInTheTreads) {
  const SpriteImage a = build_mower_frame(0), b = build_mower_frame(1);
  ASSERT_EQ(a.width, 44u);
  ASSERT_EQ(a.height, 34u);
  int shadow = 0;
  for (size_t i = 3; i < a.pixels.size(); i += 4) {
    EXPECT_TRUE(a.pixels[i] == 0 || a.pixels[i] == 255 || a.pixels[i] == 128);
    shadow += a.pixels[i] == 128;
  }
  EXPECT_GT(shadow, 5);
  EXPECT_EQ(pixel(a, 19, 18), bytes_of(MOWER_PALETTE[8]));  // the light on the engine
  // Front wheel at (9, 5), painted last: the tread marks sit at x 10-11 on top and x 13-14 at the
  // bottom in frame 0, and swap sides in frame 1.
  const Rgba tread = bytes_of(MOWER_PALETTE[4]), tyre = bytes_of(MOWER_PALETTE[0]);
  EXPECT_EQ(pixel(a, 10, 10), tread);
  EXPECT_EQ(pixel(a, 13, 10), tyre);
  EXPECT_EQ(pixel(a, 13, 5), tread);
  EXPECT_EQ(pixel(b, 13, 10), tread);
  EXPECT_EQ(pixel(b, 10, 10), tyre);
  EXPECT_EQ(pixel(b, 10, 5), tread);
  int differing = 0;
  for (size_t i = 0; i < a.pixels.size(); i += 4) differing += a.pixels[i] != b.pixels[i];
  EXPECT_GT(differing, 0);
  EXPECT_LE(differing, 4 * 4 * 2);  // only the treads of four wheels
}

TEST(MowerSprites, TheSetIsPaintedOnceForTheProcess) {
  const MowerSprites* seen[4] = {};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back([&seen, i] { seen[i] = &mower_sprites_once(); });
  for (std::thread& t : threads) t.join();
  for (const MowerSprites* s : seen) EXPECT_EQ(s, &mower_sprites_once());
  const MowerSprites& set = mower_sprites_once();
  EXPECT_EQ(set.flowers[4].pixels, build_lawn_sprite(4, FLOWER_PETALS[4]).pixels);
  EXPECT_EQ(set.strips[3].pixels, build_grass_strip(3).pixels);
}

// ---- The effect ----

EffectParams mower_params(float w, float h, uint64_t seed = 7) {
  const double s = mower_geometry(w, h).s;
  EffectParams p;
  p.overlay_rect = {0, 0, float(w + 100 * s), float(h + 28 * s)};
  p.window_rect = {float(50 * s), float(14 * s), w, h};
  p.seed = seed;
  p.style = &find_style(EffectKind::Mower, std::nullopt);
  p.deterministic = true;
  return p;
}

std::unique_ptr<MowerRenderer> prepare(GpuDevice& device, const EffectParams& params) {
  Result<std::unique_ptr<MowerRenderer>> r = prepare_mower(device, params);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
  return r.ok() ? std::move(*r) : nullptr;
}

TEST(MowerGeometryTest, GridFollowsTheWindowSize) {
  struct Case {
    double w, h, s;
    int64_t columns, rows;
    double unit;
  } cases[] = {
      {1000, 700, 3, 9, 8, 3},  // cells 111.1 x 87.5: U is capped by s
      {200, 120, 2, 2, 2, 2},
      {200, 100, 2, 2, 1, 2},        // below 54 s high: one row, U capped by s
      {60, 40, 2, 1, 1, 40.0 / 27},  // smaller than one cell: still one
      {1920, 1080, 4, 13, 10, 108.0 / 27},
  };
  for (const Case& c : cases) {
    const MowerGeometry g = mower_geometry(c.w, c.h);
    EXPECT_EQ(g.s, c.s) << c.w << "x" << c.h;
    EXPECT_EQ(g.columns, c.columns) << c.w << "x" << c.h;
    EXPECT_EQ(g.rows, c.rows) << c.w << "x" << c.h;
    EXPECT_NEAR(g.unit, c.unit, 1e-12) << c.w << "x" << c.h;
    EXPECT_NEAR(g.travel, c.w + 52 * c.unit, 1e-9);
  }
  // A degenerate size plays as a one-point window rather than dividing by zero.
  for (double bad : {0.0, -5.0, std::nan(""), HUGE_VAL}) {
    const MowerGeometry g = mower_geometry(bad, bad);
    EXPECT_EQ(g.s, 2);
    EXPECT_EQ(g.columns, 1);
    EXPECT_EQ(g.rows, 1);
    EXPECT_NEAR(g.unit, 1.0 / 36, 1e-15);
  }
}

TEST(MowerDescriptor, BoundsLeaveRoomForTheMowersAndTheFlight) {
  const EffectDescriptor* d = effect_descriptor(EffectKind::Mower);
  ASSERT_NE(d, nullptr);
  const CatalogStyle& style = find_style(EffectKind::Mower, std::nullopt);
  const RectF r =
      d->bounds(EffectKind::Mower, style, {{100, 50, 1000, 700}, {0, 0, 1920, 1080}, false});
  EXPECT_EQ(r.x, 100 - 150);
  EXPECT_EQ(r.y, 50 - 42);
  EXPECT_EQ(r.width, 1300);
  EXPECT_EQ(r.height, 784);
  const RectF small = d->bounds(EffectKind::Mower, style, {{0, 0, 300, 200}, {}, false});
  EXPECT_EQ(small.width, 500);
  EXPECT_EQ(small.height, 256);
  EXPECT_EQ(d->lead_in_ms(EffectKind::Mower, style), 20.0f);
  EXPECT_EQ(d->sound_lead_ms(EffectKind::Mower, style), 20.0f);
  CountingGpuDevice device;
  Result<std::unique_ptr<EffectRenderer>> renderer = d->prepare(device, mower_params(300, 200));
  ASSERT_TRUE(renderer.ok());
  EXPECT_EQ((*renderer)->duration_ms(), style.duration_ms);
  EXPECT_EQ(style.duration_ms, 1380.0f);
  EXPECT_FALSE((*renderer)->needs_backdrop());
  EXPECT_EQ(device.draws, 0);
}

TEST(MowerTimeline, RowsAlternateFastAndSlowAndMowersLeaveAtTheirEnd) {
  CountingGpuDevice device;
  std::unique_ptr<MowerRenderer> r = prepare(device, mower_params(1000, 700));
  ASSERT_TRUE(r);
  ASSERT_EQ(r->timeline->rows.size(), 8u);
  const double expected_order[8] = {0, 7, 1, 6, 2, 5, 3, 4};
  const double U = r->timeline->unit;
  for (size_t i = 0; i < 8; ++i) {
    const MowerRow& row = r->timeline->rows[i];
    EXPECT_EQ(row.cells.size(), 9u);
    EXPECT_NEAR(row.duration, 700 + 200 * expected_order[i] / 7, 1e-9) << i;
    EXPECT_GE(row.exponent, 1.78);
    EXPECT_LE(row.exponent, 2.32);
    const double end = 240 + row.duration;
    // The centre of the row, from the overlay's bottom edge.
    const double y = 42 + 700 - (double(i) + 0.5) * 87.5;
    const Vec2D start = row.mower_position.sample(0);
    EXPECT_NEAR(start.x, 150 - 24 * U, 1e-9);
    EXPECT_NEAR(start.y, y, 1e-9);
    const Vec2D out = row.mower_position.sample(end);
    EXPECT_NEAR(out.x, 150 + 1000 + 28 * U, 1e-9);
    EXPECT_NEAR(out.y, y, 1e-9);
    EXPECT_EQ(row.mower_opacity.sample(end), 1.0);
    EXPECT_EQ(row.mower_opacity.sample(end + 60), 0.0);
    EXPECT_EQ(row.mower_opacity.sample(227.5), 0.5);
    // The mower accelerates: its second half of the ride is faster than its first.
    const double half = row.mower_position.sample(240 + row.duration / 2).x - start.x;
    EXPECT_LT(half, (out.x - start.x) / 2);
  }
}

TEST(MowerTimeline, ALowWindowGetsOneSlowRow) {
  CountingGpuDevice device;
  std::unique_ptr<MowerRenderer> r = prepare(device, mower_params(300, 100));
  ASSERT_TRUE(r);
  ASSERT_EQ(r->timeline->rows.size(), 1u);
  const MowerRow& row = r->timeline->rows[0];
  EXPECT_EQ(row.duration, 900);
  EXPECT_NEAR(row.mower_position.sample(1140).x, 100 + 300 + 28 * r->timeline->unit, 1e-9);
  EXPECT_EQ(row.mower_opacity.sample(1140), 1.0);
  EXPECT_EQ(row.mower_opacity.sample(1200), 0.0);
  EXPECT_EQ(row.mower_opacity.sample(1380), 0.0);
}

TEST(MowerTimeline, WheelFramesTurnWithTheTravel) {
  CountingGpuDevice device;
  std::unique_ptr<MowerRenderer> r = prepare(device, mower_params(1000, 700));
  ASSERT_TRUE(r);
  const double U = r->timeline->unit;
  for (const MowerRow& row : r->timeline->rows) {
    ASSERT_TRUE(row.mower_frame.hold);
    // The rev-up keeps frame 0 although the mower rocks back and forth.
    for (double t : {0.0, 100.0, 200.0, 214.0, 230.0, 239.0})
      EXPECT_EQ(row.mower_frame.sample(t), 0);
    const auto& times = row.mower_position.times;
    for (size_t i = 0; i < times.size(); ++i) {
      const double travelled = row.mower_position.values[i].x - (150 - 24 * U);
      const double expected = std::fmod(std::trunc(std::max(travelled, 0.0) / (3 * U)), 2.0);
      EXPECT_NEAR(row.mower_frame.values[i], expected, 0) << i;
    }
    std::set<double> seen(row.mower_frame.values.begin(), row.mower_frame.values.end());
    EXPECT_EQ(seen, (std::set<double>{0, 1}));
  }
}

TEST(MowerTimeline, CellsAreCutFromTheLeftAsTheBladePasses) {
  CountingGpuDevice device;
  std::unique_ptr<MowerRenderer> r = prepare(device, mower_params(1000, 700));
  ASSERT_TRUE(r);
  const double cw = r->timeline->cell_size[0];
  for (const MowerRow& row : r->timeline->rows) {
    double previous_right = 0;
    for (size_t c = 0; c < row.cells.size(); ++c) {
      const MowerCell& cell = row.cells[c];
      const double t_left = cell.cut.times[1], t_right = cell.cut.times[5];
      EXPECT_GT(t_left, 240);
      EXPECT_GT(t_right, t_left);
      EXPECT_LE(t_right, 240 + row.duration);
      EXPECT_NEAR(t_left, c == 0 ? t_left : previous_right, 1e-9);  // cells meet
      previous_right = t_right;
      double last = 0;
      for (double t = 0; t <= 1380; t += 5) {
        const double cut = cell.cut.sample(t);
        EXPECT_GE(cut, 0);
        EXPECT_LE(cut, cw + 1e-9);
        EXPECT_GE(cut, last - 1e-9);
        last = cut;
      }
      EXPECT_EQ(cell.cut.sample(t_right), cw);
      EXPECT_EQ(cell.opacity.sample(t_right - 1), 1.0);
      EXPECT_EQ(cell.opacity.sample(t_right + 8), 0.0);
      EXPECT_NEAR(cell.strip_opacity.sample(190), 0.16, 1e-12);
      EXPECT_LT(cell.strip, 4u);
      EXPECT_NEAR(cell.origin[0], 150 + double(c) * cw, 1e-9);
    }
  }
}

TEST(MowerTimeline, SpritesStandInTheCellAndFlyAfterTheirMow) {
  CountingGpuDevice device;
  std::unique_ptr<MowerRenderer> r = prepare(device, mower_params(1000, 700, 99));
  ASSERT_TRUE(r);
  const double U = r->timeline->unit, cw = r->timeline->cell_size[0],
               ch = r->timeline->cell_size[1];
  int flowers = 0, cells = 0;
  for (const MowerRow& row : r->timeline->rows) {
    for (const MowerCell& cell : row.cells) {
      ++cells;
      int chips = 0, cell_flowers = 0;
      for (size_t i = 0; i < 4; ++i) {
        const MowerSprite& sp = cell.sprites[i];
        if (i > 0) {
          EXPECT_GE(cell.sprites[i - 1].position[1], sp.position[1]);  // highest first
        }
        EXPECT_GE(sp.position[0], 3 * U);
        EXPECT_LE(sp.position[0], cw - 3 * U);
        EXPECT_GE(sp.position[1], U);
        EXPECT_LE(sp.position[1], ch - 6 * U);
        EXPECT_LT(sp.kind, sp.is_flower ? 5u : 4u);
        chips += sp.has_chip;
        cell_flowers += sp.is_flower;
        const double m = sp.mow_time;
        EXPECT_GT(m, 240);
        EXPECT_LE(m, 240 + row.duration);
        // Standing until the blade comes, then flying, then gone by 1368 ms at the latest.
        EXPECT_NEAR(sp.opacity.sample(m), sp.is_flower ? 0.94 : 0.84, 1e-12);
        EXPECT_EQ(sp.opacity.sample(m + 45), 0.0);
        EXPECT_EQ(sp.scale.sample(m), 1.0);
        EXPECT_EQ(sp.sway.sample(m), 0.0);
        EXPECT_EQ(sp.fly_opacity.sample(m), 0.0);
        EXPECT_EQ(sp.fly_opacity.sample(m + 8), 1.0);
        EXPECT_EQ(sp.fly_opacity.sample(std::min(m + 190, 1368.0)), 0.0);
        const Vec2D landed = sp.fly_position.sample(1380);
        EXPECT_NEAR(landed.x, sp.position[0] - 16.5 * U, 1e-9);
        EXPECT_NEAR(landed.y, sp.position[1] + 7 * U - 12 * U, 1e-9);
        const double spin = sp.fly_angle.sample(1380);
        EXPECT_GE(spin, 1.25 * -2.8 - 1e-12);
        EXPECT_LE(spin, 1.25 * -1.2 + 1e-12);
        if (sp.has_chip) {
          EXPECT_DOUBLE_EQ(sp.chip_opacity.sample(m + 8), 0.96);
          EXPECT_NEAR(sp.chip_position.sample(1380).x, sp.position[0] + 2 * U - 21 * U, 1e-9);
          EXPECT_NEAR(sp.chip_contents[2], 5 * U / 1000, 1e-6);
          EXPECT_NEAR(sp.chip_contents[3], 4 * U / 700, 1e-6);
          EXPECT_GE(sp.chip_contents[0], 0);
          EXPECT_LE(sp.chip_contents[0] + sp.chip_contents[2], 1 + 1e-6);
        }
      }
      EXPECT_EQ(chips, 2);
      EXPECT_LE(cell_flowers, 1);
      flowers += cell_flowers;
    }
  }
  // A flower in four cells of five on average.
  EXPECT_GT(flowers, cells / 2);
  EXPECT_LT(flowers, cells);
}

TEST(MowerTimeline, SameSeedSameTimelineOtherSeedOther) {
  CountingGpuDevice device;
  std::unique_ptr<MowerRenderer> a = prepare(device, mower_params(600, 400, 11));
  std::unique_ptr<MowerRenderer> b = prepare(device, mower_params(600, 400, 11));
  std::unique_ptr<MowerRenderer> c = prepare(device, mower_params(600, 400, 12));
  EXPECT_EQ(a->timeline->rows[1].mower_position.values, b->timeline->rows[1].mower_position.values);
  EXPECT_EQ(a->timeline->rows[2].cells[3].sprites[1].fly_position.values,
            b->timeline->rows[2].cells[3].sprites[1].fly_position.values);
  EXPECT_NE(a->timeline->rows[1].mower_position.values, c->timeline->rows[1].mower_position.values);
}

TEST(MowerDraw, LayersDrawnOverThePlay) {
  CountingGpuDevice device;
  std::unique_ptr<MowerRenderer> r = prepare(device, mower_params(1000, 700));
  ASSERT_TRUE(r);
  EXPECT_EQ(device.draws, 0);
  auto draws_at = [&](float t) {
    device.draws = 0;
    device.pipelines.clear();
    EXPECT_TRUE(r->draw(device, {std::nullopt, false, 0, t}).ok());
    return device.draws;
  };
  EXPECT_EQ(draws_at(0.25f), 72);             // the picture of each cell, nothing else yet
  EXPECT_EQ(draws_at(200), 72 * 2 + 72 * 4);  // grass strips, standing sprites
  // Once every row is through the window only the flying sprites and chips remain, and the
  // last mowers fading out.
  const int late = draws_at(1190);
  EXPECT_GT(late, 0);
  EXPECT_LT(late, 72 * 6);
  EXPECT_EQ(std::count(device.pipelines.begin(), device.pipelines.end(), 2u), 0);  // all Over
  const int passes = device.passes;
  EXPECT_EQ(draws_at(1380), 0);
  EXPECT_EQ(draws_at(5000), 0);
  EXPECT_EQ(device.passes, passes + 2);  // the cleared pass is still begun
  // In the last millisecond everything fades at once.
  EXPECT_DOUBLE_EQ(r->timeline->master_opacity.sample(1379.5), 0.5);
}

TEST(MowerDraw, PictureIsCutAwayOnLavapipe) {
  std::unique_ptr<VulkanDevice> device = test::make_test_device();
  ASSERT_TRUE(device);
  // A 200 x 120 window: s = 2, a 2 x 2 grid; the overlay is 400 x 176 and the window sits at
  // (100, 28) from its top-left corner.
  WindowSnapshot snapshot;
  snapshot.width = 200;
  snapshot.height = 120;
  snapshot.pixels.resize(200 * 120 * 4);
  for (size_t i = 0; i < snapshot.pixels.size(); i += 4) {
    snapshot.pixels[i] = 200;      // B
    snapshot.pixels[i + 1] = 40;   // G
    snapshot.pixels[i + 2] = 30;   // R
    snapshot.pixels[i + 3] = 255;  // A
  }
  EffectParams params = mower_params(200, 120);
  params.snapshot = &snapshot;
  std::unique_ptr<MowerRenderer> r = prepare(*device, params);
  ASSERT_TRUE(r);
  Result<uint32_t> target =
      device->create_texture({400, 176, TextureFormat::Bgra8, false, true}, std::nullopt);
  ASSERT_TRUE(target.ok());
  ASSERT_TRUE(device->set_output_texture(*target).ok());
  auto frame = [&](float t) {
    EXPECT_TRUE(r->draw(*device, {std::nullopt, false, 0, t}).ok());
    Result<std::vector<uint8_t>> pixels = device->read_back_texture(*target);
    EXPECT_TRUE(pixels.ok());
    return pixels.ok() ? *pixels : std::vector<uint8_t>{};
  };
  std::vector<uint8_t> first = frame(0.25f);
  ASSERT_EQ(first.size(), size_t(400) * 176 * 4);
  auto at = [](const std::vector<uint8_t>& p, int x, int y) {
    return &p[(size_t(y) * 400 + x) * 4];
  };
  // The window picture fills the window; the margins are clear.
  for (auto [x, y] : {std::pair{110, 40}, {200, 88}, {290, 140}}) {
    EXPECT_NEAR(at(first, x, y)[0], 200, 2) << x << "," << y;
    EXPECT_NEAR(at(first, x, y)[1], 40, 2);
    EXPECT_NEAR(at(first, x, y)[2], 30, 2);
    EXPECT_EQ(at(first, x, y)[3], 255);
  }
  EXPECT_EQ(at(first, 50, 88)[3], 0);
  EXPECT_EQ(at(first, 350, 88)[3], 0);
  EXPECT_EQ(at(first, 200, 10)[3], 0);

  // Three quarters into the top row's 700 ms ride the blade is halfway through its right cell:
  // the left cell's picture is gone (only flung sprites and chips of it remain) while the right
  // end of the row still stands.
  std::vector<uint8_t> middle = frame(float(240 + 0.75 * 700));
  auto share_of_picture = [&](int x0, int x1, int y0, int y1) {
    int picture = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        const uint8_t* p = at(middle, x, y);
        picture += std::abs(p[0] - 200) <= 2 && std::abs(p[1] - 40) <= 2 && p[3] == 255;
      }
    return double(picture) / ((x1 - x0) * (y1 - y0));
  };
  EXPECT_LT(share_of_picture(100, 200, 28, 88), 0.15);
  EXPECT_GT(share_of_picture(282, 300, 28, 88), 0.6);
  // Long after the top row's mower has left, nothing stands at its right end.
  std::vector<uint8_t> late = frame(1240.0f);
  EXPECT_EQ(at(late, 296, 60)[3], 0);

  std::vector<uint8_t> last = frame(1380.0f);
  EXPECT_TRUE(std::all_of(last.begin(), last.end(), [](uint8_t v) { return v == 0; }));
}

TEST(MowerWarmup, ListsTheLayerShadersWhichCompile) {
  test::use_test_shader_cache();
  const std::vector<ShaderJob> jobs = effect_shader_jobs(EffectKind::Mower, 92);
  EXPECT_EQ(jobs, (std::vector<ShaderJob>{{SHADER_LAYERS, "LayerVS", "vs_5_0"},
                                          {SHADER_LAYERS, "LayerPS", "ps_5_0"}}));
  for (const ShaderJob& job : jobs) {
    Result<void> warmed = warm_shader_job(job);
    EXPECT_TRUE(warmed.ok()) << (warmed.ok() ? "" : warmed.error());
  }
}

// ---- --render-frames ----

class MowerRenderFrames : public ::testing::Test {
 protected:
  void SetUp() override {
    cache = test::use_test_shader_cache();
    fs::create_directories(cache);
    out = fs::temp_directory_path() / ("bw-mower-frames-" + std::to_string(getpid()));
    fs::remove_all(out);
  }
  void TearDown() override { fs::remove_all(out); }

  test::ChildResult run(const std::string& folder, const std::string& seed) {
    std::vector<std::string> args = {std::string(BW_BINARY_DIR) + "/brindlewick",
                                     "--render-frames",
                                     (out / folder).string(),
                                     "--effect",
                                     "mower",
                                     "--stage",
                                     "320x220",
                                     "--scale",
                                     "1",
                                     "--window",
                                     "60,40,200,140",
                                     "--fps",
                                     "10",
                                     "--snapshot",
                                     std::string(BW_TEST_DIR) + "/fixtures/frames/window.png",
                                     "--seed",
                                     seed};
    test::Child child(args, {{"BRINDLEWICK_CACHE_DIR", cache.string()}});
    EXPECT_TRUE(child.started());
    std::optional<test::ChildResult> result = child.wait(std::chrono::seconds(240));
    EXPECT_TRUE(result.has_value());
    return result.value_or(test::ChildResult{});
  }

  static std::string bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  fs::path cache;
  fs::path out;
};

TEST_F(MowerRenderFrames, WritesEveryFrameAndRepeatsForASeed) {
  const test::ChildResult a = run("a", "7");
  ASSERT_EQ(a.exit_code, 0) << a.err;
  // 1380 ms at 10 frames a second: ceil(13.8) + 1 frames; the overlay is 400 x 196 points.
  EXPECT_EQ(a.out.rfind("mower/default：15 帧，10 帧/秒，种子 7，悬浮层 400x196 像素，", 0), 0u)
      << a.out;
  EXPECT_TRUE(fs::exists(out / "a" / "frame_0014.png"));
  EXPECT_FALSE(fs::exists(out / "a" / "frame_0015.png"));
  ASSERT_EQ(run("b", "7").exit_code, 0);
  ASSERT_EQ(run("c", "8").exit_code, 0);
  bool any_differs = false;
  for (int i = 0; i < 15; ++i) {
    char name[32];
    std::snprintf(name, sizeof(name), "frame_%04d.png", i);
    EXPECT_EQ(bytes(out / "a" / name), bytes(out / "b" / name)) << name;
    any_differs |= bytes(out / "a" / name) != bytes(out / "c" / name);
  }
  EXPECT_TRUE(any_differs);

  // The last frame (1400.25 ms) is empty.
  Result<DecodedImage> last = read_png_file(out / "a" / "frame_0014.png");
  ASSERT_TRUE(last.ok());
  EXPECT_TRUE(std::all_of(last->pixels.begin(), last->pixels.end(), [](uint8_t v) { return !v; }));
}

}  // namespace
}  // namespace bw::mower_test
