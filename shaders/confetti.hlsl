// Confetti: the window pass that takes the window apart cell by cell, the piece pass that draws
// the paper pieces or petals each cell releases, and the popcorn sprite pass. Coordinates are
// overlay points with the origin at the top-left and y down; output is premultiplied.

struct ConfettiUniforms
{
    float2 viewport;
    float2 windowOrigin;
    float2 windowSize;
    uint2 grid;
    float ms;
    float emissionMs;
    float pictureFadeMs;
    float lifespanMs;
    float fadeOutMs;
    uint style;  // 0 paper, 1 petals
    uint hasSnapshot;
    uint perCell;
};

cbuffer ConfettiCB : register(b0)
{
    ConfettiUniforms U;
};

Texture2D picture : register(t0);
SamplerState linearClamp : register(s0);
SamplerState linearClampMip : register(s1);

struct Instance
{
    float4 m;
    float4 t;
    float4 uv;
    float4 color;
};
StructuredBuffer<Instance> instances : register(t8);

static const float PI = 3.14159265;
static const float TAU = 6.28318531;

#include "quad.hlsl"

float4 toClip(float2 p)
{
    return float4(p.x / U.viewport.x * 2.0 - 1.0, 1.0 - p.y / U.viewport.y * 2.0, 0.0, 1.0);
}

float hash21(float2 p)
{
    float3 p3 = frac(float3(p.x, p.y, p.x) * float3(0.1031, 0.1030, 0.0973));
    p3 += dot(p3, p3.yzx + 33.33);
    return frac((p3.x + p3.y) * p3.z);
}

// When a cell leaves the window and releases its pieces; both passes share it.
float cellTrigger(float2 cell)
{
    float2 g = max(float2(U.grid), 1.0);
    float2 uv = (cell + 0.5) / g;
    if (U.style == 0)
    {
        float k = U.windowSize.y / max(U.windowSize.x, 0.0001);
        float2 delta = float2(uv.x - 0.5, (uv.y - 0.5) * k);
        float d = clamp(length(delta) / max(length(float2(0.5, 0.5 * k)), 0.01), 0.0, 1.0);
        float order = clamp(0.86 * d + 0.14 * hash21(cell + float2(17.3, 41.9)), 0.0, 1.0);
        return 95.0 + max(U.pictureFadeMs - 140.0, 1.0) * pow(order, 1.0 / 2.15);
    }
    float order = clamp(0.88 * (0.56 * uv.x + 0.44 * uv.y) + 0.07 * sin(5.2 * uv.y - 3.1 * uv.x) +
                            (hash21(cell + float2(31.7, 13.1)) - 0.5) * 0.18,
                        0.0, 1.0);
    return 100.0 + max(U.pictureFadeMs - 148.0, 1.0) * pow(order, 1.0 / 2.05);
}

float4 unpremultiply(float4 c)
{
    return c.a > 0.0001 ? float4(c.rgb / c.a, c.a) : float4(0.0, 0.0, 0.0, 0.0);
}

float roundBox(float2 p, float2 halfSize, float r)
{
    float2 q = abs(p) - halfSize + r;
    return length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - r;
}

float3 saturateColour(float3 c, float amount)
{
    float grey = dot(c, float3(0.299, 0.587, 0.114));
    return saturate(lerp(float3(grey, grey, grey), c, amount));
}

// ---------------------------------------------------------------------------------------------
// Window pass.

struct WindowOut
{
    float4 pos : SV_Position;
    float2 p : TEXCOORD0;
};

WindowOut ConfettiWindowVS(uint vid : SV_VertexID)
{
    float2 c = quadCorner(vid % 6);
    WindowOut o;
    o.p = U.windowOrigin - 26.0 + c * (U.windowSize + 52.0);
    o.pos = toClip(o.p);
    return o;
}

float4 ConfettiWindowPS(WindowOut i) : SV_Target
{
    float ms = U.ms;
    if (ms >= U.pictureFadeMs) discard;
    float2 size = max(U.windowSize, 1.0);
    float2 centre = U.windowOrigin + size * 0.5;
    float2 sp = i.p;
    if (U.style == 0)
    {
        float swell = 1.0 - 0.045 * sin(PI * bwRamp(ms, 0.0, 45.0)) +
                      0.055 * bwBackOut(bwRamp(ms, 38.0, 98.0), 1.4) *
                          (1.0 - 0.5 * smoothstep(200.0, U.pictureFadeMs, ms));
        sp = centre + (i.p - centre) / max(swell, 0.01);
    }
    else
    {
        float2 rel = i.p - centre;
        float phi = (0.65 * rel.x + 0.55 * rel.y) * 0.018 - 0.016 * ms;
        sp = i.p + 3.2 * bwBlastOut(bwRamp(ms, 0.0, 95.0), 2.0) * float2(sin(phi), cos(0.9 * phi));
    }

    float radius = U.hasSnapshot != 0 ? 1.0 : 12.0;
    float box = saturate(0.5 - roundBox(sp - centre, size * 0.5, radius));
    if (box <= 0.0) discard;

    float2 g = max(float2(U.grid), 1.0);
    float2 uv = (sp - U.windowOrigin) / size;
    float2 cell = clamp(floor(uv * g), 0.0, g - 1.0);
    float trigger = cellTrigger(cell);
    float exitMs = U.style == 0 ? 24.0 : 34.0;
    if (ms >= trigger + exitMs) discard;

    float2 local = uv * g - cell;  // 0..1 inside the cell
    float2 cellPts = size / g;
    float flash = 0.0;
    float cellAlpha = 1.0;
    if (U.style == 0)
    {
        float before = bwRamp(ms, trigger - 28.0, trigger);
        float2 edgeDist = min(local, 1.0 - local) * cellPts;
        float edgeLine = 1.0 - smoothstep(0.0, 1.5, min(edgeDist.x, edgeDist.y));
        if (ms < trigger) flash = before * (0.09 + 0.18 * edgeLine);
        float edge = smoothstep(0.25, 0.5, max(abs(uv.x - 0.5), abs(uv.y - 0.5)));
        flash += 0.06 * sin(PI * bwRamp(ms, 0.0, 95.0)) * edge;
    }
    else if (ms < trigger)
    {
        flash = 0.14 * bwRamp(ms, trigger - 42.0, trigger);
    }
    if (ms >= trigger)
    {
        float progress = saturate((ms - trigger) / exitMs);
        float shrink = U.style == 0 ? 0.58 * bwWhipIn(progress, 2.2) : 0.36 * bwWhipIn(progress, 1.95);
        float2 q = (local - 0.5) / max(1.0 - shrink, 0.01) + 0.5;
        if (any(q < 0.0) || any(q > 1.0)) discard;
        uv = (cell + q) / g;
        cellAlpha = 1.0 - progress;
    }

    float4 colour;
    if (U.hasSnapshot != 0)
    {
        colour = unpremultiply(picture.SampleLevel(linearClampMip, uv, 0.0));
    }
    else
    {
        colour = float4(float3(0.64, 0.65, 0.67) - 0.06 * uv.y, 1.0);
    }
    float3 flashColour = U.style == 0 ? float3(1.00, 0.96, 0.88) : float3(1.00, 0.90, 0.94);
    float3 rgb = saturate(colour.rgb + flashColour * flash);
    float a = box * colour.a * cellAlpha;
    return float4(rgb * a, a);
}

// ---------------------------------------------------------------------------------------------
// Piece pass: paper pieces or petals, one instance each.

struct PieceOut
{
    float4 pos : SV_Position;
    float2 q : TEXCOORD0;  // the quad's local point in [-1, 1], y down
    nointerpolation float4 windowColour : TEXCOORD1;
    nointerpolation float4 look : TEXCOORD2;  // r4, shape, normal z, specular
    nointerpolation float opacity : TEXCOORD3;
};

float2 rotate2(float2 p, float a)
{
    float c = cos(a);
    float s = sin(a);
    return float2(p.x * c - p.y * s, p.x * s + p.y * c);
}

PieceOut hiddenPiece()
{
    PieceOut o;
    o.pos = float4(-4.0, -4.0, 0.0, 1.0);
    o.q = float2(0.0, 0.0);
    o.windowColour = float4(0.0, 0.0, 0.0, 0.0);
    o.look = float4(0.0, 0.0, 0.0, 0.0);
    o.opacity = 0.0;
    return o;
}

PieceOut ConfettiParticleVS(uint vid : SV_VertexID, uint iid : SV_InstanceID)
{
    uint perCell = max(U.perCell, 1u);
    uint cellIndex = iid / perCell;
    float s = float(iid % perCell);
    uint2 g = max(U.grid, uint2(1, 1));
    float2 cell = float2(float(cellIndex % g.x), float(cellIndex / g.x));
    float trigger = cellTrigger(cell);
    float ageMs = U.ms - trigger;
    if (ageMs < 0.0 || U.ms >= U.lifespanMs || cellIndex >= g.x * g.y) return hiddenPiece();
    float age = ageMs / 1000.0;

    float r1 = hash21(cell + float2(19.7 * s + 3.1, 7.3));
    float r2 = hash21(cell + float2(31.3 * s + 11.7, 23.9));
    float r3 = hash21(cell + float2(47.9 * s + 29.3, 53.1));
    float r4 = hash21(cell + float2(61.1 * s + 43.7, 71.3));
    float r5 = hash21(cell + float2(79.3 * s + 59.1, 89.7));
    float r6 = hash21(cell + float2(97.1 * s + 73.9, 107.3));

    float2 size = max(U.windowSize, 1.0);
    float2 cellPts = size / float2(g);
    float2 start = U.windowOrigin + (cell + 0.5) * cellPts + float2(r1 - 0.5, r2 - 0.5) * cellPts * 0.72;
    float minCell = min(cellPts.x, cellPts.y);

    float2 pos;
    float2 halfSize;
    float ax, ay, az, pop, shape = 0.0;
    float specPower;
    if (U.style == 0)
    {
        float2 centre = U.windowOrigin + size * 0.5;
        float2 rel = start - centre;
        float len = length(rel);
        float2 dir = len > 0.001 ? rel / len : float2(cos(TAU * r3), sin(TAU * r3));
        float radial = saturate(len / max(length(size * 0.5), 0.001));
        float speed = (210.0 + 380.0 * r4) * (0.58 + 0.62 * radial);
        float2 v = float2(dir.x * speed + (r5 - 0.5) * 240.0, 0.68 * dir.y * speed - (190.0 + 260.0 * r6));
        float k = 2.45 + 0.75 * r1;
        float D = (1.0 - exp(-k * age)) / k;
        float gravity = 950.0 + 220.0 * r2;
        pos = start + v * D + float2(0.0, gravity / k * (age - D));
        pos.x += 15.0 * sin(age * (7.5 + 5.0 * r3) + TAU * r4) * smoothstep(0.04, 0.30, age);
        shape = fmod(s + floor(3.0 * r5), 3.0);
        halfSize = shape < 0.5 ? float2(9.2, 4.1) : (shape < 1.5 ? float2(5.8, 5.8) : float2(5.2, 5.2));
        halfSize *= clamp(minCell / 34.0, 0.75, 1.25) * (0.78 + 0.44 * r6) * (0.84 + 0.34 * r5);
        float spin = (1.0 - exp(-1.65 * age)) / 1.65 * 1.48;
        ax = TAU * r3 + spin * (9.2 + 8.5 * r2);
        ay = TAU * r5 + spin * (7.2 + 7.4 * r4);
        az = TAU * r6 + spin * (r6 - 0.5) * 13.0;
        pop = bwSpringOut(bwRamp(age, 0.0, 0.075), 5.2, 2.1);
        specPower = 10.0;
    }
    else
    {
        float2 v = float2(135.0 + 205.0 * r4, -110.0 + 120.0 * r5);
        float2 acc = float2(360.0 + 185.0 * r6, 220.0 + 135.0 * r1);
        float k = 1.95 + 0.55 * r2;
        float D = (1.0 - exp(-k * age)) / k;
        pos = start + v * D + acc / k * (age - D);
        pos.y -= (26.0 + 34.0 * r1) * sin(PI * bwBlastOut(bwRamp(age, 0.0, 0.42), 2.1));
        pos.x += (68.0 + 56.0 * r6) * bwWhipIn(bwRamp(age, 0.34, 1.05), 1.95);
        // Sway of 22 points across and 15 up and down at the flutter frequency.
        float flutter = age * (5.0 + 3.6 * r3) + TAU * r4;
        float sway = smoothstep(0.0, 0.25, age);
        pos += float2(22.0 * sin(flutter), 15.0 * sin(flutter + 1.1)) * sway;
        halfSize = float2(7.6, 11.2) * clamp(minCell / 34.0, 0.78, 1.28) * (0.76 + 0.48 * r6);
        float spin = (1.0 - exp(-1.25 * age)) / 1.25 * 1.25;
        ax = PI * r1 + spin;
        ay = PI * r2 + spin;
        az = -0.55 + (r5 - 0.5) * 1.4 + spin * (r6 - 0.5) * 5.0 + 0.38 * sin(flutter);
        pop = bwBackOut(bwRamp(age, 0.0, 0.090), 1.25);
        specPower = 6.0;
    }

    float opacity = saturate(ageMs / 18.0);
    opacity *= saturate((U.lifespanMs - U.ms) / max(U.fadeOutMs, 0.0001));
    float life = max(U.lifespanMs - trigger, 180.0);
    opacity *= saturate((1.0 - ageMs / life) / 0.28);

    float2 c = quadCorner(vid % 6) * 2.0 - 1.0;
    float2 local = c * halfSize * max(pop, 0.0);
    // A cheap 3-D tumble: about x, then about y, projected flat; then about z.
    float cx = cos(ax), sx = sin(ax), cy = cos(ay), sy = sin(ay);
    float3 p1 = float3(local.x, local.y * cx, local.y * sx);
    float2 tumbled = float2(p1.x * cy + p1.z * sy, p1.y);
    tumbled = rotate2(tumbled, az);
    float2 flat2 = rotate2(local, az);
    float2 offset = lerp(tumbled, flat2, 0.12);
    float3 n = float3(cx * sy, -sx, cx * cy);
    float spec = pow(abs(dot(n, normalize(float3(-0.32, -0.55, 0.77)))), specPower);

    float4 wc = float4(0.64, 0.68, 0.76, 1.0);
    if (U.hasSnapshot != 0)
    {
        wc = unpremultiply(picture.SampleLevel(linearClampMip, (start - U.windowOrigin) / size, 1.5));
    }

    PieceOut o;
    o.pos = toClip(pos + offset);
    o.q = c;
    o.windowColour = wc;
    o.look = float4(r4, shape, n.z, spec);
    o.opacity = opacity;
    return o;
}

static const float3 PAPER_COLOURS[8] = {
    float3(1.00, 0.23, 0.19), float3(1.00, 0.58, 0.00), float3(1.00, 0.80, 0.00),
    float3(0.16, 0.80, 0.25), float3(0.00, 0.78, 0.75), float3(0.00, 0.48, 1.00),
    float3(0.68, 0.24, 0.96), float3(1.00, 0.18, 0.48)};

float4 ConfettiParticlePS(PieceOut i) : SV_Target
{
    if (U.hasSnapshot != 0 && i.windowColour.a < 0.08) discard;
    float3 wc = i.windowColour.rgb;
    float maxC = max(wc.r, max(wc.g, wc.b));
    float chroma = maxC - min(wc.r, min(wc.g, wc.b));
    float r4 = i.look.x;
    float nz = i.look.z;
    float spec = i.look.w;
    float2 q = i.q;
    float mask;
    float3 rgb;
    if (U.style == 0)
    {
        float d = i.look.y > 1.5 ? length(q) - 0.86 : roundBox(q, float2(0.86, 0.84), 0.18);
        mask = saturate(0.5 - d / max(fwidth(d), 0.0001));
        float3 base = PAPER_COLOURS[min(uint(floor(8.0 * r4)), 7u)];
        float tint = U.hasSnapshot != 0
                         ? smoothstep(0.14, 0.48, chroma) * smoothstep(0.12, 0.35, maxC) * 0.62
                         : 0.0;
        base = lerp(base, saturateColour(wc, 1.35), tint);
        if (nz < 0.0) base = base * 0.84 + float3(0.06, 0.05, 0.04);
        rgb = base * (0.82 + 0.20 * abs(nz)) + 0.26 * spec * float3(1.00, 0.96, 0.90);
    }
    else
    {
        float w = 0.72 + 0.24 * q.y - 0.12 * q.y * q.y;
        float notch = 0.22 * exp(-(q.x / 0.22) * (q.x / 0.22)) * smoothstep(0.20, 0.95, q.y);
        float d = length(float2(q.x / max(w, 0.25), 0.95 * (q.y + notch))) - 0.86;
        mask = saturate(0.5 - d / clamp(fwidth(d), 0.03, 0.18));
        float3 base = r4 < 0.28 ? float3(0.94, 0.44, 0.65)
                                : (r4 < 0.60 ? float3(1.00, 0.58, 0.74)
                                             : (r4 < 0.84 ? float3(1.00, 0.73, 0.84) : float3(1.00, 0.85, 0.90)));
        float tint = U.hasSnapshot != 0
                         ? smoothstep(0.16, 0.52, chroma) * smoothstep(0.14, 0.38, maxC) * 0.28
                         : 0.0;
        base = lerp(base, saturateColour(wc, 1.32), tint);
        float depth = lerp(0.84, 1.04, smoothstep(-0.85, 0.75, q.y));
        float vein = exp(-abs(q.x - 0.05 * sin(3.0 * q.y)) / 0.065) * smoothstep(-0.82, -0.15, q.y) *
                     smoothstep(0.68, 0.15, q.y);
        float cup = 0.86 + 0.16 * abs(nz) + 0.05 * (1.0 - abs(q.x));
        rgb = base * cup * depth + float3(1.00, 0.88, 0.93) * (0.09 * vein + 0.14 * spec);
    }
    float a = saturate(mask * i.opacity);
    if (a <= 0.0) discard;
    return float4(saturate(rgb) * a, a);
}

// ---------------------------------------------------------------------------------------------
// Popcorn sprite pass: kernels cut from the sprite sheet, one instance each.

struct SpriteOut
{
    float4 pos : SV_Position;
    float2 uv : TEXCOORD0;
    nointerpolation float4 color : TEXCOORD1;
};

SpriteOut ParticleVS(uint vid : SV_VertexID, uint iid : SV_InstanceID)
{
    Instance inst = instances[iid];
    float2 c = quadCorner(vid % 6) * 2.0 - 1.0;
    float2 local = c * inst.t.zw;
    float2 p = float2(inst.m.x * local.x + inst.m.y * local.y, inst.m.z * local.x + inst.m.w * local.y) +
               inst.t.xy;
    SpriteOut o;
    o.pos = toClip(p);
    o.uv = lerp(inst.uv.xy, inst.uv.zw, c * 0.5 + 0.5);
    o.color = inst.color;
    return o;
}

float4 ParticlePS(SpriteOut i) : SV_Target
{
    float4 s = picture.Sample(linearClampMip, i.uv);
    return float4(s.rgb * i.color.rgb, s.a) * i.color.a;
}
