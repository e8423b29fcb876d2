// The shader hash family must give the same bits on every GPU: the hashes of a grid of inputs are
// drawn on lavapipe and compared with a C++ reference of the same single-precision steps. This
// file is compiled without floating-point contraction so the reference rounds every step alone.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "gpu_test_support.h"
#include "shader_sources.h"

namespace bw {
namespace {

float fma_exact(float a, float b, float c) {
  const float ca = 4097.0f * a;
  const float ah = ca - (ca - a);
  const float al = a - ah;
  const float cb = 4097.0f * b;
  const float bh = cb - (cb - b);
  const float bl = b - bh;
  const float p = a * b;
  const float pe = ((ah * bh - p) + ah * bl + al * bh) + al * bl;
  const float s = p + c;
  const float bb = s - p;
  const float se = (p - (s - bb)) + (c - bb);
  return s + (se + pe);
}

float fract(float x) { return x - std::floor(x); }

float hash12_scaled(float sx, float sy) {
  const float p3x = fract(sx), p3y = fract(sy), p3z = fract(sx);
  const float qx = p3y + 33.33f, qy = p3z + 33.33f, qz = p3x + 33.33f;
  const float d = fma_exact(p3z, qz, fma_exact(p3y, qy, p3x * qx));
  const float mx = p3x + d, my = p3y + d, mz = p3z + d;
  return fract((mx + my) * mz);
}

float hash12(float x, float y) { return hash12_scaled(x * 0.1031f, y * 0.1031f); }

float hash12_affine(float ix, float iy, float k01, float c01) {
  return hash12_scaled(fma_exact(ix, k01, c01), fma_exact(iy, k01, c01));
}

float value_noise(float x, float y) {
  const float ix = std::floor(x), iy = std::floor(y);
  const float fx = x - ix, fy = y - iy;
  const float a = hash12(ix, iy), b = hash12(ix + 1.0f, iy);
  const float c = hash12(ix, iy + 1.0f), d = hash12(ix + 1.0f, iy + 1.0f);
  const float ux = fx * fx * (3.0f - 2.0f * fx), uy = fy * fy * (3.0f - 2.0f * fy);
  const float ab = a + (b - a) * ux;
  const float cd = c + (d - c) * ux;
  return ab + (cd - ab) * uy;
}

// Row r of the target uses function r % 4 on the inputs of its pixel; the pixel carries the
// result's 32 bits in its four bytes.
const std::string& hash_source() {
  static const std::string source = std::string(test::FULL_VS) + std::string(SHADER_HASH) + R"(
struct HashInput { float4 v; };
StructuredBuffer<HashInput> inputs : register(t8);
float4 HashPS(VSOut i) : SV_Target
{
    uint2 px = uint2(i.pos.xy);
    float4 v = inputs[px.y * 64 + px.x].v;
    float h;
    uint f = px.y % 4;
    if (f == 0) h = hash12(v.xy);
    else if (f == 1) h = hash12Affine(v.xy, v.z, v.w);
    else if (f == 2) h = valueNoise(v.xy);
    else h = fmaExact(v.x, v.y, v.z);
    uint bits = asuint(h);
    return float4(bits & 255, (bits >> 8) & 255, (bits >> 16) & 255, bits >> 24) / 255.0;
}
)";
  return source;
}

TEST(ShaderHash, GpuMatchesTheReferenceBitForBit) {
  std::unique_ptr<VulkanDevice> device = test::make_test_device();
  ASSERT_TRUE(device);
  constexpr uint32_t W = 64, H = 32;
  std::vector<float> inputs(W * H * 4);
  for (uint32_t y = 0; y < H; ++y) {
    for (uint32_t x = 0; x < W; ++x) {
      float* v = &inputs[(y * W + x) * 4];
      // Integers, negative values, fractions and large coordinates, as the effects pass them.
      v[0] = float(int(x) - 20) * 1.37f + float(y) * 0.173f;
      v[1] = float(y) * 3.11f - 40.25f + float(x) * 0.5f;
      v[2] = float(x + 1) * 0.1031f * 0.37f;
      v[3] = float(y) * 0.1031f * 11.5f - 2.0f;
      if (x % 8 == 7) {
        v[0] *= 311.7f;
        v[1] *= 97.3f;
      }
    }
  }
  Result<uint32_t> buffer = device->create_buffer(16, W * H);
  ASSERT_TRUE(buffer.ok());
  ASSERT_TRUE(device
                  ->write_buffer(*buffer, {reinterpret_cast<const uint8_t*>(inputs.data()),
                                           inputs.size() * sizeof(float)})
                  .ok());
  Result<uint32_t> target =
      device->create_texture({W, H, TextureFormat::Rgba8, false, true}, std::nullopt);
  ASSERT_TRUE(target.ok());
  ASSERT_TRUE(device->set_output_texture(*target).ok());
  Result<uint32_t> pipeline = device->create_render_pipeline(
      {"test.hash", hash_source(), "FullVS", "HashPS", BlendMode::Replace});
  ASSERT_TRUE(pipeline.ok()) << pipeline.error();
  device->begin_pass(PassTarget::output(), ClearColor{});
  const uint32_t buffers[] = {*buffer};
  DrawCall call;
  call.buffers = buffers;
  call.pipeline = *pipeline;
  call.vertex_count = 3;
  device->draw(call);
  Result<std::vector<uint8_t>> pixels = device->read_back_texture(*target);
  ASSERT_TRUE(pixels.ok());

  int mismatches = 0;
  for (uint32_t y = 0; y < H; ++y) {
    for (uint32_t x = 0; x < W; ++x) {
      const float* v = &inputs[(y * W + x) * 4];
      float expected = 0;
      switch (y % 4) {
        case 0:
          expected = hash12(v[0], v[1]);
          break;
        case 1:
          expected = hash12_affine(v[0], v[1], v[2], v[3]);
          break;
        case 2:
          expected = value_noise(v[0], v[1]);
          break;
        default:
          expected = fma_exact(v[0], v[1], v[2]);
          break;
      }
      const uint8_t* p = &(*pixels)[(y * W + x) * 4];  // B, G, R, A
      const uint32_t bits =
          uint32_t(p[2]) | uint32_t(p[1]) << 8 | uint32_t(p[0]) << 16 | uint32_t(p[3]) << 24;
      if (bits != std::bit_cast<uint32_t>(expected) && ++mismatches <= 5) {
        ADD_FAILURE() << "function " << y % 4 << " at (" << v[0] << ", " << v[1] << "): GPU "
                      << std::bit_cast<float>(bits) << ", reference " << expected;
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(ShaderHash, EmulatedFmaRoundsLikeAFusedMultiplyAdd) {
  // Inputs whose plain a * b + c loses the product's low bits.
  const float a = 1.0f + std::ldexp(1.0f, -12), b = a;
  EXPECT_NE(a * b - 1.0f, std::fma(a, b, -1.0f));
  EXPECT_EQ(fma_exact(a, b, -1.0f), std::fma(a, b, -1.0f));
  for (int i = 0; i < 2000; ++i) {
    const float x = float(i) * 0.731f - 300.0f, y = float(i % 97) * 0.1031f + 0.5f;
    const float c = float(i % 13) * 33.33f - 100.0f;
    ASSERT_EQ(fma_exact(x, y, c), std::fma(x, y, c)) << x << " " << y << " " << c;
  }
}

}  // namespace
}  // namespace bw
