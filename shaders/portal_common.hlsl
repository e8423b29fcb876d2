// Pixel Portal: the constant block, resources and helpers every pass shares. Geometry is in
// window-local points: origin at the window's centre, x to the right, y up.

struct Uniforms
{
    float2 viewport;      // overlay size in points
    float2 imageSize;     // window size in points
    float2 windowOffset;  // window centre minus overlay centre, y up
    float2 focus;
    float2 initialFocus;
    uint2 grid;
    float ms;
    float radius;         // lens radius
    float captureRadius;
    float portalRadius;
    float4 backdropRect;  // capture-square uv to overlay uv: offset, scale
    uint style;           // 0 vortex, 1 astral, 2 celestial
    float backdropOpacity;
    uint hasSnapshot;
    uint _pad2;
};

cbuffer PortalUniforms : register(b0)
{
    Uniforms U;
};

Texture2D image : register(t0);
SamplerState linearClamp : register(s0);
SamplerState linearClampMip : register(s1);
SamplerState linearZeroMip : register(s2);
StructuredBuffer<float> variations : register(t8);
StructuredBuffer<float> tints : register(t9);

static const float PI = 3.14159265;
static const float TAU = 6.28318531;

#include "quad.hlsl"

float4 toClip(float2 pt)
{
    return float4((pt + U.windowOffset) * 2.0 / U.viewport, 0.0, 1.0);
}

float2 rotate(float2 p, float a)
{
    float c = cos(a);
    float s = sin(a);
    return float2(p.x * c - p.y * s, p.x * s + p.y * c);
}

float smooth01(float f)
{
    return f * f * (3.0 - 2.0 * f);
}

// One keyframe segment of the strength tables; the last vortex and astral ones whip in.
float keySegment(float ms, float t0, float t1, float v0, float v1, float whip)
{
    float f = clamp((ms - t0) / (t1 - t0), 0.0, 1.0);
    float e = whip > 0.0 ? bwWhipIn(f, whip) : smooth01(f);
    return lerp(v0, v1, e);
}

float strengthVortex(float ms)
{
    static const float T[11] = { 0, 75, 165, 310, 730, 820, 854, 878, 914, 934, 960 };
    static const float V[11] = { 0, 0.10, 0.65, 1, 1, 0.92, 0.56, 0.67, 0.20, 0.28, 0 };
    [unroll] for (int i = 1; i < 11; ++i)
    {
        if (ms <= T[i]) return keySegment(ms, T[i - 1], T[i], V[i - 1], V[i], i == 10 ? 2.2 : 0.0);
    }
    return 0.0;
}

float strengthAstral(float ms)
{
    static const float T[9] = { 0, 45, 145, 240, 800, 860, 895, 935, 990 };
    static const float V[9] = { 0, 0.12, 0.70, 1.0, 1.0, 0.96, 1.08, 0.42, 0 };
    [unroll] for (int i = 1; i < 9; ++i)
    {
        if (ms <= T[i]) return keySegment(ms, T[i - 1], T[i], V[i - 1], V[i], i == 8 ? 2.2 : 0.0);
    }
    return 0.0;
}

float strengthCelestial(float ms)
{
    static const float T[14] = { 0, 45, 145, 240, 860, 900, 940, 980, 1015, 1052, 1088, 1122,
                                 1152, 1180 };
    static const float V[14] = { 0, 0.22, 0.82, 1.00, 1.00, 1.28, 0.68, 1.10, 0.44, 0.92, -0.26,
                                 0.11, -0.04, 0 };
    [unroll] for (int i = 1; i < 14; ++i)
    {
        if (ms <= T[i]) return keySegment(ms, T[i - 1], T[i], V[i - 1], V[i], 0.0);
    }
    return 0.0;
}

float strength(float ms, uint s)
{
    if (s == 1) return strengthAstral(ms);
    if (s == 2) return strengthCelestial(ms);
    return strengthVortex(ms);
}

float pullAt(float d, float r, float P)
{
    float q = clamp(1.0 - d / r, 0.0, 1.0);
    return P * q * q * (3.0 - 2.0 * q);
}

float twistOf(uint s)
{
    return s == 1 ? 1.55 : (s == 2 ? 1.80 : 1.35);
}

float2 warp(float2 pt)
{
    float2 rel = pt - U.focus;
    float pull = pullAt(length(rel), U.radius, strength(U.ms, U.style));
    return U.focus + rotate(rel, twistOf(U.style) * pull) * (1.0 - 0.3 * pull);
}

// Where a window-local point lies in the capture square.
float2 captureUV(float2 P)
{
    float c = max(U.captureRadius, 1.0);
    return float2(0.5 + P.x / (2.0 * c), 0.5 - P.y / (2.0 * c));
}

float4 sampleBackdrop(float2 uv)
{
    return image.SampleLevel(linearClamp, U.backdropRect.xy + uv * U.backdropRect.zw, 0.0);
}

// Squash and stretch of the celestial hole along its equator (tilted by -8.5 degrees).
float2 celestialJellyAxes(float ms)
{
    if (ms <= 240.0)
    {
        float u = max(ms, 0.0) / 240.0;
        float s = bwBackOut(u, 1.55);
        float squash = 0.06 * sin(PI * u);
        return float2(s * (1.0 + squash), s * (1.0 - 0.85 * squash));
    }
    if (ms <= 860.0)
    {
        float pulse = 0.032 * sin(0.015 * (ms - 240.0)) * sin(PI * bwRamp(ms, 240.0, 860.0));
        return float2(1.0 + pulse, 1.0 - pulse);
    }
    static const float T[7] = { 860, 900, 940, 980, 1015, 1052, 1095 };
    static const float X[7] = { 1.00, 1.28, 0.44, 1.00, 0.20, 1.76, 0.00 };
    static const float Y[7] = { 1.00, 0.70, 1.10, 0.24, 0.50, 0.030, 0.00 };
    [unroll] for (int i = 1; i < 7; ++i)
    {
        if (ms <= T[i])
        {
            float f = clamp((ms - T[i - 1]) / (T[i] - T[i - 1]), 0.0, 1.0);
            float e = i == 6 ? bwWhipIn(f, 2.55) : smooth01(f);
            return float2(lerp(X[i - 1], X[i], e), lerp(Y[i - 1], Y[i], e));
        }
    }
    return float2(0.0, 0.0);
}

float4 unpremultiply(float4 c)
{
    return c.a > 0.0001 ? float4(c.rgb / c.a, c.a) : float4(0.0, 0.0, 0.0, 0.0);
}
