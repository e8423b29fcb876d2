// The layer compositor: its constants, which layers draw at all, the blur, and its pixels on
// lavapipe.

#include "render/layers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "counting_gpu_device.h"
#include "gpu_test_support.h"

namespace bw {
namespace {

using test::CountingGpuDevice;

LayerDesc solid(float x, float y, float w, float h, float radius = 0) {
  LayerDesc d;
  d.transform = Affine::scale_translate(1, 1, x, y);
  d.size = {w, h};
  d.corner_radius = radius;
  d.content = SolidContent{{1, 1, 1, 1}};
  return d;
}

TEST(LayerDraw, OpacityAtOrBelowZeroIssuesNoDraw) {
  CountingGpuDevice device;
  LayerContext context{{64, 64}, {1, 2}};
  for (float opacity : {0.0f, -0.5f, std::nanf("")}) {
    LayerDesc d = solid(0, 0, 10, 10);
    d.opacity = opacity;
    draw_layer(context, device, d);
  }
  EXPECT_EQ(device.draws, 0);
  LayerDesc visible = solid(0, 0, 10, 10);
  visible.opacity = 0.01f;
  draw_layer(context, device, visible);
  EXPECT_EQ(device.draws, 1);
}

TEST(LayerDraw, TexturesAreContentAndMaskOrTheNullTexture) {
  CountingGpuDevice device;
  LayerContext context{{64, 64}, {1, 2}};
  LayerDesc d = solid(0, 0, 10, 10);
  draw_layer(context, device, d);
  EXPECT_EQ(device.last_textures, (std::vector<uint32_t>{777, 777}));
  d.content = TextureShadowContent{5, {1, 1, 1, 1}};
  d.mask = AlphaMask{9, {}};
  draw_layer(context, device, d);
  EXPECT_EQ(device.last_textures, (std::vector<uint32_t>{5, 9}));
}

TEST(LayerConstantsTest, FieldsFollowTheContentAndMask) {
  LayerContext context{{300, 200}, {0, 1}};
  LayerDesc d;
  d.transform = {2, 0.5, -0.5, 3, 10, 20};
  d.size = {40, 30};
  d.outset = 5;
  d.corner_radius = 6;
  d.opacity = 0.75f;
  d.content = TextureContent{3, {0, 0, 1, 0.25f}, LayerSampling::Nearest, true};
  d.mask = RoundedRectMask{4, {40, 30}, {1, 0, 0, 1, 7, 8}};
  const LayerConstants k = layer_constants(context, d);
  EXPECT_EQ((std::vector<float>(k.xform0, k.xform0 + 4)), (std::vector<float>{2, 0.5, -0.5, 3}));
  EXPECT_EQ((std::vector<float>(k.xform1, k.xform1 + 4)), (std::vector<float>{10, 20, 300, 200}));
  EXPECT_EQ((std::vector<float>(k.rect, k.rect + 4)), (std::vector<float>{-5, -5, 50, 40}));
  EXPECT_EQ((std::vector<float>(k.shape, k.shape + 4)), (std::vector<float>{40, 30, 6, 0.75}));
  // flip_y counts the rectangle from the bottom: the top quarter becomes the bottom quarter.
  EXPECT_EQ((std::vector<float>(k.contents, k.contents + 4)),
            (std::vector<float>{0, 0.75, 1, 0.25}));
  EXPECT_EQ((std::vector<float>(k.mask1, k.mask1 + 4)), (std::vector<float>{7, 8, 2, 4}));
  EXPECT_EQ((std::vector<float>(k.mask2, k.mask2 + 4)), (std::vector<float>{40, 30, 0, 0}));
  EXPECT_EQ(k.kind, 1u);
  EXPECT_EQ(k.sampling, 2u);
  EXPECT_EQ(k.color[3], 0.0f);
}

// The blur as a plain loop over every tap of every texel: the form the faster one must match
// byte for byte.
std::vector<uint8_t> reference_blur(const std::vector<float>& alpha, uint64_t width,
                                    uint64_t height, float sigma) {
  const int64_t taps = int64_t(sigma > 0 ? std::ceil(3.0f * sigma) : 0) + 1;
  const uint64_t w = width + 2 * uint64_t(taps), h = height + 2 * uint64_t(taps);
  std::vector<float> weights(size_t(2 * taps + 1), 0.0f);
  if (sigma > 0) {
    float sum = 0;
    for (int64_t k = -taps; k <= taps; ++k) {
      weights[size_t(k + taps)] = std::exp(-float(k * k) / (2.0f * sigma * sigma));
      sum += weights[size_t(k + taps)];
    }
    for (float& wk : weights) wk /= sum;
  } else {
    weights[size_t(taps)] = 1.0f;
  }
  std::vector<float> padded(w * h, 0.0f), across(w * h, 0.0f), both(w * h, 0.0f);
  for (uint64_t y = 0; y < height; ++y)
    for (uint64_t x = 0; x < width; ++x)
      padded[(y + uint64_t(taps)) * w + x + uint64_t(taps)] = alpha[y * width + x];
  auto line = [&](const float* in, float* out, uint64_t count, uint64_t stride) {
    for (uint64_t i = 0; i < count; ++i) {
      float v = 0;
      for (int64_t k = -taps; k <= taps; ++k) {
        const int64_t j = int64_t(i) + k;
        if (j >= 0 && j < int64_t(count)) v += weights[size_t(k + taps)] * in[uint64_t(j) * stride];
      }
      out[i * stride] = v;
    }
  };
  for (uint64_t y = 0; y < h; ++y) line(&padded[y * w], &across[y * w], w, 1);
  for (uint64_t x = 0; x < w; ++x) line(&across[x], &both[x], h, w);
  std::vector<uint8_t> bytes(w * h * 4);
  for (uint64_t i = 0; i < w * h; ++i)
    std::fill_n(&bytes[i * 4], 4, uint8_t(std::round(std::clamp(both[i], 0.0f, 1.0f) * 255.0f)));
  return bytes;
}

TEST(BlurAlpha, MatchesThePlainFormByteForByte) {
  struct Case {
    const char* name;
    uint64_t width, height;
    float sigma;
    std::function<float(uint64_t, uint64_t)> alpha;
  };
  uint64_t state = 12345;
  const Case cases[] = {
      {"opaque window", 230, 140, 10.0f, [](uint64_t, uint64_t) { return 1.0f; }},
      {"rounded corners", 90, 60, 10.0f,
       [](uint64_t x, uint64_t y) {
         const double qx = std::max(std::fabs(x + 0.5 - 45) - 33, 0.0);
         const double qy = std::max(std::fabs(y + 0.5 - 30) - 18, 0.0);
         return float(std::clamp(12.5 - std::hypot(qx, qy), 0.0, 1.0));
       }},
      {"noise", 37, 23, 3.3f,
       [&state](uint64_t, uint64_t) {
         state = state * 6364136223846793005u + 1442695040888963407u;
         return float(state >> 40) / float(1 << 24);
       }},
      {"stripes", 50, 30, 2.0f, [](uint64_t, uint64_t y) { return y % 7 < 3 ? 1.0f : 0.25f; }},
      {"one row", 120, 1, 4.0f, [](uint64_t x, uint64_t) { return x % 2 ? 1.0f : 0.0f; }},
      {"no blur", 9, 5, 0.0f, [](uint64_t x, uint64_t y) { return float(x + y) / 13.0f; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> alpha(c.width * c.height);
    for (uint64_t y = 0; y < c.height; ++y)
      for (uint64_t x = 0; x < c.width; ++x) alpha[y * c.width + x] = c.alpha(x, y);
    const BlurredAlpha fast = blur_alpha(alpha, c.width, c.height, c.sigma);
    EXPECT_TRUE(fast.pixels == reference_blur(alpha, c.width, c.height, c.sigma));
  }
}

TEST(BlurAlpha, SinglePixelSpreadsSymmetricallyIntoItsMargin) {
  const BlurredAlpha b = blur_alpha({1.0f}, 1, 1, 1.0f);
  ASSERT_EQ(b.width, 9u);
  ASSERT_EQ(b.height, 9u);
  EXPECT_EQ(b.margin, 4u);
  ASSERT_EQ(b.pixels.size(), 9u * 9u * 4u);
  auto at = [&](uint64_t x, uint64_t y) { return b.pixels[(y * 9 + x) * 4]; };
  const uint8_t centre = at(4, 4);
  for (uint64_t y = 0; y < 9; ++y) {
    for (uint64_t x = 0; x < 9; ++x) {
      EXPECT_EQ(at(x, y), at(8 - x, y));
      EXPECT_EQ(at(x, y), at(x, 8 - y));
      EXPECT_EQ(at(x, y), at(y, x));
      if (x != 4 || y != 4) {
        EXPECT_LT(at(x, y), centre);
      }
      for (int c = 1; c < 4; ++c) EXPECT_EQ(b.pixels[(y * 9 + x) * 4 + c], at(x, y));
    }
  }
  // The 2-D Gaussian of sigma 1 peaks near 1 / (2 pi) of the mass: about 0.16.
  EXPECT_NEAR(centre, 0.1621 * 255, 2.0);
}

TEST(BlurAlpha, ZeroInputStaysZeroAndSizesGrowByTheMargin) {
  const BlurredAlpha b = blur_alpha(std::vector<float>(6 * 4, 0.0f), 6, 4, 2.5f);
  EXPECT_EQ(b.margin, 9u);  // ceil(7.5) + 1
  EXPECT_EQ(b.width, 24u);
  EXPECT_EQ(b.height, 22u);
  for (uint8_t v : b.pixels) ASSERT_EQ(v, 0);
}

TEST(BlurAlpha, WideInputKeepsItsInsideOpaque) {
  const BlurredAlpha b = blur_alpha(std::vector<float>(40 * 40, 1.0f), 40, 40, 2.0f);
  const uint64_t m = b.margin;
  EXPECT_EQ(b.pixels[((m + 20) * b.width + m + 20) * 4], 255);
  EXPECT_EQ(b.pixels[0], 0);
}

// Draws into a 64 x 64 target on lavapipe; pixel rows come back top first as B, G, R, A.
class LayerPixels : public ::testing::Test {
 protected:
  void SetUp() override {
    device = test::make_test_device();
    ASSERT_TRUE(device);
    Result<uint32_t> target =
        device->create_texture({64, 64, TextureFormat::Rgba8, false, true}, std::nullopt);
    ASSERT_TRUE(target.ok());
    output = *target;
    ASSERT_TRUE(device->set_output_texture(output).ok());
    Result<LayerContext> made = create_layer_context(*device, 64, 64);
    ASSERT_TRUE(made.ok()) << made.error();
    context = *made;
  }

  std::vector<uint8_t> render(const std::vector<LayerDesc>& layers) {
    device->begin_pass(PassTarget::output(), ClearColor{});
    for (const LayerDesc& d : layers) draw_layer(context, *device, d);
    Result<std::vector<uint8_t>> pixels = device->read_back_texture(output);
    EXPECT_TRUE(pixels.ok());
    return pixels.value_or({});
  }

  // Point (x, y) in y-up layer space; bytes B, G, R, A.
  static const uint8_t* at(const std::vector<uint8_t>& p, int x, int y) {
    return &p[(size_t(63 - y) * 64 + size_t(x)) * 4];
  }

  uint32_t texture(uint32_t w, uint32_t h, const std::vector<uint8_t>& rgba) {
    Result<uint32_t> id = device->create_texture({w, h, TextureFormat::Rgba8, false, false},
                                                 std::span<const uint8_t>(rgba));
    EXPECT_TRUE(id.ok());
    return id.value_or(0);
  }

  std::unique_ptr<VulkanDevice> device;
  uint32_t output = 0;
  LayerContext context;
};

TEST_F(LayerPixels, CornerRadiusIsClampedToHalfTheShorterSide) {
  // 40 x 20 with radius 100 is a stadium: round ends of radius 10.
  const std::vector<uint8_t> p = render({solid(12, 22, 40, 20, 100)});
  EXPECT_EQ(at(p, 32, 32)[3], 255);  // centre
  EXPECT_EQ(at(p, 12, 22)[3], 0);    // the bounds' corner lies outside the round end
  EXPECT_EQ(at(p, 13, 32)[3], 255);  // the end's middle is inside
  EXPECT_EQ(at(p, 22, 41)[3], 255);  // where the straight edge begins
  EXPECT_LT(at(p, 14, 24)[3], 40);
}

TEST_F(LayerPixels, TextureCoversExactlyItsBoundsAndNotTheOutset) {
  const uint32_t white = texture(2, 2, std::vector<uint8_t>(16, 255));
  LayerDesc d = solid(8, 8, 16, 16);
  d.outset = 4;
  d.content = TextureContent{white, {0, 0, 1, 1}, LayerSampling::Smooth, false};
  const std::vector<uint8_t> p = render({d});
  EXPECT_EQ(at(p, 8, 8)[3], 255);
  EXPECT_EQ(at(p, 23, 23)[3], 255);
  EXPECT_EQ(at(p, 6, 15)[3], 0);
  EXPECT_EQ(at(p, 25, 15)[3], 0);
  d.content = SolidContent{{1, 1, 1, 1}};
  const std::vector<uint8_t> s = render({d});
  EXPECT_EQ(at(s, 6, 15)[3], 0);
  EXPECT_EQ(at(s, 12, 12)[3], 255);
}

TEST_F(LayerPixels, FlippedContentsRectangleCountsFromTheBottom) {
  // Rows top to bottom: red, green, blue, white.
  const uint32_t rows =
      texture(1, 4, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255});
  auto colour_for = [&](std::array<float, 4> rect, bool flip) {
    LayerDesc d = solid(0, 0, 64, 64);
    d.content = TextureContent{rows, rect, LayerSampling::Nearest, flip};
    const std::vector<uint8_t> p = render({d});
    const uint8_t* c = at(p, 32, 32);
    return std::array<int, 3>{c[2], c[1], c[0]};  // as R, G, B
  };
  EXPECT_EQ(colour_for({0, 0, 1, 0.25f}, false), (std::array<int, 3>{255, 0, 0}));
  EXPECT_EQ(colour_for({0, 0, 1, 0.25f}, true), (std::array<int, 3>{255, 255, 255}));
  // A rectangle symmetric about the middle shows the same rows either way.
  LayerDesc a = solid(0, 0, 64, 64), b = solid(0, 0, 64, 64);
  a.content = TextureContent{rows, {0, 0.25f, 1, 0.5f}, LayerSampling::Nearest, false};
  b.content = TextureContent{rows, {0, 0.25f, 1, 0.5f}, LayerSampling::Nearest, true};
  EXPECT_EQ(render({a}), render({b}));
}

TEST_F(LayerPixels, RadialGradientFollowsItsStops) {
  LayerDesc d = solid(0, 0, 64, 64);
  d.content = RadialGradientContent{{1, 1, 1}, {0, 0.35f, 0.7f, 1}, {1, 0.8f, 0.25f, 0}};
  const std::vector<uint8_t> p = render({d});
  EXPECT_GT(at(p, 31, 31)[3], 245);
  // 35 % of the 32-point radius from the centre (32, 32): x = 32 + 11.2, pixel centre 43.5.
  EXPECT_NEAR(at(p, 43, 32)[3], 0.8 * 255, 6);
  EXPECT_EQ(at(p, 0, 0)[3], 0);
}

TEST_F(LayerPixels, BoxShadowWithoutSigmaIsTheRoundedRectangle) {
  LayerDesc shape = solid(10, 12, 30, 24, 6);
  shape.content = SolidContent{{0.2f, 0.4f, 1, 1}};
  LayerDesc shadow = shape;
  shadow.content = BoxShadowContent{0.0005f, {0.2f, 0.4f, 1, 1}};
  EXPECT_EQ(render({shape}), render({shadow}));
  // A real shadow spreads beyond the bounds into its outset and is fainter at the edge.
  shadow.content = BoxShadowContent{4, {1, 1, 1, 1}};
  shadow.outset = 14;
  const std::vector<uint8_t> soft = render({shadow});
  EXPECT_GT(at(soft, 6, 24)[3], 0);
  EXPECT_GT(at(soft, 25, 24)[3], 240);
  EXPECT_NEAR(at(soft, 10, 24)[3], 128, 12);
}

TEST_F(LayerPixels, MasksClipTheLayer) {
  const uint32_t opaque = texture(2, 2, std::vector<uint8_t>(16, 255));
  LayerDesc d = solid(0, 0, 64, 64);
  d.mask = AlphaMask{opaque, {1.0 / 64, 0, 0, -1.0 / 64, 2, 1}};  // every point lands at u >= 2
  const std::vector<uint8_t> outside = render({d});
  for (size_t i = 3; i < outside.size(); i += 4) ASSERT_EQ(outside[i], 0);
  d.mask = AlphaMask{opaque, {1.0 / 64, 0, 0, -1.0 / 64, 0, 1}};
  EXPECT_EQ(at(render({d}), 20, 20)[3], 255);
  d.mask = RoundedRectMask{8, {32, 32}, {1, 0, 0, 1, 0, 0}};
  const std::vector<uint8_t> rounded = render({d});
  EXPECT_EQ(at(rounded, 16, 16)[3], 255);
  EXPECT_EQ(at(rounded, 40, 16)[3], 0);
  EXPECT_EQ(at(rounded, 0, 0)[3], 0);  // the mask's own corner is rounded off
}

TEST_F(LayerPixels, OpacityAndAddBlend) {
  LayerDesc d = solid(0, 0, 64, 64);
  d.content = SolidContent{{1, 0, 0, 1}};
  d.opacity = 0.5f;
  const std::vector<uint8_t> half = render({d});
  EXPECT_NEAR(at(half, 30, 30)[2], 128, 1);
  EXPECT_NEAR(at(half, 30, 30)[3], 128, 1);
  LayerDesc add = d;
  add.blend = 1;
  add.content = SolidContent{{0, 0, 1, 1}};
  const std::vector<uint8_t> both = render({d, add});
  EXPECT_NEAR(at(both, 30, 30)[2], 128, 1);  // red
  EXPECT_NEAR(at(both, 30, 30)[0], 128, 1);  // blue added on top, alphas summed
  EXPECT_EQ(at(both, 30, 30)[3], 255);
}

}  // namespace
}  // namespace bw
