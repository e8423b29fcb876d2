// Cyber Collage: the window is cut into glitchy paper-and-screen pieces that a light blade snaps
// away. Three passes: the base (field, torn window), the stamps (worm chains or cards) and the
// vector marks with the end blade. Geometry is in window-local points: origin at the window's
// centre, x to the right, y up.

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
    uint style;           // 0 worm, 2 databend, 3 ransom
    uint hasSnapshot;
    uint followEnabled;
    uint stampCount;
    uint3 _pad;
};

cbuffer CollageUniforms : register(b0)
{
    Uniforms U;
};

Texture2D snapshot : register(t0);
SamplerState samp : register(s0);

static const float PI = 3.14159265;
static const float3 PAPER_WHITE = float3(0.97, 0.96, 0.92);
static const float3 RED = float3(1.0, 0.18, 0.28);
static const float3 CREAM = float3(0.99, 0.97, 0.92);

// 5 x 5 bitmaps, bit (row * 5 + column).
static const uint GLYPHS[8] = {0x047DC40u, 0x1F15F1Fu, 0x0A3EBEAu, 0x0E9F29Eu,
                               0x1924933u, 0x00F83E0u, 0x154E455u, 0x0040100u};

#include "quad.hlsl"

float4 toClip(float2 pt)
{
    return float4((pt + U.windowOffset) * 2.0 / U.viewport, 0.0, 1.0);
}

float hash11(float x)
{
    precise float s = bwFract(x * 0.1031);
    precise float t = s + 33.33;
    s = s * t;
    precise float d = s + s;
    s = s * d;
    return bwFract(s);
}

// A hash of a cell and a time step, kept to moderate magnitudes.
float cellHash(float2 cell, float stepIndex, float salt)
{
    return hash12(cell + float2(17.0 * stepIndex + salt, 31.0 * stepIndex - 3.1 * salt));
}

float2 overlayMin() { return -0.5 * U.viewport - U.windowOffset; }
float2 overlayMax() { return 0.5 * U.viewport - U.windowOffset; }

// Nothing reaches the last 2 points of the overlay's edge.
float safeFade(float2 p)
{
    float2 d = U.viewport * 0.5 - abs(p + U.windowOffset);
    return smoothstep(2.0, 18.0, min(d.x, d.y));
}

float2 halfWin() { return U.imageSize * 0.5; }
float refR() { return clamp(min(U.imageSize.x, U.imageSize.y) * 0.42, 86.0, 192.0); }
float2 safeHalfVp() { return max(U.viewport * 0.5 - abs(U.windowOffset) - 18.0, float2(140.0, 140.0)); }

float2 windowUv(float2 q)
{
    return float2(q.x / max(U.imageSize.x, 1.0) + 0.5, 0.5 - q.y / max(U.imageSize.y, 1.0));
}

float luma(float3 c) { return dot(c, float3(0.299, 0.587, 0.114)); }
float3 saturateColour(float3 c, float amount) { return saturate(lerp(luma(c).xxx, c, amount)); }

// An application window drawn in greys when no picture of it could be taken.
float3 placeholder(float2 uv)
{
    float v = 0.64;
    if (uv.x < 0.23) v -= 0.08;
    if (uv.y < 0.13) v += 0.06;
    if (uv.x >= 0.55 && uv.y >= 0.22 && uv.y < 0.82) v -= 0.07;
    return float3(v - 0.01, v, v + 0.02);
}

// Straight colour and alpha of the window at uv.
float4 windowSample(float2 uv)
{
    uv = clamp(uv, 0.002, 0.998);
    if (U.hasSnapshot == 0) return float4(placeholder(uv), 1.0);
    float4 c = snapshot.SampleLevel(samp, uv, 0.0);
    float3 rgb = c.a > 0.01 ? c.rgb / c.a : float3(0.62, 0.62, 0.62);
    return float4(saturate(rgb), c.a);
}

// Premultiplied over: the layer goes on top of what is there.
void layerOver(inout float4 acc, float3 colour, float alpha)
{
    float a = saturate(alpha);
    if (a <= 0.0005) return;
    acc = float4(colour * a, a) + acc * (1.0 - a);
}

float4 finish(float4 acc, float2 p)
{
    acc *= safeFade(p);
    if (acc.a <= 0.001) discard;
    return acc;
}

bool glyphBit(uint code, float2 cellPoint)
{
    int2 b = int2(floor(cellPoint));
    if (b.x < 0 || b.y < 0 || b.x > 4 || b.y > 4) return false;
    return ((GLYPHS[code % 8u] >> uint(b.y * 5 + b.x)) & 1u) != 0u;
}

float roundedBox(float2 p, float2 halfSize, float r)
{
    r = min(r, min(halfSize.x, halfSize.y));
    float2 q = abs(p) - (halfSize - r);
    return length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - r;
}

float segmentDistance(float2 p, float2 a, float2 b)
{
    float2 ab = b - a;
    float t = saturate(dot(p - a, ab) / max(dot(ab, ab), 0.0001));
    return length(p - a - ab * t);
}

float2 rotate(float2 p, float a)
{
    float c = cos(a);
    float s = sin(a);
    return float2(c * p.x - s * p.y, s * p.x + c * p.y);
}

// The feedback field's half axes at t: it opens with an overshoot, contracts and pinches shut.
float2 fieldAxes(float t)
{
    float2 wide = max(min(halfWin() * 1.15 + float2(34.0, 28.0), safeHalfVp() * 0.93), refR() * 1.35);
    return lerp(wide, refR() * 0.14, bwWhipIn(bwRamp(t, 260.0, 960.0), 2.60))
        * bwBackOut(bwRamp(t, 115.0, 265.0), 1.45)
        * bwSnapClose(bwRamp(t, 910.0, 1085.0), 0.07, 0.16, 2.75);
}

float2 wormPosition(float k, float tau, float2 axes)
{
    float t = bwSpinUp(bwRamp(tau, 140.0, 1060.0), 3.2, 5.4, 2.25);
    float a = t * (1.35 + 0.18 * k) + 2.094 * k;
    float b = t * (1.95 - 0.12 * k) + 1.37 * k;
    return float2(0.72 * cos(a) + 0.22 * sin(1.4 * b), 0.68 * sin(b) + 0.18 * cos(1.7 * a)) * axes;
}

// ---------------------------------------------------------------------------------------------
// Base pass.

struct QuadOut
{
    float4 pos : SV_Position;
    float2 local : TEXCOORD0;
};

QuadOut collageQuadVertex(uint v : SV_VertexID)
{
    float2 grow = max(U.margin, 136.0);
    float2 lo = clamp(-halfWin() - grow, overlayMin(), overlayMax());
    float2 hi = clamp(halfWin() + grow, overlayMin(), overlayMax());
    float2 c = quadCorner(v);
    float2 p = float2(lerp(lo.x, hi.x, c.x), lerp(hi.y, lo.y, c.y));
    QuadOut o;
    o.pos = toClip(p);
    o.local = p;
    return o;
}

// The window at q with red and blue pulled apart by split in u.
float4 splitWindow(float2 q, float split)
{
    float2 uv = windowUv(q);
    float4 g = windowSample(uv);
    float r = windowSample(uv + float2(split, 0.0)).r;
    float b = windowSample(uv - float2(split, 0.0)).b;
    return float4(r, g.g, b, g.a);
}

void wormField(inout float4 acc, float2 p)
{
    float ms = U.ms;
    float2 axes = fieldAxes(ms);
    if (min(axes.x, axes.y) <= 3.0) return;
    float fade = smoothstep(140.0, 340.0, ms);
    float d = length(p / axes);
    float rim = 0.86 + 0.22 * valueNoise(p / 12.0 + float2(7.3, 2.9) * floor(ms / 65.0));
    if (d < rim)
    {
        float row = floor(p.y);
        float grey = fmod(abs(row), 4.0) < 0.5 ? 0.14 : 0.05;
        float speck = cellHash(floor(p / 2.0), floor(ms / 45.0), 5.0) < 0.08 ? 0.18 : 0.0;
        layerOver(acc, (grey + speck).xxx, 0.86 * fade);

        // Patches of a dot grid.
        float pitch = lerp(11.0, 18.0, saturate((min(axes.x, axes.y) - 60.0) / 160.0));
        float2 cell = floor(p / pitch);
        float2 inCell = p - (cell + 0.5) * pitch;
        float patch = valueNoise(p / 46.0 + float2(3.1, 8.7));
        if (patch > 0.56 && length(inCell) < 0.3 * pitch)
            layerOver(acc, float3(0.11, 0.24, 0.96), 0.95 * fade);
        // Plus marks on some cells every 110 ms: white over red.
        float plusHash = cellHash(cell, floor(ms / 110.0), 11.0);
        if (plusHash > 0.94)
        {
            float2 a = abs(inCell + float2(1.2, -1.2));
            float red = (min(a.x, a.y) < 0.9 && max(a.x, a.y) < 0.42 * pitch) ? 1.0 : 0.0;
            layerOver(acc, RED, red * fade);
            float2 w = abs(inCell);
            float white = (min(w.x, w.y) < 0.8 && max(w.x, w.y) < 0.38 * pitch) ? 1.0 : 0.0;
            layerOver(acc, float3(1.0, 1.0, 1.0), white * fade);
        }
        // Rows of micro glyphs in 7 x 9-point cells.
        float glyphRow = floor(p.y / 9.0);
        if (cellHash(float2(glyphRow, 4.0), floor(ms / 130.0), 23.0) > 0.72)
        {
            float2 gc = float2(floor(p.x / 7.0), glyphRow);
            float2 inGlyph = float2(p.x - gc.x * 7.0 - 1.0, (gc.y + 1.0) * 9.0 - p.y - 2.0);
            float h = cellHash(gc, floor(ms / 95.0), 29.0);
            if (h > 0.18 && glyphBit(uint(h * 8.0), inGlyph)) layerOver(acc, float3(0.92, 0.92, 0.92), 0.9 * fade);
        }
    }
    else if (d < rim + 0.10)
    {
        float2 cell = floor(p / 6.0);
        float h = cellHash(cell, floor(ms / 50.0), 37.0);
        if (h > 0.55)
        {
            float3 c = h > 0.78 ? float3(0.22, 0.88, 1.0) : float3(0.14, 0.28, 0.96);
            layerOver(acc, c, 0.85 * fade);
        }
    }
}

void wormWindow(inout float4 acc, float2 p)
{
    float ms = U.ms;
    if (ms >= 588.0) return;
    float erode = bwWhipIn(bwRamp(ms, 120.0, 560.0), 2.35);
    float glitch = 0.30 * smoothstep(30.0, 160.0, ms) + 0.70 * erode;
    float band = floor(p.y / 16.0);
    float step52 = floor(ms / 52.0);
    float hb = cellHash(float2(band, 1.0), step52, 41.0);
    float shift = hb >= 0.44 ? (cellHash(float2(band, 2.0), step52, 43.0) * 2.0 - 1.0) * 24.0 * glitch : 0.0;
    float2 q = p - float2(shift, 0.0);
    if (roundedBox(q, halfWin(), 12.0) > 0.0) return;
    float radius = lerp(length(halfWin()) + 32.0, -28.0, erode);
    float angle = atan2(q.y, q.x);
    float jag = 14.0 * (valueNoise(float2(angle * 5.0 + 9.0, floor(ms / 40.0) * 0.7)) - 0.5);
    if (length(q) > radius + jag) return;
    float cOff = 0.003 * smoothstep(20.0, 120.0, ms) + 0.013 * erode;
    float4 w = splitWindow(q, cOff);
    layerOver(acc, w.rgb, w.a * (1.0 - smoothstep(500.0, 588.0, ms)));
}

void databendWindow(inout float4 acc, float2 p)
{
    float ms = U.ms;
    float track = floor(p.y / 20.0);
    float h = cellHash(float2(track, 7.0), floor(ms / 40.0), 53.0);
    float envelope = smoothstep(25.0, 105.0, ms) * (1.0 - smoothstep(180.0, 295.0, ms));
    float tear = (h > 0.68 ? (h - 0.82) * 210.0 : (h - 0.5) * 18.0) * envelope;
    float2 q = p - float2(tear, 0.0);
    if (roundedBox(q, halfWin(), 10.0) > 0.0) return;
    float4 w = splitWindow(q, 0.014 * envelope);
    layerOver(acc, w.rgb, w.a * (1.0 - smoothstep(165.0, 295.0, ms)));
}

float crackJag(float s, float phase, float phase2)
{
    return 8.5 * sin(0.085 * s + phase) + 3.8 * cos(0.21 * s + phase2);
}

void ransomWindow(inout float4 acc, float2 p)
{
    float ms = U.ms;
    float rip = bwBlastOut(bwRamp(ms, 45.0, 295.0), 2.65);
    float gap = 7.0 * rip;  // half of the opening
    float whiten = smoothstep(35.0, 110.0, ms);
    for (int k = 0; k < 4; ++k)
    {
        float s1 = (k & 1) != 0 ? 1.0 : -1.0;
        float s2 = (k & 2) != 0 ? 1.0 : -1.0;
        // The piece on the s1, s2 side of both cracks moves out diagonally.
        float2 away = s1 * float2(0.82, 0.57) + s2 * float2(-0.60, 0.80);
        float2 q = p - sign(away) * 11.0 * rip;
        float c1 = 0.82 * q.x + 0.57 * q.y + crackJag(q.y, 0.7, 2.1);
        float c2 = -0.60 * q.x + 0.80 * q.y + crackJag(q.x, 4.1, 0.3);
        if (c1 * s1 < gap || c2 * s2 < gap) continue;
        if (roundedBox(q, halfWin(), 10.0) > 0.0) continue;
        float4 w = windowSample(windowUv(q));
        float edge = min(c1 * s1, c2 * s2) - gap;
        float3 colour = edge < 5.5 ? lerp(w.rgb, float3(0.98, 0.97, 0.93), whiten) : w.rgb;
        layerOver(acc, colour, w.a * (1.0 - smoothstep(185.0, 350.0, ms)));
        return;
    }
}

float4 collageBaseFragment(QuadOut input) : SV_Target
{
    float2 p = input.local;
    float4 acc = float4(0.0, 0.0, 0.0, 0.0);
    if (U.style == 2u)
    {
        if (U.ms < 300.0) databendWindow(acc, p);
    }
    else if (U.style == 3u)
    {
        if (U.ms < 358.0) ransomWindow(acc, p);
    }
    else
    {
        wormField(acc, p);
        wormWindow(acc, p);
    }
    return finish(acc, p);
}

// ---------------------------------------------------------------------------------------------
// Stamp pass: worm chains of discs and torn rectangles, or cards.

struct StampOut
{
    float4 pos : SV_Position;
    float2 local : TEXCOORD0;    // point relative to the stamp, in its own unrotated frame
    float2 world : TEXCOORD1;    // point in window-local coordinates
    float4 shape : TEXCOORD2;    // half size x, y, corner, age
    float4 look : TEXCOORD3;     // centre uv, alpha, kind (0 disc, 1 rectangle, 2 tape, 3 zine)
    float4 extra : TEXCOORD4;    // per-kind values
    nointerpolation uint id : TEXCOORD5;
};

StampOut culledStamp()
{
    StampOut o;
    o.pos = float4(-4.0, -4.0, 0.0, 1.0);
    o.local = float2(0.0, 0.0);
    o.world = float2(0.0, 0.0);
    o.shape = float4(0.0, 0.0, 0.0, 0.0);
    o.look = float4(0.0, 0.0, 0.0, 0.0);
    o.extra = float4(0.0, 0.0, 0.0, 0.0);
    o.id = 0u;
    return o;
}

StampOut emitStamp(uint v, float2 centre, float2 halfSize, float angle, float pad)
{
    float2 corner = quadCorner(v) * 2.0 - 1.0;
    float2 local = corner * (halfSize + pad);
    float2 world = centre + rotate(local, angle);
    StampOut o = culledStamp();
    o.pos = toClip(world);
    o.local = local;
    o.world = world;
    return o;
}

StampOut wormStamp(uint v, uint instance)
{
    uint k = instance / 36u;
    uint s = instance % 36u;
    // The fused form leaves the head stamp slightly below zero, so it is never drawn.
    float age = fmaExact(-float(s), 1.0 / 35.0, 1.0);
    if (age < 0.0 || k > 2u) return culledStamp();
    float ms = U.ms;
    float tau = ms - age * 260.0;
    if (tau <= 145.0) return culledStamp();
    float2 now = fieldAxes(ms);
    float2 axes = lerp(now, fieldAxes(tau), 0.35);
    if (min(axes.x, axes.y) < 2.5) return culledStamp();
    float2 centre = wormPosition(float(k), tau, axes);
    float r = min(now.x, now.y) * (k == 0u ? 0.24 : 0.165) * lerp(1.0, 0.44, age);
    if (r <= 1.2) return culledStamp();
    bool rect = (s % 3u) == 2u;
    float2 halfSize = rect ? float2(1.22 * r, 0.86 * r) : float2(r, r);
    float angle = rect ? 0.45 * sin(0.005 * tau + float(instance)) : 0.0;
    float fade = smoothstep(145.0, 190.0, tau) * (1.0 - smoothstep(U.lifespan - 60.0, U.lifespan - 4.0, ms));
    float alpha = fade * lerp(0.98, 0.45, pow(abs(age), 1.4));
    StampOut o = emitStamp(v, centre, halfSize, angle, 2.0 + 0.12 * r);
    o.shape = float4(halfSize, r, age);
    o.look = float4(clamp(windowUv(centre), 0.08, 0.92), alpha, rect ? 1.0 : 0.0);
    o.id = instance;
    return o;
}

StampOut databendStamp(uint v, uint i)
{
    float ms = U.ms;
    float e = 1.0 - float(i) / 23.0;
    float enter = 45.0 + 155.0 * e;
    if (ms < enter || ms >= 1176.0) return culledStamp();
    float fadeIn = saturate((ms - enter) / 28.0);
    float converge = bwWhipIn(bwRamp(ms, 490.0 + 95.0 * e, 825.0 + 35.0 * e), 2.2);
    // Until it converges the card's time runs in 40 ms steps, like a tape stuck between frames.
    float t = converge < 1.0 ? floor(ms / 40.0) * 40.0 : ms;
    float2 hw = halfWin();
    float2 wave = float2(0.24 * hw.x * sin(0.0105 * t + 0.6), 0.16 * hw.y * sin(0.0161 * t + 1.9));
    float angle = 4.85 * e - 0.0032 * t;
    float spread = smoothstep(enter, enter + 140.0, ms);
    float2 fan = wave * (0.35 + 0.65 * e) + float2(cos(angle), sin(angle)) * e * spread * float2(0.95 * hw.x + 36.0, 0.80 * hw.y + 28.0);
    float2 deck = float2(-8.0 * e, 6.0 * e);
    float2 centre = lerp(fan, deck, converge);
    float echoScale = lerp(1.0, 0.383, e);
    float scale = lerp(0.94 * echoScale, 0.64, converge);
    float lockU = bwRamp(ms, 835.0, 945.0);
    scale *= 1.0 + 0.085 * sin(PI * lockU) * (1.0 - lockU);
    float crt = bwRamp(ms, 950.0, 1168.0);
    float2 halfSize = hw * scale;
    halfSize.x *= 1.0 + 0.22 * smoothstep(0.0, 0.55, crt);
    halfSize.y *= lerp(1.0, 0.008, smoothstep(0.0, 0.75, crt));
    float fadeOut = 1.0 - smoothstep(1140.0, 1176.0, ms);
    float alpha = fadeIn * fadeOut * (i == 23u ? 1.0 : lerp(0.9, 0.5, e));
    StampOut o = emitStamp(v, centre, halfSize, 0.0, 6.0);
    o.shape = float4(halfSize, min(8.0, 0.5 * min(halfSize.x, halfSize.y)), e);
    o.look = float4(0.0, 0.0, alpha, 2.0);
    o.extra = float4(converge, crt, floor(ms / 48.0), 0.0);
    o.id = i;
    return o;
}

StampOut ransomStamp(uint v, uint i)
{
    float ms = U.ms;
    float h1 = hash11(float(i) * 7.31 + 1.7);
    float h2 = hash11(float(i) * 3.17 + 9.2);
    float h3 = hash11(float(i) * 5.03 + 4.4);
    float stagger = 60.0 * h1;
    float enter = 160.0 + 0.65 * stagger;
    if (ms < enter || ms >= 1040.0) return culledStamp();
    float2 cellSize = U.imageSize / float2(6.0, 4.0);
    float2 cell = float2(float(i % 6u), float(i / 6u));
    float2 home = float2(-halfWin().x + (cell.x + 0.5) * cellSize.x, halfWin().y - (cell.y + 0.5) * cellSize.y);
    float scatter = bwBlastOut(bwRamp(ms, enter, enter + 280.0), 2.75);
    float dirAngle = h2 * 2.0 * PI;
    float2 dir = normalize(home + 0.001) * 0.6 + float2(cos(dirAngle), sin(dirAngle)) * 0.4;
    float dist = lerp(30.0, 86.0, h3);
    float stack = smoothstep(0.0, 1.0, bwRamp(ms, 480.0 + 1.35 * stagger, 815.0));
    float2 breeze = float2(sin(0.017 * ms + 6.1 * h2), cos(0.023 * ms + 4.3 * h1)) * 5.0 * scatter;
    float2 flying = home + normalize(dir) * dist * scatter + breeze;
    float2 pile = float2(h2 - 0.5, h3 - 0.5) * float2(12.0, 9.0);
    float2 centre = lerp(flying, pile, stack);
    float tilt = lerp((h3 - 0.5) * 0.68 * scatter + 0.08 * sin(0.021 * ms + 9.0 * h1) * scatter,
                      (h1 - 0.5) * 0.16, stack);
    float2 halfSize = cellSize * 0.5 * lerp(1.0, 0.62, stack);
    float slap = bwRamp(ms, 805.0, 875.0);
    halfSize *= 1.0 - 0.08 * sin(PI * slap);
    float fold = bwRamp(ms, 845.0, 1030.0);
    halfSize.x *= (1.0 + 0.35 * sin(PI * min(fold * 1.6, 1.0))) * (1.0 - smoothstep(0.55, 1.0, fold));
    halfSize.y *= lerp(1.0, 0.015, smoothstep(0.0, 0.6, fold));
    tilt *= 1.0 - fold;
    float alpha = saturate((ms - enter) / 45.0);
    if (i < 16u) alpha *= 1.0 - smoothstep(0.7, 1.0, stack);
    if (alpha <= 0.003 || halfSize.x <= 0.05) return culledStamp();
    StampOut o = emitStamp(v, centre, halfSize, tilt, 8.0);
    o.shape = float4(halfSize, 2.0, fold);
    o.look = float4((cell + 0.5) / float2(6.0, 4.0), alpha, 3.0);
    o.extra = float4(h1, h2, h3, 0.0);
    o.id = i;
    return o;
}

StampOut collageStampVertex(uint v : SV_VertexID, uint instance : SV_InstanceID)
{
    if (U.ms < 20.0 || U.ms >= U.lifespan - 4.0 || instance >= U.stampCount) return culledStamp();
    if (U.style == 2u) return databendStamp(v, instance);
    if (U.style == 3u) return ransomStamp(v, instance);
    return wormStamp(v, instance);
}

static const float3 FLECKS[4] = {float3(1.0, 0.18, 0.28), float3(0.16, 0.90, 0.38),
                                 float3(0.14, 0.82, 1.0), float3(1.0, 0.84, 0.14)};

float4 wormDisc(StampOut input)
{
    float r = input.shape.z;
    float age = input.shape.w;
    float2 n = input.local / r;
    float angle = atan2(n.y, n.x);
    float seed = float(input.id);
    float rim = 1.0 + 0.07 * sin(7.0 * angle + seed) + 0.04 * sin(13.0 * angle + 2.3 * seed);
    float d = length(n);
    if (d > rim) return float4(0.0, 0.0, 0.0, 0.0);
    float2 uv = input.look.xy + float2(n.x * 0.11, -n.y * 0.09);
    float4 w = windowSample(uv);
    float3 c = saturateColour(w.rgb, 1.45) * lerp(0.94, 0.68, age);
    if (hash12(floor(input.local / 1.5) + seed * 3.7) < 0.14) c *= 0.86;
    float fleck = hash12(floor(input.local / 3.0) + float2(seed * 1.3, 71.0));
    if (fleck < 0.14) c = lerp(c, FLECKS[uint(fleck / 0.035) % 4u], 0.58);
    float ring = smoothstep(rim - 0.16, rim - 0.04, d);
    c = lerp(c, float3(0.05, 0.05, 0.07), 0.8 * ring);
    float edge = 1.0 - smoothstep(rim - 0.02, rim, d);
    return float4(c, input.look.z * edge * max(w.a, 0.5));
}

float4 wormRect(StampOut input)
{
    float2 halfSize = input.shape.xy;
    float seed = float(input.id);
    float2 p = input.local;
    float torn = 1.6 * (valueNoise(p * 0.45 + seed * 5.1) - 0.5);
    float d = roundedBox(p, halfSize, 3.0) + torn;
    if (d > 0.0) return float4(0.0, 0.0, 0.0, 0.0);
    float2 n = p / max(halfSize, 0.5);
    float2 uv = input.look.xy + float2(n.x * 0.11, -n.y * 0.09);
    float4 w = windowSample(uv);
    float3 c = saturateColour(w.rgb, 1.6);
    if (d > -4.2) c = PAPER_WHITE;
    else if (d > -5.0) c = float3(0.08, 0.08, 0.1);
    float edge = saturate(-d * 1.5);
    return float4(c, input.look.z * edge);
}

float4 databendCard(StampOut input)
{
    float2 halfSize = input.shape.xy;
    float e = input.shape.w;
    uint i = input.id;
    float converge = input.extra.x;
    float ms = U.ms;
    float settle = 1.0 - converge;
    float2 p = input.local;
    float4 acc = float4(0.0, 0.0, 0.0, 0.0);
    // A soft shadow below the card.
    float shadow = roundedBox(p - float2(2.5, -3.5), halfSize, input.shape.z);
    layerOver(acc, float3(0.0, 0.0, 0.02), 0.35 * (1.0 - smoothstep(-1.0, 4.0, shadow)));
    float d = roundedBox(p, halfSize, input.shape.z);
    if (d <= 0.0)
    {
        float2 uv = float2(p.x / max(2.0 * halfSize.x, 1.0) + 0.5, 0.5 - p.y / max(2.0 * halfSize.y, 1.0));
        float row = floor(uv.y * 22.0);
        float hr = cellHash(float2(row, float(i)), input.extra.z, 61.0);
        if (hr > 0.72) uv.x += (hr - 0.86) * 0.5 * (0.25 + 0.75 * settle);
        float split = (i == 23u ? 0.0035 : lerp(0.0035, 0.008, e)) * (0.3 + 0.7 * settle);
        float4 g = windowSample(uv);
        float3 c = float3(windowSample(uv + float2(split, 0.0)).r, g.g, windowSample(uv - float2(split, 0.0)).b);
        float3 tint = (i % 2u) == 0u ? float3(0.12, 0.88, 1.0) : float3(1.0, 0.24, 0.72);
        if (i != 23u)
        {
            float ripple = 0.8 + 0.2 * sin(uv.y * 2.0 * halfSize.y * 1.6 + 0.04 * ms);
            c = lerp(c, tint * luma(c) * 1.4, 0.55 * e) * ripple;
        }
        c = lerp(c, float3(0.76, 0.98, 1.0), 0.85 * smoothstep(1000.0, 1165.0, ms));
        float3 rimColour = i == 23u ? float3(0.85, 0.95, 1.0) : tint;
        if (d > -1.7) c = rimColour;
        layerOver(acc, saturate(c), max(g.a, 0.6) * (1.0 - smoothstep(-0.8, 0.0, d)));
    }
    acc *= input.look.z;
    return acc;
}

static const float3 INKS[4] = {float3(0.96, 0.14, 0.46), float3(0.06, 0.58, 0.96),
                               float3(0.14, 0.15, 0.18), float3(0.98, 0.52, 0.08)};

float4 ransomCard(StampOut input)
{
    float2 halfSize = input.shape.xy;
    float fold = input.shape.w;
    uint i = input.id;
    float2 p = input.local;
    float4 acc = float4(0.0, 0.0, 0.0, 0.0);
    float seed = float(i) * 3.3;
    float wavy = 1.3 * (valueNoise(p * 0.35 + seed) - 0.5);
    if (fold < 0.5)
    {
        float shadow = roundedBox(p - float2(2.8, -3.6), halfSize, 2.0) + wavy;
        layerOver(acc, float3(0.05, 0.03, 0.04), 0.32 * (1.0 - smoothstep(-1.0, 4.0, shadow)) * (1.0 - 2.0 * fold));
    }
    float d = roundedBox(p, halfSize, 2.0) + wavy;
    if (d <= 0.0)
    {
        float3 c = CREAM;
        float2 inner = max(halfSize - 5.5, 0.0);
        if (abs(p.x) < inner.x && abs(p.y) < inner.y)
        {
            float2 cellUv = float2(1.0 / 6.0, 1.0 / 4.0);
            float2 uv = input.look.xy + float2(p.x / max(2.0 * inner.x, 1.0), -p.y / max(2.0 * inner.y, 1.0)) * cellUv;
            float4 w = windowSample(uv);
            float3 paper = lerp(CREAM, w.rgb, 0.48);
            float dark = 1.0 - luma(w.rgb);
            float2 dotCell = (frac(p / 4.4) - 0.5) * 4.4;
            float dotR = 2.2 * sqrt(saturate(dark)) * 1.05;
            float ink = 1.0 - smoothstep(dotR - 0.5, dotR + 0.5, length(dotCell));
            c = lerp(paper, INKS[i % 4u], ink);
        }
        // A yellow tape strip across the top of about half the cards.
        if (input.extra.y < 0.5)
        {
            float2 t = rotate(p - float2(0.0, halfSize.y - 2.0), 0.12 * (input.extra.z - 0.5));
            if (abs(t.x) < 0.38 * halfSize.x && abs(t.y) < 4.0) c = lerp(c, float3(0.98, 0.89, 0.52), 0.82);
        }
        c = lerp(c, float3(1.0, 1.0, 1.0), smoothstep(0.1, 0.8, fold));
        layerOver(acc, c, 1.0 - smoothstep(-1.0, 0.0, d));
    }
    acc *= input.look.z;
    return acc;
}

float4 collageStampFragment(StampOut input) : SV_Target
{
    float4 acc;
    float kind = input.look.w;
    if (kind > 2.5)
        acc = ransomCard(input);
    else if (kind > 1.5)
        acc = databendCard(input);
    else
    {
        float4 s = kind > 0.5 ? wormRect(input) : wormDisc(input);
        acc = float4(s.rgb * saturate(s.a), saturate(s.a));
    }
    return finish(acc, input.world);
}

// ---------------------------------------------------------------------------------------------
// Vector pass: lines, brackets, the X mark and the end blade.

float ransomBladeHalf() { return clamp(0.17 * U.imageSize.x, 72.0, 112.0); }

float databendConverge(float ms)
{
    return bwWhipIn(bwRamp(ms, 490.0, 825.0), 2.2);
}

float lockBounce(float ms)
{
    float u = bwRamp(ms, 835.0, 945.0);
    return 1.0 + 0.085 * sin(PI * u) * (1.0 - u);
}

QuadOut collageVectorVertex(uint v : SV_VertexID)
{
    float2 ext;
    if (U.style == 3u)
        ext = U.ms < 905.0 ? float2(46.0, 46.0) : float2(ransomBladeHalf() + 28.0, 32.0);
    else if (U.style == 2u)
        ext = halfWin() + float2(28.0, 36.0);
    else
        ext = max(fieldAxes(U.ms) * 1.15, float2(0.8 * refR(), 24.0)) + 12.0;
    float2 lo = clamp(-ext, overlayMin(), overlayMax());
    float2 hi = clamp(ext, overlayMin(), overlayMax());
    float2 c = quadCorner(v);
    float2 p = float2(lerp(lo.x, hi.x, c.x), lerp(hi.y, lo.y, c.y));
    QuadOut o;
    o.pos = toClip(p);
    o.local = p;
    return o;
}

void wormLines(inout float4 acc, float2 p)
{
    float ms = U.ms;
    if (ms < 150.0 || ms >= 1070.0) return;
    float fade = smoothstep(150.0, 270.0, ms) * (1.0 - smoothstep(940.0, 1070.0, ms));
    float2 axes = fieldAxes(ms);
    float stepIndex = floor(ms / 46.0);
    float2 joints[5];
    for (int j = 0; j < 5; ++j)
    {
        float a = 2.0 * PI * hash12(float2(float(j) * 3.1, stepIndex * 1.7 + 0.5));
        float rad = lerp(0.25, 0.92, hash12(float2(stepIndex * 2.3 + 4.0, float(j) * 5.7)));
        joints[j] = float2(cos(a), sin(a)) * axes * rad;
    }
    float lineDist = 1e9;
    for (int j2 = 0; j2 < 4; ++j2) lineDist = min(lineDist, segmentDistance(p, joints[j2], joints[j2 + 1]));
    float ba = 2.0 * PI * hash12(float2(stepIndex, 91.0));
    float2 branchEnd = float2(cos(ba), sin(ba)) * axes * 0.85;
    lineDist = min(lineDist, segmentDistance(p, joints[2], branchEnd));
    float beads = 1e9;
    for (int b = 0; b < 11; ++b)
    {
        float t = (float(b) + 0.5) / 11.0 * 4.0;
        int seg = min(int(t), 3);
        float2 at = lerp(joints[seg], joints[seg + 1], t - float(seg));
        beads = min(beads, length(p - at) - 1.9);
    }
    float flicker = hash12(float2(stepIndex, 13.0)) > 0.18 ? 1.0 : 0.35;
    float cover = max(1.0 - smoothstep(0.5, 1.3, lineDist), 1.0 - smoothstep(-0.5, 0.6, beads));
    layerOver(acc, float3(0.99, 0.99, 0.99), cover * fade * flicker * 0.92);
}

void databendHud(inout float4 acc, float2 p)
{
    float ms = U.ms;
    if (ms >= 1020.0) return;
    float fade = smoothstep(15.0, 85.0, ms) * (1.0 - smoothstep(820.0, 980.0, ms));
    float2 frame = halfWin() * lerp(0.96, 0.68, databendConverge(ms)) * lockBounce(ms);
    float2 a = abs(p);
    float2 toCorner = frame - a;
    // Brackets: two arms of 14 points at each corner, 2 points thick.
    bool armX = a.x <= frame.x + 1.0 && toCorner.x <= 14.0 && abs(a.y - frame.y) <= 1.0;
    bool armY = a.y <= frame.y + 1.0 && toCorner.y <= 14.0 && abs(a.x - frame.x) <= 1.0;
    if (armX || armY) layerOver(acc, float3(0.32, 0.96, 1.0), fade);
    // A line of glyphs above the top-left corner, 104 points wide.
    float2 origin = float2(-frame.x, frame.y + 6.0);
    float2 g = p - origin;
    if (g.x >= 0.0 && g.x < 104.0 && g.y >= 0.0 && g.y < 9.0)
    {
        float index = floor(g.x / 8.0);
        float h = cellHash(float2(index, 3.0), floor(ms / 60.0), 71.0);
        float2 bit = float2(g.x - index * 8.0, 9.0 - g.y) / 1.6;
        if (glyphBit(uint(h * 8.0), bit)) layerOver(acc, float3(0.32, 1.0, 0.68), 0.95 * fade);
    }
}

void ransomCross(inout float4 acc, float2 p)
{
    float ms = U.ms;
    if (ms < 210.0 || ms >= 780.0) return;
    float flash = hash12(float2(floor(ms / 70.0), 17.0)) > 0.3 ? 1.0 : 0.45;
    float fade = smoothstep(210.0, 235.0, ms) * (1.0 - smoothstep(740.0, 780.0, ms)) * flash;
    float2 q = rotate(p, PI * 0.25);
    float2 a = abs(q);
    float arm = 16.0 * 1.41421356 * 0.5 + 5.0;
    float bar = min(max(a.x - 2.6, a.y - arm), max(a.y - 2.6, a.x - arm));
    layerOver(acc, float3(1.0, 0.18, 0.42), (1.0 - smoothstep(-0.6, 0.6, bar)) * fade);
}

void endBlade(inout float4 acc, float2 p)
{
    float ms = U.ms;
    float start = U.style == 2u ? 980.0 : (U.style == 3u ? 910.0 : 940.0);
    float end = U.lifespan - 2.0;
    if (ms < start || ms >= end) return;
    float u = bwRamp(ms, start, end);
    float maxHalf = U.style == 2u ? 0.72 * halfWin().x : (U.style == 3u ? ransomBladeHalf() : 0.72 * refR());
    float halfWidth = maxHalf * bwBackOut(bwRamp(u, 0.0, 0.4), 1.7) * bwSnapClose(u, 0.06, 0.5, 2.4);
    if (halfWidth <= 0.1) return;
    float along = abs(p.x) / halfWidth;
    float taper = 1.0 - smoothstep(0.7, 1.0, along);
    if (U.style != 3u)
    {
        float3 haloColour = U.style == 2u ? float3(0.38, 0.95, 1.0) : float3(0.45, 0.68, 1.0);
        float halo = exp(-abs(p.y) / 4.5) * taper;
        layerOver(acc, haloColour, 0.75 * halo);
        float core = (1.0 - smoothstep(1.0, 2.2, abs(p.y))) * taper;
        layerOver(acc, float3(1.0, 1.0, 1.0), core);
        return;
    }
    // The cutter sweeps from left to right and reveals the slash behind it.
    float sweep = lerp(-halfWidth - 10.0, halfWidth + 24.0, smoothstep(0.0, 0.45, u));
    float revealed = 1.0 - smoothstep(sweep - 4.0, sweep, p.x);
    float glow = exp(-abs(p.y) / 6.0) * taper * revealed;
    layerOver(acc, float3(1.0, 0.36, 0.58), 0.5 * glow);
    float bars = taper * revealed;
    layerOver(acc, float3(0.2, 0.9, 1.0), bars * (1.0 - smoothstep(0.6, 1.4, abs(p.y - 3.2 - 0.8 * sin(0.05 * p.x)))));
    layerOver(acc, float3(1.0, 0.3, 0.55), bars * (1.0 - smoothstep(0.6, 1.4, abs(p.y + 3.0))));
    layerOver(acc, float3(1.0, 0.82, 0.24), bars * (1.0 - smoothstep(0.5, 1.2, abs(p.y + 5.6 + 0.6))) * step(0.0, p.x + 0.8 * halfWidth));
    layerOver(acc, float3(1.0, 1.0, 1.0), bars * (1.0 - smoothstep(0.8, 1.8, abs(p.y))));
    // Registration crosses at both ends.
    for (int side = 0; side < 2; ++side)
    {
        // Kept inside the pass's box even while the blade overshoots.
        float reach = min(halfWidth + 8.0, maxHalf + 12.0);
        float2 c = float2(side == 0 ? -reach : reach, 0.0);
        float2 d = abs(p - c);
        float ring = abs(length(p - c) - 4.0);
        float mark = min(min(max(d.x - 0.6, d.y - 7.0), max(d.y - 0.6, d.x - 7.0)), ring - 0.6);
        float shown = side == 0 ? 1.0 : revealed;
        layerOver(acc, float3(0.12, 0.12, 0.14), (1.0 - smoothstep(-0.4, 0.5, mark)) * shown);
    }
}

float4 collageVectorFragment(QuadOut input) : SV_Target
{
    float2 p = input.local;
    float4 acc = float4(0.0, 0.0, 0.0, 0.0);
    if (U.style == 2u)
        databendHud(acc, p);
    else if (U.style == 3u)
        ransomCross(acc, p);
    else
        wormLines(acc, p);
    endBlade(acc, p);
    return finish(acc, p);
}
