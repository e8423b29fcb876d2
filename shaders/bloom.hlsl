// Velvet Bloom: the window withers into a plant form that springs up where it stood, sways and
// whips shut into the focus. Geometry is in window-local points: origin at the window's centre,
// x to the right, y up. Style numbers: 0 anemone, 1 prismfur, 2 dandelion, 3 bouquet, 4 thornvine.

#include "hash.hlsl"

struct Uniforms
{
    float2 viewport;      // overlay size in points
    float2 imageSize;     // window size in points
    float2 windowOffset;  // window centre minus overlay centre, y up
    float2 focus;
    float2 initialFocus;
    float ms;
    float lifespan;
    float margin;
    uint style;
    uint hasSnapshot;
    uint followEnabled;
    uint tipCount;
    uint3 _pad;
};

cbuffer BloomUniforms : register(b0)
{
    Uniforms U;
};

Texture2D snapshot : register(t0);
SamplerState samp : register(s0);

static const float PI = 3.14159265;
static const float TAU = 6.2831853;
static const uint DANDELION_SEEDS = 152u;

// ---------------------------------------------------------------------------------------------
float hash11LoopMad(float a, float k1, float b, float k2)
{
    precise float bk = b * k2;
    precise float s = fmaExact(a, k1, bk) * 0.1031;
    return hash11Scaled(s);
}

// ---------------------------------------------------------------------------------------------
// Shared geometry and colour.

#include "quad.hlsl"

float4 toClip(float2 pt)
{
    return float4((pt + U.windowOffset) * 2.0 / U.viewport, 0.0, 1.0);
}

float2 overlayMin() { return -0.5 * U.viewport - U.windowOffset; }
float2 overlayMax() { return 0.5 * U.viewport - U.windowOffset; }

float safetyFade(float2 p)
{
    float2 lo = p - overlayMin();
    float2 hi = overlayMax() - p;
    return smoothstep(2.0, 18.0, min(min(lo.x, lo.y), min(hi.x, hi.y)));
}

float2 rotate2(float2 v, float a)
{
    float c = cos(a);
    float s = sin(a);
    return float2(c * v.x - s * v.y, s * v.x + c * v.y);
}

float powSafe(float x, float e) { return x <= 0.0 ? 0.0 : pow(x, e); }

float segmentDistance(float2 p, float2 a, float2 b, out float k)
{
    float2 ab = b - a;
    k = saturate(dot(p - a, ab) / max(dot(ab, ab), 0.0001));
    return length(p - (a + ab * k));
}

float2 halfSize() { return max(U.imageSize * 0.5, float2(1.0, 1.0)); }
float shorterSide() { return max(min(U.imageSize.x, U.imageSize.y), 1.0); }

// The point the window shrinks towards: the focus, kept well inside the window.
float2 anchorPoint() { return clamp(U.focus, -0.72 * halfSize(), 0.72 * halfSize()); }

float2 windowUv(float2 p)
{
    return float2(p.x / max(U.imageSize.x, 1.0) + 0.5, 0.5 - p.y / max(U.imageSize.y, 1.0));
}

// Grey panels, a lighter top bar and a darker card: the window when no picture could be taken.
float3 placeholder(float2 uv)
{
    float3 c = (uv.x < 0.3) ? float3(0.46, 0.46, 0.46) : float3(0.68, 0.68, 0.68);
    if (uv.y < 0.09) c = float3(0.80, 0.80, 0.81);
    if (uv.x > 0.38 && uv.x < 0.92 && uv.y > 0.24 && uv.y < 0.62) c = float3(0.36, 0.36, 0.37);
    return c;
}

// Straight colour and alpha of the window at window point p.
float4 sampleBloomWin(float2 p)
{
    float2 uv = saturate(windowUv(p));
    if (U.hasSnapshot == 0) return float4(placeholder(uv), 1.0);
    float4 c = snapshot.SampleLevel(samp, uv, 0.0);
    float3 rgb = c.a >= 0.01 ? c.rgb / c.a : float3(0.63, 0.63, 0.63);
    return float4(saturate(rgb), c.a);
}

// The palette colour pulled towards a vivid version of the window's colour at p.
float3 sampleBloomColor(float2 p, float3 palette, float strength)
{
    if (U.hasSnapshot == 0) return palette;
    float4 w = sampleBloomWin(p);
    float l = dot(w.rgb, float3(0.2126, 0.7152, 0.0722));
    float3 vivid = clamp(lerp(l.xxx, w.rgb, 1.88) + 0.08, 0.14, 0.98);
    float chroma = max(w.r, max(w.g, w.b)) - min(w.r, min(w.g, w.b));
    float m = min(strength * lerp(0.60, 1.15, smoothstep(0.04, 0.34, chroma)), 0.86) * w.a;
    return lerp(palette, vivid, m);
}

float3 pigmentBudColor(uint style, float index)
{
    float k = frac(index);
    if (style == 0)
    {
        if (k < 0.24) return float3(0.79, 0.30, 0.48);
        if (k < 0.48) return float3(0.28, 0.72, 0.60);
        if (k < 0.70) return float3(0.92, 0.77, 0.42);
        if (k < 0.86) return float3(0.68, 0.56, 0.90);
        return float3(0.95, 0.91, 0.86);
    }
    if (style == 1)
    {
        if (k < 0.28) return float3(0.06, 0.94, 1.00);
        if (k < 0.56) return float3(1.00, 0.18, 0.74);
        if (k < 0.82) return float3(0.64, 1.00, 0.18);
        return float3(0.46, 0.26, 1.00);
    }
    if (style == 2)
    {
        if (k < 0.36) return float3(1.00, 0.97, 0.90);
        if (k < 0.68) return float3(1.00, 0.74, 0.82);
        return float3(0.62, 0.86, 1.00);
    }
    if (style == 3)
    {
        if (k < 0.26) return float3(0.96, 0.28, 0.44);
        if (k < 0.52) return float3(1.00, 0.62, 0.38);
        if (k < 0.76) return float3(0.99, 0.91, 0.86);
        return float3(0.42, 0.56, 0.98);
    }
    if (k < 0.34) return float3(0.14, 0.82, 0.54);
    if (k < 0.68) return float3(0.96, 0.78, 0.28);
    return float3(0.94, 0.18, 0.38);
}

// A rainbow sheen that drifts with t, leaning on the plume's palette.
float3 iridescentPlumeColor(float t, float2 p)
{
    float3 sheen = 0.5 + 0.5 * cos(TAU * (t + float3(0.0, 0.33, 0.67)));
    float3 base = sampleBloomColor(p, pigmentBudColor(1u, t), 0.8);
    return saturate(lerp(base, sheen, 0.35));
}

// Straight colour over a premultiplied accumulator.
float4 overAcc(float4 acc, float3 rgb, float a)
{
    a = saturate(a);
    return float4(rgb * a, a) + acc * (1.0 - a);
}

// A reference radius for the plant, set by the window's shorter side.
float plantRadius()
{
    return clamp(0.44 * shorterSide(), 92.0, 198.0);
}

// ---------------------------------------------------------------------------------------------
// The withering window.

struct WindowTiming
{
    float shrinkTo, keepA, keepB, waveIn, waveOut, fadeA, fadeB;
};

WindowTiming windowTiming()
{
    WindowTiming t;
    t.shrinkTo = 0.84;
    t.keepA = 95.0;
    t.keepB = 575.0;
    t.waveIn = 165.0;
    t.waveOut = 515.0;
    t.fadeA = 555.0;
    t.fadeB = 592.0;
    if (U.style == 1)
    {
        t.shrinkTo = 0.86;
        t.keepA = 90.0;
        t.keepB = 558.0;
        t.waveOut = 500.0;
        t.fadeA = 536.0;
        t.fadeB = 572.0;
    }
    else if (U.style == 4)
    {
        t.shrinkTo = 0.88;
        t.keepA = 90.0;
        t.keepB = 582.0;
        t.waveOut = 522.0;
        t.fadeA = 560.0;
        t.fadeB = 598.0;
    }
    return t;
}

float3 plantTint(float2 p, float k)
{
    return sampleBloomColor(p, pigmentBudColor(U.style, k), 0.8);
}

// The window's straight colour and alpha at p.
float4 witheringWindow(float2 p)
{
    float ms = U.ms;
    float2 hs = halfSize();
    float2 anchor = anchorPoint();
    float angle = atan2(p.y - anchor.y, p.x - anchor.x);
    float k = angle / TAU + 0.5;

    if (U.style == 3)
    {
        float2 q = p;
        if (any(abs(q) > hs)) return float4(0.0, 0.0, 0.0, 0.0);
        float4 w = sampleBloomWin(q);
        float clean = bwWhipIn(bwRamp(ms, 520.0, 635.0), 2.1);
        w.a *= 1.0 - clean;
        float border = sin(PI * bwRamp(ms, 10.0, 100.0)) * 0.35;
        float edge = 1.0 - smoothstep(0.0, 3.0, min(hs.x - abs(q.x), hs.y - abs(q.y)));
        w.rgb = lerp(w.rgb, plantTint(p, k), border * edge);
        return w;
    }

    WindowTiming tm = windowTiming();
    float shrink = lerp(1.0, tm.shrinkTo, bwWhipIn(bwRamp(ms, tm.keepA - 10.0, tm.keepB - 15.0), 2.25));
    float2 q = anchor + (p - anchor) / shrink;
    if (any(abs(q) > hs)) return float4(0.0, 0.0, 0.0, 0.0);
    float4 w = sampleBloomWin(q);

    float2 far = max(abs(hs - anchor), abs(-hs - anchor));
    float farthest = length(far);
    float whip = bwWhipIn(bwRamp(ms, tm.keepA, tm.keepB), 2.45);
    float radius = lerp(farthest + 32.0, -34.0, whip);
    float wave = 26.0 * bwRamp(ms, 90.0, tm.waveIn) * (1.0 - bwRamp(ms, tm.waveOut, tm.fadeB - 10.0));
    radius += wave * sin(12.0 * angle + ms * 0.0065);
    float d = length(q - anchor);
    float keep = 1.0 - smoothstep(radius - 1.5, radius + 1.5, d);
    float rim = (1.0 - smoothstep(0.0, 36.0, radius - d)) * step(0.0001, whip);
    float edge = 1.0 - smoothstep(0.0, 3.0, min(hs.x - abs(q.x), hs.y - abs(q.y)));
    float border = sin(PI * bwRamp(ms, 10.0, 100.0)) * 0.35 * edge;
    float3 tint = plantTint(p, k + 0.15 * sin(angle * 3.0 + ms * 0.004));
    w.rgb = lerp(w.rgb, tint, saturate(max(rim * 0.9, border)));
    w.a *= keep * (1.0 - bwRamp(ms, tm.fadeA, tm.fadeB));
    return w;
}

// ---------------------------------------------------------------------------------------------
// Anemone: two layers of silk petals around the focus.

// Coverage of a ring of n rounded petals of length len, with the petal's angular position.
float petalRing(float2 rel, float n, float len, float phase, out float across, out float along)
{
    float r = length(rel);
    float a = atan2(rel.y, rel.x) / TAU * n + phase;
    float local = frac(a) - 0.5;
    across = local;
    along = r / max(len, 0.001);
    float edge = len * (0.30 + 0.70 * powSafe(cos(PI * local), 0.65));
    return 1.0 - smoothstep(edge - 1.2, edge + 1.2, r);
}

float4 anemoneScene(float2 p, float4 acc)
{
    float ms = U.ms;
    float R = plantRadius();
    float2 c = U.focus;
    float u = bwRamp(ms, 740.0, 1114.0);
    float twist = bwSpinUp(u, 0.14, 0.92, 2.35);
    float feather = 1.0 - bwWhipIn(u, 2.20);
    float close = bwSnapClose(bwRamp(ms, 680.0, 990.0), 0.06, 0.16, 2.4);
    float grow = lerp(0.62, 1.0, smoothstep(0.0, 1.0, bwRamp(ms, 135.0, 465.0)));
    float sway = 0.06 * sin(ms * 0.0052);
    float2 rel = rotate2(p - c, -(twist + sway));
    float r = length(rel);

    float open[2];
    open[0] = bwSpringOut(bwRamp(ms, 18.0, 145.0), 7.0, 11.5);
    open[1] = bwSpringOut(bwRamp(ms, 22.0, 220.0), 6.6, 12.6);
    float count[2] = {7.0, 5.0};
    float size[2] = {0.78, 0.50};
    [unroll] for (int layer = 0; layer < 2; ++layer)
    {
        float len = R * size[layer] * open[layer] * grow * close;
        if (len < 0.5) continue;
        float across, along;
        float cover = petalRing(rel, count[layer], len, layer * 0.5 + 0.08, across, along);
        if (cover <= 0.0) continue;
        float idx = floor(atan2(rel.y, rel.x) / TAU * count[layer] + layer * 0.5 + 0.08);
        float3 pal = plantTint(p, idx * 0.23 + layer * 0.37);
        float3 cream = float3(0.95, 0.91, 0.86);
        float3 col = lerp(pal, cream, 0.35 * (1.0 - smoothstep(0.0, 0.55, along)));
        col *= 0.80 + 0.20 * (1.0 - abs(across) * 2.0);
        col = lerp(col, col * 0.72, (1.0 - smoothstep(0.0, 0.05, abs(across))) * 0.5);
        float sheen = 0.12 * smoothstep(0.55, 1.0, along);
        acc = overAcc(acc, saturate(col + sheen), cover * 0.90 * feather);
    }
    float core = R * 0.13 * open[1] * grow * close;
    if (core > 0.5)
    {
        float dots = 0.5 + 0.5 * sin(rel.x * 1.3) * sin(rel.y * 1.3);
        float3 gold = lerp(float3(0.92, 0.77, 0.42), float3(0.55, 0.30, 0.20), dots * 0.5);
        acc = overAcc(acc, gold, (1.0 - smoothstep(core - 1.0, core + 1.0, r)) * feather);
    }
    return acc;
}

// ---------------------------------------------------------------------------------------------
// Prismfur: a peacock plume of parabolic barbs over a short fan at its base.

float plumeReach() { return clamp(0.50 * shorterSide(), 84.0, 200.0); }
float2 plumeBase() { return U.focus - float2(0.0, 0.42 * plumeReach()); }

// Distance from p to the parabola base + dir s len + side k s^2 len, s in [0, 1], with the
// parameter of the nearest point (sampled, then refined once).
float projectParabolicPlume(float2 rel, float angle, float len, float bend, out float s)
{
    float2 dir = float2(sin(angle), cos(angle));
    float2 side = float2(dir.y, -dir.x);
    float x = dot(rel, dir);
    float y = dot(rel, side);
    s = saturate(x / max(len, 0.001));
    float yc = bend * s * s * len;
    // One Newton-like step along the curve's slope keeps the stroke even where it bends.
    float slope = 2.0 * bend * s;
    float d = abs(y - yc) / sqrt(1.0 + slope * slope);
    float beyond = max(x - len, 0.0) + max(-x, 0.0);
    return sqrt(d * d + beyond * beyond);
}

float4 prismfurScene(float2 p, float4 acc)
{
    float ms = U.ms;
    float L = plumeReach();
    float2 rel = p - plumeBase();
    float droop = bwBlastOut(bwRamp(ms, 220.0, 1080.0), 1.85);
    float pinch = bwWhipIn(bwRamp(ms, 710.0, 1114.0), 2.55);
    float fade = 1.0 - bwRamp(ms, 950.0, 1116.0);
    float spread = 1.14 * (1.0 - 0.64 * pinch);
    float sway = 0.05 * sin(ms * 0.0047);
    if (fade <= 0.0) return acc;

    // The fan of seven short filaments at the base.
    float fanGrow = bwBlastOut(bwRamp(ms, 25.0, 145.0), 2.0) * (1.0 - pinch);
    [loop] for (int f = 0; f < 7; ++f)
    {
        float t = f / 6.0;
        float s;
        float d = projectParabolicPlume(rel, (t - 0.5) * 1.8 + sway, 0.30 * L * fanGrow, 0.0, s);
        float a = exp(-d / 0.9) * (1.0 - smoothstep(0.7, 1.0, s)) * step(0.5, fanGrow * L);
        acc = overAcc(acc, iridescentPlumeColor(0.1 * f + 0.4 * s, p), a * 0.85 * fade);
    }
    // Fifteen fine strands between the barbs, the centre ones first.
    [loop] for (int j = 0; j < 15; ++j)
    {
        float t = j / 14.0;
        float delay = 95.0 * abs(t - 0.5) * 2.0;
        float grow = bwBlastOut(bwRamp(ms, 100.0 + delay, 400.0 + delay), 2.2) * (1.0 - 0.35 * pinch);
        float len = L * (0.95 + 0.12 * sin(j * 2.3)) * grow;
        if (len < 1.0) continue;
        float angle = (t - 0.5) * 2.0 * spread * 1.04 + sway;
        float bend = (t - 0.5) * 0.9 * droop;
        float s;
        float d = projectParabolicPlume(rel, angle, len, bend, s);
        float a = exp(-d / 0.55) * 0.55 * (1.0 - smoothstep(0.85, 1.0, s));
        acc = overAcc(acc, iridescentPlumeColor(0.7 * s + 0.05 * j, p), a * fade);
    }
    // Ten barbs, each a bundle of three parabolic filaments ending in an eye.
    [loop] for (int b = 0; b < 10; ++b)
    {
        float t = b / 9.0;
        float dd = abs(t - 0.5);
        float unfurl = bwBlastOut(bwRamp(ms, 90.0 + 95.0 * dd, 365.0 + 65.0 * dd), 2.0);
        float len = L * (1.05 - 0.25 * dd) * unfurl * (1.0 - 0.30 * pinch);
        if (len < 1.0) continue;
        float angle = (t - 0.5) * 2.0 * spread + sway;
        float bendBase = (t - 0.5) * 1.1 * droop + 0.08 * sin(ms * 0.006 + b);
        [unroll] for (int k = 0; k < 3; ++k)
        {
            float s;
            float d = projectParabolicPlume(rel, angle + (k - 1) * 0.035, len * (1.0 - 0.06 * k),
                                            bendBase + (k - 1) * 0.10, s);
            float a = exp(-d / (0.75 + 0.35 * s)) * (1.0 - smoothstep(0.9, 1.0, s));
            acc = overAcc(acc, iridescentPlumeColor(0.6 * s + 0.11 * b + 0.05 * k, p), a * 0.9 * fade);
        }
        // The eye at the barb's tip.
        float2 dir = float2(sin(angle), cos(angle));
        float2 side = float2(dir.y, -dir.x);
        float2 tip = dir * len + side * bendBase * len;
        float2 e = rel - tip;
        float2 eu = float2(dot(e, side), dot(e, dir)) / float2(5.0, 7.5);
        float er = length(eu) / max(unfurl, 0.01);
        if (er < 1.2)
        {
            float3 ring = er < 0.38 ? float3(0.46, 0.26, 1.00)
                        : (er < 0.7 ? float3(0.06, 0.94, 1.00) : float3(0.64, 1.00, 0.18));
            ring = lerp(ring, sampleBloomColor(p, ring, 0.5), 0.5);
            acc = overAcc(acc, ring, (1.0 - smoothstep(0.95, 1.15, er)) * 0.92 * fade);
        }
    }
    return acc;
}

// ---------------------------------------------------------------------------------------------
// Dandelion: a seed head of three layers whose seeds leave one by one.

float dandelionRadius() { return clamp(0.30 * shorterSide(), 56.0, 128.0); }

struct Seed
{
    float angle;
    float reach;  // fraction of the head radius
    float detach;
    float h1, h2;
};

// Seeds on the windward (upper right) side and in the outer layers leave first; all are gone a
// little after the head starts to fade.
float dandelionDetachMs(float angle, float reach, float h1, float h2)
{
    float windward = 0.5 + 0.5 * cos(angle - 0.7);
    return 360.0 + 260.0 * (1.0 - windward) + 60.0 * (1.0 - reach) + 90.0 * h1 + 40.0 * h2;
}

// Seed i: layers of 40, 56 and 56 seeds, the outer ones reaching furthest.
Seed dandelionSeed(uint i)
{
    uint layer = i < 40u ? 0u : (i < 96u ? 1u : 2u);
    uint first = layer == 0u ? 0u : (layer == 1u ? 40u : 96u);
    float n = layer == 0u ? 40.0 : 56.0;
    float j = float(i - first);
    Seed s;
    s.h1 = hash11Affine(float(i), 0.237130, 0.440237);  // k 2.3, c 4.27
    s.h2 = hash11LoopMad(float(i), 1.37, float(layer), 7.1);
    s.angle = (j + 0.5 * float(layer) + 0.4 * (s.h1 - 0.5)) / n * TAU;
    s.reach = layer == 0u ? 0.58 : (layer == 1u ? 0.80 : 1.0);
    s.detach = dandelionDetachMs(s.angle, s.reach, s.h1, s.h2);
    return s;
}

float2 dandelionHead() { return U.focus + float2(0.0, 0.12 * dandelionRadius()); }

float dandelionGrow() { return smoothstep(0.0, 1.0, bwRamp(U.ms, 100.0, 385.0)); }

float4 dandelionScene(float2 p, float4 acc)
{
    float ms = U.ms;
    float R = dandelionRadius();
    float2 head = dandelionHead();
    float grow = dandelionGrow();
    float fade = 1.0 - bwRamp(ms, 740.0, 960.0);
    if (fade <= 0.0 || grow <= 0.0) return acc;
    float2 sway = float2(3.0 * sin(ms * 0.0041), 0.0);
    float2 rel = p - head - sway;

    // The stem, bending slightly with the sway.
    float k;
    float2 stemFoot = U.focus - float2(0.0, 1.25 * R);
    float ds = segmentDistance(p, stemFoot, head + sway, k);
    float stemA = exp(-ds / 1.1) * grow * 0.8;
    acc = overAcc(acc, plantTint(p, 0.5) * 0.85, stemA * fade);

    float r = length(rel);
    float ang = atan2(rel.y, rel.x);
    if (ang < 0.0) ang += TAU;
    // The puff's soft glow, thinning as the seeds leave.
    float puff = (1.0 - smoothstep(0.55 * R, 1.08 * R, r)) * grow * (1.0 - bwRamp(ms, 420.0, 800.0));
    acc = overAcc(acc, plantTint(p, 0.5), puff * 0.30 * fade);
    [unroll] for (uint layer = 0u; layer < 3u; ++layer)
    {
        float n = layer == 0u ? 40.0 : 56.0;
        uint first = layer == 0u ? 0u : (layer == 1u ? 40u : 96u);
        float nearest = floor(ang / TAU * n - 0.5 * float(layer) + 0.5);
        [unroll] for (int o = -1; o <= 1; ++o)
        {
            float jj = nearest + o;
            jj = jj - n * floor(jj / n);
            Seed s = dandelionSeed(first + uint(jj));
            if (ms >= s.detach) continue;
            float2 dir = float2(cos(s.angle), sin(s.angle));
            float len = R * s.reach * grow;
            float2 tip = dir * len;
            float d = segmentDistance(rel, dir * 0.12 * R * grow, tip, k);
            float stalk = exp(-d / 0.7) * 0.85;
            // The pappus: a soft fan of fine hairs around the tip.
            float2 e = rel - tip;
            float er = length(e);
            float fan = (1.0 - smoothstep(4.5 * grow, 8.0 * grow, er)) *
                        (0.55 + 0.40 * saturate(cos(atan2(e.y, e.x) * 9.0 + s.h1 * 6.0)));
            float3 col = plantTint(p, s.h2 * 0.99);
            float a = max(stalk, fan) * (0.65 + 0.35 * float(layer) / 2.0);
            acc = overAcc(acc, col, a * fade);
        }
    }
    // The soft core of the head.
    float core = 0.14 * R * grow;
    acc = overAcc(acc, lerp(float3(1.00, 0.97, 0.90), plantTint(p, 0.8), 0.4),
                  (1.0 - smoothstep(core - 1.0, core + 1.0, r)) * fade);
    return acc;
}

// ---------------------------------------------------------------------------------------------
// Bouquet: nine flowers at fixed places.

static const float2 FLOWER_OFFSETS[9] = {
    float2(0.0, 0.0),    float2(-0.56, 0.46), float2(0.58, 0.44),
    float2(-0.60, -0.42), float2(0.60, -0.44), float2(0.02, 0.74),
    float2(-0.02, -0.72), float2(-0.86, 0.02), float2(0.86, -0.02),
};

struct Flower
{
    float2 centre;
    float radius;
    float open;
    float spin;
};

float bouquetRadius(uint i)
{
    float r = clamp(0.17 * shorterSide(), 24.0, 64.0);
    return i == 0u ? r * 1.22 : r * (0.92 + 0.06 * float(i % 3u));
}

Flower bouquetFlower(uint i)
{
    float ms = U.ms;
    Flower f;
    float2 home = FLOWER_OFFSETS[i] * 0.88 * halfSize() + 0.45 * U.focus;
    float start = 45.0 + powSafe(float(i) / 8.0, 0.84) * 290.0;
    float open = bwSpringOut(bwRamp(ms, start, start + 205.0), 5.8, 13.8);
    float delay = i == 0u ? 65.0 : float(i % 3u) * 24.0;
    float u = bwRamp(ms, 745.0 + delay, 1085.0 + 0.72 * delay);
    f.spin = bwSpinUp(u, 0.18, 1.45, 2.35) + 0.05 * sin(ms * 0.005 + float(i));
    float2 rel = rotate2(home - U.focus, bwSpinUp(u, 0.10, 0.9, 2.35));
    f.centre = U.focus + rel * (1.0 - bwWhipIn(u, 1.8));
    f.radius = bouquetRadius(i);
    f.open = open * bwSnapClose(u, 0.09, 0.18, 2.75);
    return f;
}

// Multiplies the window's alpha down where flowers have opened over it.
float bouquetEaten(float2 p)
{
    float keep = 1.0;
    [loop] for (uint i = 0u; i < 9u; ++i)
    {
        float ms = U.ms;
        float start = 45.0 + powSafe(float(i) / 8.0, 0.84) * 290.0;
        float open = bwSpringOut(bwRamp(ms, start, start + 205.0), 5.8, 13.8);
        float2 home = FLOWER_OFFSETS[i] * 0.88 * halfSize() + 0.45 * U.focus;
        float r = 1.24 * bouquetRadius(i) * open;
        keep *= smoothstep(r - 2.0, r + 2.0, length(p - home));
    }
    return keep;
}

float4 bouquetScene(float2 p, float4 acc)
{
    if (U.ms >= 1136.0) return acc;
    [loop] for (uint i = 0u; i < 9u; ++i)
    {
        Flower f = bouquetFlower(i);
        float size = f.radius * f.open;
        if (size < 0.5) continue;
        float2 rel = rotate2(p - f.centre, -f.spin - float(i) * 0.7);
        if (dot(rel, rel) > size * size * 2.6) continue;
        float k = float(i) / 9.0;
        // Three leaves behind the petals.
        float lr = length(rel);
        float la = atan2(rel.y, rel.x) / TAU * 3.0 + 0.25;
        float lloc = frac(la) - 0.5;
        float leafEdge = size * 1.45 * powSafe(cos(PI * lloc), 2.2);
        float leaf = (1.0 - smoothstep(leafEdge - 1.0, leafEdge + 1.0, lr)) * step(0.35 * size, lr);
        float3 leafCol = sampleBloomColor(p, float3(0.30, 0.62, 0.36), 0.3) * (0.85 + 0.3 * abs(lloc));
        acc = overAcc(acc, leafCol, leaf * 0.92);
        // Two rings of petals and a centre.
        float across, along;
        float outer = petalRing(rel, 6.0, size, 0.0, across, along);
        float3 c0 = plantTint(p, k * 0.26 * 4.0 + 0.01);
        acc = overAcc(acc, c0 * (0.82 + 0.18 * (1.0 - 2.0 * abs(across))), outer * 0.95);
        float inner = petalRing(rel, 5.0, size * 0.62, 0.5, across, along);
        float3 c1 = lerp(plantTint(p, k * 1.04 + 0.52), float3(0.99, 0.91, 0.86), 0.25);
        acc = overAcc(acc, c1 * (0.84 + 0.16 * (1.0 - 2.0 * abs(across))), inner * 0.95);
        float centre = 1.0 - smoothstep(0.17 * size - 1.0, 0.17 * size + 1.0, lr);
        acc = overAcc(acc, float3(1.00, 0.82, 0.40), centre);
    }
    return acc;
}

// ---------------------------------------------------------------------------------------------
// Thornvine: six vines curling into a wreath around the focus, with a rose knot in it.

static const float2 VINE_STARTS[6] = {
    float2(-1.02, 0.55), float2(0.30, 1.02), float2(1.02, 0.40),
    float2(0.85, -1.02), float2(-0.35, -1.02), float2(-1.02, -0.62),
};

float wreathRadius() { return clamp(0.24 * shorterSide(), 48.0, 96.0); }
float thornClose() { return bwSnapClose(bwRamp(U.ms, 790.0, 1134.0), 0.10, 0.18, 2.75); }

// Point s (0 to 1) along vine v: in from the window's edge, then along the wreath.
float2 vinePoint(uint v, float s)
{
    float ms = U.ms;
    float Rw = wreathRadius() * thornClose();
    float2 start = VINE_STARTS[v] * halfSize();
    float turn = 0.0014 * ms;
    float entry = float(v) * TAU / 6.0 + turn;
    float2 onRing = U.focus + Rw * float2(cos(entry), sin(entry));
    if (s <= 0.6)
    {
        float t = s / 0.6;
        float2 ctrl = lerp(start, onRing, 0.5) + rotate2(onRing - start, 1.57) * 0.22;
        float2 a = lerp(start, ctrl, t);
        float2 b = lerp(ctrl, onRing, t);
        return lerp(a, b, t);
    }
    float t = (s - 0.6) / 0.4;
    float ang = entry + t * 1.25;
    float rr = Rw * (1.0 - 0.10 * t);
    return U.focus + rr * float2(cos(ang), sin(ang));
}

float4 thornvineScene(float2 p, float4 acc)
{
    float ms = U.ms;
    float fade = 1.0 - bwRamp(ms, 1040.0, 1134.0);
    if (fade <= 0.0) return acc;
    float unwind = 1.0 - 0.78 * bwWhipIn(bwRamp(ms, 770.0, 1134.0), 1.6);
    float3 green = plantTint(p, 0.1);
    [loop] for (uint v = 0u; v < 6u; ++v)
    {
        float grown = bwBlastOut(bwRamp(ms, 22.0 * v, 22.0 * v + 390.0), 2.35);
        // Unwinding gives the vine back from its start: the wreath end stays longest.
        float tail = 1.0 - unwind;
        float reach = grown;
        if (reach <= tail + 0.001) continue;
        float2 prev = vinePoint(v, 0.0);
        float best = 1e6;
        float bestS = 0.0;
        [loop] for (uint seg = 1u; seg <= 10u; ++seg)
        {
            float s1 = float(seg) / 10.0;
            float2 next = vinePoint(v, s1);
            float k;
            float d = segmentDistance(p, prev, next, k);
            float s = (s1 - 0.1) + 0.1 * k;
            if (d < best && s <= reach && s >= tail)
            {
                best = d;
                bestS = s;
            }
            prev = next;
            // Leaves at every other joint, springing out once the vine has passed it.
            if ((seg & 1u) == 1u && s1 < reach && s1 > tail)
            {
                float leafStart = 22.0 * v + 390.0 * s1 * 0.45;
                float spring = bwSpringOut(bwRamp(ms, leafStart, leafStart + 165.0), 6.2, 13.5);
                float2 along = normalize(vinePoint(v, s1 + 0.02) - next + 0.0001);
                float side = ((seg >> 1u) & 1u) == 1u ? 1.0 : -1.0;
                float2 outward = rotate2(along, side * 0.9);
                float2 leafC = next + outward * 7.0 * spring;
                float2 lr = p - leafC;
                float2 lu = float2(dot(lr, outward), dot(lr, float2(-outward.y, outward.x))) /
                            max(float2(8.0, 3.6) * spring, 0.01);
                float leaf = 1.0 - smoothstep(0.85, 1.1, length(lu));
                float3 lc = plantTint(p, seg % 3u == 0u ? 0.5 : 0.2) * (0.9 + 0.1 * lu.y);
                acc = overAcc(acc, lc, leaf * 0.95 * fade * step(0.05, spring));
            }
        }
        // Thorns are small spikes along the stroke.
        float thorn = 2.6 * max(0.0, 1.0 - frac(bestS * 42.0 + float(v) * 0.37) * 3.5);
        float width = 1.5 + thorn * 0.6;
        float a = 1.0 - smoothstep(width - 0.8, width + 0.8, best);
        acc = overAcc(acc, green * (0.75 + 0.25 * smoothstep(width, 0.0, best)), a * fade);
    }

    // The rose knot: three lobed rings with a gold rim and a gold centre.
    float open = bwSpringOut(bwRamp(ms, 275.0, 500.0), 6.2, 13.0) * thornClose();
    float size = 0.62 * wreathRadius() * open;
    if (ms >= 275.0 && size > 0.5)
    {
        float2 rel = rotate2(p - U.focus, -0.0014 * ms * 2.0);
        float r = length(rel);
        float ang = atan2(rel.y, rel.x);
        float3 red = plantTint(p, 0.9);
        float3 gold = float3(0.96, 0.78, 0.28);
        [unroll] for (int ring = 0; ring < 3; ++ring)
        {
            float rr = size * (1.0 - 0.30 * ring);
            float lobes = 5.0 + ring;
            float edge = rr * (0.86 + 0.14 * cos(ang * lobes + ring * 1.3));
            float inside = 1.0 - smoothstep(edge - 1.0, edge + 1.0, r);
            float rim = 1.0 - smoothstep(0.0, 1.8, abs(r - edge + 1.2));
            float3 col = red * (0.70 + 0.12 * ring + 0.25 * (r / max(rr, 0.01)));
            acc = overAcc(acc, col, inside * fade);
            acc = overAcc(acc, gold, rim * 0.8 * fade * inside);
        }
        float centre = 1.0 - smoothstep(0.14 * size - 1.0, 0.14 * size + 1.0, r);
        acc = overAcc(acc, gold, centre * fade);
    }
    return acc;
}

// ---------------------------------------------------------------------------------------------
// Pass "bloom.scene".

struct QuadOut
{
    float4 pos : SV_Position;
    float2 local : TEXCOORD0;
};

QuadOut bloomQuadVertex(uint v : SV_VertexID)
{
    float grow = max(U.margin, 118.0);
    float2 hs = U.imageSize * 0.5;
    float2 lo = min(-hs - grow, U.focus - 320.0);
    float2 hi = max(hs + grow, U.focus + 320.0);
    lo = clamp(lo, overlayMin(), overlayMax());
    hi = clamp(hi, overlayMin(), overlayMax());
    float2 c = quadCorner(v);
    float2 p = float2(lerp(lo.x, hi.x, c.x), lerp(hi.y, lo.y, c.y));
    QuadOut o;
    o.pos = toClip(p);
    o.local = p;
    return o;
}

float4 bloomSceneFragment(QuadOut input) : SV_Target
{
    float2 p = input.local;
    float4 acc = float4(0.0, 0.0, 0.0, 0.0);
    float4 w = witheringWindow(p);
    if (U.style == 3) w.a *= bouquetEaten(p);
    acc = overAcc(acc, w.rgb, w.a);
    if (U.style == 0) acc = anemoneScene(p, acc);
    else if (U.style == 1) acc = prismfurScene(p, acc);
    else if (U.style == 3) acc = bouquetScene(p, acc);
    else if (U.style == 4) acc = thornvineScene(p, acc);
    else acc = dandelionScene(p, acc);
    acc *= safetyFade(p);
    if (acc.a <= 0.001) discard;
    return acc;
}

// ---------------------------------------------------------------------------------------------
// Pass "bloom.tip": pollen beads, willow strands, pappus seeds and falling petals.

struct TipOut
{
    float4 pos : SV_Position;
    float2 unit : TEXCOORD0;                   // position in the tip's own box, -1 to 1
    float2 local : TEXCOORD1;                  // overlay point, for the edge fade
    nointerpolation float4 colour : TEXCOORD2; // straight colour, alpha
    nointerpolation uint kind : TEXCOORD3;
};

TipOut culledTip()
{
    TipOut o;
    o.pos = float4(-4.0, -4.0, 0.0, 1.0);
    o.unit = float2(0.0, 0.0);
    o.local = float2(0.0, 0.0);
    o.colour = float4(0.0, 0.0, 0.0, 0.0);
    o.kind = 0u;
    return o;
}

struct Tip
{
    float2 centre;
    float2 extent;  // half size along and across
    float angle;
    float3 colour;
    float alpha;
    uint kind;
};

bool anemoneTip(uint i, float h1, float h2, float h3, inout Tip t)
{
    float ms = U.ms;
    uint chain = i / 4u;
    uint bead = i % 4u;
    float hc = hash11Affine(float(chain), 0.192784, 0.0731);    // k 1.87, c 0.709
    float hc2 = hash11Affine(float(chain), 0.339199, 0.21683);  // k 3.29, c 2.103
    float delay = 65.0 * hc;
    float open = bwSpringOut(bwRamp(ms, 140.0 + delay, 445.0 + delay), 6.0, 13.6);
    float u = bwRamp(ms, 740.0, 1114.0);
    float fold = 1.0 - bwWhipIn(u, 2.2);
    float twist = bwSpinUp(u, 0.14, 0.92, 2.35);
    float angle = hc2 * TAU + twist;
    float2 dir = float2(cos(angle), sin(angle));
    float reach = ((0.76 + 0.30 * hc) * plantRadius() + 5.2 * float(bead)) * open * fold;
    if (reach < 1.0) return false;
    if (i % 3u == 0u)
    {
        t.kind = 1u;
        t.centre = U.focus + dir * reach * 0.55;
        t.extent = float2(reach * 0.45, 1.6);
        t.angle = angle + 0.12 * (h1 - 0.5);
    }
    else
    {
        t.kind = 0u;
        t.centre = U.focus + dir * reach;
        t.extent = (3.4 - 0.45 * float(bead)) * float2(1.0, 1.0);
        t.angle = 0.0;
    }
    t.colour = sampleBloomColor(t.centre, pigmentBudColor(0u, hc * 3.1 + float(bead) * 0.24), 0.7);
    t.alpha = 0.92 * smoothstep(0.0, 0.15, open);
    return true;
}

bool prismfurTip(uint i, float h1, float h2, float h3, inout Tip t)
{
    float start = 140.0 + 480.0 * h1;
    float life = 340.0 + 220.0 * h2;
    float u = (U.ms - start) / life;
    if (u < 0.0 || u >= 1.0) return false;
    float2 origin = float2(h3 - 0.5, frac(h1 * 7.13 + h2) - 0.5) * U.imageSize * 0.9;
    float2 away = origin - plumeBase();
    float2 dir = normalize(away + float2(0.0, 40.0) + 0.0001);
    float travel = bwBlastOut(u, 2.0) * (40.0 + 70.0 * h3);
    t.centre = origin + dir * travel + float2(0.0, 18.0 * u);
    t.colour = iridescentPlumeColor(h2 + u * 0.4, origin);
    t.alpha = 0.9 * smoothstep(0.0, 0.12, u) * (1.0 - smoothstep(0.6, 1.0, u));
    if (i % 3u == 0u)
    {
        t.kind = 0u;
        t.extent = (1.8 + 1.6 * h2) * float2(1.0, 1.0);
        t.angle = 0.0;
    }
    else
    {
        t.kind = 1u;
        t.extent = float2(6.0 + 8.0 * h2, 1.3);
        t.angle = atan2(dir.y, dir.x);
    }
    return true;
}

bool dandelionTip(uint i, float h1, float h2, float h3, inout Tip t)
{
    float ms = U.ms;
    float R = dandelionRadius();
    if (i < DANDELION_SEEDS)
    {
        Seed s = dandelionSeed(i);
        if (ms < s.detach) return false;
        float end = s.detach + (U.lifespan - 4.0 - s.detach) * lerp(0.78, 1.0, h2);
        float u = (ms - s.detach) / max(end - s.detach, 1.0);
        if (u >= 1.0) return false;
        float2 dir = float2(cos(s.angle), sin(s.angle));
        float2 from = dandelionHead() + dir * R * s.reach * dandelionGrow();
        float wind = 0.35 + 0.9 * h3;
        float2 drift = float2(wind, 0.55 + 0.5 * h1) * (110.0 * u) + dir * 26.0 * bwBlastOut(u, 2.0);
        drift.x += 6.0 * sin(ms * 0.009 + h1 * TAU) * u;
        t.kind = 2u;
        t.centre = from + drift;
        t.extent = float2(8.0, 8.0);
        t.angle = s.angle - PI * 0.5 + 0.5 * sin(ms * 0.006 + h2 * TAU) * u;
        t.colour = sampleBloomColor(t.centre, pigmentBudColor(2u, s.h2 * 0.99), 0.6);
        t.alpha = 0.95 * (1.0 - smoothstep(0.7, 1.0, u));
        return true;
    }
    float start = 190.0 + 560.0 * h1;
    float life = 300.0 + 200.0 * h2;
    float u = (ms - start) / life;
    if (u < 0.0 || u >= 1.0) return false;
    float a = h3 * TAU;
    float2 from = dandelionHead() + float2(cos(a), sin(a)) * R * 0.5 * dandelionGrow();
    t.kind = 0u;
    t.centre = from + float2(cos(a), sin(a)) * 34.0 * bwBlastOut(u, 2.0) + float2(0.0, 20.0 * u);
    t.extent = (1.4 + 1.4 * h2) * float2(1.0, 1.0);
    t.angle = 0.0;
    t.colour = sampleBloomColor(t.centre, pigmentBudColor(2u, h1 + h2), 0.5);
    t.alpha = 0.85 * smoothstep(0.0, 0.1, u) * (1.0 - smoothstep(0.65, 1.0, u));
    return true;
}

bool petalTip(uint i, float h1, float h2, float h3, inout Tip t)
{
    float ms = U.ms;
    float start = 150.0 + 480.0 * h1;
    float life = 340.0 + 220.0 * h2;
    float u = (ms - start) / life;
    if (u < 0.0 || u >= 1.0) return false;
    float2 origin = float2(h3 - 0.5, frac(h1 * 5.31 + h3 * 2.7) - 0.5) * U.imageSize * float2(0.82, 0.78);
    float sideways = (h2 < 0.5 ? -1.0 : 1.0) * 22.0 * bwBlastOut(u, 2.0);
    float2 pos = origin + float2(sideways, -54.0 * u * u);
    float pull = 0.72 * bwWhipIn(bwRamp(ms, 740.0, U.lifespan), 1.6);
    t.centre = lerp(pos, U.focus, pull);
    float size = lerp(8.2, 3.2, u) * (0.82 + 0.36 * h2);
    t.kind = 3u;
    t.extent = float2(size, size * 0.6);
    t.angle = h1 * TAU + (h3 < 0.5 ? -1.0 : 1.0) * 5.0 * u;
    t.colour = sampleBloomColor(origin, pigmentBudColor(U.style, h2 + 0.31 * h3), 0.7);
    t.alpha = 0.92 * smoothstep(0.0, 0.1, u) * (1.0 - smoothstep(0.75, 1.0, u));
    return true;
}

TipOut bloomTipVertex(uint v : SV_VertexID, uint instance : SV_InstanceID)
{
    float ms = U.ms;
    if (ms < 140.0 || ms >= U.lifespan - 2.0) return culledTip();
    float fi = float(instance);
    // Affine constants are k * 0.1031 and c * 0.1031: (1.13, 0.71), (2.71, 3.9), (4.07, 1.37).
    float h1 = hash11Affine(fi, 0.116503, 0.073201);
    float h2 = hash11Affine(fi, 0.279401, 0.40209);
    float h3 = hash11Affine(fi, 0.419617, 0.141247);
    Tip t;
    t.centre = float2(0.0, 0.0);
    t.extent = float2(1.0, 1.0);
    t.angle = 0.0;
    t.colour = float3(1.0, 1.0, 1.0);
    t.alpha = 0.0;
    t.kind = 0u;
    bool live;
    if (U.style == 0) live = anemoneTip(instance, h1, h2, h3, t);
    else if (U.style == 1) live = prismfurTip(instance, h1, h2, h3, t);
    else if (U.style == 2) live = dandelionTip(instance, h1, h2, h3, t);
    else live = petalTip(instance, h1, h2, h3, t);
    t.alpha *= 1.0 - bwRamp(ms, U.lifespan - 95.0, U.lifespan);
    if (!live || t.alpha <= 0.003) return culledTip();

    float2 corner = quadCorner(v) * 2.0 - 1.0;
    float2 ext = t.extent + 1.0;
    float2 dir = float2(cos(t.angle), sin(t.angle));
    float2 normal = float2(-dir.y, dir.x);
    float2 at = t.centre + dir * corner.x * ext.x + normal * corner.y * ext.y;
    TipOut o;
    o.pos = toClip(at);
    o.unit = corner * ext / t.extent;
    o.local = at;
    o.colour = float4(t.colour, t.alpha);
    o.kind = t.kind;
    return o;
}

float4 bloomTipFragment(TipOut input) : SV_Target
{
    float2 u = input.unit;
    float mask;
    if (input.kind == 0u)
    {
        float r = length(u);
        mask = 1.0 - smoothstep(0.75, 1.05, r);
    }
    else if (input.kind == 1u)
    {
        float taper = 1.0 - smoothstep(0.6, 1.0, abs(u.x));
        mask = exp(-abs(u.y) * 2.2) * taper * 0.8;
    }
    else if (input.kind == 2u)
    {
        // A pappus: a fan of hairs on top of a short stalk with a seed at its foot.
        float2 q = u;
        float stalk = (1.0 - smoothstep(0.05, 0.14, abs(q.x))) * step(-0.9, q.y) * step(q.y, 0.1);
        float seed = 1.0 - smoothstep(0.12, 0.22, length(q - float2(0.0, -0.88)));
        float2 f = q - float2(0.0, 0.1);
        float fr = length(f);
        float fa = atan2(f.x, f.y);
        float hairs = 0.45 + 0.55 * saturate(cos(fa * 11.0));
        float fan = (1.0 - smoothstep(0.7, 0.9, fr)) * step(abs(fa), 1.25) * hairs * 0.75;
        mask = max(max(stalk * 0.8, seed), fan);
    }
    else
    {
        // A petal: rounded at one end, pointed at the other.
        float2 q = u;
        float w = sqrt(saturate(1.0 - q.x * q.x)) * (0.75 + 0.25 * q.x);
        mask = 1.0 - smoothstep(w - 0.12, w + 0.05, abs(q.y));
        mask *= step(abs(q.x), 1.0);
    }
    float a = input.colour.a * mask * safetyFade(input.local);
    if (a <= 0.001) discard;
    return float4(input.colour.rgb * a, a);
}
