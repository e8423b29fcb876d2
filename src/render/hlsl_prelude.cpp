#include "render/hlsl_prelude.h"

namespace bw {

namespace {

// glslang's fmod follows the divisor's sign and its round goes half to even; the Windows
// compiler truncates and rounds halves away from zero, which every effect source expects, so the
// two names are mapped to helpers with that meaning.
constexpr char PRELUDE_TEXT[] = R"(// Shared timing curves and helpers.
float bwRamp(float ms, float a, float b)
{
    return clamp((ms - a) / max(b - a, 0.0001), 0.0, 1.0);
}

float bwWhipIn(float u, float p)
{
    float t = saturate(u);
    return t <= 0.0 ? 0.0 : pow(abs(t), p);
}

float bwAnticipateWhip(float u, float pull, float split, float p)
{
    float t = saturate(u);
    if (t <= 0.0) return 0.0;
    if (t < split) return -pull * sin((t / max(split, 0.0001)) * 1.57079632);
    float b = (t - split) / max(1.0 - split, 0.0001);
    return -pull + (1.0 + pull) * (b <= 0.0 ? 0.0 : pow(abs(b), p));
}

float bwBlastOut(float u, float p)
{
    float inv = 1.0 - saturate(u);
    return inv <= 0.0 ? 1.0 : 1.0 - pow(abs(inv), p);
}

float bwSpringOut(float u, float damp, float freq)
{
    float t = saturate(u);
    if (t <= 0.0) return 0.0;
    float endValue = max(1.0 - exp(-damp) * cos(freq), 0.0001);
    return (1.0 - exp(-damp * t) * cos(freq * t)) / endValue;
}

float bwBackOut(float u, float s)
{
    float t = saturate(u) - 1.0;
    return 1.0 + (s + 1.0) * t * t * t + s * t * t;
}

float bwSnapClose(float u, float swell, float split, float p)
{
    float t = saturate(u);
    if (t >= 1.0) return 0.0;
    if (t < split) return 1.0 + swell * sin((t / max(split, 0.0001)) * 1.57079632);
    float b = (t - split) / max(1.0 - split, 0.0001);
    return (1.0 + swell) * (1.0 - (b <= 0.0 ? 0.0 : pow(abs(b), p)));
}

float bwSnapFlash(float u, float riseFrac, float decayK)
{
    float t = saturate(u);
    if (t <= 0.0 || t >= 1.0) return 0.0;
    if (t < riseFrac) return smoothstep(0.0, riseFrac, t);
    float d = (t - riseFrac) / max(1.0 - riseFrac, 0.0001);
    return exp(-decayK * d) * (1.0 - smoothstep(0.86, 1.0, d));
}

float bwSpinUp(float u, float baseRad, float whipRad, float p)
{
    float t = saturate(u);
    return baseRad * t + whipRad * (t <= 0.0 ? 0.0 : pow(abs(t), p));
}

float bwFmod(float x, float y) { return x - y * trunc(x / y); }
float2 bwFmod(float2 x, float2 y) { return x - y * trunc(x / y); }
float3 bwFmod(float3 x, float3 y) { return x - y * trunc(x / y); }
float4 bwFmod(float4 x, float4 y) { return x - y * trunc(x / y); }
float bwRound(float x) { return sign(x) * floor(abs(x) + 0.5); }
float2 bwRound(float2 x) { return sign(x) * floor(abs(x) + 0.5); }
float3 bwRound(float3 x) { return sign(x) * floor(abs(x) + 0.5); }
float4 bwRound(float4 x) { return sign(x) * floor(abs(x) + 0.5); }
#define fmod bwFmod
#define round bwRound
#line 1
)";

}  // namespace

const std::string_view HLSL_PRELUDE(PRELUDE_TEXT, sizeof(PRELUDE_TEXT) - 1);

}  // namespace bw
