// Helpers the effects share: the descriptor table, lead-ins, the window quad layout and the
// snapshot shrink.

#include <gtest/gtest.h>

#include <cmath>

#include "effects/effect.h"
#include "effects/snapshot_texture.h"
#include "effects/window_quad.h"
#include "render/shader_recorder.h"
#include "settings/catalog_lookup.h"
#include "support/effect_test_support.h"

namespace bw::effect_helpers_test {
namespace {

TEST(EffectDescriptors, TableIsIndexedByKindAndLeadInsAreConstant) {
  EXPECT_EQ(EFFECT_DESCRIPTORS.size(), size_t(EFFECT_KIND_COUNT));
  ASSERT_NE(effect_descriptor(EffectKind::Tv), nullptr);
  EXPECT_EQ(effect_descriptor(EffectKind(200)), nullptr);
  for (int k = 0; k < EFFECT_KIND_COUNT; ++k) {
    // Every effect of the catalogue plays.
    EXPECT_NE(effect_descriptor(EffectKind(k)), nullptr) << catalog_effect(EffectKind(k)).id;
    for (const CatalogStyle& style : catalog_effect(EffectKind(k)).styles) {
      EXPECT_EQ(lead_in_20ms(EffectKind(k), style), 20.0f);
      EXPECT_EQ(lead_in_22ms(EffectKind(k), style), 22.0f);
      EXPECT_EQ(lead_in_24ms(EffectKind(k), style), 24.0f);
    }
  }
}

// The overlay reads the screen behind a play before its window shows, on the descriptor's word:
// it must say what the prepared renderer will.
TEST(EffectDescriptors, ReadsBackdropAgreesWithEveryPreparedRenderer) {
  const WindowSnapshot snapshot{std::vector<uint8_t>(256, 0x80), 8, 8};
  for (int k = 0; k < EFFECT_KIND_COUNT; ++k) {
    const EffectKind kind = EffectKind(k);
    const EffectDescriptor* d = effect_descriptor(kind);
    ASSERT_NE(d, nullptr);
    for (const CatalogStyle& style : catalog_effect(kind).styles) {
      for (bool preview : {false, true}) {
        ShaderRecorder recorder(640, 480);
        const RectF bounds =
            d->bounds(kind, style, {{100, 100, 300, 200}, {0, 0, 1920, 1080}, false});
        EffectParams params;
        params.overlay_rect = {0, 0, bounds.width, bounds.height};
        params.window_rect = {100 - bounds.x, 100 - bounds.y, 300, 200};
        params.snapshot = &snapshot;
        params.style = &style;
        params.kind = kind;
        params.preview = preview;
        params.raymarch_steps = 32;
        params.cursor = PointF{bounds.width / 2, bounds.height / 2};
        Result<std::unique_ptr<EffectRenderer>> renderer = d->prepare(recorder, params);
        ASSERT_TRUE(renderer) << renderer.error();
        const bool reads = d->reads_backdrop && d->reads_backdrop(kind, style, preview);
        EXPECT_EQ(reads, (*renderer)->needs_backdrop())
            << variant_key(kind, style.id) << (preview ? " preview" : "");
      }
    }
  }
}

TEST(WindowQuadLayoutTest, FollowingPinsTheFocusInsideTheInsetOverlay) {
  const RectF window{100, 100, 200, 100};
  const RectF overlay{0, 0, 600, 400};
  WindowQuadLayout l = window_quad_layout(true, window, overlay, PointF{5000, -5000}, false);
  EXPECT_EQ(l.centre, (std::array<float, 2>{200, 150}));
  EXPECT_EQ(l.focus, (std::array<float, 2>{600 - 20 - 200, 150 - 20}));
  EXPECT_EQ(l.initial_focus, l.focus);
  EXPECT_TRUE(l.following);
  l = window_quad_layout(true, window, overlay, PointF{200, 150}, false);
  EXPECT_EQ(l.focus, (std::array<float, 2>{0, 0}));
  l = window_quad_layout(true, window, overlay, std::nullopt, false);
  EXPECT_EQ(l.focus, (std::array<float, 2>{0, 0}));
}

TEST(WindowQuadLayoutTest, InsetShrinksWithSmallOverlays) {
  const RectF window{0, 0, 10, 10};
  WindowQuadLayout l = window_quad_layout_simple(false, window, {0, 0, 30, 30}, std::nullopt);
  EXPECT_EQ(l.focus_min[0], 14 - 5);
  l = window_quad_layout_simple(false, window, {0, 0, 2, 2}, std::nullopt);
  EXPECT_EQ(l.focus_min[0], 0 - 5);
  EXPECT_EQ(l.focus_max[0], 2 - 5);
}

TEST(WindowQuadLayoutTest, LeanOnlyInsideTheWindowAndAtMostAThirdOfTheHalfSize) {
  const RectF window{100, 100, 200, 100};
  const RectF overlay{0, 0, 600, 400};
  WindowQuadLayout l = window_quad_layout(false, window, overlay, PointF{299, 101}, true);
  EXPECT_FLOAT_EQ(l.initial_focus[0], 0.34f * 100);
  EXPECT_FLOAT_EQ(l.initial_focus[1], 0.34f * 50);
  EXPECT_EQ(l.focus, (std::array<float, 2>{0, 0}));
  l = window_quad_layout(false, window, overlay, PointF{210, 160}, true);
  EXPECT_EQ(l.initial_focus, (std::array<float, 2>{10, -10}));
  l = window_quad_layout(false, window, overlay, PointF{50, 50}, true);
  EXPECT_EQ(l.initial_focus, (std::array<float, 2>{0, 0}));
  l = window_quad_layout_simple(false, window, overlay, PointF{210, 160});
  EXPECT_EQ(l.initial_focus, (std::array<float, 2>{0, 0}));
}

TEST(WindowQuadLayoutTest, FollowingMovesTheFocusAndTheUniformsCarryIt) {
  const RectF window{100, 100, 200, 100};  // centre (200, 150)
  const RectF overlay{0, 0, 600, 400};
  WindowQuadLayout l = window_quad_layout(true, window, overlay, PointF{250, 130}, false);
  EXPECT_EQ(l.viewport, (std::array<float, 2>{600, 400}));
  EXPECT_EQ(l.image_size, (std::array<float, 2>{200, 100}));
  EXPECT_EQ(l.window_offset, (std::array<float, 2>{-100, 50}));
  follow_cursor(l, PointF{-900, 900});  // pinned to the inset range
  follow_cursor(l, std::nullopt);       // no cursor keeps the last focus
  WindowQuadUniforms u = window_quad_uniforms(l);
  EXPECT_EQ(u.focus[0], 20.0f - 200.0f);
  EXPECT_EQ(u.focus[1], 150.0f - 380.0f);
  EXPECT_EQ(u.initial_focus[0], 50.0f);
  EXPECT_EQ(u.initial_focus[1], 20.0f);

  // A layout that does not follow ignores the cursor and draws at its initial focus.
  l = window_quad_layout(false, window, overlay, PointF{250, 130}, true);
  follow_cursor(l, PointF{-900, 900});
  u = window_quad_uniforms(l);
  EXPECT_EQ(u.focus[0], u.initial_focus[0]);
  EXPECT_EQ(u.focus[1], u.initial_focus[1]);
  EXPECT_GT(u.focus[0], 0.0f);

  // NaN bounds do not limit; an inverted box gives its upper bound.
  const float nan = std::nanf("");
  EXPECT_EQ(focus_toward({7, 3}, {0, 0}, {nan, nan}, {nan, nan}), (std::array<float, 2>{7, -3}));
  EXPECT_EQ(focus_toward({7, 3}, {0, 0}, {5, 5}, {1, 1}), (std::array<float, 2>{1, 1}));
}

WindowSnapshot gradient(uint32_t w, uint32_t h) {
  WindowSnapshot s{std::vector<uint8_t>(size_t(w) * h * 4), w, h};
  for (size_t i = 0; i < s.pixels.size(); ++i) s.pixels[i] = uint8_t(i / 4 % 251);
  return s;
}

TEST(DownscaleSnapshot, ShrinksTheLongerSideToTheLimit) {
  const WindowSnapshot big = gradient(3000, 1000);
  const SnapshotImage shrunk = downscale_snapshot(big, 840);
  EXPECT_EQ(shrunk.get().width, 840u);
  EXPECT_EQ(shrunk.get().height, 280u);
  // Output (1, 1) reads source column trunc(1.5 * 3000 / 840) = 5, row trunc(1.5 * 1000 / 280) = 5.
  EXPECT_EQ(shrunk.get().pixels[(1 * 840 + 1) * 4], big.pixels[(5 * 3000 + 5) * 4]);
  const WindowSnapshot small = gradient(500, 400);
  EXPECT_EQ(&downscale_snapshot(small, 840).get(), &small);
  const WindowSnapshot thin = gradient(1, 5000);
  const SnapshotImage t = downscale_snapshot(thin, 840);
  EXPECT_EQ(t.get().width, 1u);
  EXPECT_EQ(t.get().height, 840u);
  const WindowSnapshot empty{{}, 0, 0};
  EXPECT_EQ(&downscale_snapshot(empty, 840).get(), &empty);
}

TEST(UploadSnapshotTexture, NothingWithoutASnapshotOrOnADeviceError) {
  ShaderRecorder recorder(64, 64);
  EXPECT_FALSE(upload_snapshot_texture(recorder, nullptr, 840));
  const WindowSnapshot s = gradient(20, 10);
  EXPECT_TRUE(upload_snapshot_texture(recorder, &s, 840));
  const WindowSnapshot broken{std::vector<uint8_t>(4), 20, 10};  // too few bytes
  EXPECT_FALSE(upload_snapshot_texture(recorder, &broken, 840));
}

TEST(UploadSnapshotTexture, KeepsFullSizeAndMipsWhenAskedAndSkipsAnEmptyPicture) {
  test::RecordingDevice<int> device;
  const WindowSnapshot big = gradient(3000, 20);
  ASSERT_TRUE(upload_snapshot_texture(device, &big, SNAPSHOT_FULL_SIZE, true));
  ASSERT_TRUE(upload_snapshot_texture(device, &big, 840));
  ASSERT_EQ(device.textures.size(), 2u);
  EXPECT_EQ(device.textures[0].width, 3000u);
  EXPECT_TRUE(device.textures[0].mipmapped);
  EXPECT_EQ(device.textures[1].width, 840u);
  EXPECT_FALSE(device.textures[1].mipmapped);
  // A zero-sized picture never reaches the device, which might accept it.
  const WindowSnapshot empty{{}, 0, 10};
  EXPECT_FALSE(upload_snapshot_texture(device, &empty, SNAPSHOT_FULL_SIZE));
  EXPECT_EQ(device.textures.size(), 2u);
}

}  // namespace
}  // namespace bw::effect_helpers_test
