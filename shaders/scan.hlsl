// Pixel Scan: a bed under the tiles, the tiles themselves with their embers and sparks (one
// instance per cell, then the sparks), and the scanning beams. Geometry is in window-local points:
// origin at the window's centre, x to the right, y up.

#include "hash.hlsl"

struct Uniforms
{
    float4 margins;       // overlay edges beyond the window: left, right, bottom, top
    float2 viewport;      // overlay size in points
    float2 imageSize;     // window size in points
    float2 windowOffset;  // window centre minus overlay centre, y up
    float2 focus;
    float2 initialFocus;
    uint2 grid;           // columns, rows
    float ms;
    uint style;           // 0 sweep, 1 drift, 2 pulse, 3 dotBlocks
    uint hasSnapshot;
    uint isDark;
};

cbuffer ScanUniforms : register(b0)
{
    Uniforms U;
};

Texture2D image : register(t0);
Texture2D glyphs : register(t1);
SamplerState linearMip : register(s1);

static const float TAU = 6.28318531;

#include "quad.hlsl"

float4 toClip(float2 pt)
{
    return float4((pt + U.windowOffset) * 2.0 / U.viewport, 0.0, 1.0);
}

float2 rotate2(float2 p, float a)
{
    float c = cos(a);
    float s = sin(a);
    return float2(p.x * c - p.y * s, p.x * s + p.y * c);
}

float roundedBoxSDF(float2 p, float2 b, float r)
{
    float2 q = abs(p) - b + r;
    return length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - r;
}

float sdHexagonPointy(float2 p, float r)
{
    const float3 k = float3(-0.866025404, 0.5, 0.577350269);
    p = abs(p.yx);
    p -= 2.0 * min(dot(k.xy, p), 0.0) * k.xy;
    p -= float2(clamp(p.x, -k.z * r, k.z * r), r);
    return length(p) * sign(p.y);
}

float sdOctagon(float2 p, float r)
{
    const float3 k = float3(-0.9238795325, 0.3826834323, 0.4142135623);
    p = abs(p);
    p -= 2.0 * min(dot(float2(k.x, k.y), p), 0.0) * float2(k.x, k.y);
    p -= 2.0 * min(dot(float2(-k.x, k.y), p), 0.0) * float2(-k.x, k.y);
    p -= float2(clamp(p.x, -k.z * r, k.z * r), r);
    return length(p) * sign(p.y);
}

// hash12(i * k + c), each coordinate one fused multiply-add.
float hash12FusedAdd(float2 i, float k, float c)
{
    precise float2 q = float2(fmaExact(i.x, k, c), fmaExact(i.y, k, c));
    return hash12(q);
}

// hash12(h * m + i * k), the product i * k rounded first.
float hash12FusedMix(float2 i, float k, float2 h, float m)
{
    precise float2 ik = i * k;
    precise float2 q = float2(fmaExact(h.x, m, ik.x), fmaExact(h.y, m, ik.y));
    return hash12(q);
}

float overlayEdgeDistance(float2 p)
{
    float2 hs = U.imageSize * 0.5;
    float l = p.x + hs.x + U.margins.x;
    float r = hs.x + U.margins.y - p.x;
    float b = p.y + hs.y + U.margins.z;
    float t = hs.y + U.margins.w - p.y;
    return min(min(l, r), min(b, t));
}

float overlaySafetyFade(float2 p)
{
    return smoothstep(1.5, 14.0, overlayEdgeDistance(p));
}

float2 cellSize()
{
    return U.imageSize / max(float2(U.grid), 1.0);
}

// Window uv (v downward) of a window-local point.
float2 windowUV(float2 p)
{
    return float2(p.x / max(U.imageSize.x, 1.0) + 0.5, 0.5 - p.y / max(U.imageSize.y, 1.0));
}

// Without a snapshot: a silver-blue storage-block pattern that grows out of plain grey.
float3 placeholderMatrixColor(float2 uv, float q)
{
    float3 grey = float3(0.60, 0.61, 0.64);
    float band = floor(saturate(uv.x) * 5.0);
    float3 c = lerp(float3(0.50, 0.58, 0.67), float3(0.69, 0.71, 0.76), frac(band * 0.618 + 0.2));
    if (uv.y > 0.28 && uv.y < 0.68) c = lerp(c, float3(0.42, 0.50, 0.62), 0.55);
    if (uv.y < 0.10 && uv.x < 0.42) c = float3(0.78, 0.80, 0.86);
    float2 cell = floor(saturate(uv) * float2(72.0, 46.0));
    c *= hash12(cell) > 0.5 ? 1.10 : 0.86;
    return clamp(lerp(grey, c, saturate(q)), 0.22, 0.88);
}

float3 prismCapPalette(uint i, bool dark)
{
    if (i == 0) return float3(1.0, 0.369, 0.357);
    if (i == 1) return float3(1.0, 0.722, 0.188);
    if (i == 2) return float3(0.173, 0.878, 0.651);
    if (i == 3) return float3(0.298, 0.788, 0.941);
    if (i == 4) return float3(0.780, 0.490, 1.0);
    return dark ? float3(0.961, 0.937, 0.902) : float3(0.231, 0.259, 0.471);
}

uint pickPrismColorIndex(float3 c, float2 cell, float h)
{
    float mx = max(c.r, max(c.g, c.b));
    float mn = min(c.r, min(c.g, c.b));
    float chroma = mx - mn;
    if (chroma > 0.18) {
        if (c.r >= c.g && c.r >= c.b) {
            if (c.b > c.g + 0.12) return 4;
            return (c.g - c.b > 0.44 * chroma) ? 1 : 0;
        }
        if (c.g >= c.b) return (c.b - c.r > 0.35 * chroma) ? 3 : 2;
        return (c.r - c.g > 0.30 * chroma) ? 4 : 3;
    }
    float v = frac(hash12(float2(floor(cell.x / 4.0), cell.y) + 19.3) + 0.37 * h);
    return uint(floor(v * 6.0)) % 6;
}

// The window colour at uv, or the placeholder pattern; alpha is the snapshot's.
float4 windowColor(float2 uv, float lod, float q)
{
    if (U.hasSnapshot == 0) return float4(placeholderMatrixColor(uv, q), 1.0);
    return image.SampleLevel(linearMip, saturate(uv), lod);
}

float snapshotLod(float k, float q)
{
    if (U.hasSnapshot == 0) return 0.0;
    uint w, h;
    image.GetDimensions(w, h);
    float2 texelsPerCell = float2(w, h) / max(float2(U.grid), 1.0);
    return max(k * log2(max(min(texelsPerCell.x, texelsPerCell.y), 1.0)) * q, 0.0);
}

// ---------------------------------------------------------------------------------------------
// Scanning fronts

struct Ribbon
{
    float id;
    float firstRow;
    float rows;
    float start;
    float len;
    float gamma;
    float3 color;
    bool counter;
};

Ribbon ribbonOfRow(float row)
{
    float block = floor(row / 7.0);
    float within = row - 7.0 * block;
    float split = floor(hash12(float2(block, 13.7)) * 3.0);
    float4 sizes = split < 1.0 ? float4(1, 2, 1, 3) : (split < 2.0 ? float4(3, 1, 2, 1) : float4(2, 1, 3, 1));
    float pos = 0.0;
    float first = 0.0;
    float count = sizes.x;
    if (within >= sizes.x) { pos = 1.0; first = sizes.x; count = sizes.y; }
    if (within >= sizes.x + sizes.y) { pos = 2.0; first = sizes.x + sizes.y; count = sizes.z; }
    if (within >= sizes.x + sizes.y + sizes.z) { pos = 3.0; first = sizes.x + sizes.y + sizes.z; count = sizes.w; }

    Ribbon rb;
    rb.id = 4.0 * block + pos;
    rb.firstRow = 7.0 * block + first;
    rb.rows = count;
    float r0 = hash12(float2(rb.id, 7.1));
    float r1 = hash12(float2(rb.id, 19.7));
    float r2 = hash12(float2(rb.id, 41.3));
    float r3 = hash12(float2(rb.id, 67.9));
    float mw = hash12(float2(floor(rb.id / 4.0), 3.3));
    float jitter = (hash12(float2(row, 89.1)) - 0.5) * 16.0;
    float start;
    float len;
    rb.counter = r3 > 0.80;
    if (rb.counter) {
        start = lerp(200.0, 415.0, r0);
        len = lerp(210.0, 390.0, r1);
        rb.color = lerp(float3(0.24, 0.92, 1.00), float3(0.56, 0.78, 1.00), (r3 - 0.80) / 0.20);
    } else {
        start = lerp(78.0, 295.0, clamp(0.72 * r0 + 0.28 * mw, 0.0, 1.0));
        if (r1 < 0.30) len = lerp(190.0, 310.0, r1 / 0.30);
        else if (r1 < 0.74) len = lerp(335.0, 515.0, (r1 - 0.30) / 0.44);
        else len = lerp(540.0, 700.0, (r1 - 0.74) / 0.26);
        rb.color = r3 < 0.36 ? float3(1.00, 0.72, 0.28) : (r3 < 0.64 ? float3(1.00, 0.88, 0.54) : float3(1.00, 0.48, 0.58));
    }
    rb.start = clamp(start + jitter, 75.0, 640.0);
    rb.len = max(min(len, 835.0 - rb.start), 165.0);
    rb.gamma = lerp(0.72, 1.72, r2);
    return rb;
}

float ribbonX0(Ribbon rb)
{
    float x0 = -(U.imageSize.x * 0.5 + 34.0);
    return rb.counter ? -x0 : x0;
}

float ribbonFraction(Ribbon rb, float ms)
{
    return clamp((ms - rb.start) / rb.len, 0.0, 1.0);
}

float ribbonBeamX(Ribbon rb, float ms)
{
    float x0 = ribbonX0(rb);
    return lerp(x0, -x0, pow(ribbonFraction(rb, ms), rb.gamma));
}

// Speed relative to 500 points a second; 0 when the beam is not crossing.
float ribbonSpeed(Ribbon rb, float ms)
{
    if (ms < rb.start || ms > rb.start + rb.len + 8.0) return 0.0;
    float u = max(ribbonFraction(rb, ms), 0.03);
    return clamp(rb.gamma * pow(u, rb.gamma - 1.0) * 500.0 / rb.len, 0.35, 3.4);
}

float ribbonTrigger(Ribbon rb, float x)
{
    float x0 = ribbonX0(rb);
    float f = saturate((x - x0) / (-2.0 * x0));
    return rb.start + pow(f, 1.0 / rb.gamma) * rb.len;
}

float driftDiagonal(float2 uv)
{
    return clamp(0.62 * uv.x + 0.38 * uv.y + 0.042 * sin(8.5 * (uv.x - uv.y) + 0.7), 0.0, 1.0);
}

float driftWave(float ms)
{
    return lerp(-0.06, 1.06, bwWhipIn(bwRamp(ms, 95.0, 755.0), 2.15));
}

float driftTrigger(float dg)
{
    return 95.0 + pow(saturate((dg + 0.06) / 1.12), 1.0 / 2.15) * 660.0;
}

float pulseRadius(float2 p, float2 f)
{
    float2 np = abs(p - f) / max(U.imageSize * 0.5 + abs(f), 1.0);
    return length(max(np - 0.78, 0.0)) + min(max(np.x, np.y), 0.78);
}

// Points from p to the ring at normalised radius `ring`, measured per axis: the normalised
// distance divided by the radius's gradient in points, so the line keeps its width on every side.
float pulseRingDistance(float2 p, float2 f, float ring)
{
    float2 s = max(U.imageSize * 0.5 + abs(f), 1.0);
    float2 np = abs(p - f) / s;
    float2 e = max(np - 0.78, 0.0);
    float2 g;
    if (e.x > 0.0 && e.y > 0.0) g = e / length(e) / s;
    else g = np.x >= np.y ? float2(1.0 / s.x, 0.0) : float2(0.0, 1.0 / s.y);
    return abs(pulseRadius(p, f) - ring) / max(length(g), 1e-6);
}

float pulseRing(float ms)
{
    return lerp(-0.04, 1.15, bwBlastOut(bwRamp(ms, 95.0, 745.0), 2.45));
}

float pulseTriggerOf(float r)
{
    return 95.0 + (1.0 - pow(saturate(1.0 - (r + 0.04) / 1.19), 1.0 / 2.45)) * 650.0;
}

float pulseTrigger(float2 p)
{
    return min(pulseTriggerOf(pulseRadius(p, U.initialFocus)), pulseTriggerOf(pulseRadius(p, U.focus)));
}

float plateRadius(float ms)
{
    float2 hs = U.imageSize * 0.5;
    float cluster = length(hs) + 12.0;
    float gather = lerp(cluster, 0.96 * min(hs.x, hs.y), bwBlastOut(bwRamp(ms, 340.0, 680.0), 2.0));
    return lerp(-14.0, gather, bwSnapClose(bwRamp(ms, 660.0, 1148.0), 0.05, 0.14, 2.60));
}

float plateEnvelope(float2 p, float ms)
{
    float a = atan2(p.y, p.x);
    float wobble = (9.0 * sin(3.0 * a + 0.5) + 6.5 * cos(5.0 * a - 1.1)) * smoothstep(340.0, 640.0, ms);
    return max(roundedBoxSDF(p, U.imageSize * 0.5, 12.0), length(p) - (plateRadius(ms) + wobble));
}

float3 stageColor()
{
    return U.isDark != 0 ? float3(0.0706, 0.0627, 0.0745) : float3(0.9647, 0.9529, 0.9255);
}

// ---------------------------------------------------------------------------------------------
// Bed and beam quads

struct QuadOut
{
    float4 pos : SV_Position;
    float2 p : TEXCOORD0;
};

QuadOut quadVertex(uint vid : SV_VertexID)
{
    float2 c = quadCorner(vid);
    float2 hs = U.imageSize * 0.5;
    float2 lo = float2(-hs.x - 48.0, -hs.y - 48.0);
    float2 hi = float2(hs.x + 48.0, hs.y + 92.0);
    float reach = min(hs.x, hs.y) + 36.0;
    lo = min(lo, U.focus - reach);
    hi = max(hi, U.focus + reach);
    QuadOut o;
    o.p = lerp(lo, hi, c);
    o.pos = toClip(o.p);
    return o;
}

float4 bedFragment(QuadOut i) : SV_Target
{
    float2 p = i.p;
    if (U.style == 0) discard;
    float ms = U.ms;
    if (U.style == 3) {
        float2 uv = windowUV(p);
        float reveal = 85.0 + clamp(0.55 * uv.x + 0.45 * uv.y, 0.0, 1.0) * 440.0;
        float appear = smoothstep(reveal, reveal + 115.0, ms);
        float boxD = roundedBoxSDF(p, U.imageSize * 0.5, 12.0);
        float d = lerp(boxD, plateEnvelope(p, ms), smoothstep(340.0, 700.0, ms));
        float mask = 1.0 - smoothstep(-2.0, 10.0, d);
        float vanish = 1.0 - smoothstep(1060.0, 1148.0, ms);
        float a = 0.92 * mask * appear * vanish * overlaySafetyFade(p);
        if (a <= 0.002) discard;
        return float4(stageColor() * a, a);
    }

    float d = roundedBoxSDF(p, U.imageSize * 0.5, 12.0);
    float inside = 1.0 - smoothstep(-0.75, 0.75, d);
    if (inside <= 0.0) discard;
    float2 cs = cellSize();
    float2 local = (p + U.imageSize * 0.5) / cs;
    float2 f = frac(local) - 0.5;
    float dimple = 1.0 - smoothstep(0.18, 0.34, length(f));
    float3 col = float3(0.058, 0.065, 0.088) + dimple * float3(0.032, 0.038, 0.052);
    col += 0.08 * (1.0 - smoothstep(0.0, 2.5, abs(d)));
    float shown;
    float trig;
    if (U.style == 1) {
        float dg = driftDiagonal(windowUV(p));
        shown = smoothstep(-0.035, 0.055, dg - driftWave(ms));
        trig = driftTrigger(dg);
        shown *= step(trig - 105.0, ms);
    } else {
        float r = pulseRadius(p, U.focus);
        shown = smoothstep(-0.03, 0.04, r - pulseRing(ms));
        trig = pulseTrigger(p);
        shown *= step(trig - 100.0, ms);
    }
    float a = inside * shown * 0.90 * overlaySafetyFade(p);
    if (a <= 0.002) discard;
    return float4(col * a, a);
}

float4 beamFragment(QuadOut i) : SV_Target
{
    float2 p = i.p;
    float ms = U.ms;
    float2 hs = U.imageSize * 0.5;
    float edge = overlaySafetyFade(p);
    if (U.style == 1) {
        float inside = 1.0 - smoothstep(-0.75, 0.75, roundedBoxSDF(p, hs, 12.0));
        float dg = driftDiagonal(windowUV(p));
        float fade = smoothstep(85.0, 165.0, ms) * (1.0 - smoothstep(690.0, 780.0, ms));
        float a = min(exp(-26.0 * abs(dg - driftWave(ms))) * 0.16 * fade * inside * edge, 0.20);
        if (a <= 0.002) discard;
        return float4(float3(0.90, 0.95, 1.0) * a, a);
    }
    if (U.style == 2) {
        float inside = 1.0 - smoothstep(-0.75, 0.75, roundedBoxSDF(p, hs, 12.0));
        float d = pulseRingDistance(p, U.focus, pulseRing(ms));
        if (d > 34.0) discard;
        float core = exp(-0.36 * d * d) * 0.84;
        float halo = exp(-0.16 * d) * 0.36;
        float fade = smoothstep(85.0, 145.0, ms) * (1.0 - smoothstep(700.0, 770.0, ms));
        float ang = atan2(p.y - U.focus.y, p.x - U.focus.x);
        float3 col = lerp(float3(0.36, 0.92, 1.0), float3(1.0, 0.64, 0.42), 0.5 + 0.5 * sin(2.0 * ang + 0.004 * ms));
        col = lerp(col, float3(1.0, 1.0, 1.0), saturate(core * 0.8));
        float a = min((core + halo) * fade * inside * edge, 0.90);
        if (a <= 0.002) discard;
        return float4(col * a, a);
    }

    // Sweep: the beam of the ribbon this pixel's row belongs to.
    float2 cs = cellSize();
    float gy = float(U.grid.y);
    float rowF = floor((p.y + hs.y) / cs.y);
    float row = clamp(rowF, 0.0, gy - 1.0);
    Ribbon rb = ribbonOfRow(row);
    float speed = ribbonSpeed(rb, ms);
    if (speed <= 0.0 && ms > rb.start) discard;
    float bx = ribbonBeamX(rb, ms);
    float dir = rb.counter ? -1.0 : 1.0;
    float s = (p.x - bx) * dir;
    float ahead = max(s, 0.0);
    float behind = max(-s, 0.0);
    float L = lerp(20.0, 94.0, saturate(speed / 3.4));
    float yc = -hs.y + (rb.firstRow + 0.5 * rb.rows) * cs.y;
    float hh = max(0.5 * rb.rows * cs.y, 1.0);
    float tailLen = 1.0 - exp(-behind / L);
    float pinch = lerp(1.0, 0.35, tailLen);
    float vy = (p.y - yc) / (hh * pinch);
    float vert = exp(-1.6 * vy * vy);
    float head = exp(-0.58 * ahead * ahead - 0.075 * behind * behind) * exp(-1.2 * vy * vy);
    float tail = exp(-0.52 * ahead) * exp(-behind / L) * vert;
    float mist = 0.10 * exp(-0.05 * ahead) * exp(-behind / (3.0 * L)) * exp(-0.4 * vy * vy);
    float fadeIn = smoothstep(rb.start, rb.start + 45.0, ms);
    float sideDist = hs.x - abs(p.x);
    float sides = smoothstep(-30.0, 10.0, sideDist);
    float outside = max(abs(p.y) - hs.y, 0.0);
    float vfade = exp(-0.30 * outside);
    float3 tailCol = rb.counter ? float3(0.46, 0.58, 1.0) : float3(1.0, 0.54, 0.26);
    float3 col = float3(1.0, 0.99, 0.96) * head + rb.color * tail * 0.85 + lerp(rb.color, tailCol, tailLen) * (tail * 0.35 + mist);
    float a = saturate(head + tail * 0.75 + mist) * fadeIn * sides * vfade * edge;

    // A white filament where the neighbouring ribbon's beam runs close to this one.
    float nRow = (p.y - yc) > 0.0 ? rb.firstRow + rb.rows : rb.firstRow - 1.0;
    if (nRow >= 0.0 && nRow < gy && speed > 0.0) {
        Ribbon nb = ribbonOfRow(nRow);
        float nx = ribbonBeamX(nb, ms);
        float gap = abs(nx - bx);
        if (ribbonSpeed(nb, ms) > 0.0 && gap < 165.0) {
            float edgeY = (p.y - yc) > 0.0 ? yc + hh : yc - hh;
            float lo = min(nx, bx);
            float along = saturate((p.x - lo) / max(gap, 1.0));
            float onSeg = step(lo - 2.0, p.x) * step(p.x, lo + gap + 2.0);
            float fil = exp(-0.9 * (p.y - edgeY) * (p.y - edgeY)) * onSeg * (1.0 - gap / 165.0) * 0.55 * (0.6 + 0.4 * sin(along * 3.14159));
            col += float3(1.0, 1.0, 1.0) * fil;
            a = saturate(a + fil * fadeIn * vfade * edge);
        }
    }
    a = min(a, 0.96);
    if (a <= 0.002) discard;
    col = min(col, 1.6);
    return float4(saturate(col * (a / max(saturate(head + tail * 0.75 + mist), 0.001))), a);
}

// ---------------------------------------------------------------------------------------------
// Tiles, embers and sparks

struct ParticleOut
{
    float4 pos : SV_Position;
    float2 lp : TEXCOORD0;                       // point in the tile's own frame
    float2 world : TEXCOORD1;                    // where the tile's point started in the window
    nointerpolation float4 box : TEXCOORD2;      // hs size, corner radius, halo
    nointerpolation float4 tint : TEXCOORD3;     // tint, heat
    nointerpolation float4 look : TEXCOORD4;     // alpha, glow, q, detached
    nointerpolation float4 cell : TEXCOORD5;     // cell centre uv, kind (0 tile, 1 spark, 2 prism), glyph code
    nointerpolation float4 prism : TEXCOORD6;    // morph, peg height, octagon, shimmer
};

ParticleOut hiddenParticle()
{
    ParticleOut o = (ParticleOut)0;
    o.pos = float4(2.0, 2.0, 0.0, 1.0);
    return o;
}

// Eleven short words in seven languages, each closed by a star or a diamond (atlas indices):
// Chinese (light and shadow scatter; curtain falls), Japanese (giraffe), Korean (starlight; dream),
// English (SCREENS, RESTORATIONS), French (FINALE, ECRAN), German (FENSTER) and Greek (light).
static const uint WORD_RIBBON[64] = {
    2, 1, 6, 5, 61,
    5, 0, 63,
    16, 9, 10, 61,
    21, 18, 63,
    23, 19, 61,
    34, 26, 33, 27, 27, 31, 34, 63,
    28, 29, 31, 25, 30, 27, 61,
    39, 26, 33, 25, 31, 63,
    28, 27, 31, 34, 35, 27, 33, 61,
    49, 50, 48, 63,
    33, 27, 34, 35, 32, 33, 25, 35, 29, 32, 31, 34, 61
};

float2 rowsTopDown(uint i, uint gx, uint gy)
{
    uint r = i / gx;
    return float2(float(i - r * gx), float(gy - 1 - r));
}

ParticleOut prismVertex(uint vid, uint iid)
{
    uint gx = U.grid.x;
    uint gy = U.grid.y;
    float2 index = rowsTopDown(iid, gx, gy);
    float col = index.x;
    float row = index.y;
    float ms = U.ms;
    float2 cs = cellSize();
    float2 hs = U.imageSize * 0.5;
    float2 base = -hs + (index + 0.5) * cs;
    float2 uv = float2((col + 0.5) / float(gx), 1.0 - (row + 0.5) / float(gy));
    float h1 = hash12(index + 17.3);
    float h2 = hash12Affine(index.yx, 0.196921006, 4.50547028);
    float h3 = hash12FusedMix(index, 2.63, float2(h1, h2), 29.0);

    float outP = clamp((plateEnvelope(base, ms) + (h1 - 0.45) * 28.0 + 6.0) / 22.0, 0.0, 1.0);
    if (outP >= 1.0) return hiddenParticle();
    float pop = 1.0 - smoothstep(0.42, 1.0, outP);
    pop *= 1.0 + 0.12 * sin(saturate(outP / 0.42) * 3.14159);

    float reveal = 85.0 + (0.55 * uv.x + 0.45 * uv.y) * 440.0;
    float morph = saturate((ms - reveal) / 120.0);
    if (morph > 0.85 && h3 > 0.92 && sin(0.83 * col + 1.17 * row + 1.9 * floor(ms / 240.0)) > 0.32)
        return hiddenParticle();

    float2 c = base;
    float rowOdd = fmod(row, 2.0);
    c.x += rowOdd * 0.48 * cs.x * morph;
    float rn = saturate(length(base) / max(length(hs), 1.0));
    float spin = bwSpinUp(bwRamp(ms, 560.0, 1146.0), 0.22, 1.85 + 1.15 * (1.0 - rn), 2.45);
    float pull = lerp(1.0, 0.30, bwWhipIn(bwRamp(ms, 680.0, 1146.0), 2.45));
    c = rotate2(c * pull, spin) + U.focus * smoothstep(340.0, 700.0, ms);

    // Pegs: a diagonal wave with a cross wave, or per chunk of a word row.
    bool wordRow = fmod(row, 3.0) == 1.0 && col > 0.0 && col < float(gx) - 1.0;
    float chunk = floor((col - 1.0) / 5.0);
    float2 n = base / max(max(hs.x, hs.y), 1.0);
    float drive;
    float heightK;
    if (wordRow) {
        float ch = hash12(float2(chunk, row + 5.1));
        drive = sin(ch * TAU + 0.0081 * ms - 1.3) * 0.8;
        heightK = lerp(0.50, 0.72, ch);
    } else {
        drive = sin((0.72 * n.x + 0.68 * n.y) * 5.2 - 0.0102 * ms) * 0.75 + 0.35 * sin((0.61 * n.x - 0.79 * n.y) * 3.4 + 0.0063 * ms);
        heightK = lerp(0.32, 0.78, h3);
    }
    float rise = smoothstep(0.05, 0.36, drive) * morph;
    float spring = 1.0 + 0.20 * sin(saturate(rise) * 3.14159);
    float minCell = min(cs.x, cs.y);
    float height = minCell * heightK * rise * spring * pop;

    float glyphCode = 0.0;
    float g;
    if (wordRow) g = float(WORD_RIBBON[uint(fmod(col - 1.0 + 11.0 * row, 64.0))]);
    else g = fmod(floor(64.0 * h2) + 7.0 * floor(ms / (125.0 + 85.0 * h1)), 64.0);
    bool peg = height > 0.6;
    if (peg) {
        if (wordRow || h1 < 0.28) glyphCode = 101.0 + g;
    } else if (h1 < 0.70 || wordRow) {
        glyphCode = 1.0 + g;
    }
    bool octagon = fmod(col + row, 2.0) == 1.0;
    bool bare = !peg && morph > 0.85 && h1 > 0.94;

    float fade = 1.0 - smoothstep(1080.0, 1148.0, ms);
    float2 boxHalf = 0.5 * cs * pop;
    float2 c0 = quadCorner(vid);
    float2 lo = float2(-boxHalf.x - 2.0, -boxHalf.y - 2.0);
    float2 hi = float2(boxHalf.x + 2.0, boxHalf.y + height + 2.0);
    ParticleOut o;
    o.lp = lerp(lo, hi, c0);
    float2 pt = c + o.lp;
    o.world = base + o.lp;
    o.pos = toClip(pt);
    o.box = float4(boxHalf, 0.455 * minCell * pop, 0.0);
    o.tint = float4(0, 0, 0, 0);
    o.look = float4(fade * overlaySafetyFade(c), 0.0, morph, bare ? 1.0 : 0.0);
    o.cell = float4(uv, 2.0, glyphCode);
    o.prism = float4(morph, height, octagon ? 1.0 : 0.0, h1);
    return o;
}

ParticleOut particleVertex(uint vid : SV_VertexID, uint iid : SV_InstanceID)
{
    if (U.style == 3) return prismVertex(vid, iid);
    uint gx = U.grid.x;
    uint gy = U.grid.y;
    uint cells = gx * gy;
    bool spark = iid >= cells;
    uint ci = spark ? min(2 * (iid - cells) + ((7 * iid) % 2), cells - 1) : iid;
    uint rowI = ci / gx;
    float2 index = float2(float(ci - rowI * gx), float(rowI));
    float ms = U.ms;
    float2 cs = cellSize();
    float2 hs = U.imageSize * 0.5;
    float2 centre = -hs + (index + 0.5) * cs;
    float2 uv = float2((index.x + 0.5) / float(gx), 1.0 - (index.y + 0.5) / float(gy));

    float h1 = hash12(index + (spark ? 71.3 : 13.7));
    float h2 = hash12FusedAdd(index.yx, 1.73, spark ? 19.1 : 47.9);
    float h3 = hash12FusedMix(index, 2.41, float2(h1, h2), 31.0);

    Ribbon rb = ribbonOfRow(index.y);
    float trig;
    if (U.style == 0) trig = ribbonTrigger(rb, centre.x) + (h1 - 0.5) * 14.0;
    else if (U.style == 1) trig = driftTrigger(driftDiagonal(uv)) + (h1 - 0.5) * 44.0;
    else trig = pulseTrigger(centre) + (h1 - 0.5) * 28.0;
    if (spark) {
        trig += h2 * 18.0;
        if (ms < trig) return hiddenParticle();
    }
    float age = ms - trig;

    float q;
    if (U.style == 0) q = smoothstep(0.0, 140.0, ms);
    else q = age >= 0.0 ? 1.0 : smoothstep(U.style == 1 ? -95.0 : -90.0, 0.0, age);

    float3 tint;
    if (U.style == 0) tint = rb.color;
    else if (U.style == 1) tint = float3(0.92, 0.96, 1.0);
    else tint = lerp(float3(0.38, 0.92, 1.0), float3(1.0, 0.56, 0.78), h3);

    float2 boxHalf = 0.5 * cs;
    float radius = 0.0;
    float alpha = 1.0;
    float glow = 0.0;
    float heat = 0.0;
    float shimmer = 0.0;
    float2 offset = float2(0.0, 0.0);
    float2 stretch = float2(1.0, 1.0);
    float detached = 0.0;
    float dir = rb.counter ? -1.0 : 1.0;
    float minCell = min(cs.x, cs.y);

    if (!spark && age < 0.0) {
        if (U.style == 0) {
            // The loom: tiers of translucency as the ribbon's beam comes near.
            float speed = ribbonSpeed(rb, ms);
            float lead = lerp(88.0, 230.0, saturate(speed / 2.2));
            float bx = ribbonBeamX(rb, ms);
            float distAhead = (centre.x - bx) * dir;
            float prox = ms >= rb.start ? saturate(1.0 - distAhead / lead) : 0.0;
            prox = max(prox, saturate((ribbonFraction(rb, ms) - 0.35) / 0.65) * step(rb.start, ms));
            float t1 = smoothstep(0.18, 0.24, prox);
            float t2 = smoothstep(0.46, 0.52, prox);
            float t3 = smoothstep(0.74, 0.80, prox);
            alpha = 1.0 - 0.18 * t1 - 0.22 * t2 - 0.22 * t3;
            boxHalf.y = cs.y * (0.5 - 0.06 * t1 - 0.09 * t2 - 0.07 * t3);
            // At rest the tiles overlap their neighbours by a point, so their anti-aliased edges
            // leave no see-through seams.
            boxHalf += 1.0 - t1;
            radius = t3 * min(boxHalf.x, boxHalf.y) * 0.8;
            float warm = smoothstep(-56.0, 0.0, age);
            alpha = lerp(alpha, 0.92, warm);
            glow = 0.6 * warm;
            heat = 0.52 * warm;
            shimmer = -dir * 0.018 * warm;
        } else {
            if (q >= 0.04) {
                float pre = smoothstep(-58.0, 0.0, age);
                float dotHalf = minCell * (0.36 + 0.045 * pre);
                float k = smoothstep(0.04, 1.0, q);
                boxHalf = lerp(0.5 * cs + 1.0, float2(dotHalf, dotHalf), k);
                radius = 0.64 * dotHalf * k;
                glow = 0.7 * pre;
                heat = 0.5 * pre;
            } else {
                boxHalf = 0.5 * cs + 1.0;
            }
            shimmer = 0.004 * sin(ms * 0.05 + h1 * TAU) * q;
        }
    } else {
        float life;
        if (spark) {
            if (U.style == 0) life = lerp(155.0, 325.0, h2);
            else if (U.style == 1) life = lerp(260.0, 400.0, h2);
            else life = lerp(220.0, 365.0, h2);
        } else if (U.style == 0) {
            float s = saturate(ribbonSpeed(rb, trig) / 3.4);
            bool streak = (ribbonSpeed(rb, trig) > 1.30 && h3 > 0.44) || h3 > 0.74;
            life = streak ? lerp(125.0, 265.0, pow(h2, 1.25)) : lerp(155.0, 330.0, pow(h2, 1.25));
        } else if (U.style == 1) {
            life = lerp(270.0, 420.0, h2);
        } else {
            life = lerp(220.0, 375.0, h2);
        }
        float p = age / life;
        if (p >= 1.0) return hiddenParticle();
        detached = saturate(age / 26.0);
        float flash = bwSnapFlash(p, 0.08, 3.2);
        float twinkle = 0.8 + 0.2 * sin(ms * 0.09 + h3 * TAU);
        q = 1.0;

        if (U.style == 0) {
            float sp = ribbonSpeed(rb, trig);
            float s = saturate(sp / 3.4);
            bool streak = (sp > 1.30 && h3 > 0.44) || h3 > 0.74;
            if (streak && !spark) {
                offset.x = dir * lerp(22.0, 66.0, h2) * (0.72 + 0.68 * s) * bwBlastOut(p, 2.55);
                offset.y = lerp(14.0, 58.0, h1) * bwWhipIn(p, 1.5) + 2.0 * sin(p * 9.0 + h3 * TAU);
                stretch = float2(lerp(2.15 + 0.95 * s, 1.05, p), 1.0);
                float shrink = lerp(1.0, 0.28, p);
                boxHalf = float2(minCell * 0.40, minCell * 0.40) * shrink;
            } else {
                float swirl = sin(p * 7.0 + h1 * TAU) * 5.0 * p;
                offset.x = dir * lerp(6.0, 24.0, h3) * bwBlastOut(p, 2.0) + swirl;
                offset.y = lerp(22.0, 96.0, pow(h2, 1.25)) * bwWhipIn(p, 1.55);
                float shrink = lerp(1.0, lerp(0.24, 0.42, h1), p);
                boxHalf = float2(minCell * 0.42, minCell * 0.42) * shrink;
            }
            alpha = (1.0 - smoothstep(0.55, 1.0, p)) * twinkle * (1.0 - smoothstep(1060.0, 1158.0, ms));
            glow = 0.6 + 0.8 * flash;
            heat = 0.55 + 0.45 * flash;
            boxHalf *= 1.0 + 0.35 * flash;
        } else if (U.style == 1) {
            float g = bwWhipIn(p, 2.35) * lerp(0.75, 1.42, h1);
            offset = float2(lerp(34.0, 88.0, h2), lerp(46.0, 138.0, h3)) * g;
            offset += float2(sin(p * 8.0 + h1 * TAU), cos(p * 6.0 + h2 * TAU)) * 3.0 * p;
            stretch = float2(1.0 + 1.15 * g, 1.0);
            tint = float3(0.93, 0.96, 1.0);
            boxHalf = float2(minCell * 0.40, minCell * 0.40) * lerp(1.0, 0.45, p);
            alpha = (1.0 - smoothstep(0.6, 1.0, p)) * twinkle * (1.0 - smoothstep(1080.0, 1156.0, ms));
            glow = 0.35 + 0.5 * flash;
            heat = 0.25 + 0.3 * flash;
        } else {
            float2 outward = normalize(centre - U.focus + float2(0.001, 0.0));
            offset = outward * lerp(26.0, 68.0, h3) * bwBlastOut(p, 2.75);
            offset.y += lerp(20.0, 72.0, h2) * bwWhipIn(p, 1.65);
            tint = lerp(float3(0.32, 0.94, 1.0), float3(1.0, 0.62, 0.32), h3);
            tint = lerp(tint, float3(1.0, 1.0, 1.0), flash * 0.6);
            boxHalf = float2(minCell * 0.40, minCell * 0.40) * (1.0 + 0.36 * flash) * lerp(1.0, 0.4, p);
            alpha = (1.0 - smoothstep(0.6, 1.0, p)) * twinkle * (1.0 - smoothstep(1065.0, 1118.0, ms));
            glow = 0.6 + 0.7 * flash;
            heat = 0.5 + 0.4 * flash;
        }
        radius = min(boxHalf.x, boxHalf.y);

        if (spark) {
            float r = lerp(1.60, 0.55, bwWhipIn(p, 1.55)) * (0.78 + 0.48 * h3);
            boxHalf = float2(r, r);
            radius = r;
            stretch = float2(1.0, 1.0);
            alpha = min(smoothstep(0.0, 0.1, p) * twinkle * (1.0 - smoothstep(0.5, 1.0, p)), 0.92);
            alpha *= U.style == 0 ? 1.0 - smoothstep(1060.0, 1158.0, ms) : 1.0 - smoothstep(1065.0, 1156.0, ms);
            offset *= 1.25;
            offset.x += (h1 - 0.5) * 10.0;
            glow = 1.0;
            heat = 1.0;
        }
    }

    float2 at = centre + offset;
    float edge = overlaySafetyFade(at);
    alpha *= edge;
    if (alpha <= 0.002) return hiddenParticle();

    float halo = 2.1 * glow;
    float2 c0 = quadCorner(vid);
    float2 ext = boxHalf + halo + 1.0;
    ParticleOut o;
    o.lp = lerp(-ext, ext, c0);
    o.world = centre + o.lp;
    o.pos = toClip(at + o.lp * stretch);
    o.box = float4(boxHalf, radius, halo);
    o.tint = float4(tint, heat);
    o.look = float4(alpha, glow, q, detached);
    o.cell = float4(uv, spark ? 1.0 : 0.0, shimmer);
    o.prism = float4(0, 0, 0, h1);
    return o;
}

// The glyph of `code` at a point of a box with the given hs size, sampled from the atlas at the
// mip level of its size on screen (`pointsPerPixel` taken before any discard), so small tiles do
// not alias.
float sampleGlyph(float code, float2 pt, float halfSize, float pointsPerPixel)
{
    if (code < 0.5 || halfSize <= 0.5) return 0.0;
    float d = code >= 101.0 ? code - 101.0 : code - 1.0;
    d = fmod(d, 64.0);
    float2 f = pt / (2.0 * halfSize) + 0.5;
    f.y = 1.0 - f.y;
    if (any(f < 0.04) || any(f > 0.96)) return 0.0;
    float2 cellOrigin = float2(fmod(d, 8.0), floor(d / 8.0));
    float2 uv = (cellOrigin + f) / 8.0;
    float lod = clamp(log2(max(64.0 * pointsPerPixel / (2.0 * halfSize), 1e-4)), 0.0, 4.0);
    return glyphs.SampleLevel(linearMip, uv, lod).r;
}

float prismShape(float2 p, float2 boxHalf, float r, float morph, bool octagon)
{
    // Resting tiles reach a little into their neighbours and keep square corners: no seams.
    float rest = 1.0 - saturate(morph * 4.0);
    float sq = roundedBoxSDF(p, boxHalf + 0.75 * rest, 1.5 * (1.0 - rest));
    float poly = octagon ? sdOctagon(p, r) : sdHexagonPointy(p, r);
    return lerp(sq, poly, morph);
}

float4 prismFragment(ParticleOut i)
{
    float morph = i.prism.x;
    float height = i.prism.y;
    bool octagon = i.prism.z > 0.5;
    float2 lp = i.lp;
    float2 boxHalf = i.box.xy;
    float r = i.box.z;
    bool dark = U.isDark != 0;
    float pointsPerPixel = fwidth(lp.x);
    float aw = max(pointsPerPixel, 0.32);
    float dc = prismShape(lp - float2(0.0, height), boxHalf, r, morph, octagon);
    float db = prismShape(lp - float2(0.0, clamp(lp.y, 0.0, height)), boxHalf, r, morph, octagon);
    float capA = 1.0 - smoothstep(-aw, aw, dc);
    float bodyA = 1.0 - smoothstep(-aw, aw, db);
    float a = max(capA, bodyA) * i.look.x;
    if (a <= 0.002) discard;

    float lod = snapshotLod(0.8, morph);
    float4 src = windowColor(i.cell.xy, lod, morph);
    if (U.hasSnapshot != 0 && src.a < 0.02) discard;
    float3 win = src.rgb / max(src.a, 0.001);
    float3 stage = stageColor();
    float3 inkDark = float3(0.070, 0.063, 0.075);
    float3 inkLight = float3(0.985, 0.976, 0.960);
    float code = i.cell.w;
    bool peg = height > 0.6;
    float3 col;
    if (capA > 0.5 || !peg) {
        float2 cp = lp - float2(0.0, height);
        float3 top;
        if (peg) {
            uint pick = pickPrismColorIndex(win, i.cell.xy * float2(U.grid), i.prism.w);
            float3 jewel = prismCapPalette(pick, dark);
            if (U.hasSnapshot == 0) top = lerp(win, jewel, 0.65);
            else top = lerp(win, jewel, code >= 101.0 ? 0.22 : 0.18);
        } else {
            top = lerp(stage, win, 0.82);
        }
        float bevel = 1.0 - smoothstep(-3.0, -0.5, dc);
        top = lerp(top * 0.78 + 0.04, top, bevel);
        float luma = dot(top, float3(0.299, 0.587, 0.114));
        float3 ink = luma > 0.54 ? inkDark : inkLight;
        float gl = sampleGlyph(code, cp, min(boxHalf.x, boxHalf.y) * lerp(1.0, 0.9, morph),
                               pointsPerPixel);
        if (i.look.w > 0.5) {
            // A bare glyph: no ring around it.
            top = lerp(stage, top, 0.35);
        }
        col = lerp(top, ink, gl * 0.85);
    } else {
        float3 shaft = dark ? float3(0.165, 0.192, 0.345) : float3(0.245, 0.268, 0.425);
        float3 wall = lerp(shaft, win, 0.80);
        float face;
        if (octagon) {
            float third = lp.x / max(boxHalf.x, 0.001);
            face = third < -0.33 ? 1.24 : (third < 0.33 ? 0.94 : 0.64);
        } else {
            face = lp.x < 0.0 ? 1.18 : 0.68;
        }
        col = saturate(wall * face);
    }
    return float4(col * a, a);
}

float4 particleFragment(ParticleOut i) : SV_Target
{
    if (i.cell.z > 1.5) return prismFragment(i);
    float2 lp = i.lp;
    float2 boxHalf = i.box.xy;
    float radius = min(i.box.z, min(boxHalf.x, boxHalf.y));
    float alpha = i.look.x;
    float glow = i.look.y;
    float q = i.look.z;
    float detached = i.look.w;
    float3 tint = i.tint.rgb;
    float heat = i.tint.a;

    float d = roundedBoxSDF(lp, boxHalf, radius);
    float aw = max(fwidth(d), 0.32);
    float body = 1.0 - smoothstep(-aw, aw, d);
    float halo = exp(-1.42 * max(d, 0.0)) * glow * 0.42 * step(0.0, d);
    // Until it has lifted off, a tile keeps to the window's rounded outline.
    if (detached < 0.5) {
        float wd = roundedBoxSDF(i.world, U.imageSize * 0.5, 12.0);
        body *= 1.0 - smoothstep(-0.5, 0.5, wd);
        halo *= 1.0 - smoothstep(-0.5, 0.5, wd);
    }

    float3 col;
    if (i.cell.z > 0.5) {
        // A spark: a hot dot in its tint.
        col = lerp(tint, float3(1.0, 1.0, 1.0), 0.45);
    } else {
        float2 exactUV = windowUV(i.world);
        float2 uv = lerp(exactUV, i.cell.xy, q);
        uv.x += i.cell.w;
        float4 src = windowColor(uv, snapshotLod(0.75, q), q);
        if (U.hasSnapshot != 0 && src.a < 0.02) discard;
        col = src.rgb / max(src.a, 0.001);
        float l = dot(col, float3(0.299, 0.587, 0.114));
        col = saturate(lerp(float3(l, l, l), col, 1.0 + 0.24 * q));
        col = max(col, float3(0.13, 0.15, 0.20) * q);
        float2 n = lp / max(boxHalf, 0.5);
        float dome = 1.0 + 0.16 * q * (1.0 - saturate(dot(n, n))) - 0.06 * q * n.y;
        col *= dome;
        col = lerp(col, tint, saturate(heat) * 0.55);
        col += tint * glow * 0.18;
    }
    float a = saturate(body + halo * (1.0 - body)) * alpha;
    if (a <= 0.002) discard;
    float3 outCol = lerp(tint, saturate(col), body / max(body + halo * (1.0 - body), 0.001));
    return float4(outCol * a, a);
}
