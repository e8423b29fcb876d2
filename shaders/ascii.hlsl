// ASCII: the window as a grid of glyph cells. Four passes: the full-window screen (cipher backdrop,
// ringwriter disc, phosphor glass), one instance per grid cell, the row cursors and the phosphor
// prompt, and one instance per ring slot. Local points have the window centre as origin, x right
// and y up; window space has its origin at the window's top-left corner and y down.

struct Uniforms
{
    float2 viewport;      // overlay size in points
    float2 imageSize;     // window size in points
    float2 windowOffset;  // window centre minus overlay centre, y up
    float2 focus;         // ringwriter's followed point, y up
    uint2 grid;           // columns, rows
    float ms;
    uint style;           // 0 neon, 1 mosaic, 2 phosphor, 3 ringwriter, 4 cipher
    uint spanCount;
    uint hasSnapshot;
    uint followEnabled;
    uint _pad;
};

cbuffer AsciiUniforms : register(b0)
{
    Uniforms U;
};

struct CellData
{
    float4 tileColor;
    float4 glyphColor;
    float4 neonColor;
    float4 params;  // saliency, row delay, column phase, detail
    uint4 glyphs;   // base, token, span bits, phosphor weight x 1000
};

struct CursorData
{
    uint4 columns;  // row, first, last, park
    float4 color;
    float4 timing;  // row delay, blink seed
};

struct RingSlotData
{
    float4 orbit;  // radius, angle, speed, ring norm
    float4 color;
    float4 tint;
    uint4 meta;    // glyph, ring index
};

Texture2D snapshot : register(t0);
Texture2DArray atlas : register(t1);
StructuredBuffer<CellData> cells : register(t8);
StructuredBuffer<CursorData> cursors : register(t9);
StructuredBuffer<RingSlotData> rings : register(t10);
SamplerState snapSampler : register(s1);
SamplerState glyphSampler : register(s2);

static const float PI = 3.14159265;
static const float3 WHITE = float3(1.0, 1.0, 1.0);
static const float3 INK = float3(0.04, 0.05, 0.08);

#include "quad.hlsl"

float hash21(float2 p)
{
    return frac(sin(dot(p, float2(127.1, 311.7))) * 43758.5453123);
}

float roundedBoxSDF(float2 p, float2 halfSize, float radius)
{
    float2 q = abs(p) - halfSize + radius;
    return length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - radius;
}

float boxSDF(float2 p, float2 halfSize)
{
    float2 d = abs(p) - halfSize;
    return length(max(d, 0.0)) + min(max(d.x, d.y), 0.0);
}

float luma(float3 c)
{
    return dot(c, float3(0.2126, 0.7152, 0.0722));
}

float chromaOf(float3 c)
{
    return max(c.r, max(c.g, c.b)) - min(c.r, min(c.g, c.b));
}

// The glyph's coverage with gradients taken before any discard.
float sampleGlyph(uint glyph, float2 uv, float2 gx, float2 gy)
{
    return atlas.SampleGrad(glyphSampler, float3(uv, float(min(glyph, 47u))), gx, gy).r;
}

float sampleGlyphLevel(uint glyph, float2 uv, float level)
{
    return atlas.SampleLevel(glyphSampler, float3(uv, float(min(glyph, 47u))), level).r;
}

float4 sampleWindow(float2 uv, float level)
{
    return snapshot.SampleLevel(snapSampler, uv, level);
}

float3 unpremultiply(float4 c, float3 fallback)
{
    return c.a > 0.01 ? c.rgb / c.a : fallback;
}

float4 toClip(float2 pt)
{
    return float4((pt + U.windowOffset) * 2.0 / U.viewport, 0.0, 1.0);
}

// Window space (y down) to local points (y up).
float2 windowToLocal(float2 w)
{
    return float2(w.x - U.imageSize.x * 0.5, U.imageSize.y * 0.5 - w.y);
}

float windowBox(float2 p)
{
    return roundedBoxSDF(p, U.imageSize * 0.5, 12.0);
}

// How far the cipher front has passed a point of the window (positive behind it): a curved,
// slightly tilted front stepped by 66-point bands, 30 x 22 tiles and grid rows.
float cipherWaveDelta(float2 uv, float2 imageSize, float rows, float ms)
{
    float2 px = uv * imageSize;
    float macro = floor(px.y / 66.0);
    float2 tile = floor(px / float2(30.0, 22.0));
    float rowId = floor(clamp(uv.y, 0.0, 0.9999) * max(1.0, rows));
    float offsets = (hash21(float2(macro, 17.0)) - 0.5) * 0.20
        + (hash21(tile + float2(5.3, 9.1)) - 0.5) * 0.12
        + (hash21(float2(rowId, 41.0)) - 0.5) * 0.070;
    float t = clamp((ms - 45.0) / 960.0, 0.0, 1.25);
    float eased = t <= 0.0 ? 0.0 : pow(t, 2.05);
    float front = -0.30 + 1.66 * eased;
    return front + offsets - (0.88 * uv.x + 0.20 * uv.y + 0.055 * sin(5.2 * uv.y));
}

// The ringwriter outline: the window's rounded rectangle that becomes a disc at the focus,
// swells and snaps shut. `p` and `focusDown` are y-down.
float ringEnvelopeSDF(float2 p, float2 focusDown, float2 imageSize, float ms)
{
    float2 halfSize = imageSize * 0.5;
    float disc = bwBlastOut(bwRamp(ms, 190.0, 560.0), 2.15);
    float close = bwSnapClose(bwRamp(ms, 710.0, 1134.0), 0.065, 0.16, 2.75);
    float baseR = 0.99 * min(halfSize.x, halfSize.y) + 0.02 * max(halfSize.x, halfSize.y);
    float R = baseR * close;
    float2 boxHalf = lerp(halfSize, float2(R, R), disc);
    float corner = min(lerp(12.0, R, disc), min(halfSize.x, halfSize.y));
    return roundedBoxSDF(p - focusDown * disc, boxHalf, corner);
}

// The row (fractional) down to which a phosphor column has been wiped; pairs share a strip start.
float phosphorWipeRow(float column, float rows, float ms)
{
    float strip = floor(column / 2.0);
    float sH = hash21(float2(strip, 11.0));
    float cH = hash21(float2(column, 29.0));
    float speed = frac(0.618034 * column + 0.42 * sH + 0.18 * cH);
    float start = 520.0 + 65.0 * clamp(0.60 * sH + 0.40 * hash21(float2(column, 47.0)), 0.0, 1.0);
    float duration = lerp(300.0, 395.0, 1.0 - speed);
    float gamma = lerp(1.75, 2.55, speed);
    return lerp(-1.4, rows + 1.6, bwWhipIn(clamp((ms - start) / duration, 0.0, 1.0), gamma));
}

float phosphorMorphRow(float col, float rows, float ms)
{
    float stagger = (hash21(float2(col, 3.0)) - 0.5) * 0.65;
    return lerp(-1.2, rows + 2.2, bwWhipIn(bwRamp(ms, 85.0, 425.0), 2.15)) + 0.65 * stagger;
}

float phosphorWipeActive(float wipe, float rows)
{
    return smoothstep(-1.1, -0.3, wipe) * (1.0 - smoothstep(rows + 0.1, rows + 1.2, wipe));
}

// Eight sharp symbols in points with stroke 0.68.
float cipherGlyphSDF(float2 p, float s, uint kind)
{
    const float th = 0.68;
    if (kind == 0u) {
        float d = 0.78 * (abs(p.x) + abs(p.y));
        return max(abs(d - 0.72 * s) - 0.92 * th, d - (0.72 * s + 0.92 * th));
    }
    if (kind == 1u) {
        return min(boxSDF(p, float2(0.96 * s, 0.88 * th)), boxSDF(p, float2(0.88 * th, 0.96 * s)));
    }
    if (kind == 2u) {
        float2 r = float2(p.x + p.y, p.y - p.x) * 0.70710678;
        float plus = min(boxSDF(r, float2(1.08 * s, 0.86 * th)), boxSDF(r, float2(0.86 * th, 1.08 * s)));
        return max(plus, max(abs(p.x), abs(p.y)) - 0.94 * s);
    }
    if (kind == 3u) return boxSDF(float2(p.x, abs(p.y) - 0.44 * s), float2(0.90 * s, 0.82 * th));
    if (kind == 4u) return boxSDF(p, float2(0.80 * s, 0.84 * th));
    if (kind == 5u) return boxSDF(float2(p.x, abs(p.y) - 0.50 * s), float2(1.04 * th, 1.04 * th));
    if (kind == 6u) {
        return min(boxSDF(float2(abs(p.x) - 0.66 * s, p.y), float2(0.76 * th, 0.90 * s)),
                   boxSDF(float2(abs(p.x) - 0.50 * s, abs(p.y) - 0.84 * s), float2(0.22 * s, 0.74 * th)));
    }
    return boxSDF(p, float2(0.96 * th, 0.96 * th));
}

// ---------------------------------------------------------------------------------------------
// Screen pass

struct ScreenOut
{
    float4 pos : SV_Position;
    float2 uv : TEXCOORD0;
    float2 local : TEXCOORD1;
};

ScreenOut screenVertex(uint vid : SV_VertexID)
{
    float2 c = quadCorner(vid);
    float2 size = U.imageSize;
    float2 pt;
    if (U.style == 4u) {
        pt = float2((c.x - 0.5) * (size.x + 72.0), (0.5 - c.y) * (size.y + 72.0));
    } else if (U.style == 3u && U.followEnabled != 0u) {
        float reach = length(size * 0.5) + 12.0;
        float2 lo = min(-size * 0.5 - 8.0, U.focus - reach);
        float2 hi = max(size * 0.5 + 8.0, U.focus + reach);
        pt = lerp(lo, hi, float2(c.x, 1.0 - c.y));
    } else {
        pt = float2((c.x - 0.5) * size.x, (0.5 - c.y) * size.y);
    }
    ScreenOut o;
    o.pos = toClip(pt);
    o.uv = float2(pt.x / max(size.x, 1.0) + 0.5, 0.5 - pt.y / max(size.y, 1.0));
    o.local = pt;
    return o;
}

float4 cipherScreen(float2 uv, float2 local)
{
    float ms = U.ms;
    float tail = 1.0 - smoothstep(1045.0, 1156.0, ms);
    if (tail <= 0.002) discard;
    float2 size = U.imageSize;
    float delta = cipherWaveDelta(uv, size, float(U.grid.y), ms);
    float2 px = uv * size;

    // Strips torn sideways around the front.
    float shock = smoothstep(-0.055, 0.065, delta) * (1.0 - smoothstep(0.14, 0.30, delta));
    float tick = floor(ms / 34.0);
    float strip = floor(px.y / 15.0);
    float2 tile = floor(px / float2(30.0, 22.0));
    float2 coarse = floor(px / float2(60.0, 44.0));
    float active = step(0.42, hash21(float2(strip, 1.37 * tick)));
    float shift = ((hash21(float2(strip + 7.1, tick)) - 0.5) * 19.0 * active
        + (hash21(tile + 0.31 * tick) - 0.5) * 8.5) * shock;

    float2 p = float2(local.x, -local.y);
    float mask = 1.0 - smoothstep(-0.8, 0.8, windowBox(p - float2(shift, 0.0)));
    float keep = (1.0 - smoothstep(0.085, 0.22, delta)) * tail;
    float3 winRGB = float3(0.0, 0.0, 0.0);
    float winA = 0.0;
    if (mask > 0.002 && keep > 0.002) {
        float split = (1.8 + 8.6 * shock + 3.2 * hash21(tile + 3.7)) * smoothstep(-0.05, 0.05, delta);
        float2 su = float2(split / max(size.x, 1.0), 0.0);
        float2 base = uv - float2(shift / max(size.x, 1.0), 0.0);
        if (U.hasSnapshot != 0u) {
            float4 r = sampleWindow(clamp(base + su, 0.001, 0.999), 0.0);
            float4 g = sampleWindow(clamp(base, 0.001, 0.999), 0.0);
            float4 b = sampleWindow(clamp(base - su, 0.001, 0.999), 0.0);
            winRGB = float3(unpremultiply(r, 0.0).r, unpremultiply(g, 0.0).g, unpremultiply(b, 0.0).b);
            winA = max(g.a, 0.72 * max(r.a, b.a)) * mask * keep;
        } else {
            float grey = 0.58 + 0.08 * step(0.5, frac(9.0 * base.y));
            winRGB = float3(grey, grey, grey);
            winRGB.r += 0.08 * step(0.5, frac(6.0 * (base.x + su.x))) * shock;
            winRGB.b += 0.12 * step(0.5, frac(6.0 * (base.x - su.x))) * shock;
            winA = mask * keep;
        }
        // Behind the front bright areas sink into deep sapphire.
        float cool = smoothstep(-0.02, 0.085, delta);
        float3 deep = lerp(float3(0.32, 0.52, 0.78), float3(0.06, 0.18, 0.36), smoothstep(0.35, 0.92, luma(winRGB)));
        winRGB = lerp(winRGB, winRGB * deep, 0.88 * cool);
    }

    // The glow band just behind the front.
    float winSDF = windowBox(p);
    float band = smoothstep(-0.065, 0.075, delta) * exp(-6.4 * max(delta - 0.075, 0.0))
        * (1.0 - smoothstep(0.46, 0.62, delta)) * tail;
    float halo = exp(-max(winSDF, 0.0) / 16.0);
    float inside = 1.0 - smoothstep(-2.0, 10.0, winSDF);

    float activity = 0.56;
    float3 tint = float3(0.20, 0.82, 0.76);
    if (U.hasSnapshot != 0u) {
        float2 cuv = clamp(uv, 0.002, 0.998);
        float4 fine = sampleWindow(cuv, 1.0);
        float4 coarseC = sampleWindow(cuv, 3.5);
        float3 f3 = unpremultiply(fine, 0.0);
        float3 c3 = unpremultiply(coarseC, 0.0);
        activity = clamp(0.34 + 2.6 * length(f3 - c3) + 0.24 * fine.a, 0.28, 1.0);
        float ch = chromaOf(c3);
        if (ch > 0.10) {
            float l = luma(c3);
            float3 target = clamp(lerp(float3(l, l, l), c3, 2.0) + 0.14, 0.10, 1.0);
            tint = lerp(tint, target, clamp(2.4 * ch, 0.35, 0.92));
        } else {
            tint = lerp(float3(0.18, 0.80, 0.76), float3(0.95, 0.74, 0.36), 0.65 * clamp(uv.y, 0.0, 1.0));
        }
    }

    float stepL = 0.45 + 0.55 * hash21(tile + 0.19 * floor(ms / 48.0));
    float coarseStep = 0.55 + 0.45 * hash21(coarse + 13.7);
    float2 inTile = frac(px / float2(30.0, 22.0));
    float border = min(min(inTile.x, 1.0 - inTile.x), min(inTile.y, 1.0 - inTile.y));
    float bevel = 0.88 + 0.12 * smoothstep(0.0, 0.12, border);
    float scan = 0.90 + 0.10 * sin(PI * px.y);
    float energy = band * halo * activity * stepL * coarseStep * bevel * scan;
    float aura = band * halo * (0.38 + 0.62 * activity) * coarseStep;
    float veilA = clamp(band * inside * (0.42 + 0.30 * stepL), 0.0, 0.72);
    float3 veilRGB = (float3(0.024, 0.026, 0.042) + 0.065 * tint) * scan;
    float d6 = (delta - 0.06) / 0.065;
    float crest = exp(-d6 * d6) * halo * tail;
    float3 glow = 0.42 * tint * 0.82 * aura + 0.88 * tint * energy
        + lerp(tint, float3(1.0, 0.98, 0.94), 0.52) * crest * stepL * activity * 0.44;

    float baseA = winA + veilA * (1.0 - winA);
    float3 base3 = winRGB * winA + veilRGB * veilA * (1.0 - winA);
    float3 total = clamp(base3 + glow, 0.0, 1.0);
    float alpha = clamp(baseA + clamp(0.78 * max(glow.r, max(glow.g, glow.b)), 0.0, 0.88) * (1.0 - baseA), 0.0, 1.0);
    if (alpha <= 0.002) discard;
    return float4(min(total, 1.12 * alpha), alpha);
}

float4 ringwriterScreen(float2 uv, float2 local)
{
    float ms = U.ms;
    float2 p = float2(local.x, -local.y);
    float env = ringEnvelopeSDF(p, float2(U.focus.x, -U.focus.y), U.imageSize, ms);
    float mask = 1.0 - smoothstep(-1.0, 1.0, env);
    if (mask <= 0.002) discard;

    float3 grey = float3(0.62, 0.64, 0.68);
    float3 winColor = grey;
    float winAlpha = 1.0;
    if (U.hasSnapshot != 0u) {
        float4 s = sampleWindow(clamp(uv, 0.001, 0.999), 0.0);
        winColor = unpremultiply(s, grey);
        winAlpha = s.a;
    }
    float inWin = 1.0 - smoothstep(-0.8, 0.8, windowBox(p));

    // The reveal runs from the outside in.
    float2 rel = local - U.focus;
    float radial = length(rel) / max(1.0, length(U.imageSize * 0.5 + abs(U.focus)));
    float arrival = 100.0 + 280.0 * (1.0 - clamp(radial, 0.0, 1.0));
    float morph = smoothstep(arrival, arrival + 140.0, ms);

    // The velvet disc.
    float groove = 0.955 + 0.045 * sin(0.52 * length(rel));
    float sheen = pow(0.5 + 0.5 * cos(atan2(rel.y, rel.x) - 0.0022 * ms), 5.0) * 0.14
        * smoothstep(240.0, 560.0, ms);
    float3 base = float3(0.072, 0.064, 0.092);
    float3 gold = float3(0.91, 0.79, 0.56);
    float keep = 0.18 * (1.0 - smoothstep(420.0, 780.0, ms)) * inWin;
    if (U.hasSnapshot != 0u) {
        float3 centre = unpremultiply(sampleWindow(float2(0.5, 0.5), 5.0), grey);
        float3 around = unpremultiply(sampleWindow(clamp(uv, 0.02, 0.98), 3.5), grey);
        float3 ref = lerp(centre, around, 0.62);
        float l = luma(ref);
        float3 vivid = clamp(lerp(float3(l, l, l), ref, 1.75), 0.0, 1.0);
        float peak = max(vivid.r, max(vivid.g, vivid.b));
        float3 accent = clamp(vivid * 0.92 / max(peak, 0.001) + 0.05, 0.12, 1.0);
        float w = clamp(0.42 + 1.40 * chromaOf(ref), 0.42, 0.88);
        base = lerp(base, 0.24 * accent + 0.14 * ref, w);
        gold = lerp(gold, lerp(accent, float3(1.0, 0.97, 0.90), 0.28), 0.78 * w);
        keep = lerp(0.62, 0.35, smoothstep(420.0, 880.0, ms)) * inWin;
    }
    float3 discColor = lerp(base, winColor, keep) * groove + gold * sheen * radial;
    float fade = 1.0 - smoothstep(1020.0, 1135.0, ms);
    float discAlpha = 0.96 * fade;
    float rim = exp(-1.4 * abs(env + 1.2)) * smoothstep(280.0, 600.0, ms) * fade * 0.28;

    float raw = winAlpha * inWin;
    float alpha = lerp(raw, discAlpha, morph) * mask;
    if (alpha <= 0.002) discard;
    float3 rgb = (lerp(winColor * raw, discColor * discAlpha, morph) + gold * rim) * mask;
    return float4(rgb, alpha);
}

float4 phosphorScreen(float2 uv, float2 local)
{
    float ms = U.ms;
    float2 p = float2(local.x, -local.y);
    float edge = 1.0 - smoothstep(-0.8, 0.8, windowBox(p));
    if (edge <= 0.001) discard;
    float columns = float(U.grid.x);
    float rows = float(U.grid.y);
    float col = min(max(1.0, columns) - 1.0, floor(clamp(uv.x, 0.0, 0.9999) * columns));
    float row = uv.y * rows;

    // The electron beam turns the window into glass row by row; nothing shows ahead of it.
    float morphRow = phosphorMorphRow(col, rows, ms);
    float morphed = 1.0 - smoothstep(morphRow - 1.2, morphRow + 0.6, row);
    if (morphed <= 0.002) discard;
    float wipe = phosphorWipeRow(col, rows, ms);
    if (row < wipe - 0.35) discard;

    float colFrac = frac(uv.x * columns);
    float seam = 0.92 + 0.08 * smoothstep(0.0, 0.14, min(colFrac, 1.0 - colFrac));
    float scan = (0.86 + 0.14 * sin(PI * uv.y * U.imageSize.y)) * seam;
    float2 c = uv - 0.5;
    float vignette = 1.0 - 0.44 * dot(c, c);
    float3 glass = float3(0.015, 0.055, 0.032) * scan * vignette;
    float glassA = 0.92 * morphed * smoothstep(wipe - 0.35, wipe + 0.25, row) * edge;

    float morphBeam = exp(-2.8 * abs(row - morphRow)) * smoothstep(75.0, 105.0, ms) * (ms < 450.0 ? 1.0 : 0.0);
    float wipeBeam = exp(-3.0 * abs(row - wipe)) * phosphorWipeActive(wipe, rows) * seam;
    float beam = max(0.42 * morphBeam, 0.66 * wipeBeam) * edge;
    return float4(glass * glassA + float3(0.45, 1.0, 0.70) * beam, clamp(glassA + 0.85 * beam, 0.0, 1.0));
}

float4 screenFragment(ScreenOut i) : SV_Target
{
    if (U.style == 4u) return cipherScreen(i.uv, i.local);
    if (U.style == 3u) return ringwriterScreen(i.uv, i.local);
    return phosphorScreen(i.uv, i.local);
}

// ---------------------------------------------------------------------------------------------
// Cell pass

struct CellOut
{
    float4 pos : SV_Position;
    float2 uv : TEXCOORD0;          // the corner within the cell
    float2 imageUV : TEXCOORD1;     // where the window is read
    float2 windowPos : TEXCOORD2;   // window space, without the vertical drift
    nointerpolation float4 info : TEXCOORD3;  // col, row, instance, no corner clipping
    nointerpolation float2 centre : TEXCOORD4;  // cipher: the undisplaced cell centre, y down
};

float2 cellSize()
{
    return U.imageSize / max(float2(U.grid), 1.0);
}

// First and last span columns of a row, and a cell's place in it.
void spanOf(uint bits, float col, out float span, out float k)
{
    float first = float((bits >> 8) & 0xFFu);
    float last = float((bits >> 16) & 0xFFu);
    span = last < first ? 1.0 : max(1.0, last - first + 1.0);
    k = max(col - first, 0.0);
}

float neonIgnite(float k, float span, float delay)
{
    float rs = 0.62 * delay;
    return lerp(435.0 + rs, 655.0 + rs, bwWhipIn(clamp(k / span, 0.0, 1.0), 1.35));
}

float mosaicEvap(float rowN, float colPhase, float ms)
{
    float start = 560.0 + 165.0 * colPhase + 165.0 * (1.0 - rowN);
    return bwRamp(ms, start, start + 285.0);
}

CellOut cellVertex(uint vid : SV_VertexID, uint iid : SV_InstanceID)
{
    CellData d = cells[iid];
    uint columns = max(U.grid.x, 1u);
    uint rows = max(U.grid.y, 1u);
    float col = float(iid % columns);
    float row = float(iid / columns);
    float2 corner = quadCorner(vid);
    float2 cell = cellSize();
    float ms = U.ms;
    float rowN = row / max(1.0, float(rows) - 1.0);

    CellOut o;
    o.uv = corner;
    o.info = float4(col, row, float(iid), 0.0);
    o.centre = (float2(col, row) + 0.5) * cell;

    if (U.style == 4u) {
        float2 centre = o.centre;
        float delta = cipherWaveDelta(centre / max(U.imageSize, 1.0), U.imageSize, float(rows), ms);
        float trail = clamp(delta / 0.48, 0.0, 1.35);
        float t1 = clamp(trail, 0.0, 1.0);
        float pop = bwSpringOut(clamp((delta + 0.02) / 0.14, 0.0, 1.0), 6.2, 13.0);
        float jitter = (hash21(float2(3.0 * row + col, floor(ms / 38.0))) - 0.5) * 5.8
            * smoothstep(0.0, 0.18, delta) * (1.0 - smoothstep(0.26, 0.52, delta));
        float2 size = (cell + 8.0) * lerp(0.65, 1.0, pop) * lerp(1.0, 0.58, bwWhipIn(t1, 2.1));
        float right = bwWhipIn(t1, 2.25) * 30.0 + jitter;
        float up = bwWhipIn(t1, 2.10) * (6.0 + 10.0 * hash21(float2(col, row)));
        float2 w = centre + float2(right, -up) + (corner - 0.5) * size;
        o.pos = toClip(windowToLocal(w));
        o.imageUV = centre / max(U.imageSize, 1.0);
        o.windowPos = w;
        o.info.w = 1.0;
        return o;
    }

    float scale = 1.0;
    float sideways = 0.0;
    float drift = 0.0;
    if (U.style == 0u && (d.glyphs.z & 1u) != 0u) {
        float span, k;
        spanOf(d.glyphs.z, col, span, k);
        float ignite = neonIgnite(k, span, d.params.y);
        scale = 1.0 + 0.16 * bwSnapFlash(bwRamp(ms, ignite - 16.0, ignite + 110.0), 0.16, 4.2);
    } else if (U.style == 1u) {
        float colN = col / max(1.0, float(columns) - 1.0);
        float arrival = 90.0 + pow(clamp(0.76 * rowN + 0.24 * colN, 0.0, 1.0), 0.78) * 245.0;
        float pop = bwSnapFlash(bwRamp(ms, arrival, arrival + 115.0), 0.18, 4.0);
        float evap = mosaicEvap(rowN, d.params.z, ms);
        float whip = bwWhipIn(evap, 2.35);
        drift = whip * 3.8 * cell.y;
        sideways = sin(5.2 * evap + 6.283 * d.params.z) * 0.95 * cell.x * whip;
        scale = (1.0 + 0.12 * pop) * lerp(1.0, 0.62, bwWhipIn(evap, 1.9));
    }
    float2 w = o.centre + float2(sideways, 0.0) + (corner - 0.5) * cell * scale;
    o.pos = toClip(windowToLocal(w) + float2(0.0, drift));
    o.imageUV = (float2(col, row) + corner) * cell / max(U.imageSize, 1.0);
    o.windowPos = w;
    o.info.w = drift > 0.5 ? 1.0 : 0.0;
    return o;
}

// One of the eight cipher symbols for a cell in the band behind the front.
float4 cipherCell(CellOut i, CellData d, float winA, float aaBase)
{
    float ms = U.ms;
    float tail = 1.0 - smoothstep(960.0, 1156.0, ms);
    if (tail <= 0.002) discard;
    float2 centreLocal = windowToLocal(i.centre);
    if (windowBox(float2(centreLocal.x, -centreLocal.y)) > 1.0) discard;
    float delta = cipherWaveDelta(i.imageUV, U.imageSize, float(U.grid.y), ms);
    if (delta < -0.015 || delta > 0.62) discard;
    float col = i.info.x;
    float row = i.info.y;
    float strength = max(1.45 * d.params.w, 1.15 * d.params.x) + ((d.glyphs.z & 1u) != 0u ? 0.32 : 0.0);
    float seed = hash21(float2(1.73 * col + 3.1, 2.41 * row + 7.9));
    if (seed > clamp(0.14 + 1.12 * strength, 0.14, 0.98)) discard;
    float bandP = (delta + 0.015) / lerp(0.36, 0.54, clamp(strength, 0.0, 1.0));
    if (bandP <= 0.0 || bandP >= 1.0) discard;
    float tick = floor(ms / 44.0);
    float r = hash21(float2(7.0 * col + 3.0 * tick, 11.0 * row + tick));
    if (r > (bandP < 0.56 ? 1.0 : lerp(1.0, 0.18, (bandP - 0.56) / 0.44))) discard;

    float pick = frac(3.71 * r + 0.63 * seed);
    uint kind;
    if (strength < 0.18 && bandP > 0.25) {
        kind = pick < 0.45 ? 7u : (pick < 0.78 ? 5u : 4u);
    } else if (bandP < 0.20) {
        kind = pick < 0.30 ? 0u : (pick < 0.50 ? 2u : (pick < 0.70 ? 1u : (pick < 0.86 ? 6u : 3u)));
    } else if (bandP < 0.66) {
        kind = pick < 0.28 ? 0u : (pick < 0.47 ? 3u : (pick < 0.63 ? 1u : (pick < 0.77 ? 4u : (pick < 0.89 ? 5u : 2u))));
    } else {
        kind = pick < 0.28 ? 4u : (pick < 0.56 ? 5u : (pick < 0.72 ? 0u : 7u));
    }
    bool hero = strength > 0.34 && seed < 0.14 && bandP < 0.72;
    float2 cell = cellSize();
    float size = min(cell.x, cell.y) * (hero ? 0.42 : 0.35);
    float2 pt = (i.uv - 0.5) * (cell + 8.0);
    float split = (hero ? 1.15 : 0.75) * (1.0 - 0.55 * bandP);
    float dG = cipherGlyphSDF(pt, size, kind);
    float dR = cipherGlyphSDF(pt + float2(split, 0.0), size, kind);
    float dB = cipherGlyphSDF(pt - float2(split, 0.0), size, kind);
    float aa = aaBase;
    float coreR = 1.0 - smoothstep(-0.65 * aa, 0.75 * aa, dR);
    float coreG = 1.0 - smoothstep(-0.65 * aa, 0.75 * aa, dG);
    float coreB = 1.0 - smoothstep(-0.65 * aa, 0.75 * aa, dB);
    float halo = exp(-max(dG, 0.0) * (hero ? 0.62 : 0.82)) * (hero ? 0.72 : 0.46);
    float intensity = smoothstep(0.0, 0.09, bandP) * (1.0 - smoothstep(0.58, 1.0, bandP))
        * (0.82 + 0.18 * sin(0.055 * ms + 31.4 * seed)) * clamp(0.38 + 0.85 * strength, 0.36, 1.0)
        * (hero ? 1.18 : 1.0) * tail * winA;

    float rowN = row / max(1.0, float(U.grid.y) - 1.0);
    float3 colour = lerp(float3(0.18, 0.84, 0.78), float3(0.96, 0.76, 0.34), 0.65 * rowN);
    if (U.hasSnapshot != 0u && chromaOf(d.neonColor.rgb) > 0.12) {
        colour = lerp(colour, clamp(1.15 * d.neonColor.rgb + 0.08, 0.0, 1.0), 0.78);
    }
    float3 coreRGB = float3(0.92 * coreR, 0.96 * coreG, 0.92 * coreB);
    float coreMask = saturate(max(coreG, 0.58 * max(coreR, coreB)));
    float3 hot = lerp(colour, lerp(colour, float3(0.99, 0.98, 0.95), 0.78), saturate(coreG * (hero ? 0.92 : 0.72)));
    float3 premul = (lerp(coreRGB * colour, hot, coreG) * coreMask + lerp(0.44 * colour, colour, 0.55) * halo) * intensity;
    float alpha = saturate((0.96 * coreMask + 0.58 * halo) * intensity);
    if (alpha <= 0.003 && max(premul.r, max(premul.g, premul.b)) <= 0.003) discard;
    return float4(min(saturate(premul), 1.15 * max(alpha, 0.001)), max(alpha, 0.72 * max(premul.r, max(premul.g, premul.b))));
}

// Tile and ink composed with the glyph; premultiplied.
float4 composeTile(float3 tile, float3 ink, float tA, float cA)
{
    return float4(tile * tA * (1.0 - cA) + ink * cA, tA + cA * (1.0 - tA));
}

float4 cellFragment(CellOut i) : SV_Target
{
    // Gradients first: later branches discard.
    float2 gx = ddx(i.uv);
    float2 gy = ddy(i.uv);
    float2 cell = cellSize();
    float aaBase = max(length(float2(gx.x, gy.x)) * (cell.x + 8.0), 0.42);

    uint iid = uint(i.info.z + 0.5);
    CellData d = cells[iid];
    float ms = U.ms;
    float col = i.info.x;
    float row = i.info.y;

    float clip = 1.0;
    if (i.info.w < 0.5) {
        float2 wl = windowToLocal(i.windowPos);
        clip = 1.0 - smoothstep(-0.7, 0.7, windowBox(float2(wl.x, -wl.y)));
        if (clip <= 0.002) discard;
    }
    float4 src = U.hasSnapshot != 0u ? sampleWindow(i.imageUV, 0.0) : float4(d.tileColor.rgb * d.tileColor.a, d.tileColor.a);
    float3 winRGB = unpremultiply(src, d.tileColor.rgb);
    float winA = src.a;
    if (winA <= 0.01) discard;
    float4 windowPremul = float4(winRGB * winA, winA);
    uint baseGlyph = max(d.glyphs.x, 1u);
    uint tokenGlyph = max(d.glyphs.y, 1u);

    if (U.style == 4u) return cipherCell(i, d, winA, aaBase);

    float columns = float(max(U.grid.x, 1u));
    float rows = float(max(U.grid.y, 1u));
    float colN = col / max(1.0, columns - 1.0);
    float rowN = row / max(1.0, rows - 1.0);
    float delay = d.params.y;
    float colPhase = d.params.z;

    float arrival;
    if (U.style == 0u) {
        arrival = 95.0 + pow(clamp(0.84 * colN + 0.12 * delay / 115.0 + 0.04 * (colPhase - 0.5), 0.0, 1.0), 0.72) * 235.0;
    } else {
        arrival = 90.0 + pow(clamp(0.76 * rowN + 0.24 * colN + 0.05 * (colPhase - 0.5), 0.0, 1.0), 0.78) * 245.0;
    }
    float morph = smoothstep(arrival, arrival + 135.0, ms);
    float front = sin(PI * morph);
    float border = min(min(i.uv.x, 1.0 - i.uv.x), min(i.uv.y, 1.0 - i.uv.y));
    float3 tile = d.tileColor.rgb * lerp(0.90, 1.0, smoothstep(0.0, 0.06, border));
    float3 ink = d.glyphColor.rgb;
    uint portraitGlyph = baseGlyph;
    if (front > 0.22) {
        float t = floor(ms / 28.0);
        portraitGlyph = 1u + uint(floor(hash21(float2(5.0 * col + t, row + t)) * 46.0));
        if (portraitGlyph == 11u) portraitGlyph = 12u;
    }

    if (U.style == 0u && (d.glyphs.z & 1u) == 0u) {
        // Neon, outside the word rows: tiles fade out column by column.
        float fade = 460.0 + 235.0 * colN + 0.55 * delay + 18.0 * (colPhase - 0.5);
        float tileFade = 1.0 - smoothstep(fade - 14.0, fade + 82.0, ms);
        float charFade = 1.0 - smoothstep(fade + 26.0, fade + 145.0, ms);
        if (charFade <= 0.002) discard;
        if (ms > fade && portraitGlyph > 2u) portraitGlyph = fmod(col + row, 2.0) > 0.5 ? 1u : 2u;
        float g = sampleGlyph(portraitGlyph, i.uv, gx, gy);
        float gleam = 4.0 * tileFade * (1.0 - tileFade);
        float3 inkF = saturate(lerp(ink, max(ink, float3(0.76, 0.82, 0.92)), 1.0 - tileFade) + float3(0.18, 0.26, 0.34) * gleam);
        float4 portrait = composeTile(tile, inkF, 0.94 * tileFade, saturate(g * (0.85 + 0.15 * tileFade)) * charFade);
        float4 o = lerp(windowPremul, portrait * winA, morph) * clip;
        if (o.a <= 0.003) discard;
        return o;
    }

    float gP = sampleGlyph(portraitGlyph, i.uv, gx, gy);
    float3 portraitRGB = saturate(lerp(tile, ink, saturate(1.08 * gP)) + float3(0.18, 0.26, 0.34) * 0.45 * front * gP);

    if (U.style == 0u) {
        // Neon word rows: letters ignite, then the row is eaten from the left.
        float span, k;
        spanOf(d.glyphs.z, col, span, k);
        float rs = 0.62 * delay;
        float ignite = neonIgnite(k, span, delay);
        float eat = bwWhipIn(bwRamp(ms, 710.0 + rs, 985.0 + rs), 2.65) * (span + 1.2);
        if (k < eat - 0.95) discard;
        bool eating = k < eat;
        float lit = smoothstep(ignite - 22.0, ignite + 20.0, ms);
        uint glyph = tokenGlyph;
        if (eating) {
            float t = floor(ms / 24.0);
            glyph = 12u + uint(floor(hash21(float2(col + t, 7.0 * row)) * 35.0));
        } else if (ms >= ignite && ms < ignite + 110.0) {
            float t = floor(ms / 30.0);
            glyph = 12u + uint(floor(hash21(float2(3.0 * col + t, row + t)) * 35.0));
        }
        float gT = sampleGlyph(glyph, i.uv, gx, gy);
        float gH = sampleGlyphLevel(glyph, i.uv, 2.0);
        bool block = d.neonColor.a > 0.5;
        float4 neon;
        if (eating) {
            neon = float4(lerp(block ? WHITE : d.neonColor.rgb, INK, gT), 1.0);
        } else if (block) {
            neon = float4(lerp(d.neonColor.rgb, (d.glyphs.z & (1u << 24)) != 0u ? WHITE : INK, gT), 1.0);
        } else {
            neon = float4(WHITE * gT, saturate(gT + 0.52 * saturate(1.4 * gH * (1.0 - gT))));
        }
        float3 stage1 = lerp(windowPremul.rgb, portraitRGB * winA, morph);
        float alpha = lerp(winA, neon.a * winA, lit) * clip;
        float3 rgb = lerp(stage1, neon.rgb * winA, lit) * clip;
        if (alpha <= 0.003) discard;
        return float4(rgb, alpha);
    }

    if (U.style == 1u) {
        // Mosaic: tiles evaporate upwards, bottom rows first, stepping down the glyph ramp.
        float evap = mosaicEvap(rowN, colPhase, ms);
        if (evap >= 0.998) discard;
        float sd = (ms - (455.0 + 120.0 * (0.65 * colN + 0.35 * rowN))) / 48.0;
        float shimmer = exp(-sd * sd) * clamp(1.6 * d.params.x + 0.15, 0.0, 1.0);
        uint glyph = portraitGlyph;
        if (shimmer > 0.38 && ms >= 440.0 && ms < 640.0) {
            float t = floor(ms / 30.0);
            glyph = 12u + uint(floor(hash21(float2(5.0 * col + t, row + t)) * 35.0));
        } else if (evap > 0.12) {
            int m = min(10, max(1, baseGlyph <= 10u ? int(baseGlyph) : 9));
            glyph = uint(max(1, m - int(floor(8.0 * evap))));
        }
        float g = sampleGlyph(glyph, i.uv, gx, gy);
        float tileKeep = 1.0 - smoothstep(0.0, 0.56, evap);
        float charKeep = 1.0 - pow(evap, 2.2);
        float3 inkM = saturate(lerp(ink, max(ink, 0.92 * d.neonColor.rgb + 0.12), 1.0 - tileKeep) + float3(0.28, 0.45, 0.55) * shimmer);
        float4 portrait = composeTile(tile, inkM, 0.95 * tileKeep, saturate(1.05 * g) * charKeep);
        float4 o = lerp(windowPremul, portrait * winA, morph) * clip;
        if (o.a <= 0.003) discard;
        return o;
    }

    // Phosphor: green (or amber) terminal glyphs behind the beam, wiped down in strips.
    float rowP = row + i.uv.y;
    float morphRow = phosphorMorphRow(col, rows, ms);
    float morphed = 1.0 - smoothstep(morphRow - 1.2, morphRow + 0.6, rowP);
    float wipe = phosphorWipeRow(col, rows, ms);
    if (rowP < wipe - 0.25) discard;
    float hit = max(exp(-2.4 * abs(rowP - morphRow)) * smoothstep(75.0, 105.0, ms) * (ms < 450.0 ? 1.0 : 0.0),
                    exp(-2.5 * abs(rowP - wipe)) * phosphorWipeActive(wipe, rows));
    uint glyph = ((d.glyphs.z & 1u) != 0u && ms > 360.0) ? tokenGlyph : baseGlyph;
    if (hit > 0.30) {
        float t = floor(ms / 24.0);
        glyph = 12u + uint(floor(hash21(float2(col + t, 3.0 * row)) * 35.0));
    } else if (ms >= 420.0 && ms < 540.0 && d.params.w > 0.22 && sin(0.024 * ms - 7.5 * rowN + 6.0 * colPhase) > 0.86) {
        float t = floor(ms / 34.0);
        glyph = 13u + uint(floor(hash21(float2(7.0 * col + t, row)) * 34.0));
    }
    float g = sampleGlyph(glyph, i.uv, gx, gy);
    float bloom = sampleGlyphLevel(glyph, i.uv, 2.0);
    float weight = clamp(float(d.glyphs.w) / 1000.0, 0.28, 1.0);
    bool warm = d.neonColor.r > 1.28 * d.neonColor.b && d.neonColor.r > 0.50 && d.params.x > 0.18;
    float3 colour = lerp(warm ? float3(1.0, 0.72, 0.20) : float3(0.14, 1.0, 0.45),
                         warm ? float3(1.0, 0.94, 0.74) : float3(0.80, 1.0, 0.90),
                         saturate(0.75 * d.params.w + 0.85 * hit));
    float termA = saturate((g * weight + 0.26 * bloom * weight + 0.65 * hit * g) * (0.85 + 0.15 * sin(14.0 * PI * rowP)));
    float mask = smoothstep(wipe - 0.25, wipe + 0.15, rowP);
    float alpha = saturate(winA * (1.0 - morphed) + termA * winA * morphed) * mask * clip;
    float3 rgb = (winRGB * winA * (1.0 - morphed) + colour * termA * winA * morphed) * mask * clip;
    if (alpha <= 0.003) discard;
    return float4(rgb, alpha);
}

// ---------------------------------------------------------------------------------------------
// Cursor pass

struct CursorOut
{
    float4 pos : SV_Position;
    float2 uv : TEXCOORD0;
    nointerpolation float4 color : TEXCOORD1;  // rgb, alpha
};

CursorOut hiddenCursor()
{
    CursorOut o = (CursorOut)0;
    o.pos = float4(2.0, 2.0, 0.0, 1.0);
    return o;
}

CursorOut cursorVertex(uint vid : SV_VertexID, uint iid : SV_InstanceID)
{
    float2 corner = quadCorner(vid);
    float2 cell = cellSize();
    float ms = U.ms;
    float2 centre;
    float2 size;
    float alpha;
    float3 colour;
    if (U.style == 2u) {
        // The prompt: blinks twice, pinches into a CRT line and snaps out.
        bool on = (ms >= 960.0 && ms < 996.0) || (ms >= 1018.0 && ms < 1098.0);
        if (!on) return hiddenCursor();
        float pinch = bwRamp(ms, 1040.0, 1098.0);
        float wf = lerp(1.0, 1.85, sin(PI * pinch)) * (1.0 - bwWhipIn(clamp((pinch - 0.55) / 0.45, 0.0, 1.0), 2.4));
        float hf = max(0.12, 1.0 - bwWhipIn(pinch, 2.4));
        float pop = bwSpringOut(bwRamp(ms, 960.0, 996.0), 6.5, 13.0);
        alpha = 1.0 - smoothstep(1082.0, 1098.0, ms);
        centre = float2(0.30 * U.imageSize.x, U.imageSize.y - 2.5 * cell.y);
        size = float2(1.6 * cell.x * pop * wf, 0.96 * 1.45 * cell.y * pop * hf);
        colour = float3(0.0, 0.0, 0.0);
    } else {
        CursorData c = cursors[iid];
        float rs = 0.62 * c.timing.x;
        float start = 435.0 + rs;
        float end = 655.0 + rs;
        float eatEnd = 985.0 + rs;
        float first = float(c.columns.y);
        float last = float(c.columns.z);
        float park = float(c.columns.w);
        float span = max(1.0, last - first + 1.0);
        float column = ms < end ? min(park, floor(first + bwBlastOut(bwRamp(ms, start, end), 1.65) * span + 2.2)) : park;
        alpha = smoothstep(start - 18.0, start + 12.0, ms);
        float side = 0.96 * cell.y;
        size = float2(side, side);
        if (ms >= eatEnd - 22.0) {
            float u = bwRamp(ms, eatEnd - 22.0, eatEnd + 70.0);
            float j = exp(-6.5 * u) * sin(14.5 * u);
            size *= float2(1.0 + 0.28 * j, 1.0 - 0.20 * j);
        }
        if (ms > eatEnd) {
            float blinkStart = eatEnd + 24.0 + 14.0 * c.timing.y;
            if (ms < blinkStart || ms >= blinkStart + 58.0) return hiddenCursor();
            alpha *= 1.0 - smoothstep(1122.0, 1138.0, ms);
            size *= max(bwSnapClose((ms - blinkStart) / 58.0, 0.14, 0.25, 2.4), 0.05);
        }
        centre = (float2(column, float(c.columns.x)) + 0.5) * cell;
        colour = c.color.rgb;
    }
    if (alpha <= 0.002) return hiddenCursor();
    CursorOut o;
    o.pos = toClip(windowToLocal(centre + (corner - 0.5) * size));
    o.uv = corner;
    o.color = float4(colour, alpha);
    return o;
}

float4 cursorFragment(CursorOut i) : SV_Target
{
    float2 q = (i.uv - 0.5) * 2.0;
    float aa = max(fwidth(q.x), 0.03);
    if (U.style == 2u) {
        float box = roundedBoxSDF(q, float2(0.56, 0.64), 0.08);
        float core = 1.0 - smoothstep(-0.05, 0.05, box);
        float a = saturate(core + 0.55 * exp(-4.2 * max(box, 0.0))) * i.color.a;
        if (a <= 0.002) discard;
        return float4(lerp(float3(0.18, 1.0, 0.50), float3(0.82, 1.0, 0.90), 0.55 * core) * a, a);
    }
    float plate = roundedBoxSDF(q, float2(0.86, 0.86), 0.22);
    float brackets = min(boxSDF(float2(abs(q.x) - 0.72, q.y), float2(0.11, 0.68)),
                         boxSDF(float2(abs(q.x) - 0.56, abs(q.y) - 0.60), float2(0.24, 0.11)));
    float bars = boxSDF(float2(q.x, abs(q.y) - 0.19), float2(0.32, 0.085));
    float plateMask = 1.0 - smoothstep(-aa, aa, plate);
    if (plateMask <= 0.003) discard;
    float glyphMask = 1.0 - smoothstep(-aa, aa, min(brackets, bars));
    float3 colour = lerp(lerp(float3(0.055, 0.052, 0.072), 0.24 * i.color.rgb, 0.55), i.color.rgb, glyphMask);
    float a = plateMask * i.color.a;
    return float4(colour * a, a);
}

// ---------------------------------------------------------------------------------------------
// Ring pass

struct RingOut
{
    float4 pos : SV_Position;
    float2 uv : TEXCOORD0;
    float2 local : TEXCOORD1;
    nointerpolation float4 color : TEXCOORD2;  // rgb, alpha
    nointerpolation uint glyph : TEXCOORD3;
};

RingOut ringVertex(uint vid : SV_VertexID, uint iid : SV_InstanceID)
{
    RingSlotData s = rings[iid];
    float ms = U.ms;
    float2 corner = quadCorner(vid);
    float baseRadius = s.orbit.x;

    // Outer rings appear first.
    float radial = clamp(baseRadius / max(1.0, length(U.imageSize * 0.5)), 0.0, 1.0);
    float arrival = 100.0 + 280.0 * (1.0 - radial);
    float appear = smoothstep(arrival - 10.0, arrival + 120.0, ms);

    float speed = s.orbit.z;
    float spinTime = max(0.0, ms / 1000.0 - 0.10) * smoothstep(100.0, 360.0, ms);
    float close = bwRamp(ms, 710.0, 1134.0);
    float angle = s.orbit.y + speed * spinTime + bwSpinUp(close, 0.0, 2.35, 2.45) * (speed >= 0.0 ? 1.0 : -1.0);

    float erodeAt = lerp(1020.0, 640.0, pow(s.orbit.w, 0.70)) + (s.color.a - 0.5) * 100.0;
    uint glyph = s.meta.x;
    if (glyph != 0u) {
        if (ms >= erodeAt) {
            glyph = 0u;
        } else if (ms > arrival && ms < arrival + 72.0) {
            float t = floor(ms / 26.0);
            glyph = 13u + uint(floor(hash21(float2(float(iid) + t, float(s.meta.y))) * 26.0));
        }
    }

    float closeScale = bwSnapClose(close, 0.065, 0.16, 2.75);
    float radius = max(2.0, baseRadius * lerp(0.08, 1.0, closeScale)
        - 12.0 * bwWhipIn(bwRamp(ms, erodeAt, erodeAt + 170.0), 1.95));
    float2 dir = float2(cos(angle), sin(angle));
    float2 tangent = float2(-dir.y, dir.x);
    float2 size = float2(7.6, 11.2) * lerp(0.45, 1.0, clamp(closeScale, 0.0, 1.08));
    // x along the anticlockwise tangent, the glyph's top towards the centre.
    float2 pt = U.focus + dir * radius + tangent * (corner.x - 0.5) * size.x - dir * (0.5 - corner.y) * size.y;

    RingOut o;
    o.pos = toClip(pt);
    o.uv = corner;
    o.local = pt;
    o.color = float4(lerp(s.tint.rgb, s.color.rgb, smoothstep(180.0, 520.0, ms)),
                     appear * (1.0 - smoothstep(1060.0, 1136.0, ms)));
    o.glyph = glyph;
    return o;
}

float4 ringFragment(RingOut i) : SV_Target
{
    float2 gx = ddx(i.uv);
    float2 gy = ddy(i.uv);
    float2 q = (i.uv - 0.5) * float2(7.6, 11.2);
    float aa = max(fwidth(q.y), 0.24);
    if (i.color.a <= 0.002) discard;
    float ms = U.ms;
    float env = ringEnvelopeSDF(float2(i.local.x, -i.local.y), float2(U.focus.x, -U.focus.y), U.imageSize, ms);
    if (env > 0.5) discard;
    float clip = 1.0 - smoothstep(-1.2, 0.5, env);
    // Slots near the disc edge dim.
    float ghost = lerp(1.0, lerp(0.22, 1.0, smoothstep(2.0, 24.0, -env)), smoothstep(260.0, 680.0, ms));
    if (i.glyph == 0u) {
        float mask = 1.0 - smoothstep(-aa, aa, boxSDF(q, float2(0.46, 1.38)));
        float a = mask * 0.48 * i.color.a * clip * ghost;
        if (a <= 0.002) discard;
        float3 colour = lerp(float3(0.91, 0.79, 0.56), i.color.rgb, U.hasSnapshot != 0u ? 0.78 : 0.42);
        return float4(colour * a, a);
    }
    float a = saturate(1.12 * sampleGlyph(i.glyph, i.uv, gx, gy)) * i.color.a * clip * ghost;
    if (a <= 0.003) discard;
    return float4(i.color.rgb * a, a);
}
