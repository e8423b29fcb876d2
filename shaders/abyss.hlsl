// Abyssal Flame: the window is consumed in dark pixel-art fire. Everything snaps to a coarse
// pixel grid. Geometry is in window-local points: origin at the window's centre, x right, y up.
// Styles: 0 eye, 1 comet, 2 nova.

#include "hash.hlsl"

struct Uniforms
{
    float2 viewport;      // overlay size in points
    float2 imageSize;     // window size in points
    float2 windowOffset;  // window centre minus overlay centre, y up
    float2 focus;         // live followed point when following, else the initial one
    float2 initialFocus;
    float2 arenaMin;      // the overlay's corners in these coordinates
    float2 arenaMax;
    float ms;
    float lifespan;
    float margin;
    uint style;
    uint hasSnapshot;
    uint followEnabled;
    uint fireballCount;
    uint emberCount;
    uint2 _pad;
};

cbuffer AbyssUniforms : register(b0)
{
    Uniforms U;
};

Texture2D snapshot : register(t0);
SamplerState samp : register(s0);

static const float PI = 3.14159265;
static const float TAU = 6.28318531;

static const float3 EYE_VOID = float3(0.035, 0.050, 0.098);
static const float3 EYE_SHADOW = float3(0.070, 0.105, 0.160);
static const float3 EYE_TEAL = float3(0.118, 0.565, 0.615);
static const float3 EYE_CRIMSON = float3(0.902, 0.224, 0.275);
static const float3 EYE_AMBER = float3(1.000, 0.624, 0.110);
static const float3 EYE_GOLD = float3(1.000, 0.945, 0.720);
static const float3 COMET_VOID = float3(0.043, 0.020, 0.078);
static const float3 COMET_SHADOW = float3(0.180, 0.055, 0.318);
static const float3 COMET_VIOLET = float3(0.553, 0.137, 0.855);
static const float3 COMET_MAGENTA = float3(0.945, 0.310, 1.000);
static const float3 COMET_CYAN = float3(0.320, 0.945, 1.000);
static const float3 COMET_ORANGE = float3(1.00, 0.68, 0.22);
static const float3 COMET_CEL_MAGENTA = float3(0.914, 0.306, 1.000);
static const float3 NOVA_OBSIDIAN = float3(0.038, 0.016, 0.072);
static const float3 NOVA_VIOLET = float3(0.410, 0.105, 0.865);
static const float3 NOVA_CRIMSON = float3(0.985, 0.165, 0.495);
static const float3 NOVA_ROSE_GOLD = float3(1.000, 0.725, 0.440);
static const float3 NOVA_HOT = float3(1.000, 0.968, 0.945);
static const float3 WHITE = float3(1.0, 1.0, 1.0);

#include "quad.hlsl"

float4 toClip(float2 pt)
{
    return float4((pt + U.windowOffset) * 2.0 / U.viewport, 0.0, 1.0);
}

float4 hiddenVertex()
{
    return float4(2.0, 2.0, 0.0, 1.0);
}

float2 rotate2(float2 v, float a)
{
    float c = cos(a);
    float s = sin(a);
    return float2(c * v.x - s * v.y, s * v.x + c * v.y);
}

float powSafe(float x, float e)
{
    return x <= 0.0 ? 0.0 : pow(x, e);
}

float luma(float3 c)
{
    return dot(c, float3(0.299, 0.587, 0.114));
}

float hash11RhsMad(float x, float b, float k)
{
    precise float s = fmaExact(b, k, x) * 0.1031;
    return hash11Scaled(s);
}

float fbm2(float2 p)
{
    return 0.62 * valueNoise(p) + 0.38 * valueNoise(2.07 * p + float2(17.3, -9.1));
}

float shortSide()
{
    return max(min(U.imageSize.x, U.imageSize.y), 1.0);
}

float pixelSize()
{
    return clamp(0.0072 * shortSide(), 2.2, 3.2);
}

float2 snapPixel(float2 p, float size)
{
    return (floor(p / size) + 0.5) * size;
}

// An ordered 4 x 4 threshold for dithered pixel art.
float bayer4(float2 p, float size)
{
    float2 c = fmod(abs(floor(p / size)), 4.0);
    float b = fmod(c.x + 2.0 * c.y, 4.0);
    float m = fmod(c.x * 3.0 + c.y * 2.0 + floor(c.y / 2.0) * 3.0, 16.0);
    return (m + 0.5) / 16.0 * 0.85 + b * 0.0375;
}

float safetyFade(float2 p)
{
    float2 lo = p - U.arenaMin;
    float2 hi = U.arenaMax - p;
    float d = min(min(lo.x, lo.y), min(hi.x, hi.y));
    return U.style == 1u ? smoothstep(-1.0, 1.5, d) : smoothstep(2.0, 18.0, d);
}

float2 blastOrigin()
{
    return U.followEnabled != 0u ? U.initialFocus : float2(0.0, 0.0);
}

float2 activeCore()
{
    return U.style == 0u ? U.focus : blastOrigin();
}

float2 windowUV(float2 p)
{
    return float2(p.x / max(U.imageSize.x, 1.0) + 0.5, 0.5 - p.y / max(U.imageSize.y, 1.0));
}

float roundedBox(float2 p, float2 h, float r)
{
    float2 q = abs(p) - (h - r);
    return length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - r;
}

// A grey application window (sidebar, top bar, a card) where there is no picture.
float4 placeholder(float2 uv)
{
    float3 c = float3(0.78, 0.79, 0.82);
    if (uv.x < 0.24) c = float3(0.62, 0.63, 0.67);
    if (uv.y < 0.12) c = float3(0.46, 0.48, 0.53);
    if (uv.x > 0.34 && uv.x < 0.90 && uv.y > 0.26 && uv.y < 0.58) c = float3(0.88, 0.89, 0.91);
    return float4(c, 1.0);
}

// Straight colour and alpha of the window at uv.
float4 windowColour(float2 uv)
{
    if (U.hasSnapshot == 0u) return placeholder(uv);
    float4 s = snapshot.SampleLevel(samp, saturate(uv), 0.0);
    return float4(s.a > 0.003 ? s.rgb / s.a : float3(0.0, 0.0, 0.0), s.a);
}

// The window's colours, saturated, for tinting flames and sparks.
float3 sampleWindowVivid(float2 uv)
{
    float3 c;
    float a;
    if (U.hasSnapshot == 0u) {
        c = placeholder(uv).rgb;
        a = 1.0;
    } else {
        float4 s = snapshot.SampleLevel(samp, saturate(uv), 0.0) * 0.40;
        s += snapshot.SampleLevel(samp, saturate(uv + float2(0.032, 0.032)), 0.0) * 0.15;
        s += snapshot.SampleLevel(samp, saturate(uv + float2(-0.032, 0.032)), 0.0) * 0.15;
        s += snapshot.SampleLevel(samp, saturate(uv + float2(0.032, -0.032)), 0.0) * 0.15;
        s += snapshot.SampleLevel(samp, saturate(uv + float2(-0.032, -0.032)), 0.0) * 0.15;
        a = s.a;
        c = s.a > 0.003 ? s.rgb / s.a : float3(0.5, 0.5, 0.5);
    }
    float l = luma(c);
    c = saturate(lerp(float3(l, l, l), c, 1.45));
    return 0.88 * c + 0.10;
}

float vividness(float3 c)
{
    return max(c.r, max(c.g, c.b)) - min(c.r, min(c.g, c.b));
}

void over(inout float4 acc, float3 c, float a)
{
    a = saturate(a);
    if (a <= 0.0005) return;
    acc = float4(c * a, a) + acc * (1.0 - a);
}

// ---------------------------------------------------------------------------------------------
// Nova timing shared by the scene and the shards

float novaRadius()
{
    float diag = length(U.imageSize);
    return clamp(max(0.55 * shortSide(), 0.34 * diag), 146.0, 250.0);
}

float2 novaParallax(float weight)
{
    if (U.followEnabled == 0u) return float2(0.0, 0.0);
    float2 d = clamp(0.14 * (U.focus - U.initialFocus), -42.0, 42.0);
    return d * weight * smoothstep(380.0, 520.0, U.ms) * (1.0 - smoothstep(980.0, 1156.0, U.ms));
}

// Shell radius in nova radii for layer 0 (fast shards), 1 (slow shards) or 2 (the ring).
float shellRadius(uint layer, float ms)
{
    if (ms < 275.0) return 0.24;
    if (ms < 520.0) {
        float u = (ms - 275.0) / 245.0;
        return 0.24 + 0.76 * (1.0 - pow(1.0 - u, 2.35));
    }
    if (ms < 720.0) return 1.0 + 0.068 * (ms - 520.0) / 200.0;
    if (ms < 800.0) {
        float u = (ms - 720.0) / 80.0;
        float d = layer == 0u ? 0.092 : (layer == 1u ? 0.058 : 0.075);
        return 1.068 + 0.014 * u - d * sin(PI * u);
    }
    float s = (ms - 800.0) / 33.333;
    if (layer == 0u) return 1.082 * exp(0.125 * s + 0.044 * s * s);
    if (layer == 1u) return 1.082 * exp(0.082 * s + 0.010 * s * s);
    return 1.082 * (1.0 + 0.088 * s + 0.0085 * s * s);
}

float negativeFlash(float ms)
{
    return max(smoothstep(273.0, 276.5, ms) * (1.0 - smoothstep(304.0, 309.0, ms)),
               smoothstep(362.0, 366.0, ms) * (1.0 - smoothstep(408.0, 414.0, ms)));
}

float3 flashColour(float3 rgb, float factor)
{
    float3 neg = saturate((1.0 - rgb) * float3(0.55, 1.08, 1.05));
    neg = lerp(neg, float3(0.015, 0.018, 0.038), smoothstep(0.52, 0.92, dot(neg, float3(0.30, 0.56, 0.14))));
    return lerp(rgb, neg, factor);
}

// ---------------------------------------------------------------------------------------------
// Scene pass

struct SceneOut
{
    float4 pos : SV_Position;
    float2 p : TEXCOORD0;
};

float sceneReach()
{
    float s = shortSide();
    if (U.style == 2u) return clamp(max(1.48 * s, 0.92 * length(U.imageSize)), 380.0, 680.0);
    if (U.style == 1u) return clamp(0.58 * s, 150.0, 300.0);
    return clamp(0.68 * s, 165.0, 320.0);
}

float windowShownUntil()
{
    return U.style == 2u ? 305.0 : (U.style == 1u ? 440.0 : 600.0);
}

SceneOut abyssQuadVertex(uint vid : SV_VertexID)
{
    float2 c = quadCorner(vid);
    float2 core = activeCore() + (U.style == 2u ? novaParallax(0.55) : float2(0.0, 0.0));
    float reach = sceneReach();
    float2 lo = core - reach;
    float2 hi = core + reach;
    if (U.ms < windowShownUntil()) {
        lo = min(lo, -U.imageSize * 0.5 - 28.0);
        hi = max(hi, U.imageSize * 0.5 + 28.0);
    }
    lo = max(lo, U.arenaMin);
    hi = min(hi, U.arenaMax);
    float2 pt = lerp(lo, hi, float2(c.x, 1.0 - c.y));
    SceneOut o;
    o.pos = toClip(pt);
    o.p = pt;
    return o;
}

// Radial cracks and a ring fissure growing from the core; 1 on a crack.
float novaCracks(float2 q, float2 core, float ms)
{
    float2 rel = q - core;
    float dist = length(rel);
    float ang = atan2(rel.y, rel.x);
    float w = 0.46 * (fbm2(0.02 * q + 3.7) - 0.5);
    float g = powSafe(smoothstep(24.0, 265.0, ms), 1.35);
    float spoke = (abs(sin(5.0 * (ang + w) + 0.45)) < 0.03 || abs(cos(3.0 * (ang - 0.8 * w) - 0.90)) < 0.024) ? 1.0 : 0.0;
    spoke *= step(dist, 440.0 * g + 18.0);
    float ring = step(abs(dist - (42.0 + 190.0 * g + 48.0 * w)), 1.6) * step(0.05, g);
    return max(spoke, ring) * smoothstep(20.0, 90.0, ms);
}

void novaWindow(inout float4 acc, float2 p, float2 ps, float ms)
{
    if (ms >= 305.0) return;
    float2 halfSize = U.imageSize * 0.5;
    float2 core = blastOrigin();
    float2 anchor = clamp(core, -0.75 * halfSize, 0.75 * halfSize);
    float s = lerp(1.0, 0.86, bwWhipIn(bwRamp(ms, 0.0, 280.0), 2.25));
    // The picture keeps its own pixels; cracks and the shatter snap to the coarse grid.
    float2 q = anchor + (p - anchor) / s;
    float2 qs = anchor + (ps - anchor) / s;
    float box = roundedBox(q, halfSize, 10.0);
    if (box > 0.0) return;
    float4 w = windowColour(windowUV(q));
    if (w.a < 0.01) return;
    float3 c = w.rgb;
    // The edge heats up towards the shatter.
    float heat = smoothstep(120.0, 290.0, ms) * exp(max(box, -60.0) / 14.0);
    c = lerp(c, lerp(NOVA_CRIMSON, NOVA_ROSE_GOLD, heat), 0.75 * heat);
    float crack = novaCracks(qs, core, ms);
    float glowT = smoothstep(24.0, 265.0, ms);
    c = lerp(c, lerp(lerp(NOVA_VIOLET, NOVA_CRIMSON, glowT), NOVA_HOT, glowT * glowT), crack);
    // The window shatters out from the cracks over 265 .. 298 ms.
    float shatter = bwRamp(ms, 265.0, 298.0);
    float cell = hash12(floor(qs / 14.0) + 3.1);
    float alpha = w.a * step(shatter, cell * 0.95 + 0.02 * (1.0 - crack));
    over(acc, c, alpha);
}

// The comet and the eye pull and twist the window towards the anchor and bite it away from the
// outside in, with a cel-shaded band at the bite.
void pulledWindow(inout float4 acc, float2 p, float2 ps, float ms)
{
    bool comet = U.style == 1u;
    if (ms >= (comet ? 420.0 : 580.0)) return;
    float2 halfSize = U.imageSize * 0.5;
    float2 anchor = clamp(activeCore(), -0.75 * halfSize, 0.75 * halfSize);
    float2 rel = ps - anchor;
    float r = length(rel);
    float scale;
    float twist;
    float whip;
    if (comet) {
        whip = bwAnticipateWhip(bwRamp(ms, 90.0, 395.0), 0.045, 0.14, 2.65);
        scale = ms < 90.0 ? lerp(1.0, 0.94, ms / 90.0) : lerp(0.94, 0.68, whip);
        twist = 0.32 * max(whip, 0.0);
    } else {
        whip = bwWhipIn(bwRamp(ms, 95.0, 555.0), 2.45);
        scale = ms < 95.0 ? lerp(1.0, 0.965, sin(0.5 * PI * ms / 95.0)) : lerp(0.965, 0.24, whip);
        twist = whip * (2.10 + 2.65 * exp(-r / (0.62 * shortSide())));
    }
    // The picture is read at the pixel's own point; the bite and its band snap to the grid.
    float2 q = anchor + rotate2(p - anchor, -twist) / max(scale, 0.05);
    float box = roundedBox(q, halfSize, 10.0);
    float farCorner = length(halfSize + abs(anchor));
    float keep = lerp(farCorner + 44.0, -28.0, saturate(whip))
        + 19.0 * (2.0 * fbm2(0.045 * ps + float2(0.0, 0.004 * ms)) - 1.0);
    if (r > keep) return;
    float4 w = windowColour(windowUV(q));
    float inside = 1.0 - smoothstep(-0.8, 0.8, box);
    if (inside * w.a < 0.01) return;
    float3 c = w.rgb;
    float P = pixelSize();
    // The border glows as the window is pulled.
    float glowT = bwRamp(ms, 60.0, comet ? 380.0 : 540.0);
    float3 rimColour = comet ? lerp(COMET_VIOLET, COMET_ORANGE, glowT) : lerp(EYE_TEAL, EYE_AMBER, glowT);
    c = lerp(c, rimColour, exp(-abs(box) / 4.0) * smoothstep(20.0, 120.0, ms) * 0.85);
    // Three cel tones by luminance in a band inside the bite, with a pale edge line.
    if (r > keep - 38.0) {
        float l = luma(c);
        float3 t0 = comet ? COMET_ORANGE : EYE_AMBER;
        float3 t1 = comet ? COMET_CEL_MAGENTA : EYE_CRIMSON;
        float3 t2 = comet ? COMET_VIOLET : EYE_TEAL;
        c = l > 0.62 ? t0 : (l > 0.32 ? t1 : t2);
        if (r > keep - 2.0 * P) c = lerp(c, float3(1.0, 0.95, 0.86), 0.85);
    }
    float fade = comet ? 1.0 - smoothstep(388.0, 418.0, ms) : 1.0 - smoothstep(545.0, 578.0, ms);
    over(acc, c, w.a * inside * fade);
}

void evalAbyssEye(inout float4 acc, float2 ps, float ms, float3 tint)
{
    float P = pixelSize();
    float Rr = clamp(0.34 * shortSide(), 68.0, 146.0);
    float2 rel = ps - U.focus;
    float r = length(rel);
    float a = atan2(rel.y, rel.x);
    float3 teal = lerp(EYE_TEAL, tint, 0.35);
    float3 crimson = lerp(EYE_CRIMSON, tint, 0.35);
    float3 amber = lerp(EYE_AMBER, tint, 0.35);
    float dither = bayer4(ps, P);

    // The three-armed smoke vortex: grows, hollows for the eye, erodes.
    if (ms >= 80.0 && ms < 940.0) {
        float grow = bwBlastOut(bwRamp(ms, 80.0, 345.0), 2.2);
        float outer = Rr * 1.32 * grow;
        float inner = 0.58 * Rr * bwBlastOut(bwRamp(ms, 360.0, 465.0), 2.0);
        float erode = bwRamp(ms, 580.0, 920.0);
        float arms = 0.5 + 0.5 * sin(3.0 * a - 2.6 * log(1.0 + r / 18.0) + 0.0062 * ms);
        float body = smoothstep(outer, outer * 0.45, r) * smoothstep(inner * 0.85, inner * 1.15 + 0.01, r);
        float density = ((0.35 + 0.65 * arms) + 0.5 * (fbm2(ps / 26.0 + 0.003 * ms) - 0.5)) * body;
        density -= 1.15 * erode * (0.6 + 0.4 * hash12(floor(ps / (2.0 * P))));
        if (density > dither * 0.9) {
            float3 c = density > 0.72 ? teal : (density > 0.42 ? EYE_SHADOW : EYE_VOID);
            over(acc, c, 0.96);
        }
    }
    // The vertical slash.
    if (ms >= 375.0 && ms < 505.0) {
        float u = bwRamp(ms, 375.0, 505.0);
        float f = bwSnapFlash(u, 0.12, 4.0);
        float hsz = Rr * 1.45 * min(1.0, u * 5.0);
        float width = P * (0.8 + 2.4 * f);
        if (abs(rel.x) < width && abs(rel.y) < hsz) {
            float3 c = lerp(EYE_GOLD, crimson, saturate(abs(rel.x) / width + abs(rel.y) / hsz * 0.5));
            over(acc, c, f + 0.25);
        }
    }
    // The slit eye opens, looks about and snaps shut.
    if (ms >= 410.0 && ms < 880.0) {
        float open = bwSpringOut(bwRamp(ms, 410.0, 515.0), 5.6, 1.9);
        if (ms > 625.0) open *= bwSnapClose(bwRamp(ms, 625.0, 880.0), 0.08, 0.22, 2.4);
        float lidW = 0.98 * Rr;
        float lidH = 0.46 * Rr * open;
        float edge = lidH * (1.0 - (rel.x / lidW) * (rel.x / lidW));
        if (abs(rel.x) < lidW && abs(rel.y) < edge) {
            float2 look = float2(sin(0.009 * ms) * 0.20, cos(0.0065 * ms) * 0.06) * Rr;
            float2 ir = rel - look;
            float irisR = 0.42 * Rr;
            float d = length(ir);
            float3 c = lerp(EYE_SHADOW, amber, 0.35);
            if (d < irisR) {
                float t = d / irisR;
                c = t > 0.82 ? EYE_GOLD : lerp(amber, crimson, t);
                float slit = 0.10 * irisR * (1.0 + 0.35 * sin(0.02 * ms));
                if (abs(ir.x) < slit * (1.0 - (ir.y / irisR) * (ir.y / irisR))) c = EYE_VOID;
            }
            if (abs(rel.y) > edge - 1.5 * P) c = EYE_GOLD;
            over(acc, c, 1.0);
        }
    }
    // A cross-shaped star glints as everything closes.
    if (ms >= 860.0 && ms < 1078.0) {
        float f = bwSnapFlash(bwRamp(ms, 860.0, 1078.0), 0.11, 4.2);
        float len = 0.95 * Rr * f;
        float t = P * (0.6 + 1.2 * f);
        bool cross = (abs(rel.x) < t && abs(rel.y) < len) || (abs(rel.y) < t && abs(rel.x) < len);
        bool diag = abs(abs(rel.x) - abs(rel.y)) < t && r < 0.4 * len;
        if (cross || diag) over(acc, lerp(EYE_GOLD, WHITE, f), f);
        over(acc, amber, 0.35 * f * exp(-r / (0.25 * Rr + 1.0)));
    }
}

void evalCometExplosion(inout float4 acc, float2 ps, float ms, float3 tint, float tintAmount)
{
    if (ms < 110.0 || ms >= 730.0) return;
    float P = 2.6;
    float Rb = clamp(0.36 * shortSide(), 92.0, 185.0);
    float2 q = snapPixel(ps, P);
    float2 rel = q - blastOrigin();
    float r = length(rel);
    float a = atan2(rel.y, rel.x);
    float3 violet = lerp(COMET_VIOLET, tint, tintAmount);
    float3 magenta = lerp(COMET_MAGENTA, tint, tintAmount);
    float3 cyan = lerp(COMET_CYAN, tint, tintAmount);
    float dither = bayer4(q, P);

    // The charging singularity.
    if (ms < 366.0) {
        float g = bwWhipIn(bwRamp(ms, 110.0, 338.0), 1.8);
        float comp = lerp(1.0, 0.62, bwRamp(ms, 334.0, 366.0));
        float orb = (0.06 + 0.16 * g) * Rb * comp;
        float t = r / max(orb, 0.5);
        if (t < 1.0) {
            float3 c = t < 0.45 ? WHITE : (t < 0.75 ? cyan : magenta);
            over(acc, c, 1.0);
        } else {
            over(acc, violet, 0.55 * exp(-(t - 1.0) * 2.2) * g);
        }
    }
    // The cloud with 7- and 11-fold spikes, hollowing from the inside.
    if (ms >= 348.0) {
        float u = bwRamp(ms, 348.0, 723.0);
        float R = bwBlastOut(u, 2.55) * Rb;
        float edge = R * (1.0 + 0.11 * sin(7.0 * a + 1.3) + 0.07 * sin(11.0 * a - 0.8 + 0.004 * ms)
            + 0.16 * (fbm2(rel / 22.0 + 0.002 * ms) - 0.5));
        float hole = R * 0.86 * bwWhipIn(u, 1.6);
        if (r < edge && r > hole) {
            float t = (r - hole) / max(edge - hole, 0.5);
            float density = 1.0 - smoothstep(0.70, 1.0, u) - 0.35 * (1.0 - t) * u;
            if (density > dither * 0.9) {
                float3 c = t > 0.86 ? (u < 0.25 ? WHITE : cyan) : (t > 0.6 ? magenta : (t > 0.3 ? violet : COMET_SHADOW));
                over(acc, c, 0.97);
            }
        }
    }
    // Two dashed shock rings.
    for (int k = 0; k < 2; ++k) {
        float start = k == 0 ? 356.0 : 408.0;
        float v = (ms - start) / 240.0;
        if (v <= 0.0 || v >= 1.0) continue;
        float ringR = bwBlastOut(v, 2.0) * Rb * (k == 0 ? 1.75 : 1.35);
        float dash = step(0.35, frac(a * 12.0 / TAU + 0.37 * float(k) + 0.4 * v));
        if (abs(r - ringR) < 1.1 * P && dash > 0.5) over(acc, k == 0 ? cyan : magenta, 1.0 - v);
    }
    // The four-ray star flash.
    if (ms >= 350.0 && ms < 495.0) {
        float f = bwSnapFlash(bwRamp(ms, 350.0, 495.0), 0.12, 4.0);
        float len = 1.3 * Rb * f;
        float t = P * (0.5 + 1.5 * f) * (1.0 - 0.7 * saturate(r / max(len, 1.0)));
        if ((abs(rel.x) < t && abs(rel.y) < len) || (abs(rel.y) < t && abs(rel.x) < len)) {
            over(acc, lerp(cyan, WHITE, f), f);
        }
    }
}

void evalImpactNova(inout float4 acc, float2 ps, float ms, float3 tint)
{
    if (ms >= 1158.0) return;
    float P = pixelSize();
    float R = novaRadius();
    float2 q = snapPixel(ps, P);
    float2 core = blastOrigin() + novaParallax(0.55);
    float2 rel = q - core;
    float r = length(rel);
    float a = atan2(rel.y, rel.x);
    float dither = bayer4(q, P);
    float fadeAll = 1.0 - smoothstep(930.0, 1154.0, ms);

    // Ignition: a tilted cross of needles with a core star.
    if (ms >= 110.0 && ms < 285.0) {
        float u = saturate((ms - 110.0) / 172.0);
        float reach = lerp(0.28, 1.02, pow(u, 1.2)) * R;
        float2 d = rotate2(rel, -0.21);
        float along = max(abs(d.x), abs(d.y));
        float across = min(abs(d.x), abs(d.y));
        float needle = step(across, P * (1.6 - 1.2 * saturate(along / reach))) * step(along, reach);
        float3 c = u < 0.33 ? NOVA_VIOLET : (u < 0.66 ? NOVA_CRIMSON : lerp(NOVA_ROSE_GOLD, NOVA_HOT, (u - 0.66) * 3.0));
        over(acc, c, needle);
        over(acc, NOVA_HOT, step(r, (0.05 + 0.08 * u) * R));
        over(acc, lerp(NOVA_VIOLET, NOVA_CRIMSON, u), 0.45 * exp(-r / (0.22 * R)));
    }
    if (ms < 268.0) return;

    float shell = shellRadius(2u, ms) * R;
    // Ray noise in log-polar coordinates, scrolling outwards.
    float rays = valueNoise(float2(a * 7.0 + 11.0, log(1.0 + r) * 3.2 - 0.006 * ms));
    float burst = smoothstep(273.0, 300.0, ms) * (1.0 - smoothstep(520.0, 555.0, ms));
    float hold = smoothstep(465.0, 520.0, ms) * (1.0 - smoothstep(1000.0, 1080.0, ms));
    float release = smoothstep(794.0, 840.0, ms) * (1.0 - smoothstep(980.0, 1045.0, ms));
    float rayAmount = max(burst, max(0.6 * hold, 1.2 * release));
    float rayReach = shell * (1.15 + 0.9 * release);
    if (r < rayReach && rays > 0.62 - 0.12 * rayAmount && rayAmount > 0.01) {
        float t = r / max(rayReach, 1.0);
        float v = rayAmount * (1.0 - t) * (rays - 0.5) * 3.0;
        if (v > dither * 0.8) over(acc, lerp(NOVA_CRIMSON, NOVA_ROSE_GOLD, 1.0 - t), saturate(v) * fadeAll);
    }
    // The fire core inside the shell, hollowing out.
    if (ms < 545.0) {
        float hole = 0.46 * shell * bwRamp(ms, 355.0, 520.0);
        float t = r / max(shell, 1.0);
        if (r < shell && r > hole) {
            float heat = (1.0 - t) * (1.0 - bwRamp(ms, 420.0, 545.0)) + 0.3 * (fbm2(rel / 18.0 + 0.004 * ms) - 0.5);
            if (heat > dither * 0.75) {
                float3 c = heat > 0.7 ? NOVA_HOT : (heat > 0.45 ? NOVA_ROSE_GOLD : (heat > 0.2 ? NOVA_CRIMSON : NOVA_VIOLET));
                over(acc, c, 0.95);
            }
        }
    }
    // The ring: thinning, brightened by the recoil, breaking up late.
    {
        float thick = lerp(5.8, 2.6, bwRamp(ms, 300.0, 820.0));
        float breakup = bwRamp(ms, 820.0, 1090.0);
        float recoil = bwSnapFlash(bwRamp(ms, 715.0, 880.0), 0.2, 3.0);
        float gap = step(breakup * 1.1, hash12(float2(floor(a * 40.0 / TAU) + 3.0, 7.0)));
        float d = abs(r - shell);
        if (d < thick && gap > 0.5) {
            float3 c = lerp(lerp(NOVA_VIOLET, NOVA_CRIMSON, d / thick < 0.5 ? 1.0 : 0.4), NOVA_HOT, recoil);
            over(acc, lerp(c, tint, 0.15), fadeAll);
        }
        over(acc, NOVA_VIOLET, 0.35 * exp(-d / 9.0) * fadeAll * (1.0 - breakup));
    }
    // Twin scythe arcs sweeping round the shell.
    if (ms >= 272.0 && ms < 565.0) {
        float u = bwRamp(ms, 272.0, 565.0);
        for (int k = 0; k < 2; ++k) {
            float start = 0.8 + PI * float(k);
            float sweep = start + 2.4 * bwBlastOut(u, 2.0);
            float da = abs(frac((a - sweep) / TAU + 0.5) - 0.5) * TAU;
            float arcR = shell * 0.82;
            float width = P * 1.6 * (1.0 - da / 1.4);
            if (da < 1.4 && abs(r - arcR) < width) over(acc, lerp(NOVA_ROSE_GOLD, NOVA_HOT, 1.0 - da / 1.4), 1.0 - u);
        }
    }
    // The recoil star.
    if (ms >= 715.0 && ms < 880.0) {
        float f = bwSnapFlash(bwRamp(ms, 715.0, 880.0), 0.15, 3.6);
        float len = 0.75 * R * f;
        float t = P * (0.7 + 1.4 * f) * (1.0 - 0.8 * saturate(r / max(len, 1.0)));
        if ((abs(rel.x) < t && abs(rel.y) < len) || (abs(rel.y) < t && abs(rel.x) < len)) over(acc, NOVA_HOT, f);
    }
    // During a negative flash an aura fills the shell with ink-teal hatching.
    float flash = negativeFlash(ms);
    if (flash > 0.01) {
        bool first = ms < 340.0;
        float reach = (first ? 2.55 : 1.85) * max(shell, 0.24 * R);
        if (r < reach) {
            float hatch = step(0.5, frac((q.x + q.y) / (3.0 * P)));
            float3 c = lerp(float3(0.95, 0.94, 0.86), float3(0.55, 1.0, 0.95), r / reach);
            c = lerp(c, float3(0.05, 0.22, 0.24), 0.55 * hatch);
            if (!first && r > 0.9 * reach) c.r = c.r * 0.6;
            over(acc, c, 0.55 * flash * (1.0 - r / reach));
        }
    }
}

float4 abyssSceneFragment(SceneOut i) : SV_Target
{
    float ms = U.ms;
    float P = U.style == 1u && ms > 110.0 ? 2.6 : pixelSize();
    float2 ps = snapPixel(i.p, P);
    float3 tint = sampleWindowVivid(windowUV(activeCore()));
    float tintAmount = 0.42 * smoothstep(0.12, 0.45, vividness(tint));
    float4 acc = float4(0.0, 0.0, 0.0, 0.0);
    if (U.style == 2u) {
        novaWindow(acc, i.p, ps, ms);
        evalImpactNova(acc, ps, ms, tint);
        float flash = negativeFlash(ms);
        if (acc.a > 0.001 && flash > 0.0) acc.rgb = flashColour(acc.rgb / acc.a, flash) * acc.a;
    } else if (U.style == 1u) {
        pulledWindow(acc, i.p, ps, ms);
        evalCometExplosion(acc, ps, ms, tint, tintAmount);
    } else {
        pulledWindow(acc, i.p, ps, ms);
        evalAbyssEye(acc, ps, ms, tint);
    }
    acc *= safetyFade(i.p);
    if (acc.a <= 0.002) discard;
    return acc;
}

// ---------------------------------------------------------------------------------------------
// Fireballs (comet): twelve shadow fireballs bouncing off the overlay's edges

struct Fireball
{
    float2 pos;
    float2 dir;
    float radius;
    float launch;
    float end;
    float sinceHit;   // seconds since the last wall hit (large when none)
    float2 wall;      // where it hit
    float2 normal;
};

// One axis folded into [lo, hi]. Reports whether a wall was hit, the distance travelled at the
// last hit and whether that wall was the upper one.
float foldAxis(float start, float travelled, float lo, float hi, out bool hit, out float hitAt,
               out bool atHi)
{
    float span = max(hi - lo, 4.0);
    float along = (start - lo) + travelled;
    float m = along - 2.0 * span * floor(along / (2.0 * span));
    // Crossings happen at multiples of span; k is the last one passed.
    float k = travelled >= 0.0 ? floor(along / span) : ceil(along / span);
    hit = travelled >= 0.0 ? k >= 1.0 : along < 0.0;
    hitAt = k * span - (start - lo);
    atHi = abs(k - 2.0 * floor(k / 2.0)) > 0.5;
    return m < span ? lo + m : lo + 2.0 * span - m;
}

float effectiveTime(float t)
{
    return (1.0 - exp(-0.65 * t)) / 0.65 * 1.18;
}

float realTime(float te)
{
    return -log(max(1.0 - te * 0.65 / 1.18, 1e-4)) / 0.65;
}

Fireball fireballAt(uint index, float ms)
{
    float i = float(index);
    float count = float(max(U.fireballCount, 1u));
    float h1 = hash11Affine(i, 0.0761, 0.3127);
    float h2 = hash11Affine(i, 0.1243, 0.7719);
    float h3 = hash11Affine(i, 0.0917, 0.5531);
    float h4 = hash11Affine(i, 0.1597, 0.2213);
    float h5 = hash11Affine(i, 0.0533, 0.9137);
    Fireball f;
    f.launch = 352.0 + 34.0 * h1;
    f.end = lerp(1490.0, U.lifespan - 2.0, h2);
    float r0 = lerp(14.5, 25.5, powSafe(h3, 0.82));
    float angle = (i + 0.16 + 0.68 * h4) * TAU / count + 0.37;
    float2 d = float2(cos(angle), sin(angle));
    d.x = (d.x < 0.0 ? -1.0 : 1.0) * max(abs(d.x), 0.30);
    d.y = (d.y < 0.0 ? -1.0 : 1.0) * max(abs(d.y), 0.28);
    f.dir = normalize(d);
    float2 arena = U.arenaMax - U.arenaMin;
    float speed = length(max(arena, float2(320.0, 240.0))) * lerp(1.32, 2.08, h5);

    float life = saturate((ms - f.launch) / max(f.end - f.launch, 1.0));
    float grow = lerp(0.55, 1.0, saturate(life / 0.08));
    float burn = 1.0 - 0.78 * saturate((life - 0.74) / 0.26);
    f.radius = r0 * grow * burn;

    float t = max(ms - f.launch, 0.0) / 1000.0;
    float te = effectiveTime(t);
    float2 v = f.dir * speed;
    float2 lo = U.arenaMin + r0 + 3.0;
    float2 hi = U.arenaMax - r0 - 3.0;
    float2 origin = clamp(blastOrigin(), lo, hi);
    bool hitX, hitY, hiX, hiY;
    float hx, hy;
    f.pos.x = foldAxis(origin.x, v.x * te, lo.x, hi.x, hitX, hx, hiX);
    f.pos.y = foldAxis(origin.y, v.y * te, lo.y, hi.y, hitY, hy, hiY);
    f.sinceHit = 99.0;
    f.wall = f.pos;
    f.normal = float2(0.0, 0.0);
    if (hitX) {
        float since = t - realTime(hx / v.x);
        if (since >= 0.0 && since < f.sinceHit) {
            f.sinceHit = since;
            f.wall = float2(hiX ? U.arenaMax.x : U.arenaMin.x, f.pos.y);
            f.normal = float2(hiX ? -1.0 : 1.0, 0.0);
        }
    }
    if (hitY) {
        float since = t - realTime(hy / v.y);
        if (since >= 0.0 && since < f.sinceHit) {
            f.sinceHit = since;
            f.wall = float2(f.pos.x, hiY ? U.arenaMax.y : U.arenaMin.y);
            f.normal = float2(0.0, hiY ? -1.0 : 1.0);
        }
    }
    return f;
}

struct FireballOut
{
    float4 pos : SV_Position;
    float2 p : TEXCOORD0;
    nointerpolation float4 a01 : TEXCOORD1;      // positions now and 22 ms ago
    nointerpolation float4 a2r : TEXCOORD2;      // position 46 ms ago, radius, life fade
    nointerpolation float4 hit : TEXCOORD3;      // wall contact, seconds since, palette
    nointerpolation float3 tint : TEXCOORD4;
};

FireballOut abyssFireballVertex(uint vid : SV_VertexID, uint iid : SV_InstanceID)
{
    FireballOut o = (FireballOut)0;
    float ms = U.ms;
    Fireball f = fireballAt(iid, ms);
    if (ms < f.launch || ms >= f.end) {
        o.pos = hiddenVertex();
        return o;
    }
    float2 p1 = fireballAt(iid, max(ms - 22.0, f.launch)).pos;
    float2 p2 = fireballAt(iid, max(ms - 46.0, f.launch)).pos;
    float pad = 2.15 * f.radius + 8.0;
    float2 lo = min(f.pos, min(p1, p2)) - pad;
    float2 hi = max(f.pos, max(p1, p2)) + pad;
    if (f.sinceHit < 0.13) {
        lo = min(lo, f.wall - 44.0);
        hi = max(hi, f.wall + 44.0);
    }
    float2 c = quadCorner(vid);
    float2 pt = lerp(lo, hi, float2(c.x, 1.0 - c.y));
    o.pos = toClip(pt);
    o.p = pt;
    o.a01 = float4(f.pos, p1);
    o.a2r = float4(p2, f.radius, 1.0 - smoothstep(f.end - 60.0, f.end, ms));
    o.hit = float4(f.wall, f.sinceHit, fmod(float(iid), 3.0));
    // The window sector the ball was launched from tints it.
    o.tint = sampleWindowVivid(float2(0.5, 0.5) + 0.36 * float2(f.dir.x, -f.dir.y));
    return o;
}

float segmentDistance(float2 p, float2 a, float2 b)
{
    float2 ab = b - a;
    float t = saturate(dot(p - a, ab) / max(dot(ab, ab), 1e-4));
    return length(p - a - ab * t);
}

float4 abyssFireballFragment(FireballOut i) : SV_Target
{
    float P = 2.2;
    float2 q = snapPixel(i.p, P);
    float ms = U.ms;
    float radius = max(i.a2r.z, 1.0);
    float2 now = i.a01.xy;
    float d = length(q - now);
    float trail = min(segmentDistance(q, now, i.a01.zw), segmentDistance(q, i.a01.zw, i.a2r.xy));
    uint palette = uint(i.hit.w + 0.5);
    float3 rim = palette == 0u ? COMET_MAGENTA : (palette == 1u ? COMET_CYAN : COMET_VIOLET);
    rim = lerp(rim, i.tint, 0.3);
    float4 acc = float4(0.0, 0.0, 0.0, 0.0);
    float flick = fbm2(q / 7.0 + float2(0.02 * ms, 3.1 * i.hit.w));
    // The trail, thinning behind the ball.
    float trailR = radius * (0.75 + 0.3 * flick);
    if (trail < trailR && d > radius * 0.6) {
        float t = trail / trailR;
        over(acc, t > 0.6 ? rim : COMET_SHADOW, 0.85 * (1.0 - t * 0.5));
    }
    // The dark flame ball with a bright rim.
    float edge = radius * (0.92 + 0.18 * flick);
    if (d < edge) {
        float t = d / edge;
        float3 c = t > 0.78 ? rim : (t > 0.5 ? COMET_SHADOW : COMET_VOID);
        if (t < 0.22) c = lerp(COMET_VOID, rim, 0.35);
        over(acc, c, 1.0);
    }
    over(acc, rim, 0.35 * exp(-max(d - edge, 0.0) / (0.35 * radius)));
    // The impact flash at the wall.
    float since = i.hit.z;
    if (since < 0.13) {
        float u = since / 0.13;
        float dw = length(q - i.hit.xy);
        float ring = abs(dw - 44.0 * bwBlastOut(u, 2.0));
        if (ring < 1.5 * P) over(acc, WHITE, 1.0 - u);
        over(acc, rim, 0.8 * (1.0 - u) * exp(-dw / 10.0));
    }
    acc *= i.a2r.w * safetyFade(i.p);
    if (acc.a <= 0.002) discard;
    return acc;
}

// ---------------------------------------------------------------------------------------------
// Embers (eye and comet): pixel-sized sparks of five kinds

struct EmberOut
{
    float4 pos : SV_Position;
    float2 uv : TEXCOORD0;
    nointerpolation float4 colour : TEXCOORD1;  // rgb, alpha
    nointerpolation float kind : TEXCOORD2;
};

EmberOut hiddenEmber()
{
    EmberOut o = (EmberOut)0;
    o.pos = hiddenVertex();
    return o;
}

EmberOut abyssEmberVertex(uint vid : SV_VertexID, uint iid : SV_InstanceID)
{
    float ms = U.ms;
    float i = float(iid);
    float h1 = hash11Affine(i, 0.0631, 0.1931);
    float h2 = hash11Affine(i, 0.1117, 0.6373);
    float h3 = hash11Affine(i, 0.0877, 0.4241);
    float h4 = hash11Affine(i, 0.1409, 0.8677);
    float h5 = hash11Affine(i, 0.0719, 0.3359);
    float P = pixelSize();
    float2 core = activeCore();
    float2 halfSize = U.imageSize * 0.5;
    float Rr = clamp(0.34 * shortSide(), 68.0, 146.0);
    float Rb = clamp(0.36 * shortSide(), 92.0, 185.0);
    float2 pos;
    float alpha;
    float3 colour;
    bool eye = U.style == 0u;
    uint band = eye ? (iid < 220u ? 0u : (iid < 500u ? 1u : (iid < 860u ? 2u : 3u)))
                    : (iid < 72u ? 0u : (iid < 132u ? 4u : 5u));

    if (band == 0u) {
        // Window pixels spiralling into the core.
        float start = eye ? lerp(95.0, 370.0, h1) : lerp(85.0, 270.0, h1);
        float life = lerp(165.0, 300.0, h2);
        float u = (ms - start) / life;
        if (u < 0.0 || u >= 1.0) return hiddenEmber();
        float2 from = (float2(h3, h4) - 0.5) * U.imageSize * 0.94;
        float2 rel = from - core;
        float pull = bwWhipIn(u, 1.6);
        pos = core + rotate2(rel * (1.0 - pull), (eye ? 3.2 : 2.2) * pull * (h5 < 0.5 ? 1.0 : -1.0));
        colour = windowColour(windowUV(from)).rgb;
        alpha = smoothstep(0.0, 0.08, u) * (1.0 - smoothstep(0.82, 1.0, u));
    } else if (band == 1u) {
        // Sparks bursting from the slash, the first 160 along its length.
        float start = lerp(378.0, 436.0, h1);
        float life = lerp(240.0, 420.0, h2);
        float u = (ms - start) / life;
        if (u < 0.0 || u >= 1.0) return hiddenEmber();
        float y0 = iid < 380u ? (h3 * 2.0 - 1.0) * Rr * 1.4 : (h3 - 0.5) * Rr * 0.4;
        float side = h4 < 0.5 ? -1.0 : 1.0;
        float2 vel = float2(side * lerp(60.0, 260.0, h5), lerp(-40.0, 90.0, h2));
        float t = (ms - start) / 1000.0;
        pos = core + float2(0.0, y0) + vel * t + float2(0.0, 70.0 * t * t);
        colour = h5 > 0.6 ? EYE_GOLD : (h5 > 0.3 ? EYE_AMBER : EYE_CRIMSON);
        alpha = 1.0 - smoothstep(0.6, 1.0, u);
    } else if (band == 2u) {
        // Generations born on the eye's ring from 320 ms, drifting out and up.
        float period = lerp(195.0, 320.0, h1);
        float phase = h2 * period;
        float g = floor((ms - 320.0 - phase) / period);
        float birth = 320.0 + phase + g * period;
        if (ms < 320.0 + phase || birth > 810.0 || ms >= 990.0) return hiddenEmber();
        float u = (ms - birth) / period;
        float ga = hash11Affine(i + 17.0 * g, 0.0997, 0.2671) * TAU;
        float gr = Rr * lerp(0.85, 1.3, hash11Affine(i + 31.0 * g, 0.1213, 0.4471));
        float2 dir = float2(cos(ga), sin(ga));
        pos = core + dir * (gr + 40.0 * u) + float2(0.0, 55.0 * u);
        colour = lerp(EYE_TEAL, EYE_AMBER, h3);
        alpha = sin(PI * u);
    } else if (band == 3u) {
        // Glints around the closing star.
        float start = lerp(855.0, 970.0, h1);
        if (ms < start || ms >= 1078.0) return hiddenEmber();
        float u = (ms - start) / (1078.0 - start);
        float2 dir = float2(cos(h2 * TAU), sin(h2 * TAU));
        pos = core + dir * Rr * (0.15 + 0.55 * h3) * (0.6 + 0.4 * u);
        colour = lerp(EYE_GOLD, WHITE, h4);
        alpha = sin(PI * u) * (0.6 + 0.4 * sin(0.05 * ms + 6.0 * h5));
    } else if (band == 4u) {
        // Sprayed out of the blast.
        float start = lerp(352.0, 414.0, h1);
        float life = lerp(260.0, 520.0, h2);
        float u = (ms - start) / life;
        if (u < 0.0 || u >= 1.0) return hiddenEmber();
        float2 dir = float2(cos(h3 * TAU), sin(h3 * TAU));
        pos = blastOrigin() + dir * Rb * lerp(0.18, 2.08, h4) * bwBlastOut(u, 2.2);
        colour = h5 > 0.66 ? COMET_CYAN : (h5 > 0.33 ? COMET_MAGENTA : COMET_VIOLET);
        alpha = 1.0 - smoothstep(0.55, 1.0, u);
    } else {
        // Shed behind a fireball in generations from 365 ms.
        uint ball = (iid - 132u) % 12u;
        float period = lerp(195.0, 300.0, h1);
        float phase = h2 * period;
        float g = floor((ms - 365.0 - phase) / period);
        float birth = 365.0 + phase + g * period;
        if (ms < 365.0 + phase) return hiddenEmber();
        Fireball f = fireballAt(ball, birth);
        if (birth < f.launch || birth >= f.end) return hiddenEmber();
        float u = (ms - birth) / period;
        float2 jitter = (float2(hash11Affine(i + 13.0 * g, 0.0811, 0.5903), hash11Affine(i + 29.0 * g, 0.1301, 0.2099)) - 0.5);
        pos = clamp(f.pos + jitter * f.radius * 1.6 + float2(0.0, 24.0 * u), U.arenaMin + 2.0, U.arenaMax - 2.0);
        colour = fmod(float(ball), 3.0) < 0.5 ? COMET_MAGENTA : (fmod(float(ball), 3.0) < 1.5 ? COMET_CYAN : COMET_VIOLET);
        alpha = (1.0 - u) * (1.0 - smoothstep(U.lifespan - 175.0, U.lifespan, ms));
    }
    // Part of them carry the window's colour.
    if (band != 0u && h4 > 0.7) colour = lerp(colour, sampleWindowVivid(windowUV(pos)), 0.45);
    if (alpha <= 0.003) return hiddenEmber();

    // Kinds 0 square, 2 cross star, 3 hollow frame, 4 slash shard, 5 stair cluster.
    float pick = min(floor(h5 * 5.0), 4.0);
    float kind = pick < 0.5 ? 0.0 : pick + 1.0;
    float size = P * lerp(0.8, 2.5, h3) * (kind >= 4.0 ? 1.6 : 1.0);
    float2 c = quadCorner(vid);
    float2 snapped = snapPixel(pos, P);
    float2 pt = snapped + (c - 0.5) * float2(size, size) * float2(kind == 4.0 ? 2.0 : 1.0, 1.0);
    EmberOut o;
    o.pos = toClip(pt);
    o.uv = c;
    o.colour = float4(colour, alpha * safetyFade(pos));
    o.kind = kind;
    return o;
}

float4 abyssEmberFragment(EmberOut i) : SV_Target
{
    float2 q = i.uv * 2.0 - 1.0;
    float kind = i.kind;
    bool on;
    if (kind < 1.0) {
        on = true;
    } else if (kind < 2.5) {
        on = abs(q.x) < 0.34 || abs(q.y) < 0.34;
    } else if (kind < 3.5) {
        on = max(abs(q.x), abs(q.y)) > 0.5;
    } else if (kind < 4.5) {
        on = abs(q.y + q.x * 0.3) < 0.38;
    } else {
        on = (q.x < 0.0 && q.y < 0.0) || (q.x >= 0.0 && q.y >= 0.0);
    }
    if (!on) discard;
    float a = i.colour.a;
    if (a <= 0.003) discard;
    return float4(i.colour.rgb * a, a);
}

// ---------------------------------------------------------------------------------------------
// Nova shards: two layers flying out with the shell

struct ShardOut
{
    float4 pos : SV_Position;
    float2 uv : TEXCOORD0;
    nointerpolation float4 colour : TEXCOORD1;  // rgb, alpha
    nointerpolation float4 patch : TEXCOORD2;   // window uv of the patch centre, patch size in uv
    nointerpolation float4 look : TEXCOORD3;    // kind (0 star, 1 streak, 2 plate), burn
};

ShardOut abyssNovaShardVertex(uint vid : SV_VertexID, uint iid : SV_InstanceID)
{
    ShardOut o = (ShardOut)0;
    float ms = U.ms;
    float i = float(iid);
    float h1 = hash11Affine(i, 0.0673, 0.2417);
    float h2 = hash11Affine(i, 0.1181, 0.5881);
    float h3 = hash11Affine(i, 0.0929, 0.3347);
    float h4 = hash11Affine(i, 0.1447, 0.7213);
    float h5 = hash11Affine(i, 0.0787, 0.1549);
    bool glint = iid >= 490u;
    bool fast = iid < 215u || (glint && (iid % 2u) == 0u);
    uint layer = fast ? 0u : 1u;
    float R = novaRadius();
    float2 core = blastOrigin();

    float2 born = (float2(h1, h2) - 0.5) * U.imageSize * 0.94;
    float2 rel = born - core;
    float ang = atan2(rel.y, rel.x) + (h3 - 0.5) * 0.3;
    float2 dir = float2(cos(ang), sin(ang));
    float band = lerp(0.32, 1.04, h4) * lerp(0.86, 1.16, h5);
    float2 parallax = novaParallax(fast ? 1.15 : 0.25);
    float shell = shellRadius(layer, ms) * R * band;
    float swirl = (fast ? -0.10 : 0.08) * bwRamp(ms, 500.0, 800.0) + (fast ? -0.38 : 0.26) * bwRamp(ms, 800.0, 1158.0);
    float2 onShell = core + parallax + rotate2(dir * shell, swirl);
    float2 start = lerp(born, core, 0.13);
    float move = bwBlastOut(bwRamp(ms, 266.0, 388.0), 2.2);
    float2 pos = lerp(start, onShell, move);

    float fadeIn = glint ? smoothstep(385.0, 535.0, ms) : smoothstep(262.0, 308.0, ms);
    float fadeOut = glint ? 1.0 - smoothstep(900.0, 1155.0, ms)
                          : (fast ? 1.0 - smoothstep(900.0, 1120.0, ms) : 1.0 - smoothstep(985.0, 1158.0, ms));
    float alpha = fadeIn * fadeOut;
    if (length(pos - core) > 0.95 * max(U.viewport.x, U.viewport.y)) alpha = 0.0;
    if (alpha <= 0.003) {
        o.pos = hiddenVertex();
        return o;
    }

    float kind = (glint || h5 > 0.84) ? 0.0 : (h5 > 0.62 ? 1.0 : 2.0);
    float size = fast ? lerp(10.5, 25.5, h3) : lerp(6.0, 15.5, h3);
    size *= 1.0 + (fast ? 1.05 : 0.32) * bwRamp(ms, 800.0, 1158.0);
    if (kind == 0.0) {
        size *= glint ? lerp(0.95, 1.75, h2) : 1.0;
        alpha *= lerp(0.48, 1.0, h1);
    }
    float spinRate = lerp(0.78, 1.90, h2) * (h1 < 0.5 ? -1.0 : 1.0);
    float spinTime = ms / 1000.0 + 0.6 * bwRamp(ms, 520.0, 800.0) + 1.4 * bwRamp(ms, 800.0, 1158.0);
    float spin = spinRate * TAU * spinTime + h4 * TAU;
    float2 sz = float2(size, size);
    float2 axis = float2(cos(spin), sin(spin));
    if (kind == 1.0) {
        float stretch = lerp(1.12, 2.05, h3) * (1.0 + 0.6 * bwRamp(ms, 794.0, 1045.0));
        axis = dir;
        sz = float2(size * stretch, size * 0.34);
    } else if (kind == 2.0) {
        sz.y *= 0.30 + 0.70 * abs(cos(1.7 * spin + h5 * 3.0));
    }
    float2 c = quadCorner(vid) - 0.5;
    float2 normal = float2(-axis.y, axis.x);
    float2 pt = pos + axis * c.x * sz.x + normal * c.y * sz.y;

    float burn = bwRamp(ms, 620.0, 920.0);
    float3 colour = kind == 0.0 ? lerp(NOVA_HOT, NOVA_ROSE_GOLD, 0.3 * burn)
                                : lerp(fast ? NOVA_CRIMSON : NOVA_VIOLET, NOVA_ROSE_GOLD, burn);
    float patchSize = clamp(1.45 * size, 10.0, 36.0);
    o.pos = toClip(pt);
    o.uv = c + 0.5;
    o.colour = float4(colour, alpha * safetyFade(pos));
    o.patch = float4(windowUV(born), patchSize / max(U.imageSize, 1.0));
    o.look = float4(kind, burn, 0.0, 0.0);
    return o;
}

float4 abyssNovaShardFragment(ShardOut i) : SV_Target
{
    float2 q = i.uv * 2.0 - 1.0;
    float kind = i.look.x;
    float a = i.colour.a;
    float3 c = i.colour.rgb;
    if (kind < 0.5) {
        // A four-point star.
        float star = min(abs(q.x), abs(q.y)) * 4.0 + max(abs(q.x), abs(q.y)) * 0.6;
        if (star > 0.9) discard;
        c = lerp(c, WHITE, 1.0 - star);
    } else if (kind < 1.5) {
        // A streak, hot at its head.
        float edge = abs(q.y) + 0.35 * max(-q.x, 0.0);
        if (edge > 0.9) discard;
        c = lerp(c, NOVA_HOT, saturate(q.x));
    } else {
        // A faceted plate carrying its patch of the window, burning at the rim.
        if (abs(q.x) + abs(q.y) * 0.7 > 1.05) discard;
        float4 w = windowColour(i.patch.xy + (i.uv - 0.5) * i.patch.zw);
        float rim = smoothstep(0.55, 1.0, abs(q.x) + abs(q.y) * 0.7);
        float3 facet = q.x + q.y > 0.0 ? c : c * 0.62;
        c = lerp(lerp(w.rgb, facet, 0.25 + 0.6 * i.look.y), NOVA_ROSE_GOLD, rim * 0.8);
        a *= max(w.a, 0.6);
    }
    if (a <= 0.003) discard;
    return float4(c * a, a);
}
