// The shared prelude's curves and helpers, evaluated on the GPU and compared with C++.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "gpu_test_support.h"

namespace bw::gpu_prelude_test {
namespace {

constexpr float SAMPLES[] = {-0.5f, 0.0f, 0.1f, 0.3f, 0.45f, 0.6f, 0.8f, 0.95f, 1.0f, 1.5f};
constexpr int N = sizeof(SAMPLES) / sizeof(SAMPLES[0]);
constexpr int CURVES = 9;

const std::string SOURCE = R"(
RWStructuredBuffer<float> results : register(u0);
static const float SAMPLES[10] = {-0.5, 0.0, 0.1, 0.3, 0.45, 0.6, 0.8, 0.95, 1.0, 1.5};
[numthreads(10, 1, 1)]
void CurvesCS(uint3 id : SV_DispatchThreadID)
{
    float u = SAMPLES[id.x];
    results[0 * 10 + id.x] = bwRamp(u * 100.0, 20.0, 70.0);
    results[1 * 10 + id.x] = bwWhipIn(u, 2.5);
    results[2 * 10 + id.x] = bwAnticipateWhip(u, 0.2, 0.3, 2.0);
    results[3 * 10 + id.x] = bwBlastOut(u, 3.0);
    results[4 * 10 + id.x] = bwSpringOut(u, 6.0, 9.0);
    results[5 * 10 + id.x] = bwBackOut(u, 1.70158);
    results[6 * 10 + id.x] = bwSnapClose(u, 0.15, 0.4, 2.0);
    results[7 * 10 + id.x] = bwSnapFlash(u, 0.2, 4.0);
    results[8 * 10 + id.x] = bwSpinUp(u, 1.0, 6.0, 3.0);
    if (id.x == 0)
    {
        results[90] = fmod(-5.5, 2.0);
        results[91] = fmod(5.5, -2.0);
        results[92] = round(-2.5);
        results[93] = round(2.5);
        results[94] = round(0.5);
        results[95] = fmod(float2(-7.0, 7.0), 3.0).x;
        results[96] = round(float3(1.5, -0.5, 0.49)).y;
    }
}
)";

float clamp01(float u) { return std::clamp(u, 0.0f, 1.0f); }
float pow0(float b, float p) { return b <= 0 ? 0.0f : std::pow(std::fabs(b), p); }
float smoothstep(float a, float b, float x) {
  float t = std::clamp((x - a) / (b - a), 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}
constexpr float HALF_PI = 1.57079632f;

float reference(int curve, float u) {
  float t = clamp01(u);
  switch (curve) {
    case 0:
      return std::clamp((u * 100 - 20) / std::max(70.0f - 20.0f, 0.0001f), 0.0f, 1.0f);
    case 1:
      return pow0(t, 2.5f);
    case 2: {
      if (t <= 0) return 0;
      if (t < 0.3f) return -0.2f * std::sin(t / 0.3f * HALF_PI);
      float b = (t - 0.3f) / 0.7f;
      return -0.2f + 1.2f * pow0(b, 2.0f);
    }
    case 3: {
      float inv = 1 - t;
      return inv <= 0 ? 1.0f : 1 - std::pow(inv, 3.0f);
    }
    case 4:
      if (t <= 0) return 0;
      return (1 - std::exp(-6 * t) * std::cos(9 * t)) /
             std::max(1 - std::exp(-6.0f) * std::cos(9.0f), 0.0001f);
    case 5: {
      float s = 1.70158f, x = t - 1;
      return 1 + (s + 1) * x * x * x + s * x * x;
    }
    case 6: {
      if (t >= 1) return 0;
      if (t < 0.4f) return 1 + 0.15f * std::sin(t / 0.4f * HALF_PI);
      float b = (t - 0.4f) / 0.6f;
      return 1.15f * (1 - pow0(b, 2.0f));
    }
    case 7: {
      if (t <= 0 || t >= 1) return 0;
      if (t < 0.2f) return smoothstep(0, 0.2f, t);
      float d = (t - 0.2f) / 0.8f;
      return std::exp(-4 * d) * (1 - smoothstep(0.86f, 1, d));
    }
    default:
      return 1.0f * t + 6.0f * pow0(t, 3.0f);
  }
}

TEST(GpuPrelude, CurvesAndHelpersMatchReference) {
  std::unique_ptr<VulkanDevice> device = test::make_test_device();
  ASSERT_TRUE(device);
  Result<uint32_t> pipeline = device->create_compute_pipeline({"test.curves", SOURCE, "CurvesCS"});
  ASSERT_TRUE(pipeline.ok()) << pipeline.error();
  Result<uint32_t> buffer = device->create_rw_buffer(4, 100);
  ASSERT_TRUE(buffer.ok());
  uint32_t buffers[] = {*buffer};
  DispatchCall call;
  call.buffers = buffers;
  call.pipeline = *pipeline;
  device->dispatch(call);
  Result<std::vector<uint8_t>> bytes = device->read_back_buffer(*buffer);
  ASSERT_TRUE(bytes.ok()) << bytes.error();
  std::vector<float> got(100);
  std::memcpy(got.data(), bytes->data(), 400);
  for (int curve = 0; curve < CURVES; ++curve) {
    for (int i = 0; i < N; ++i) {
      EXPECT_NEAR(got[curve * N + i], reference(curve, SAMPLES[i]), 2e-4)
          << "curve " << curve << " at u = " << SAMPLES[i];
    }
  }
  // fmod keeps the dividend's sign and round takes halves away from zero.
  EXPECT_FLOAT_EQ(got[90], -1.5f);
  EXPECT_FLOAT_EQ(got[91], 1.5f);
  EXPECT_FLOAT_EQ(got[92], -3.0f);
  EXPECT_FLOAT_EQ(got[93], 3.0f);
  EXPECT_FLOAT_EQ(got[94], 1.0f);
  EXPECT_FLOAT_EQ(got[95], -1.0f);
  EXPECT_FLOAT_EQ(got[96], -1.0f);
}

}  // namespace
}  // namespace bw::gpu_prelude_test
