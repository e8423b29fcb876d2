// Chroma Dots: the dark bed under the window and the red-green-blue dots over it. Geometry is in
// window-local points: origin at the window's centre, x to the right, y up.

struct Uniforms
{
    float2 viewport;      // overlay size in points
    float2 imageSize;     // window size in points
    float2 windowOffset;  // window centre minus overlay centre, y up
    float2 focus;
    uint2 macroGrid;      // columns, rows
    float ms;
    float lifespan;
    float margin;
    uint style;           // 0 mitosis, 1 orbit, 2 shock
    uint hasSnapshot;
    uint followEnabled;
    uint _pad;
};

cbuffer ChromaUniforms : register(b0)
{
    Uniforms U;
};

Texture2D snapshot : register(t0);
SamplerState linearClamp : register(s0);
StructuredBuffer<uint4> slots : register(t8);

static const float PI = 3.14159265;
static const float TAU = 6.28318531;
static const uint STYLE_MITOSIS = 0;
static const uint STYLE_ORBIT = 1;
static const uint STYLE_SHOCK = 2;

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

float2 signOf(float2 v)
{
    return float2(v.x < 0.0 ? -1.0 : 1.0, v.y < 0.0 ? -1.0 : 1.0);
}

// Distance from a point to the nearest overlay edge, fading dots and bed out before the border.
float edgeSafe(float2 p)
{
    float2 q = abs(p + U.windowOffset);
    float2 room = U.viewport * 0.5 - q;
    return smoothstep(2.0, 18.0, min(room.x, room.y));
}

float sdRoundBox(float2 p, float2 b, float r)
{
    float rr = min(r, max(min(b.x, b.y), 0.0));
    float2 q = abs(p) - b + rr;
    return length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - rr;
}

float angleOf(float2 p)
{
    return (abs(p.x) + abs(p.y)) > 1e-5 ? atan2(p.y, p.x) : 0.0;
}

float ringRadius(float age, float2 half)
{
    return bwBlastOut(min(age / 560.0, 1.0), 2.65) * (length(half) + 24.0) * 1.12;
}

float ringFade(float age)
{
    return 1.0 - smoothstep(430.0, 620.0, age);
}

float orbitRingStep()
{
    return max(0.095 * min(U.imageSize.x, U.imageSize.y), 24.0);
}

float chladniA(float2 p, float2 half)
{
    float2 x = p / max(half, 1.0) * TAU;
    return cos(1.5 * x.x) * cos(0.5 * x.y) - cos(0.5 * x.x) * cos(1.5 * x.y);
}

float chladniB(float2 p, float2 half)
{
    float2 x = p / max(half, 1.0) * TAU;
    return sin(x.x) * sin(2.0 * x.y) + sin(2.0 * x.x) * sin(x.y);
}

// The outline of the plate at this moment: negative inside.
float stageEnvelopeSDF(float2 p)
{
    float ms = U.ms;
    float2 half = U.imageSize * 0.5;
    if (U.style == STYLE_MITOSIS)
    {
        float collapse = bwRamp(ms, 760.0, 1115.0);
        float scale = bwSnapClose(collapse, 0.055, 0.14, 2.65);
        float gap = bwBlastOut(bwRamp(ms, 560.0, 770.0), 2.3) * 18.0 * (1.0 - bwWhipIn(collapse, 2.2));
        float2 h = half * scale;
        float whole = sdRoundBox(p, h, 12.0);
        float2 quadHalf = h * 0.5;
        float2 quadCentre = signOf(p) * (quadHalf + gap * 0.5);
        float quads = sdRoundBox(p - quadCentre, quadHalf, 8.0);
        return lerp(whole, quads, smoothstep(560.0, 760.0, ms));
    }
    if (U.style == STYLE_ORBIT)
    {
        float blend = smoothstep(120.0, 460.0, ms);
        float box = sdRoundBox(p, half, 12.0);
        float radius = lerp(length(half) + 12.0, 1.02 * min(half.x, half.y), blend);
        radius *= bwSnapClose(bwRamp(ms, 550.0, 1040.0), 0.06, 0.14, 2.55);
        return lerp(box, length(p) - radius, blend);
    }
    float sdf = sdRoundBox(p, half, 12.0);
    float hollow = bwRamp(ms, 460.0, 1095.0);
    if (hollow > 0.002)
    {
        float hole = bwWhipIn(hollow, 2.45) * (length(half) + 28.0) +
                     10.0 * hollow * sin(6.0 * angleOf(p) + 0.008 * ms);
        sdf = max(sdf, hole - length(p));
    }
    return sdf;
}

// ---------------------------------------------------------------------------------------------
// The bed: the window, fringed, darkening into an obsidian plate with the style's line work.

struct BedOut
{
    float4 pos : SV_Position;
    float2 p : TEXCOORD0;
};

BedOut chromaQuadVertex(uint vid : SV_VertexID)
{
    float2 half = U.imageSize * 0.5 + 48.0;
    float2 overlayMin = -U.viewport * 0.5 - U.windowOffset;
    float2 overlayMax = U.viewport * 0.5 - U.windowOffset;
    float2 lo = clamp(-half, overlayMin, overlayMax);
    float2 hi = clamp(half, overlayMin, overlayMax);
    float2 p = lerp(lo, hi, quadCorner(vid % 6));
    BedOut o;
    o.pos = toClip(p);
    o.p = p;
    return o;
}

float3 placeholderColour(float2 uv)
{
    if (uv.x >= 0.54 && uv.y >= 0.2 && uv.y < 0.82) return float3(0.92, 0.64, 0.44);
    if (uv.x >= 0.22) return float3(0.72, 0.74, 0.78);
    return float3(0.56, 0.60, 0.68);
}

float2 windowUV(float2 p)
{
    float2 size = max(U.imageSize, 1.0);
    return clamp(float2(p.x / size.x + 0.5, 0.5 - p.y / size.y), 0.001, 0.999);
}

float straightChannel(float4 s, uint c)
{
    float v = c == 0 ? s.r : (c == 1 ? s.g : s.b);
    return s.a <= 0.01 ? 0.63 : min(v / s.a, 1.0);
}

float3 paletteCos(float t)
{
    return 0.5 + 0.5 * cos(TAU * (t + float3(0.0, 0.33, 0.67)));
}

// Orbit finale: tri-colour swirl, white-hot core and a four-point glint; rgb glow, alpha.
float4 orbitFinale(float2 p)
{
    float ms = U.ms;
    if (U.style != STYLE_ORBIT || ms <= 680.0) return float4(0.0, 0.0, 0.0, 0.0);
    float t = saturate((ms - 680.0) / (1098.0 - 680.0));
    float env = smoothstep(0.0, 0.36, t) * (1.0 - smoothstep(0.68, 1.0, t));
    float r = length(p);
    float a = angleOf(p);
    float3 swirl = float3(0.0, 0.0, 0.0);
    [unroll] for (int k = 0; k < 3; ++k)
    {
        float arm = 0.5 + 0.5 * cos(3.0 * a + 0.045 * r - 0.012 * ms + float(k) * 2.0944);
        float3 c = k == 0 ? float3(1.0, 0.16, 0.08) : (k == 1 ? float3(0.10, 0.94, 0.34) : float3(0.10, 0.48, 1.0));
        swirl += c * pow(arm, 3.0);
    }
    // Kept tight around the core so the flare reads as one point, not a wash over the overlay.
    float swirlRadius = lerp(42.0, 10.0, t);
    swirl *= exp(-(r * r) / (swirlRadius * swirlRadius)) * 0.8;
    float coreRadius = lerp(30.0, 2.8, t);
    float core = exp(-(r * r) / (coreRadius * coreRadius));
    float glint = bwSnapFlash(bwRamp(ms, 860.0, 1098.0), 0.10, 4.4);
    float2 q = abs(p);
    float rays = exp(-q.x / 1.6) * exp(-q.y / 46.0) + exp(-q.y / 1.6) * exp(-q.x / 46.0);
    float3 glow = swirl + float3(1.0, 0.98, 0.94) * (1.4 * core + glint * (rays + 0.6 * exp(-r / 10.0)));
    glow *= env;
    float alpha = saturate(max(max(glow.r, glow.g), glow.b));
    return float4(saturate(glow), alpha);
}

float4 chromaBedFragment(BedOut i) : SV_Target
{
    float2 p = i.p;
    float ms = U.ms;
    float px = max(abs(ddx(p.x)), 0.35);
    float safe = edgeSafe(p);
    if (safe <= 0.001) discard;

    float2 half = max(U.imageSize * 0.5, 0.5);
    float sdf = stageEnvelopeSDF(p);
    float soft = U.style == STYLE_ORBIT ? 26.0 * smoothstep(580.0, 980.0, ms) : 0.0;
    float mask = 1.0 - smoothstep(-px - soft, 2.0 * px + 0.45 * soft, sdf);
    float4 finale = orbitFinale(p);
    if (mask <= 0.002 && finale.a <= 0.002) discard;

    float morph = bwWhipIn(bwRamp(ms, 110.0, 520.0), 2.15);
    float vanish = 1.0 - smoothstep(U.lifespan - 140.0, U.lifespan - 2.0, ms);
    float r = length(p);
    float ang = angleOf(p);
    float2 radial = r > 1e-4 ? p / r : float2(0.0, 0.0);

    // Shock rings: a vibration of the plate and thin red, green and blue fronts.
    float vibration = 0.0;
    float3 rings = float3(0.0, 0.0, 0.0);
    if (U.style == STYLE_SHOCK)
    {
        [unroll] for (int k = 0; k < 3; ++k)
        {
            float age = ms - (110.0 + 180.0 * float(k));
            if (age > 0.0)
            {
                float R = ringRadius(age, half);
                float fade = ringFade(age);
                vibration += exp(-abs(r - R) / 22.0) * sin(0.24 * (r - R)) * fade;
                rings.r += 0.65 * exp(-abs(r - (R - 5.5)) / 2.6) * fade;
                rings.g += 0.60 * exp(-abs(r - R) / 2.4) * fade;
                rings.b += 0.72 * exp(-abs(r - (R + 5.5)) / 2.6) * fade;
            }
        }
    }

    // The window itself with a red/blue fringe, then the obsidian bed.
    float3 windowColour = float3(0.032, 0.035, 0.046);
    float windowAlpha = 1.0;
    if (morph < 0.998)
    {
        float edge = smoothstep(0.15, 0.95, length(p / half));
        float split = smoothstep(10.0, 110.0, ms) * (2.0 + 3.0 * edge) + 6.5 * morph + 5.0 * abs(vibration);
        float2 base = p + radial * 6.5 * vibration;
        float2 uvG = windowUV(base);
        float2 uvR = windowUV(base + radial * split);
        float2 uvB = windowUV(base - radial * split);
        if (U.hasSnapshot != 0)
        {
            float4 sR = snapshot.SampleLevel(linearClamp, uvR, 0.0);
            float4 sG = snapshot.SampleLevel(linearClamp, uvG, 0.0);
            float4 sB = snapshot.SampleLevel(linearClamp, uvB, 0.0);
            windowColour = float3(straightChannel(sR, 0), straightChannel(sG, 1), straightChannel(sB, 2));
            windowAlpha = sG.a;
        }
        else
        {
            windowColour = float3(placeholderColour(uvR).r, placeholderColour(uvG).g, placeholderColour(uvB).b);
        }
    }

    // The style's line work on the plate.
    float3 overlay = float3(0.0, 0.0, 0.0);
    if (U.style == STYLE_MITOSIS)
    {
        float2 cell = U.imageSize / float2(max(U.macroGrid, uint2(1, 1)));
        float2 local = p + half;
        float2 m = abs(local - cell * round(local / cell));
        float d = min(m.x, m.y);
        float wave = sin(0.014 * (p.x + p.y) - 0.0085 * ms);
        float3 tint = lerp(float3(1.0, 0.24, 0.42), float3(0.14, 0.86, 1.0), 0.5 + 0.5 * wave);
        overlay += tint * exp(-d / 1.15) * (0.28 + 0.52 * max(0.0, wave)) * smoothstep(95.0, 260.0, ms);
        float2 halfCell = cell * 0.5;
        float2 mh = abs(local - halfCell * round(local / halfCell));
        float dh = min(mh.x, mh.y);
        overlay += float3(0.20, 0.96, 0.52) * exp(-dh / 1.15) * smoothstep(110.0, 620.0, ms - 0.35 * r) * 0.36;
        float cross = exp(-min(abs(p.x), abs(p.y)) / 1.6);
        overlay += float3(1.0, 1.0, 1.0) * cross * smoothstep(540.0, 600.0, ms) * (1.0 - smoothstep(740.0, 800.0, ms)) * 0.9;
    }
    else if (U.style == STYLE_ORBIT)
    {
        float stepR = orbitRingStep();
        float ringIndex = round(r / stepR);
        float dr = abs(r - ringIndex * stepR);
        float dir = bwFmod(ringIndex, 2.0) > 0.5 ? -1.0 : 1.0;
        float dashes = smoothstep(0.15, 0.55, cos(8.0 * ang - dir * 0.006 * ms));
        float appear = smoothstep(110.0, 360.0, ms);
        float3 tint = paletteCos(0.17 * ringIndex + 0.05);
        overlay += tint * exp(-dr / 1.2) * (0.18 + 0.42 * dashes) * step(0.5, ringIndex) * appear;
        float tick = exp(-abs(sin(6.0 * ang)) * r / 1.4) * 0.12;
        overlay += float3(0.55, 0.62, 0.80) * tick * appear;
        overlay += float3(1.0, 0.62, 0.32) * exp(-r / (0.22 * min(half.x, half.y) + 8.0)) * 0.24 * appear;
    }
    else
    {
        float modeA = chladniA(p, half);
        float modeB = chladniB(p, half);
        float field = lerp(modeA, modeB, 0.5 + 0.5 * sin(0.0055 * ms));
        overlay += float3(0.28, 0.88, 1.0) * exp(-9.5 * abs(field)) * 0.46 * smoothstep(105.0, 340.0, ms);
        overlay += rings;
    }

    float rimShape = max(0.0, 1.0 - 0.42 * abs(sdf + 1.5));
    float rimGain = rimShape * rimShape * smoothstep(90.0, 300.0, ms) * 0.34;
    if (U.style == STYLE_ORBIT) rimGain *= 1.0 - smoothstep(580.0, 920.0, ms);
    float3 rim = lerp(float3(1.0, 0.28, 0.16), float3(0.16, 0.76, 1.0),
                      0.5 + 0.5 * sin(3.0 * ang + 0.006 * ms)) * rimGain;

    float bedEnv = mask * vanish * safe;
    if (U.style == STYLE_ORBIT) bedEnv *= 1.0 - smoothstep(760.0, 1040.0, ms);
    float3 base = lerp(windowColour, lerp(float3(0.024, 0.028, 0.040), 0.14 * windowColour, 0.35), morph);
    float bedAlpha = lerp(windowAlpha, 0.62, morph) * bedEnv;
    float3 lit = overlay + rim;
    float3 rgb = saturate(base * bedAlpha + lit * bedEnv);
    float alpha = max(bedAlpha, 0.85 * bedEnv * max(max(lit.r, lit.g), lit.b));
    alpha = saturate(alpha + finale.a * safe * (1.0 - 0.65 * alpha));
    rgb = saturate(rgb + finale.rgb * safe);
    if (alpha <= 0.002) discard;
    return float4(min(rgb, alpha), alpha);
}

// ---------------------------------------------------------------------------------------------
// The dots: three overlapping primaries per slot.

struct DotOut
{
    float4 pos : SV_Position;
    float2 local : TEXCOORD0;                      // point relative to the dot's centre
    nointerpolation float4 offRG : TEXCOORD1;      // red and green channel centres
    nointerpolation float4 offB : TEXCOORD2;       // blue centre, axis
    nointerpolation float4 shape : TEXCOORD3;      // radius, stretch, fuse, separated
    nointerpolation float4 colour : TEXCOORD4;     // window rgb, alpha
    nointerpolation float4 tint : TEXCOORD5;       // core tint, orbit finale ribbon weight
};

DotOut culledDot()
{
    DotOut o;
    o.pos = float4(2.0, 2.0, 0.0, 1.0);
    o.local = float2(0.0, 0.0);
    o.offRG = float4(0.0, 0.0, 0.0, 0.0);
    o.offB = float4(0.0, 0.0, 1.0, 0.0);
    o.shape = float4(0.0, 1.0, 0.0, 0.0);
    o.colour = float4(0.0, 0.0, 0.0, 0.0);
    o.tint = float4(0.0, 0.0, 0.0, 0.0);
    return o;
}

DotOut chromaDotVertex(uint vid : SV_VertexID, uint iid : SV_InstanceID)
{
    uint4 slot = slots[iid];
    float ms = U.ms;
    uint column = slot.x & 0xFFFF;
    uint row = slot.x >> 16;
    uint subIdx = slot.y & 0xFF;
    uint baseTier = (slot.y >> 8) & 0xFF;
    float4 window = float4(float(slot.z & 0xFF), float((slot.z >> 8) & 0xFF),
                           float((slot.z >> 16) & 0xFF), float(slot.z >> 24)) / 255.0;
    float seed = float(slot.w & 0xFFFF) / 65535.0;
    float subSeed = float(slot.w >> 16) / 65535.0;

    float2 half = U.imageSize * 0.5;
    float2 cell = U.imageSize / float2(max(U.macroGrid, uint2(1, 1)));
    float2 centre = -half + (float2(column, row) + 0.5) * cell;
    float distRatio = saturate(length(centre) / max(length(half), 1.0));

    float appear;
    if (U.style == STYLE_SHOCK)
    {
        float hit = 108.0 + (1.0 - pow(max(0.0, 1.0 - distRatio / 1.12), 1.0 / 2.65)) * 560.0;
        appear = smoothstep(hit - 14.0, hit + 82.0, ms);
    }
    else
    {
        appear = smoothstep(105.0, 325.0, ms);
    }
    if (appear <= 0.002) return culledDot();

    float phase;
    if (U.style == STYLE_MITOSIS)
    {
        phase = bwRamp(ms, 105.0 + 170.0 * distRatio + 85.0 * seed, 525.0 + 155.0 * distRatio + 70.0 * seed);
    }
    else if (U.style == STYLE_ORBIT)
    {
        phase = smoothstep(105.0, 340.0, ms) * (0.55 + 0.45 * sin(0.0072 * ms - 0.022 * length(centre) + 6.283 * seed));
    }
    else
    {
        phase = appear * saturate(0.55 * abs(chladniA(centre, max(half, 0.5))) +
                                  0.68 * (0.5 + 0.5 * sin(0.046 * length(centre) - 0.013 * ms)));
    }

    // The active tier; mitosis splits cells up the quadtree as its wave passes.
    uint tier = baseTier;
    float split = 1.0;
    bool splitting = false;
    if (U.style == STYLE_MITOSIS && ms > 110.0)
    {
        if (baseTier == 0 && phase > 0.24)
        {
            tier = 1;
            split = saturate((phase - 0.24) / 0.34);
            splitting = true;
        }
        else if (baseTier == 1 && phase > 0.54 && seed > 0.38)
        {
            tier = 2;
            split = saturate((phase - 0.54) / 0.30);
            splitting = true;
        }
    }

    float subCol = float(subIdx % 4);
    float subRow = float(subIdx / 4);
    float2 pos = centre;
    float radius;
    float turn = 0.0;
    if (tier == 0)
    {
        if (subIdx != 0) return culledDot();
        radius = 0.37 * min(cell.x, cell.y);
    }
    else if (tier == 1)
    {
        if ((subIdx % 2) != 0 || ((subIdx / 4) % 2) != 0) return culledDot();
        float2 offset = (float2(subCol, subRow) / 2.0 - 0.5) * cell * 0.5;
        if (splitting)
        {
            offset = rotate(offset * bwSpringOut(split, 5.2, 1.85), (1.0 - bwBlastOut(split, 2.35)) * 1.5707963);
        }
        pos = centre + offset;
        radius = 0.37 * min(cell.x, cell.y) * 0.5;
    }
    else
    {
        if (subSeed < 0.18) return culledDot();
        float2 target = centre + (float2(subCol, subRow) - 1.5) * cell * 0.25;
        if (splitting)
        {
            float2 parent = centre + (float2(subCol >= 2.0 ? 1.0 : 0.0, subRow >= 2.0 ? 1.0 : 0.0) - 0.5) * cell * 0.5;
            target = lerp(parent, target, bwSpringOut(split, 5.5, 1.85));
        }
        pos = target;
        radius = 0.35 * min(cell.x, cell.y) * 0.25;
    }
    if (splitting) turn = (1.0 - bwBlastOut(split, 2.2)) * 0.78;

    float2 moved = pos;
    float2 axis = float2(1.0, 0.0);
    float stretch = 1.0;
    float fuse = 0.0;
    float coreFade = 1.0;
    if (U.style == STYLE_MITOSIS)
    {
        float push = bwBlastOut(bwRamp(ms, 560.0, 770.0), 2.3) * (1.0 - bwWhipIn(bwRamp(ms, 760.0, 1115.0), 2.1));
        float pull = bwWhipIn(bwRamp(ms, 795.0, 1115.0), 2.6);
        float2 quadrant = signOf(centre);
        moved = lerp(pos + quadrant * 15.0 * push, quadrant * 0.22 * U.imageSize * (1.0 - pull), 0.72 * pull);
        axis = float2(cos(turn), sin(turn));
    }
    else if (U.style == STYLE_ORBIT)
    {
        float blend = smoothstep(120.0, 460.0, ms);
        fuse = bwWhipIn(bwRamp(ms, 550.0, 990.0), 1.75);
        float collapse = bwRamp(ms, 550.0, 1040.0);
        float stepR = orbitRingStep();
        float r0 = length(pos);
        float ringIndex = bwRound(r0 / stepR);
        float ringR = ringIndex * stepR;
        float normR = saturate(ringR / max(length(half), 1.0));
        float delay = 0.16 * normR;
        float late = saturate((collapse - delay) / max(1.0 - delay, 0.0001));
        float rad = lerp(r0, ringR, 0.72 * blend) * bwSnapClose(late, 0.06, 0.14, 2.55);
        float ringDir = bwFmod(ringIndex, 2.0) > 0.5 ? -1.0 : 1.0;
        float dirNow = lerp(ringDir, 1.0, smoothstep(0.10, 0.76, fuse));
        float angle = angleOf(pos) +
                      (dirNow * bwSpinUp(bwRamp(ms, 80.0, 560.0), 1.2, 1.4, 1.8) +
                       bwSpinUp(collapse, 0.8, 6.2, 2.55) * (1.0 + 0.65 / (0.42 * ringIndex + 1.0))) * blend;
        float2 radial = float2(cos(angle), sin(angle));
        moved = radial * rad;
        float2 tangent = float2(-radial.y, radial.x) * (dirNow < 0.0 ? -1.0 : 1.0);
        axis = normalize(lerp(tangent, normalize(tangent - radial), fuse));
        stretch = 1.0 + 1.35 * blend + 1.95 * sin(PI * fuse);
        float gone = lerp(975.0, 1045.0, normR);
        coreFade = 1.0 - smoothstep(gone - 160.0, gone, ms);
        radius *= lerp(0.3, 1.0, coreFade);
    }
    else
    {
        float r0 = length(pos);
        float2 dir = r0 > 0.001 ? pos / r0 : float2(1.0, 0.0);
        float kick = 0.0;
        [unroll] for (int k = 0; k < 3; ++k)
        {
            float age = ms - (110.0 + 180.0 * float(k));
            if (age > 0.0) kick += exp(-abs(r0 - ringRadius(age, half)) / 26.0) * ringFade(age);
        }
        kick = min(kick, 1.5);
        moved = pos + dir * 26.0 * kick;
        radius *= lerp(1.0, 0.68 + 0.58 * phase, appear);
        axis = dir;
        stretch = 1.0 + 2.75 * kick + 0.65 * phase * appear;
    }

    radius *= lerp(1.18, 1.0, appear);
    float outside = saturate((stageEnvelopeSDF(moved) + (subSeed - 0.5) * 16.0 * smoothstep(240.0, 520.0, ms) + 8.0) / 22.0);
    if (outside >= 1.0 || radius <= 0.15) return culledDot();
    radius *= (1.0 + 0.25 * sin(PI * min(outside / 0.55, 1.0))) * (1.0 - smoothstep(0.45, 1.0, outside));

    // Where the three primaries sit around the dot.
    float spread = smoothstep(105.0, 360.0, ms);
    float2 offR = float2(0.0, 0.0);
    float2 offG = float2(0.0, 0.0);
    float2 offB = float2(0.0, 0.0);
    if (U.style == STYLE_MITOSIS)
    {
        float2 along = (subIdx % 2) == 0 ? float2(1.0, 0.0) : float2(0.0, 1.0);
        float breathe = subSeed >= 0.32 ? 0.55 * (0.5 + 0.5 * sin(0.012 * ms + TAU * subSeed)) : 0.0;
        float amount = min(max(max(sin(PI * split) * 2.35, breathe), 1.35 * sin(PI * outside)), 2.4);
        float sep = max(1.15 * radius, 3.6) * amount * spread;
        offR = along * sep;
        offB = -along * sep;
        offG = float2(-along.y, along.x) * 0.55 * sep;
    }
    else if (U.style == STYLE_ORBIT)
    {
        float sep = max(1.85 * radius, 5.4) * (0.55 + 0.75 * phase) * spread * (1.0 - 0.5 * outside) * (1.0 - fuse);
        float spin = 0.0092 * ms * (seed > 0.5 ? 1.0 : -1.0) + TAU * seed;
        offR = float2(cos(spin), sin(spin)) * sep;
        offG = float2(cos(spin + 2.0944), sin(spin + 2.0944)) * sep;
        offB = float2(cos(spin + 4.1888), sin(spin + 4.1888)) * sep;
    }
    else
    {
        float sep = max(1.65 * radius, 4.8) * (pow(max(phase, 0.0), 1.35) + 0.9 * sin(PI * outside)) * spread;
        offR = axis * sep;
        offB = -axis * sep;
    }
    float separation = max(max(length(offR - offG), length(offG - offB)), length(offR - offB));
    bool separated = separation > 0.05 * radius;

    float lum = dot(window.rgb, float3(0.299, 0.587, 0.114));
    float3 vivid = clamp(lerp(float3(lum, lum, lum), window.rgb, 1.5), 0.12, 1.0);
    float3 tint = clamp(lerp(vivid, float3(0.98, 0.97, 0.94), 0.14), 0.14, 1.0);
    if (U.style == STYLE_ORBIT) tint = lerp(tint, float3(0.99, 0.98, 0.96), fuse);

    float endFade = U.style == STYLE_ORBIT ? coreFade : 1.0 - smoothstep(U.lifespan - 140.0, U.lifespan - 2.0, ms);
    float alpha = edgeSafe(moved) * (1.0 - smoothstep(0.75, 1.0, outside)) * appear * window.a * endFade;
    if (alpha <= 0.002) return culledDot();

    // A box over the three centres, padded by the shape's reach and the glow.
    float pad = radius * max(stretch, 1.25) + max(separated ? 3.4 : 1.4, 3.8 * fuse);
    float2 lo = min(min(offR, offG), offB) - pad;
    float2 hi = max(max(offR, offG), offB) + pad;
    float2 local = lerp(lo, hi, quadCorner(vid % 6));

    DotOut o;
    o.pos = toClip(moved + local);
    o.local = local;
    o.offRG = float4(offR, offG);
    o.offB = float4(offB, axis);
    o.shape = float4(radius, stretch, fuse, separated ? 1.0 : 0.0);
    o.colour = float4(window.rgb, alpha);
    o.tint = float4(tint, U.style == STYLE_ORBIT ? smoothstep(680.0, 900.0, ms) : 0.0);
    return o;
}

float channelDistance(float2 q, float2 axis, float r, float stretch)
{
    if (U.style == STYLE_MITOSIS)
    {
        float2 t = float2(dot(q, axis), dot(q, float2(-axis.y, axis.x)));
        return sdRoundBox(t, float2(0.92 * r, 0.92 * r), 0.28 * r);
    }
    float halfLength = 0.72 * r * max(0.0, stretch - 1.0);
    float along = dot(q, axis);
    float across = dot(q, float2(-axis.y, axis.x));
    float capsule = U.style == STYLE_ORBIT ? 0.84 : 0.76;
    return length(float2(max(abs(along) - halfLength, 0.0), across)) - capsule * r;
}

float4 chromaDotFragment(DotOut i) : SV_Target
{
    float r = max(i.shape.x, 0.35);
    float stretch = i.shape.y;
    float fuse = i.shape.z;
    bool separated = i.shape.w > 0.5;
    float2 axis = i.offB.zw;
    float3 d = float3(channelDistance(i.local - i.offRG.xy, axis, r, stretch),
                      channelDistance(i.local - i.offRG.zw, axis, r, stretch),
                      channelDistance(i.local - i.offB.xy, axis, r, stretch));
    float3 aa = max(fwidth(d), 0.36);
    float nearest = min(min(d.x, d.y), d.z);
    if (nearest > 3.8) discard;

    float3 cover = 1.0 - smoothstep(-aa, aa, d);
    float ribbon = i.tint.w;
    if (ribbon > 0.0)
    {
        float3 gauss = exp(-(d + r) * (d + r) / max(0.5 * r * r, 0.5));
        cover = lerp(cover, max(cover, gauss), ribbon);
    }
    float3 glow = float3(0.0, 0.0, 0.0);
    if (separated)
    {
        glow = float3(0.26, 0.22, 0.28) * exp(-max(d, 0.0) / 1.6);
    }
    else if (U.style == STYLE_ORBIT)
    {
        float halo = 0.24 * exp(-max(nearest, 0.0) / 1.8);
        glow = float3(halo, halo, halo);
    }
    float3 weight = (0.76 + 0.24 * i.colour.rgb) * (cover + glow);
    float3 rgb = float3(1.00, 0.16, 0.08) * weight.x + float3(0.10, 0.94, 0.34) * weight.y +
                 float3(0.10, 0.48, 1.00) * weight.z;
    rgb = saturate(rgb);
    float overlap = min(min(cover.x, cover.y), cover.z);
    rgb = lerp(rgb, i.tint.rgb, overlap * lerp(0.76, 0.18, fuse));
    float a = saturate(max(max(cover.x, cover.y), cover.z) + max(max(glow.x, glow.y), glow.z)) * i.colour.a;
    if (a <= 0.002) discard;
    return float4(rgb * a, a);
}
