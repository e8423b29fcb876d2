// Chroma Dots: its grid, the snapshot copy, the seed hash and slot layout, what each frame draws,
// its shader jobs, and its frames on lavapipe.

#include "effects/chroma.h"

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

namespace bw::chroma_test {
namespace {

namespace fs = std::filesystem;

using test::WINDOW_PNG;

// Keeps every draw with its pipeline's name; creation calls can be made to fail.
class RecordingDevice final : public test::RenderOnlyDevice {
 public:
  struct Draw {
    std::string pipeline;
    uint32_t vertices = 0, instances = 0;
    std::vector<uint32_t> textures, buffers;
    std::vector<uint8_t> constants;
  };
  std::vector<Draw> draws;
  std::vector<std::vector<uint8_t>> buffers;  // by buffer id - 1
  std::vector<TextureDesc> textures;
  int passes = 0;
  bool fail_texture = false, fail_buffer = false;
  std::string fail_pipeline;

  Result<uint32_t> create_render_pipeline(const PipelineDesc& d) override {
    if (d.name == fail_pipeline) return Err("着色器仍在后台编译");
    for (size_t i = 0; i < names_.size(); ++i) {
      if (names_[i] == d.name) return uint32_t(i + 1);
    }
    names_.emplace_back(d.name);
    return uint32_t(names_.size());
  }
  Result<uint32_t> create_texture(const TextureDesc& d,
                                  std::optional<std::span<const uint8_t>>) override {
    if (fail_texture) return Err("no texture");
    textures.push_back(d);
    return 100 + uint32_t(textures.size());
  }
  Result<void> write_texture(uint32_t, std::span<const uint8_t>) override { return {}; }
  Result<uint32_t> create_buffer(uint32_t stride, uint32_t count) override {
    if (fail_buffer) return Err("no buffer");
    EXPECT_EQ(stride, 16u);
    buffers.emplace_back(size_t(count) * stride);
    return uint32_t(buffers.size());
  }
  Result<void> write_buffer(uint32_t id, std::span<const uint8_t> bytes) override {
    buffers.at(id - 1).assign(bytes.begin(), bytes.end());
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

  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const Draw& d : draws) out.push_back(d.pipeline);
    return out;
  }

 private:
  std::vector<std::string> names_;
};

const CatalogStyle& style_of(const char* id) { return find_style(EffectKind::Chroma, id); }

EffectParams chroma_params(const char* style, float w, float h, const WindowSnapshot* snapshot) {
  const CatalogStyle& s = style_of(style);
  const RectF bounds =
      chroma_bounds(EffectKind::Chroma, s, {{100, 50, w, h}, {0, 0, 1920, 1080}, false});
  EffectParams p;
  p.overlay_rect = {0, 0, bounds.width, bounds.height};
  p.window_rect = {100 - bounds.x, 50 - bounds.y, w, h};
  p.snapshot = snapshot;
  p.style = &s;
  p.kind = EffectKind::Chroma;
  p.deterministic = true;
  return p;
}

WindowSnapshot solid(uint32_t w, uint32_t h, std::array<uint8_t, 4> bgra) {
  WindowSnapshot s{std::vector<uint8_t>(size_t(w) * h * 4), w, h};
  for (size_t i = 0; i < s.pixels.size(); i += 4) std::memcpy(&s.pixels[i], bgra.data(), 4);
  return s;
}

FrameInput frame_at(float t) { return {std::nullopt, false, 0, t}; }

TEST(ChromaGeometry, GridsBoundsAndStyles) {
  struct Case {
    double w, h;
    uint32_t columns, rows;
    double cell;
  };
  for (const Case& c : {Case{120, 80, 5, 4, 27}, Case{3840, 2160, 110, 62, 35},
                        Case{567, 300, 21, 11, 27}, Case{700, 420, 21, 13, 700.0 / 21}}) {
    const ChromaGrid g = chroma_grid(c.w, c.h);
    EXPECT_EQ(g.columns, c.columns) << c.w << "x" << c.h;
    EXPECT_EQ(g.rows, c.rows) << c.w << "x" << c.h;
    EXPECT_DOUBLE_EQ(g.cell, c.cell) << c.w << "x" << c.h;
  }
  const RectF b = chroma_bounds(EffectKind::Chroma, style_of("orbit"),
                                {{10, 20, 300, 200}, {0, 0, 1920, 1080}, true});
  EXPECT_FLOAT_EQ(b.x, -54);
  EXPECT_FLOAT_EQ(b.y, -44);
  EXPECT_FLOAT_EQ(b.width, 428);
  EXPECT_FLOAT_EQ(b.height, 328);

  EXPECT_EQ(chroma_style_from_id("mitosis"), ChromaStyle::Mitosis);
  EXPECT_EQ(chroma_style_from_id("orbit"), ChromaStyle::Orbit);
  EXPECT_EQ(chroma_style_from_id("Orbit"), ChromaStyle::Shock);
  EXPECT_EQ(chroma_style_from_id(""), ChromaStyle::Shock);
  EXPECT_EQ(chroma_shader_style(ChromaStyle::Shock), 2u);
  EXPECT_EQ(chroma_shader_style(ChromaStyle::Mitosis), 0u);
  EXPECT_EQ(chroma_shader_style(ChromaStyle::Orbit), 1u);
  EXPECT_EQ(chroma_duration_ms(ChromaStyle::Mitosis), 1120.0f);
  EXPECT_EQ(chroma_duration_ms(ChromaStyle::Orbit), 1100.0f);
  EXPECT_EQ(chroma_duration_ms(ChromaStyle::Shock), 1100.0f);
  for (const CatalogStyle& s : catalog_effect(EffectKind::Chroma).styles) {
    EXPECT_EQ(chroma_duration_ms(chroma_style_from_id(s.id)), float(s.duration_ms)) << s.id;
  }
}

TEST(ChromaSnapshot, CopyShrinksBilinearlyAndSmallOnesPassThrough) {
  const WindowSnapshot big = solid(3840, 2160, {10, 20, 30, 255});
  const WindowSnapshot copy = chroma_snapshot_copy(big);
  EXPECT_EQ(copy.width, 960u);
  EXPECT_EQ(copy.height, 540u);
  EXPECT_EQ(copy.pixels.size(), 960u * 540 * 4);
  EXPECT_EQ(copy.pixels[4 * 1000 + 2], 30);

  const WindowSnapshot small = solid(300, 200, {1, 2, 3, 4});
  EXPECT_EQ(chroma_snapshot_copy(small).pixels, small.pixels);

  // Two columns black and white shrunk to one: the mean, rounded half away from zero.
  WindowSnapshot stripes = solid(1920, 2, {0, 0, 0, 255});
  for (uint32_t y = 0; y < 2; ++y) {
    for (uint32_t x = 1; x < 1920; x += 2) std::memset(&stripes.pixels[(y * 1920 + x) * 4], 255, 3);
  }
  const WindowSnapshot half = chroma_snapshot_copy(stripes);
  ASSERT_EQ(half.width, 960u);
  ASSERT_EQ(half.height, 1u);
  EXPECT_EQ(half.pixels[4 * 10], 128);
  EXPECT_EQ(half.pixels[4 * 10 + 3], 255);
}

TEST(ChromaSnapshot, SamplingUnpremultipliesAndFallsBackToThePlaceholder) {
  WindowSnapshot s = solid(2, 1, {0, 0, 0, 0});
  const uint8_t texel[4] = {20, 40, 64, 128};  // B, G, R, A premultiplied
  std::memcpy(&s.pixels[4], texel, 4);
  const ChromaSample right = sample_chroma_snapshot(&s, 0.75f, 0.5f);
  EXPECT_NEAR(right.a, 128 / 255.0f, 1e-6);
  EXPECT_NEAR(right.r, 0.5f, 1e-6);
  EXPECT_NEAR(right.b, 20 / 128.0f, 1e-6);
  const ChromaSample left = sample_chroma_snapshot(&s, 0.25f, 0.5f);
  EXPECT_EQ(left.a, 0);
  EXPECT_FLOAT_EQ(left.r, 0.63f);
  EXPECT_FLOAT_EQ(sample_chroma_snapshot(nullptr, 0.6f, 0.5f).r, 0.92f);
  EXPECT_FLOAT_EQ(sample_chroma_snapshot(nullptr, 0.6f, 0.9f).r, 0.72f);
  EXPECT_FLOAT_EQ(sample_chroma_snapshot(nullptr, 0.1f, 0.5f).r, 0.56f);
}

TEST(ChromaLayout, SeedsTiersAndEmissionPerStyle) {
  // Reference values worked out independently, one single-precision rounding per step.
  struct Seed {
    float x, y, hash;
  };
  for (const Seed& s :
       {Seed{19.7f, 19.7f, 0.7277336120605469f}, Seed{20.7f, 19.7f, 0.58795166015625f},
        Seed{19.7f, 25.7f, 0.320556640625f}, Seed{73.1f, 75.1f, 0.0712890625f},
        Seed{1000.1f, 0.5f, 0.922882080078125f}}) {
    EXPECT_EQ(chroma_hash(s.x, s.y), s.hash) << s.x << ", " << s.y;
  }
  const ChromaGrid grid = chroma_grid(300, 200);
  for (ChromaStyle style : {ChromaStyle::Shock, ChromaStyle::Mitosis, ChromaStyle::Orbit}) {
    const std::vector<ChromaSlot> slots = layout_chroma_dots(style, grid, nullptr);
    ASSERT_FALSE(slots.empty());
    uint32_t last_cell = 0;
    for (const ChromaSlot& slot : slots) {
      const uint32_t cell_index = uint32_t(slot.row) * grid.columns + slot.column;
      EXPECT_GE(cell_index, last_cell);  // rows from the bottom, columns rightward
      last_cell = cell_index;
      const float seed = chroma_hash(slot.column + 19.7f, slot.row + 19.7f);
      EXPECT_EQ(slot.seed_bits, uint16_t(std::lround(double(seed) * 65535)));
      EXPECT_GE(seed, 0.14f);
      const int tier = seed < 0.48f ? 0 : (seed < 0.78f ? 1 : 2);
      const bool quadrant =
          slot.sub_index == 0 || slot.sub_index == 2 || slot.sub_index == 8 || slot.sub_index == 10;
      if (style == ChromaStyle::Mitosis && tier == 0) {
        EXPECT_EQ(slot.base_tier, 0);
        EXPECT_TRUE(quadrant);
      } else if (style == ChromaStyle::Mitosis && tier == 1 && seed > 0.38f) {
        EXPECT_EQ(slot.base_tier, 1);
      } else {
        EXPECT_EQ(slot.base_tier, tier);
        if (tier == 0) {
          EXPECT_EQ(slot.sub_index, 0);
        }
        if (tier == 1) {
          EXPECT_TRUE(quadrant);
        }
      }
      if (slot.base_tier == 2 || (slot.base_tier == 1 && !quadrant)) {
        EXPECT_GE(slot.sub_seed_bits / 65535.0, 0.18 - 1e-4);
      }
      EXPECT_EQ(slot.packed_rgba >> 24, 255u);
    }
  }
  // A lone tier-0 slot of the shock style takes the placeholder's colour at the cell centre.
  for (const ChromaSlot& slot : layout_chroma_dots(ChromaStyle::Shock, grid, nullptr)) {
    if (slot.base_tier != 0) continue;
    const float u = (slot.column + 0.5f) / grid.columns, v = 1 - (slot.row + 0.5f) / grid.rows;
    const ChromaSample s = sample_chroma_snapshot(nullptr, u, v);
    EXPECT_EQ(slot.packed_rgba & 0xFF, uint32_t(std::lround(s.r * 255)));
  }

  // A wholly transparent picture leaves no slot; an opaque flat one skips only low seeds.
  const WindowSnapshot clear = solid(300, 200, {0, 0, 0, 0});
  EXPECT_TRUE(layout_chroma_dots(ChromaStyle::Orbit, grid, &clear).empty());
  const WindowSnapshot flat = solid(300, 200, {40, 80, 160, 255});
  for (const ChromaSlot& slot : layout_chroma_dots(ChromaStyle::Shock, grid, &flat)) {
    EXPECT_EQ(slot.packed_rgba, 160u | 80u << 8 | 40u << 16 | 255u << 24);
  }
}

TEST(ChromaPrepare, UniformsAndResources) {
  const WindowSnapshot picture = solid(300, 200, {40, 80, 160, 255});
  for (const char* style : {"shock", "mitosis", "orbit"}) {
    RecordingDevice device;
    Result<std::unique_ptr<ChromaRenderer>> r =
        prepare_chroma(device, chroma_params(style, 300, 200, &picture));
    ASSERT_TRUE(r.ok()) << r.error();
    const ChromaUniforms& k = (*r)->uniforms;
    EXPECT_EQ(k.viewport[0], 428);
    EXPECT_EQ(k.viewport[1], 328);
    EXPECT_EQ(k.image_size[0], 300);
    EXPECT_EQ(k.window_offset[0], 0);
    EXPECT_EQ(k.window_offset[1], 0);
    EXPECT_EQ(k.macro_grid[0], 11u);
    EXPECT_EQ(k.macro_grid[1], 7u);
    EXPECT_EQ(k.margin, 64);
    EXPECT_EQ(k.style, chroma_shader_style(chroma_style_from_id(style)));
    EXPECT_EQ(k.has_snapshot, 1u);
    EXPECT_EQ((*r)->duration_ms(), chroma_duration_ms(chroma_style_from_id(style)));
    ASSERT_EQ(device.textures.size(), 1u);
    EXPECT_FALSE(device.textures[0].mipmapped);
    ASSERT_TRUE((*r)->has_slot_buffer);
    EXPECT_EQ(device.buffers.at(0).size(), (*r)->slot_count * 16u);
  }

  // A window off-centre in a larger overlay: centre offset with y up.
  RecordingDevice device;
  EffectParams p = chroma_params("shock", 100, 60, nullptr);
  p.overlay_rect = {0, 0, 400, 300};
  p.window_rect = {10, 20, 100, 60};
  Result<std::unique_ptr<ChromaRenderer>> r = prepare_chroma(device, p);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ((*r)->uniforms.window_offset[0], 60.0f - 200.0f);
  EXPECT_EQ((*r)->uniforms.window_offset[1], 150.0f - 50.0f);
  EXPECT_EQ((*r)->uniforms.has_snapshot, 0u);
  EXPECT_TRUE(device.textures.empty());
}

TEST(ChromaPrepare, FailuresAndMissingPictures) {
  const WindowSnapshot picture = solid(64, 64, {40, 80, 160, 255});
  for (const char* name : {"chroma.bed", "chroma.dot"}) {
    RecordingDevice device;
    device.fail_pipeline = name;
    Result<std::unique_ptr<ChromaRenderer>> r =
        prepare_chroma(device, chroma_params("shock", 300, 200, &picture));
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find("着色器仍在后台编译"), std::string::npos);
  }
  {
    RecordingDevice device;
    device.fail_buffer = true;
    EXPECT_FALSE(prepare_chroma(device, chroma_params("orbit", 300, 200, &picture)).ok());
  }
  {
    // A failed upload plays the placeholder and lays the dots out as if there were no picture.
    RecordingDevice device;
    device.fail_texture = true;
    Result<std::unique_ptr<ChromaRenderer>> r =
        prepare_chroma(device, chroma_params("orbit", 300, 200, &picture));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ((*r)->uniforms.has_snapshot, 0u);
    EXPECT_EQ((*r)->slot_count,
              layout_chroma_dots(ChromaStyle::Orbit, chroma_grid(300, 200), nullptr).size());
  }
  {
    const WindowSnapshot empty{{}, 0, 0};
    RecordingDevice device;
    Result<std::unique_ptr<ChromaRenderer>> r =
        prepare_chroma(device, chroma_params("mitosis", 300, 200, &empty));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ((*r)->uniforms.has_snapshot, 0u);
    EXPECT_TRUE(device.textures.empty());
  }
}

TEST(ChromaDraw, PassesFollowTheTimeline) {
  const WindowSnapshot picture = solid(120, 80, {40, 80, 160, 255});
  RecordingDevice device;
  Result<std::unique_ptr<ChromaRenderer>> r =
      prepare_chroma(device, chroma_params("shock", 120, 80, &picture));
  ASSERT_TRUE(r.ok());
  ChromaRenderer& renderer = **r;
  ASSERT_GT(renderer.slot_count, 0u);
  struct Case {
    float t;
    std::vector<std::string> names;
  };
  for (const Case& c :
       {Case{0, {"chroma.bed"}}, Case{100, {"chroma.bed"}},
        Case{100.5f, {"chroma.bed", "chroma.dot"}}, Case{1099.9f, {"chroma.bed", "chroma.dot"}},
        Case{1100, {}}, Case{5000, {}}}) {
    const int before = device.passes;
    ASSERT_TRUE(renderer.draw(device, frame_at(c.t)).ok());
    EXPECT_EQ(device.passes, before + 1) << c.t;
    EXPECT_EQ(device.names(), c.names) << c.t;
  }
  ASSERT_TRUE(renderer.draw(device, frame_at(500)).ok());
  ASSERT_EQ(device.draws.size(), 2u);
  const auto& bed = device.draws[0];
  EXPECT_EQ(bed.vertices, 6u);
  EXPECT_EQ(bed.instances, 1u);
  EXPECT_EQ(bed.textures, std::vector<uint32_t>{101});
  EXPECT_TRUE(bed.buffers.empty());
  ASSERT_EQ(bed.constants.size(), 80u);
  float ms = 0;
  std::memcpy(&ms, &bed.constants[40], 4);
  EXPECT_EQ(ms, 500.0f);
  const auto& dot = device.draws[1];
  EXPECT_EQ(dot.vertices, 6u);
  EXPECT_EQ(dot.instances, renderer.slot_count);
  EXPECT_TRUE(dot.textures.empty());
  EXPECT_EQ(dot.buffers, std::vector<uint32_t>{1});

  // A wholly transparent window: no slots, no buffer, the bed alone with its texture.
  const WindowSnapshot clear = solid(120, 80, {0, 0, 0, 0});
  RecordingDevice bare;
  Result<std::unique_ptr<ChromaRenderer>> none =
      prepare_chroma(bare, chroma_params("orbit", 120, 80, &clear));
  ASSERT_TRUE(none.ok());
  EXPECT_EQ((*none)->slot_count, 0u);
  EXPECT_FALSE((*none)->has_slot_buffer);
  EXPECT_TRUE(bare.buffers.empty());
  ASSERT_TRUE((*none)->draw(bare, frame_at(600)).ok());
  EXPECT_EQ(bare.names(), std::vector<std::string>{"chroma.bed"});

  // Without a picture the bed samples the null texture.
  RecordingDevice plain;
  Result<std::unique_ptr<ChromaRenderer>> placeholder =
      prepare_chroma(plain, chroma_params("mitosis", 120, 80, nullptr));
  ASSERT_TRUE(placeholder.ok());
  ASSERT_TRUE((*placeholder)->draw(plain, frame_at(50)).ok());
  EXPECT_EQ(plain.draws.at(0).textures, std::vector<uint32_t>{1});
}

TEST(ChromaShaders, WarmupListsBothPassesAndTheyCompile) {
  test::use_test_shader_cache();
  const std::vector<ShaderJob> jobs = effect_shader_jobs(EffectKind::Chroma, 92);
  std::map<std::string, std::string> entries;
  for (const ShaderJob& job : jobs) entries[std::string(job.entry)] = std::string(job.target);
  EXPECT_EQ(entries["chromaQuadVertex"], "vs_5_0");
  EXPECT_EQ(entries["chromaDotVertex"], "vs_5_0");
  EXPECT_EQ(entries["chromaBedFragment"], "ps_5_0");
  EXPECT_EQ(entries["chromaDotFragment"], "ps_5_0");
  for (const ShaderJob& job : jobs) {
    if (job.entry.find("chroma") != 0) continue;
    Result<void> warmed = warm_shader_job(job);
    EXPECT_TRUE(warmed.ok()) << job.entry << ": " << (warmed.ok() ? "" : warmed.error());
  }
}

// The frames tool on lavapipe, in-process.
class ChromaFrames : public test::EffectFrames {
 protected:
  ChromaFrames() : EffectFrames("chroma") {}

  Result<std::string> render(const std::string& folder, const char* style, uint32_t fps = 5) {
    RenderFramesOptions o = frames_options(folder, EffectKind::Chroma, style);
    o.fps = fps;
    return render_frames(o);
  }
};

TEST_F(ChromaFrames, EveryStyleGoesFromWindowToDotsToNothing) {
  Result<DecodedImage> window = read_png_file(WINDOW_PNG);
  ASSERT_TRUE(window.ok());
  for (const char* style : {"shock", "mitosis", "orbit"}) {
    Result<std::string> summary = render(style, style);
    ASSERT_TRUE(summary.ok()) << summary.error();
    EXPECT_EQ(summary->rfind(std::string("chroma/") + style + "：7 帧，5 帧/秒，种子 9，", 0), 0u)
        << *summary;
    EXPECT_TRUE(fs::exists(out / style / "frame_0006.png"));
    EXPECT_FALSE(fs::exists(out / style / "frame_0007.png"));

    // At the start the window stands where it was (inside, away from the fringed edges).
    const DecodedImage first = frame(style, 0);
    ASSERT_EQ(first.width, 320u);
    const int differing =
        test::count_differing_from_window(first, *window, {20, 180, 20, 120, 6, 3, 12});
    EXPECT_LT(differing, 8) << style;
    // Nothing outside the window's 48-point bed.
    EXPECT_EQ(px(first, 4, 4)[3], 0) << style;

    // Mid-play the plate is dark and translucent with bright primaries on it.
    const DecodedImage mid = frame(style, 3);
    int bright = 0, dark = 0;
    for (uint32_t y = 45; y < 175; y += 2) {
      for (uint32_t x = 65; x < 255; x += 2) {
        const uint8_t* p = px(mid, x, y);
        if (std::max({p[0], p[1], p[2]}) > 150) ++bright;
        if (p[3] > 100 && std::max({p[0], p[1], p[2]}) < 40) ++dark;
      }
    }
    EXPECT_GT(bright, 20) << style << " dark " << dark;
    EXPECT_GT(dark, 100) << style;

    // The last frame, after the play, is empty.
    const DecodedImage last = frame(style, 6);
    EXPECT_TRUE(std::all_of(last.pixels.begin(), last.pixels.end(), [](uint8_t v) { return !v; }))
        << style;
  }
  ASSERT_TRUE(render("again", "shock").ok());
  for (int i = 0; i < 7; ++i) {
    char name[32];
    std::snprintf(name, sizeof(name), "frame_%04d.png", i);
    EXPECT_EQ(bytes(out / "shock" / name), bytes(out / "again" / name)) << name;
  }
}

}  // namespace
}  // namespace bw::chroma_test
