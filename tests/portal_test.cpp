// Pixel Portal: its geometry, the CPU hash buffers, what each frame draws, the vortex layer scene,
// its shader jobs, and its frames on lavapipe.

#include "effects/portal.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "effects/frames.h"
#include "gpu_test_support.h"
#include "render/png.h"
#include "render/shader_recorder.h"
#include "render/warmup.h"
#include "settings/catalog_lookup.h"
#include "support/effect_test_support.h"

namespace bw::portal_test {
namespace {

namespace fs = std::filesystem;

using test::WINDOW_PNG;
const std::string DESK_PNG = std::string(BW_TEST_DIR) + "/fixtures/portal/desk.png";

// Keeps every draw with its pipeline's name, so a test can read what a frame drew.
class RecordingDevice final : public test::RenderOnlyDevice {
 public:
  struct Draw {
    std::string pipeline;
    uint32_t vertices = 0, instances = 0;
    std::vector<uint32_t> textures, buffers;
    std::vector<uint8_t> constants;
  };
  std::vector<Draw> draws;
  std::vector<std::vector<float>> buffer_floats;  // by buffer id - 1
  int passes = 0;

  Result<uint32_t> create_render_pipeline(const PipelineDesc& d) override {
    for (size_t i = 0; i < names_.size(); ++i) {
      if (names_[i] == d.name) return uint32_t(i + 1);
    }
    names_.emplace_back(d.name);
    return uint32_t(names_.size());
  }
  Result<uint32_t> create_texture(const TextureDesc& d,
                                  std::optional<std::span<const uint8_t>>) override {
    textures.push_back(d);
    return 100 + uint32_t(textures.size());
  }
  Result<void> write_texture(uint32_t, std::span<const uint8_t>) override { return {}; }
  Result<uint32_t> create_buffer(uint32_t, uint32_t count) override {
    buffer_floats.emplace_back(count);
    return uint32_t(buffer_floats.size());
  }
  Result<void> write_buffer(uint32_t id, std::span<const uint8_t> bytes) override {
    std::vector<float>& b = buffer_floats.at(id - 1);
    b.resize(bytes.size() / 4);
    std::memcpy(b.data(), bytes.data(), bytes.size());
    return {};
  }
  void begin_pass(PassTarget, std::optional<ClearColor>) override {
    ++passes;
    draws.clear();
  }
  void draw(const DrawCall& call) override {
    draws.push_back({names_.at(call.pipeline - 1),
                     call.vertex_count,
                     call.instance_count,
                     {call.textures.begin(), call.textures.end()},
                     {call.buffers.begin(), call.buffers.end()},
                     {call.constants.begin(), call.constants.end()}});
  }

  std::vector<TextureDesc> textures;

  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const Draw& d : draws) out.push_back(d.pipeline);
    return out;
  }

 private:
  std::vector<std::string> names_;
};

const CatalogStyle& style_of(const char* id) { return find_style(EffectKind::Portal, id); }

// A window of w x h points in the middle of its non-following overlay.
EffectParams portal_params(const char* style, float w, float h) {
  const CatalogStyle& s = style_of(style);
  const RectF bounds =
      portal_bounds(EffectKind::Portal, s, {{0, 0, w, h}, {0, 0, 1920, 1080}, false});
  EffectParams p;
  p.overlay_rect = {0, 0, bounds.width, bounds.height};
  p.window_rect = {-bounds.x, -bounds.y, w, h};
  p.style = &s;
  p.kind = EffectKind::Portal;
  p.deterministic = true;
  return p;
}

std::unique_ptr<PortalRenderer> prepare(GpuDevice& device, const EffectParams& params) {
  Result<std::unique_ptr<PortalRenderer>> r = prepare_portal(device, params);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
  return r.ok() ? std::move(*r) : nullptr;
}

FrameInput frame_at(float t, bool backdrop = true) { return {std::nullopt, backdrop, 55, t}; }

TEST(PortalGeometry, SizesGridsAndBoundsPerStyle) {
  // The 100 x 60 window: the portal radius is clamped to 16, the cell to 10.
  const PortalSizes v = portal_sizes(PortalStyle::Vortex, 100, 60);
  EXPECT_EQ(v.portal_radius, 16);
  EXPECT_EQ(v.lens_radius, 80);
  EXPECT_EQ(v.cell, 10);
  EXPECT_EQ(portal_fragment_grid(PortalStyle::Vortex, 100, 60), (std::array<uint32_t, 2>{10, 6}));
  EXPECT_NEAR(portal_bounds_side(PortalStyle::Vortex, 100, 60), std::sqrt(13600.0) + 96, 1e-4);
  EXPECT_NEAR(portal_bounds_side(PortalStyle::Vortex, 100, 60), 212.6, 0.05);

  // Full-HD windows: about 900 and 1,100 fragments.
  EXPECT_EQ(portal_fragment_grid(PortalStyle::Vortex, 1920, 1080),
            (std::array<uint32_t, 2>{40, 22}));
  EXPECT_EQ(portal_fragment_grid(PortalStyle::Astral, 1920, 1080),
            (std::array<uint32_t, 2>{44, 24}));
  // Tiny and very thin windows keep at least two cells each way.
  EXPECT_EQ(portal_fragment_grid(PortalStyle::Vortex, 5, 3), (std::array<uint32_t, 2>{2, 2}));
  EXPECT_EQ(portal_fragment_grid(PortalStyle::Astral, 4000, 6), (std::array<uint32_t, 2>{68, 2}));

  struct Case {
    PortalStyle style;
    double w, h, p, R, side;
  } cases[] = {
      {PortalStyle::Vortex, 1000, 800, 52, 260, std::hypot(1000, 800) + 96},
      {PortalStyle::Astral, 100, 60, 60, 175, 374},          // 2R + 24
      {PortalStyle::Astral, 600, 400, 96, 273.6, 817.1102},  // diagonal + 96
      {PortalStyle::Celestial, 200, 140, 82, 344.4, 712.8},  // 2R + 24
      {PortalStyle::Celestial, 1000, 1000, 152, 580, 1510.2136},
  };
  for (const Case& c : cases) {
    const PortalSizes s = portal_sizes(c.style, c.w, c.h);
    EXPECT_NEAR(s.portal_radius, c.p, 1e-9) << int(c.style) << " " << c.w;
    EXPECT_NEAR(s.lens_radius, c.R, 1e-9) << int(c.style) << " " << c.w;
    EXPECT_NEAR(portal_bounds_side(c.style, c.w, c.h), c.side, 1e-3) << int(c.style) << " " << c.w;
  }
  // The celestial term 7.4 p wins for a small, wide window only when 2R + 24 is smaller.
  EXPECT_NEAR(portal_sizes(PortalStyle::Celestial, 200, 140).extra_bounds, 7.4 * 82, 1e-9);
}

TEST(PortalGeometry, StyleIdsAreExactAndOthersPlayTheVortex) {
  EXPECT_EQ(portal_style_from_id("astral"), PortalStyle::Astral);
  EXPECT_EQ(portal_style_from_id("celestial"), PortalStyle::Celestial);
  for (const char* id : {"vortex", "Vortex", "ASTRAL", "Celestial", "", "dome"}) {
    EXPECT_EQ(portal_style_from_id(id), PortalStyle::Vortex) << id;
  }
  CatalogStyle capital = style_of("vortex");
  capital.id = "Vortex";
  RecordingDevice device;
  EffectParams params = portal_params("astral", 300, 200);
  params.style = &capital;
  std::unique_ptr<PortalRenderer> r = prepare(device, params);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->style, PortalStyle::Vortex);
  EXPECT_EQ(r->duration_ms(), 1140.0f);
}

TEST(PortalGeometry, BoundsCentreOnTheWindowAndFollowingTakesInTheStage) {
  const CatalogStyle& vortex = style_of("vortex");
  const RectF r =
      portal_bounds(EffectKind::Portal, vortex, {{100, 50, 100, 60}, {0, 0, 1920, 1080}, false});
  EXPECT_NEAR(r.x + r.width / 2, 150, 1e-4);
  EXPECT_NEAR(r.y + r.height / 2, 80, 1e-4);
  EXPECT_EQ(r.width, r.height);
  // Following: the union with the stage, outward to whole points.
  const RectF f = portal_bounds(EffectKind::Portal, vortex,
                                {{100, 50, 100, 60}, {100.5f, 100.25f, 1000, 700}, true});
  EXPECT_EQ(f.x, std::floor(r.x));  // the square pokes out above and to the left
  EXPECT_EQ(f.y, std::floor(r.y));
  EXPECT_EQ(f.x, 43);
  EXPECT_EQ(f.y, -27);
  EXPECT_EQ(f.x + f.width, 1101);
  EXPECT_EQ(f.y + f.height, 801);

  const EffectDescriptor* d = effect_descriptor(EffectKind::Portal);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->lead_in_ms(EffectKind::Portal, vortex), 24.0f);
  EXPECT_EQ(d->sound_lead_ms(EffectKind::Portal, style_of("celestial")), 24.0f);
}

TEST(PortalHashes, SineHashIsBitFixedAndFillsTheBuffers) {
  // Reference values worked out with exact arithmetic and single-precision rounding.
  EXPECT_EQ(portal_sine_hash(5, 5, 12.9898f, 78.233f), 0.50390625f);
  EXPECT_EQ(portal_sine_hash(15, 5, 12.9898f, 78.233f), 0.6328125f);
  EXPECT_EQ(portal_sine_hash(-1, -1, 19.19f, 73.73f), 0.7734375f);
  EXPECT_EQ(portal_sine_hash(3, 2, 29.31f, 83.17f), 0.048828125f);

  const std::vector<float> variations = portal_variations(10, 6, 100, 60);
  ASSERT_EQ(variations.size(), 60u);
  EXPECT_EQ(variations[0], portal_sine_hash(5, 5, 12.9898f, 78.233f));
  EXPECT_EQ(variations[1], portal_sine_hash(15, 5, 12.9898f, 78.233f));
  EXPECT_EQ(variations[10], portal_sine_hash(5, 15, 12.9898f, 78.233f));
  const std::vector<float> tints = portal_tints(10, 6, PortalStyle::Vortex);
  ASSERT_EQ(tints.size(), 12u * 8u);
  EXPECT_EQ(tints[0], portal_sine_hash(-1, -1, 19.19f, 73.73f));
  EXPECT_EQ(tints[12 * 3 + 4], portal_sine_hash(3, 2, 19.19f, 73.73f));
  EXPECT_EQ(portal_tints(10, 6, PortalStyle::Celestial)[12 * 3 + 4],
            portal_sine_hash(3, 2, 29.31f, 83.17f));
  for (float v : variations) {
    EXPECT_GE(v, 0.0f);
    EXPECT_LT(v, 1.0f);
  }
  EXPECT_EQ(portal_variations(10, 6, 100, 60), variations);

  // prepare uploads exactly these values.
  RecordingDevice device;
  std::unique_ptr<PortalRenderer> r = prepare(device, portal_params("vortex", 100, 60));
  ASSERT_TRUE(r && r->particle_buffers_ready);
  EXPECT_EQ(device.buffer_floats.at(r->variations_buffer - 1), variations);
  EXPECT_EQ(device.buffer_floats.at(r->tints_buffer - 1), tints);
}

TEST(PortalPrepare, UniformsAndResourcesPerStyle) {
  RecordingDevice device;
  std::unique_ptr<PortalRenderer> r = prepare(device, portal_params("vortex", 100, 60));
  ASSERT_TRUE(r);
  const PortalUniforms& k = r->uniforms;
  EXPECT_NEAR(k.quad.viewport[0], 212.6, 0.05);
  EXPECT_EQ(k.quad.image_size[0], 100);
  EXPECT_NEAR(k.quad.window_offset[0], 0, 1e-3);
  EXPECT_NEAR(k.quad.window_offset[1], 0, 1e-3);
  EXPECT_EQ(k.grid[0], 10u);
  EXPECT_EQ(k.grid[1], 6u);
  EXPECT_EQ(k.radius, 80);
  EXPECT_EQ(k.capture_radius, 80);  // without following the capture square is the lens
  EXPECT_EQ(k.portal_radius, 16);
  EXPECT_EQ(k.has_snapshot, 0u);
  EXPECT_EQ(k.backdrop_opacity, 1.0f);
  EXPECT_NEAR(k.backdrop_rect[2], 160 / k.quad.viewport[0], 1e-6);
  EXPECT_NEAR(k.backdrop_rect[0], 0.5 - 80 / k.quad.viewport[0], 1e-6);
  EXPECT_EQ(r->image_texture, 1u);  // the device's null texture
  ASSERT_TRUE(r->vortex_layers);
  EXPECT_FALSE(r->has_astral_portal_pipeline);
  EXPECT_FALSE(r->has_celestial_window_pipeline);

  // A snapshot is uploaded mipmapped at its own size.
  const WindowSnapshot snapshot{std::vector<uint8_t>(40 * 30 * 4, 200), 40, 30};
  RecordingDevice device2;
  EffectParams params = portal_params("celestial", 300, 200);
  params.snapshot = &snapshot;
  std::unique_ptr<PortalRenderer> c = prepare(device2, params);
  ASSERT_TRUE(c);
  ASSERT_FALSE(device2.textures.empty());
  EXPECT_EQ(device2.textures[0].width, 40u);
  EXPECT_TRUE(device2.textures[0].mipmapped);
  EXPECT_EQ(c->uniforms.has_snapshot, 1u);
  EXPECT_EQ(c->uniforms.style, 2u);
  EXPECT_TRUE(c->has_celestial_window_pipeline && c->has_astral_portal_pipeline);
  EXPECT_FALSE(c->has_particle_pipeline || c->particle_buffers_ready || c->vortex_layers);
  EXPECT_TRUE(device2.buffer_floats.empty());
}

TEST(PortalDraw, PassesFollowTheTimelineOfEachStyle) {
  using Names = std::vector<std::string>;
  RecordingDevice device;
  std::unique_ptr<PortalRenderer> v = prepare(device, portal_params("vortex", 300, 200));
  ASSERT_TRUE(v);
  auto names_at = [&](PortalRenderer& r, float t, bool backdrop = true) {
    EXPECT_TRUE(r.draw(device, frame_at(t, backdrop)).ok());
    return device.names();
  };
  EXPECT_EQ(names_at(*v, 0.25f), (Names{"portal.lens", "portal.particle"}));
  const RecordingDevice::Draw particle = device.draws[1];
  EXPECT_EQ(particle.vertices, 96u);
  EXPECT_EQ(particle.instances, v->uniforms.grid[0] * v->uniforms.grid[1]);
  EXPECT_EQ(particle.buffers, (std::vector<uint32_t>{v->variations_buffer, v->tints_buffer}));
  EXPECT_EQ(device.draws[0].textures, (std::vector<uint32_t>{55}));  // the backdrop
  EXPECT_EQ(particle.constants.size(), 96u);
  // Without a backdrop the lens is skipped.
  EXPECT_EQ(names_at(*v, 0.25f, false), (Names{"portal.particle"}));
  // Mid-play: lens, fragments, then glow, ring, hole and twelve orbit pixels as layers.
  Names mid = names_at(*v, 500);
  ASSERT_EQ(mid.size(), 2u + 3u + 12u);
  EXPECT_EQ(mid[2], "layers.over");
  // The ring is gone at 960 ms, the star's 29 pixels shine until 1140 ms.
  EXPECT_EQ(names_at(*v, 959).size(), 1u + 15u);
  EXPECT_EQ(names_at(*v, 960).size(), 0u);  // star opacity is still 0, the lens has ended
  EXPECT_EQ(names_at(*v, 1000).size(), 29u);
  const int passes = device.passes;
  EXPECT_TRUE(names_at(*v, 1140).empty());
  EXPECT_TRUE(names_at(*v, 5000).empty());
  EXPECT_EQ(device.passes, passes + 2);

  std::unique_ptr<PortalRenderer> a = prepare(device, portal_params("astral", 300, 200));
  ASSERT_TRUE(a);
  EXPECT_EQ(names_at(*a, 100), (Names{"portal.lens", "portal.particle", "portal.astralPortal"}));
  EXPECT_EQ(names_at(*a, 900), (Names{"portal.lens", "portal.astralPortal"}));
  EXPECT_EQ(names_at(*a, 1000), (Names{"portal.astralPortal"}));
  EXPECT_TRUE(names_at(*a, 1180).empty());

  std::unique_ptr<PortalRenderer> c = prepare(device, portal_params("celestial", 300, 200));
  ASSERT_TRUE(c);
  EXPECT_EQ(names_at(*c, 100),
            (Names{"portal.lens", "portal.celestialWindow", "portal.astralPortal"}));
  EXPECT_EQ(device.draws[1].vertices, 6u);
  EXPECT_EQ(names_at(*c, 1179), (Names{"portal.lens", "portal.astralPortal"}));
  EXPECT_TRUE(names_at(*c, 1180).empty());
}

TEST(PortalDraw, FocusFollowsTheCursorInsideItsBox) {
  RecordingDevice device;
  const CatalogStyle& style = style_of("astral");
  const BoundsInput input{{400, 300, 300, 200}, {0, 0, 1600, 1000}, true};
  const RectF bounds = portal_bounds(EffectKind::Portal, style, input);
  EffectParams params;
  params.overlay_rect = {0, 0, bounds.width, bounds.height};
  params.window_rect = {400 - bounds.x, 300 - bounds.y, 300, 200};
  params.style = &style;
  params.follow = true;
  params.cursor = PointF{550 - bounds.x + 30, 400 - bounds.y - 10};  // 30 right, 10 up
  std::unique_ptr<PortalRenderer> r = prepare(device, params);
  ASSERT_TRUE(r && r->follow);
  EXPECT_EQ(r->fixed_focus, (std::array<float, 2>{30, 10}));
  EXPECT_EQ(r->uniforms.quad.initial_focus[0], 30);
  // The capture square reaches every corner of the overlay from the window centre.
  EXPECT_GT(r->uniforms.capture_radius, r->uniforms.radius);

  // Far outside: pinned 20 points inside the overlay's edge.
  FrameInput far = frame_at(300);
  far.cursor = PointF{-5000, -5000};
  ASSERT_TRUE(r->draw(device, far).ok());
  const float left = -(r->window_center[0]) + 20;
  EXPECT_FLOAT_EQ(r->current_focus[0], left);
  EXPECT_FLOAT_EQ(r->current_focus[1], r->window_center[1] - 20);
  // A frame without a cursor keeps the last focus; the constants carry it.
  ASSERT_TRUE(r->draw(device, frame_at(320)).ok());
  EXPECT_FLOAT_EQ(r->current_focus[0], left);
  PortalUniforms sent;
  std::memcpy(&sent, device.draws[0].constants.data(), sizeof(sent));
  EXPECT_FLOAT_EQ(sent.quad.focus[0], left);
  EXPECT_EQ(sent.ms, 320.0f);

  // Without following the focus stays put whatever the cursor does.
  params.follow = false;
  std::unique_ptr<PortalRenderer> still = prepare(device, params);
  FrameInput moved = frame_at(300);
  moved.cursor = PointF{0, 0};
  ASSERT_TRUE(still->draw(device, moved).ok());
  EXPECT_EQ(still->current_focus, (std::array<float, 2>{0, 0}));
  EXPECT_TRUE(still->needs_backdrop());
  params.preview = true;
  EXPECT_FALSE(prepare(device, params)->needs_backdrop());
}

TEST(PortalLayers, TracksSpritesAndStar) {
  RecordingDevice device;
  Result<VortexLayers> built = build_portal_layers(device, 212.6f, 212.6f, {56, 76, 100, 60}, 1.0f);
  ASSERT_TRUE(built.ok()) << built.error();
  const VortexLayers& v = *built;
  EXPECT_NEAR(v.unit, 16.0 / 9, 1e-12);
  EXPECT_EQ(v.sprite_step, 2u);
  ASSERT_GE(device.textures.size(), 3u);
  EXPECT_EQ(device.textures[0].width, 46u);  // 23 cells of 2 pixels
  EXPECT_TRUE(device.textures[0].mipmapped);
  EXPECT_FALSE(device.textures[2].mipmapped);  // the glow
  EXPECT_NEAR(v.window_center_up[0], 106, 1e-9);
  EXPECT_NEAR(v.window_center_up[1], 212.6 - 106, 1e-4);

  EXPECT_EQ(v.ring_opacity.sample(74), 0);
  EXPECT_EQ(v.ring_scale_x.sample(60), 0.01);
  EXPECT_EQ(v.ring_opacity.sample(180), 1);
  EXPECT_EQ(v.ring_opacity.sample(959), 1);
  EXPECT_NEAR(v.ring_opacity.sample(959.5), 0.5, 1e-12);
  EXPECT_EQ(v.ring_opacity.sample(960), 0);
  EXPECT_NEAR(v.ring_scale_x.sample(310), 1.0, 1e-9);  // the spring ends exactly at 1
  EXPECT_NEAR(v.ring_scale_y.sample(852), 0.86, 1e-12);
  EXPECT_EQ(v.ring_scale_x.times.back(), 1140);
  EXPECT_EQ(v.star_opacity.sample(960), 0);
  EXPECT_EQ(v.star_opacity.sample(974), 1);
  EXPECT_EQ(v.star_opacity.sample(1140), 0);
  EXPECT_NEAR(v.star_scale_x.sample(996), 1.38, 1e-12);

  // Orbit pixels sit on whole cells of the ring and end their five turns at 960 ms.
  ASSERT_EQ(v.orbit_pixels.size(), 12u);
  for (const VortexOrbitPixel& p : v.orbit_pixels) {
    ASSERT_EQ(p.track.times.size(), 30u);  // 29 keys and the hold at 1140
    for (const Vec2D& at : p.track.values) {
      EXPECT_NEAR(std::remainder(at.x / v.unit, 1.0), 0, 1e-9);
      EXPECT_NEAR(std::hypot(at.x, at.y) / v.unit, 9.5, 0.75);
    }
    EXPECT_EQ(p.track.sample(1100), p.track.sample(960));
  }
  EXPECT_EQ(v.orbit_pixels[0].track.values[0].x, 10 * v.unit);  // round(9.5) = 10
  EXPECT_EQ(v.orbit_pixels[3].colour, v.orbit_pixels[0].colour);
  EXPECT_NE(v.orbit_pixels[1].colour, v.orbit_pixels[0].colour);

  ASSERT_EQ(v.star_pixels.size(), 29u);
  int white = 0;
  for (const VortexStarPixel& p : v.star_pixels) white += p.colour[2] > 0.9f;
  EXPECT_EQ(white, 13);  // the diamond |k - 4| + |l - 4| < 3

  // A big window on a 2x buffer: 52-point portal, 12-pixel sprite cells.
  RecordingDevice big;
  Result<VortexLayers> large = build_portal_layers(big, 2000, 1500, {0, 0, 1900, 1400}, 2.0f);
  ASSERT_TRUE(large.ok());
  EXPECT_NEAR(large->unit, 52.0 / 9, 1e-12);
  EXPECT_EQ(large->sprite_step, 12u);
}

TEST(PortalLayers, DiscSpritePixels) {
  const DiscSprite ring = build_particle_disc_sprite(true, {0.5009f, 0.2968f, 0.88f}, 2);
  const DiscSprite disc = build_particle_disc_sprite(false, {0.0121f, 0.0121f, 0.0121f}, 2);
  ASSERT_EQ(ring.side, 46u);
  ASSERT_EQ(ring.pixels.size(), 46u * 46u * 4u);
  auto at = [](const DiscSprite& s, uint32_t x, uint32_t y) {
    return &s.pixels[(y * s.side + x) * 4];
  };
  // Cell (11, 11) is the centre: inside the disc, not on the ring.
  EXPECT_EQ(at(ring, 22, 22)[3], 0);
  EXPECT_EQ(at(disc, 23, 23)[3], 255);
  EXPECT_EQ(at(disc, 23, 23)[0], 3);  // round(0.0121 * 255)
  // Cell (1, 11) is at distance 10: on the ring, in B, G, R order.
  EXPECT_EQ(at(ring, 3, 22)[0], 224);  // 0.88
  EXPECT_EQ(at(ring, 3, 22)[1], 76);   // 0.2968
  EXPECT_EQ(at(ring, 3, 22)[2], 128);  // 0.5009
  EXPECT_EQ(at(disc, 3, 22)[3], 0);
  // Corners are outside both.
  EXPECT_EQ(at(ring, 0, 0)[3], 0);
  EXPECT_EQ(at(disc, 0, 0)[3], 0);
  // Cell (2, 11) is at distance 9: ring, not disc.
  EXPECT_EQ(at(ring, 4, 22)[3], 255);
  EXPECT_EQ(at(disc, 4, 22)[3], 0);
}

TEST(PortalShaders, WarmupListsEveryPassAndTheyCompile) {
  test::use_test_shader_cache();
  const std::vector<ShaderJob> jobs = effect_shader_jobs(EffectKind::Portal, 92);
  std::map<std::string, std::string> entries;
  for (const ShaderJob& job : jobs) entries[std::string(job.entry)] = std::string(job.target);
  for (const char* entry :
       {"LensVS", "ParticleVS", "CelestialWindowVS", "AstralPortalVS", "LayerVS"}) {
    EXPECT_EQ(entries[entry], "vs_5_0") << entry;
  }
  for (const char* entry :
       {"LensPS", "ParticlePS", "CelestialWindowPS", "AstralPortalPS", "LayerPS"}) {
    EXPECT_EQ(entries[entry], "ps_5_0") << entry;
  }
  for (const ShaderJob& job : jobs) {
    if (job.entry.find("Layer") != 0 && job.source.find("Pixel Portal") == std::string_view::npos) {
      continue;
    }
    Result<void> warmed = warm_shader_job(job);
    EXPECT_TRUE(warmed.ok()) << job.entry << ": " << (warmed.ok() ? "" : warmed.error());
  }
}

// The frames tool on lavapipe, in-process.
class PortalFrames : public test::EffectFrames {
 protected:
  PortalFrames() : EffectFrames("portal") {}

  Result<std::string> render(const std::string& folder, const char* style, bool backdrop,
                             uint32_t fps = 5) {
    RenderFramesOptions o = frames_options(folder, EffectKind::Portal, style);
    if (backdrop) o.backdrop_path = DESK_PNG;
    o.fps = fps;
    return render_frames(o);
  }
};

TEST_F(PortalFrames, EveryStyleWritesItsFramesFromWindowToNothing) {
  Result<DecodedImage> window = read_png_file(WINDOW_PNG);
  ASSERT_TRUE(window.ok());
  for (const char* style : {"vortex", "astral", "celestial"}) {
    Result<std::string> summary = render(style, style, true);
    ASSERT_TRUE(summary.ok()) << summary.error();
    EXPECT_EQ(summary->rfind(std::string("portal/") + style + "：7 帧，5 帧/秒，种子 9，", 0), 0u)
        << *summary;
    EXPECT_TRUE(fs::exists(out / style / "frame_0006.png"));
    EXPECT_FALSE(fs::exists(out / style / "frame_0007.png"));

    // At 0.25 ms the window still stands where it was (away from the opening portal).
    const DecodedImage first = frame(style, 0);
    ASSERT_EQ(first.width, 320u);
    const int differing = test::count_differing_from_window(
        first, *window, {4, 196, 4, 136, 6, 3, 12},
        [](uint32_t x, uint32_t y) { return std::hypot(double(x) - 100, double(y) - 70) < 40; });
    EXPECT_LT(differing, 8) << style;

    // The last frame, after the play, is empty.
    const DecodedImage last = frame(style, 6);
    EXPECT_TRUE(std::all_of(last.pixels.begin(), last.pixels.end(), [](uint8_t v) { return !v; }))
        << style;
  }
  // The black hole at 400 ms: the shadow at the focus is opaque and dark.
  const DecodedImage hole = frame("celestial", 2);
  const uint8_t* centre = px(hole, 160, 110);
  EXPECT_EQ(centre[3], 255);
  EXPECT_LT(std::max({centre[0], centre[1], centre[2]}), 40);
  // The vortex ring at 400 ms is purple around a near-black hole.
  const DecodedImage vortex = frame("vortex", 2);
  EXPECT_LT(px(vortex, 160, 110)[0], 20);
  EXPECT_EQ(px(vortex, 160, 110)[3], 255);
}

TEST_F(PortalFrames, LensShowsTheDesktopOnlyWithABackdropAndFramesRepeat) {
  ASSERT_TRUE(render("a", "vortex", true).ok());
  ASSERT_TRUE(render("b", "vortex", true).ok());
  ASSERT_TRUE(render("none", "vortex", false).ok());
  Result<DecodedImage> desk = read_png_file(DESK_PNG);
  ASSERT_TRUE(desk.ok());
  // Above the window but inside the 80-point lens: the desktop, not yet pulled.
  const DecodedImage with = frame("a", 0);
  const DecodedImage without = frame("none", 0);
  const uint8_t* lens = px(with, 160, 36);
  const uint8_t* behind = px(*desk, 160, 36);
  for (int c = 0; c < 4; ++c) EXPECT_NEAR(lens[c], behind[c], 2) << c;
  EXPECT_EQ(px(without, 160, 36)[3], 0);
  // Outside the lens nothing is drawn either way.
  EXPECT_EQ(px(with, 20, 110)[3], 0);
  for (int i = 0; i < 7; ++i) {
    char name[32];
    std::snprintf(name, sizeof(name), "frame_%04d.png", i);
    EXPECT_EQ(bytes(out / "a" / name), bytes(out / "b" / name)) << name;
  }
}

}  // namespace
}  // namespace bw::portal_test
