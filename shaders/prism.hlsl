// Prism Fold: a glass lens refracting the desktop, the window folding into a crystal that
// collapses into the singularity, and the chromatic shockwave that follows. Geometry is in
// window-local points: origin at the window's centre, x to the right, y up.

struct Uniforms
{
    float2 viewport;      // overlay size in points
    float2 imageSize;     // window size in points
    float2 windowOffset;  // window centre minus overlay centre, y up
    float2 focus;         // the singularity
    float ms;
    float radius;         // lens radius
    float captureRadius;
    uint style;           // 0 pleats, 1 iris, 2 kaleido
    uint hasSnapshot;
    uint _pad;
    uint _pad1;           // backdropRect starts the fifth 16-byte row (offset 64)
    uint _pad2;
    float4 backdropRect;  // the overlay inside the capture square: x0, y0, width, height
};

cbuffer PrismUniforms : register(b0)
{
    Uniforms U;
};

Texture2D tex0 : register(t0);
SamplerState linearClamp : register(s0);
SamplerState linearClampMip : register(s1);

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

float hash21(float2 p)
{
    float3 p3 = frac(float3(p.x, p.y, p.x) * float3(0.1031, 0.1030, 0.0973));
    p3 += dot(p3, p3.yzx + 33.33);
    return frac((p3.x + p3.y) * p3.z);
}

// Value noise on a ring of `period` cells, so there is no seam at +-pi.
float polarNoise(float theta, float radial, float period, float seed)
{
    float a = (theta / TAU + 0.5) * period;
    float ia = floor(a);
    float fa = a - ia;
    ia = ia - period * floor(ia / period);
    float ib = ia + 1.0;
    ib = ib >= period ? ib - period : ib;
    float ir = floor(radial);
    float fr = radial - ir;
    float v00 = hash21(float2(ia, ir + seed));
    float v10 = hash21(float2(ib, ir + seed));
    float v01 = hash21(float2(ia, ir + 1.0 + seed));
    float v11 = hash21(float2(ib, ir + 1.0 + seed));
    float wa = smooth01(fa);
    float wr = smooth01(fr);
    return lerp(lerp(v00, v10, wa), lerp(v01, v11, wa), wr);
}

float needle(float v, float k)
{
    return pow(max(1.0 - abs(2.0 * v - 1.0), 0.0), k);
}

float polarStreakFractal(float theta, float r, float flow, float seed)
{
    float reach = polarNoise(theta, 0.35, 44.0, 7.0 + seed);
    float a = polarNoise(theta, 0.0065 * r - 0.85 * flow, 34.0, 11.0 + seed);
    float b = polarNoise(theta + 0.045, 0.0135 * r - 1.25 * flow, 82.0, 37.0 + seed);
    float c = polarNoise(theta - 0.025, 0.024 * r - 1.75 * flow, 164.0, 73.0 + seed);
    float v = 1.48 * (0.30 + 0.70 * a) * (0.56 * needle(b, 2.4) + 0.44 * needle(c, 3.0)) *
              (0.45 + 0.75 * reach);
    return pow(clamp(v, 0.0, 1.0), 2.15);
}

float3 thinFilmPalette(float t)
{
    float3 c0 = float3(1.00, 0.71, 0.89);
    float3 c1 = float3(0.73, 0.54, 1.00);
    float3 c2 = float3(0.18, 0.46, 0.99);
    float3 c3 = float3(0.60, 0.92, 0.84);
    float f = frac(t) * 4.0;
    float k = smoothstep(0.0, 1.0, frac(f));
    if (f < 1.0) return lerp(c0, c1, k);
    if (f < 2.0) return lerp(c1, c2, k);
    if (f < 3.0) return lerp(c2, c3, k);
    return lerp(c3, c0, k);
}

float shockwaveRadius(float bT, float maxR)
{
    float burst = 1.0 - pow(1.0 - clamp(bT / 0.24, 0.0, 1.0), 3.4);
    return lerp(6.0, maxR, 0.72 * burst + 0.28 * pow(max(bT, 0.0001), 0.72));
}

float lensPower(float ms)
{
    if (ms <= 0.0 || ms >= 875.0) return 0.0;
    if (ms < 240.0) return 0.85 * smooth01(ms / 240.0);
    if (ms < 540.0) return lerp(0.85, 1.0, smoothstep(240.0, 440.0, ms));
    return 1.0 - smooth01(clamp((ms - 540.0) / 335.0, 0.0, 1.0));
}

// Straight (not premultiplied) colour of the window at a window-local point.
float4 sampleWindow(float2 pt, float lod, float mixAmount)
{
    float2 uv = float2(0.5 + pt.x / U.imageSize.x, 0.5 - pt.y / U.imageSize.y);
    if (U.hasSnapshot != 0)
    {
        float4 t = tex0.SampleLevel(linearClampMip, clamp(uv, 0.001, 0.999), lod);
        float3 rgb = t.a > 0.001 ? t.rgb / t.a : float3(0.64, 0.64, 0.64);
        return float4(clamp(rgb, 0.0, 1.0), t.a);
    }
    float2 g = clamp(uv, 0.0, 1.0);
    float grad = 0.60 + 0.11 * (1.0 - g.y) - 0.05 * abs(g.x - 0.5);
    float edge = min(min(g.x, 1.0 - g.x), min(g.y, 1.0 - g.y));
    float3 frost = float3(grad - 0.012, grad, grad + 0.022) + 0.07 * smoothstep(0.06, 0.0, edge);
    return float4(lerp(float3(0.64, 0.64, 0.64), frost, mixAmount), 1.0);
}

// Red at pt + v, green at pt, blue at pt - v; the green texel's alpha.
float4 chromaticWindow(float2 pt, float2 v, float lod, float mixAmount)
{
    float4 g = sampleWindow(pt, lod, mixAmount);
    float r = sampleWindow(pt + v, lod, mixAmount).r;
    float b = sampleWindow(pt - v, lod, mixAmount).b;
    return float4(r, g.g, b, g.a);
}

float roundedBox(float2 q, float2 halfSize, float corner)
{
    float c = min(corner, min(halfSize.x, halfSize.y));
    float2 d = abs(q) - halfSize + c;
    return length(max(d, 0.0)) + min(max(d.x, d.y), 0.0) - c;
}

float2 dirOf(float a)
{
    return float2(cos(a), sin(a));
}

// ---------------------------------------------------------------------------------------------
// Lens: the desktop behind the window, refracted through pleated glass.

struct LensOut
{
    float4 pos : SV_Position;
    float2 p : TEXCOORD0;  // offset from the focus
};

LensOut PrismLensVS(uint vid : SV_VertexID)
{
    float2 c = quadCorner(vid % 6);
    LensOut o;
    o.p = (c - 0.5) * 2.0 * U.radius;
    o.pos = toClip(U.focus + o.p);
    return o;
}

// The capture-square point of a window-local point, then its overlay uv.
float2 backdropUV(float2 s)
{
    float2 sq = 0.5 + float2(s.x, -s.y) / (2.0 * max(U.captureRadius, 1.0));
    return (sq - U.backdropRect.xy) / U.backdropRect.zw;
}

float4 PrismLensPS(LensOut i) : SV_Target
{
    float2 p = i.p;
    float R = U.radius;
    float r = length(p);
    float pxd = max(abs(ddx(p.x)), 0.25);
    if (r >= R) discard;
    float ms = U.ms;
    float power = lensPower(ms);
    float q = clamp(1.0 - r / R, 0.0, 1.0);
    float falloff = smooth01(q);
    float theta = r <= 0.0001 ? 0.0 : atan2(p.y, p.x);

    float sectors = U.style == 1 ? 12.0 : (U.style == 2 ? 16.0 : 18.0);
    float spinAmount = bwSpinUp(bwRamp(ms, 0.0, 875.0), 0.75, 2.15, 2.35);
    float spin = U.style == 1 ? spinAmount : -spinAmount;
    float spiral = U.style == 1 ? -0.36 * r / R : 0.0;
    float frc = frac((theta + spin + spiral) * sectors / TAU);
    float aa = clamp(pxd * sectors / (TAU * max(r, 2.0)), 0.003, 0.25);
    float edgeDist = min(frc, 1.0 - frc);
    float flute = lerp(frc - 0.5, 0.0, 1.0 - smoothstep(0.0, 2.0 * aa, edgeDist));

    float displacement = 0.0;
    float chroma = 0.0;
    float glassShade = 0.0;
    float envelope = 0.0;
    if (ms > 851.0 && ms < 1120.0)
    {
        float bT = clamp((ms - 855.0) / 265.0, 0.0, 1.0);
        float waveR = shockwaveRadius(bT, 0.68 * R) +
                      2.4 * (polarNoise(theta, 3.4 * bT, 32.0, 5.0) - 0.5) * (1.0 - 0.55 * bT);
        float band = lerp(15.0, 6.2, smoothstep(0.0, 0.72, bT));
        float d = (r - waveR) / band;
        float profile = -d * exp(-d * d);
        float decay = pow(1.0 - bT, 1.65) * smoothstep(0.0, 0.045, bT);
        displacement = 13.5 * profile * decay *
                       (0.78 + 0.44 * polarNoise(theta, 0.025 * r - 4.2 * bT, 64.0, 19.0));
        chroma = (3.4 * exp(-0.85 * d * d) + 1.6 * abs(profile)) * decay;
        float g = (abs(d) - 0.85) / 0.55;
        glassShade = 0.075 * exp(-g * g) * decay;
        envelope = smoothstep(0.0, 0.04, bT) * pow(1.0 - bT, 1.35);
    }
    if (power <= 0.0005 && abs(displacement) <= 0.008 && chroma <= 0.008) discard;

    float bend = power * falloff;
    float2 radial = r <= 0.5 ? float2(1.0, 0.0) : p / r;
    float2 src = U.focus + rotate(p, bend * (-0.38 + 0.22 * flute)) *
                               (1.0 + bend * (0.26 + 0.075 * flute)) +
                 radial * displacement;
    float2 offset = dirOf(theta + 0.5 * PI) * 2.2 * bend + radial * chroma;

    float2 sqG = 0.5 + float2(src.x, -src.y) / (2.0 * max(U.captureRadius, 1.0));
    if (sqG.y < 0.0 || sqG.y >= 1.0 || sqG.x < 0.0 || sqG.x >= 1.0) discard;
    float2 uvG = backdropUV(src);
    if (any(uvG < 0.0) || any(uvG >= 1.0)) discard;  // no desktop pixels there
    float2 uvR = clamp(backdropUV(src + offset), 0.001, 0.999);
    float2 uvB = clamp(backdropUV(src - offset), 0.001, 0.999);
    float4 g = tex0.SampleLevel(linearClamp, uvG, 0.0);
    float3 colour = float3(tex0.SampleLevel(linearClamp, uvR, 0.0).r, g.g,
                           tex0.SampleLevel(linearClamp, uvB, 0.0).b);
    colour *= 1.0 - glassShade;
    colour += thinFilmPalette(0.006 * r - 0.002 * ms + 0.4 * frc) * 0.075 * bend *
              exp(-26.0 * edgeDist) * smoothstep(0.0, aa, edgeDist);
    colour = clamp(colour, 0.0, 1.0);
    float alpha = g.a * smoothstep(0.0, 8.0, R - r) *
                  max(clamp((875.0 - ms) / 55.0, 0.0, 1.0), envelope);
    if (alpha <= 0.001) discard;
    return float4(colour * alpha, alpha);
}

// ---------------------------------------------------------------------------------------------
// The folding window and the shockwave share one box around the window and the lens.

struct QuadOut
{
    float4 pos : SV_Position;
    float2 pt : TEXCOORD0;  // window-local point
};

QuadOut PrismQuadVS(uint vid : SV_VertexID)
{
    float2 c = quadCorner(vid % 6);
    float2 D = abs(U.imageSize * 0.5) + 56.0;
    float2 lo = min(-D, U.focus - (U.radius + 32.0));
    float2 hi = max(D, U.focus + (U.radius + 32.0));
    QuadOut o;
    o.pt = lerp(lo, hi, c);
    o.pos = toClip(o.pt);
    return o;
}

float4 PrismQuadPS(QuadOut i) : SV_Target
{
    float ms = U.ms;
    float2 p = i.pt - U.focus;
    float r = length(p);
    float px = max(abs(ddx(p.x)), 0.25);
    float2 halfSize = U.imageSize * 0.5;
    float maxExtent = max(length(abs(halfSize) + abs(U.focus)), 1.0);
    float disc = 0.56 * min(U.imageSize.x, U.imageSize.y) + 0.22 * length(abs(halfSize));
    float theta = r <= 0.0001 ? 0.0 : atan2(p.y, p.x);

    float scale = bwSnapClose(bwRamp(ms, 30.0, 882.0), 0.045, 0.14, 2.55);
    float foldEase = bwWhipIn(bwRamp(ms, 125.0, 882.0), 2.55);
    if (scale <= 0.0008) discard;
    float w = clamp((ms - 42.0 * clamp(r / maxExtent, 0.0, 1.0)) / 198.0, 0.0, 1.0);
    float mixv = smooth01(w);
    float roundMix = smoothstep(125.0, 540.0, ms);
    float2 anchor = U.focus * (1.0 - roundMix);
    float lod = clamp(log2(0.52 / max(scale, 0.025)), 0.0, 3.5);
    float filmWeight = U.hasSnapshot != 0 ? 1.0 : 0.55;
    float3 ridgeWhite = float3(0.95, 0.98, 1.00);

    float outline;
    float3 colour;
    float windowAlpha;
    if (U.style == 1)
    {
        float closeT = bwRamp(ms, 45.0, 882.0);
        float ratchet = clamp(closeT + 0.032 * sin(6.0 * PI * closeT) * (1.0 - closeT), 0.0, 1.0);
        float twist = 0.16 * mixv + 2.45 * bwWhipIn(ratchet, 2.35);
        float spiral = -0.58 * mixv * pow(clamp(r / max(disc * scale, 10.0), 0.0, 1.5), 0.85);
        float bladeA = (theta + twist + spiral) * 12.0 / TAU;
        float frc = frac(bladeA);
        float blade = floor(bladeA) - 12.0 * floor(floor(bladeA) / 12.0);
        float aa = clamp(px * 12.0 / (TAU * max(r, 1.5)), 0.002, 0.24);
        float seam = smoothstep(0.0, aa, min(frc, 1.0 - frc));

        float bladeStep = 1.0 + 0.045 * mixv * (frc - 0.5);
        float rectD = roundedBox(anchor + rotate(p, -0.65 * twist) / scale * bladeStep, halfSize, 12.0) *
                      scale;
        float polyFrac = frac((theta + twist) * 12.0 / TAU);
        float polyD = r * cos((polyFrac - 0.5) * TAU / 12.0) / cos(PI / 12.0) - 0.96 * disc * scale;
        float pupil = 14.0 * scale * mixv * bwBackOut(bwRamp(ms, 60.0, 240.0), 1.3) *
                      bwSnapClose(bwRamp(ms, 260.0, 864.0), 0.05, 0.12, 2.5);
        outline = max(lerp(rectD, polyD, roundMix), pupil - r);

        float2 src = anchor + rotate(p, -0.72 * twist + 0.26 * mixv * (frc - 0.5)) / scale *
                                  (1.0 + 0.16 * mixv * (frc - 0.5)) +
                     rotate(float2(10.0 * (frc - 0.5), 22.0 * (0.25 + 0.75 * closeT)),
                            theta - twist) * mixv;
        float2 chromaV = dirOf(theta - twist) * 2.6 * mixv *
                         smoothstep(0.28, 0.0, min(frc, 1.0 - frc));
        float4 s = chromaticWindow(src, chromaV, lod, mixv);
        windowAlpha = lerp(s.a, 1.0, 0.85 * roundMix);
        float3 coat = fmod(blade, 2.0) < 0.5 ? float3(0.56, 0.78, 1.00) : float3(0.72, 0.74, 0.98);
        float lum = dot(s.rgb, float3(0.2126, 0.7152, 0.0722));
        colour = lerp(s.rgb, coat * (0.35 + 0.85 * lum), 0.12 * mixv);
        float spec = exp(-pow((frc - 0.28) / 0.22, 2.0)) * 0.085;
        float brushed = (0.5 + 0.5 * sin(1.05 * r - 16.0 * frc + 1.7 * blade)) * 0.022;
        colour += (spec + brushed) * mixv;
        colour *= 1.0 - 0.52 * smoothstep(0.76, 0.985, frc) * seam * mixv;
        colour += float3(0.92, 0.97, 1.00) * 0.34 * mixv *
                  (exp(-34.0 * frc) * seam + 0.38 * (1.0 - seam));
        colour += float3(0.82, 0.92, 1.00) * 0.28 * mixv * exp(-abs(outline) / max(2.0 * px, 1.1));
    }
    else if (U.style == 2)
    {
        float turn = -0.12 * mixv - bwSpinUp(bwRamp(ms, 45.0, 882.0), 0.55, 2.15, 2.45);
        float octFrac = frac((theta + turn) * 8.0 / TAU);
        float octR = r * cos((octFrac - 0.5) * TAU / 8.0) / cos(PI / 8.0);
        float octNorm = octR / max(disc * scale, 8.0);
        float rectD = roundedBox(anchor + rotate(p, -turn) / scale, halfSize, 12.0) * scale;
        outline = lerp(rectD, octR - 0.96 * disc * scale, roundMix);

        float mirrorMix = mixv * smoothstep(70.0, 260.0, ms);
        float inner = smoothstep(0.345, 0.375, octNorm);
        float tier2 = smoothstep(0.685, 0.715, octNorm);
        float middle = inner * (1.0 - tier2);
        float tierSpin = turn * lerp(1.0 + 0.25 * tier2 * mirrorMix, -1.75, middle * mirrorMix);
        float pairA = (theta + tierSpin) * 8.0 / TAU;
        float pairFrac = frac(pairA);
        float mirror = 1.0 - abs(2.0 * pairFrac - 1.0);
        float mirrored = 0.42 + 0.0008 * ms + 0.95 * middle + (mirror - 0.5) * (PI / 8.0) * 2.15;
        float2 plain = anchor + rotate(p, -turn) / scale;
        float2 folded = dirOf(mirrored) * (r / scale) * (0.80 + 0.18 * mirror);
        float2 src = lerp(plain, folded, mirrorMix);
        float2 chromaV = dirOf(mirrored + 0.6) * 5.2 * mixv *
                         (0.35 + 0.65 * (1.0 - 2.0 * min(mirror, 1.0 - mirror)));
        float4 s = chromaticWindow(src, chromaV, lod, mixv);
        windowAlpha = lerp(s.a, 1.0, 0.85 * roundMix);
        colour = s.rgb * lerp(1.0, 0.86 + 0.22 * mirror - 0.08 * middle, mixv);
        float3 spectrum = thinFilmPalette(1.35 * octNorm + 0.65 * mirror - 0.0025 * ms);
        colour += spectrum * 0.075 * mixv * filmWeight;
        // Ridges on the mirror seams (pair edges and centres) and on the two tier rings.
        float aa = clamp(px * 8.0 / (TAU * max(r, 1.5)), 0.002, 0.24);
        float seamD = min(min(pairFrac, 1.0 - pairFrac), abs(pairFrac - 0.5));
        float ridge = exp(-seamD / max(1.2 * aa, 0.004)) * mirrorMix;
        float ringW = max(1.1 * px / max(disc * scale, 8.0), 0.004);
        ridge = max(ridge, exp(-abs(octNorm - 0.36) / ringW) * mirrorMix);
        ridge = max(ridge, exp(-abs(octNorm - 0.70) / ringW) * mirrorMix);
        colour += (0.62 * ridgeWhite + 0.38 * spectrum) * 0.38 * mixv * ridge;
        colour += float3(0.90, 0.95, 1.00) * 0.40 * exp(-octR / max(9.0 * scale + 2.0, 2.0)) * mixv *
                  foldEase;
    }
    else
    {
        float twist = -0.14 * mixv - bwSpinUp(bwRamp(ms, 45.0, 882.0), 0.72, 2.35, 2.55);
        float sectorA = (theta + twist) * 18.0 / TAU;
        float frc = frac(sectorA);
        float sector = floor(sectorA) - 18.0 * floor(floor(sectorA) / 18.0);
        float aa = clamp(px * 18.0 / (TAU * max(r, 1.5)), 0.002, 0.24);
        float seam = smoothstep(0.0, aa, min(frc, 1.0 - frc));
        float accordion = 1.0 - abs(2.0 * frc - 1.0);

        float rectD = roundedBox(U.focus + rotate(p, -twist) / scale *
                                               (1.0 + 0.055 * mixv * (accordion - 0.5)),
                                 halfSize, 12.0) * scale;
        float roseD = r - disc * scale * (1.0 - 0.095 * mixv * accordion);
        outline = lerp(rectD, roseD, roundMix);
        if (outline > 1.5 * px) discard;

        float wave = 2.35 * r / max(disc * scale, 8.0) - 0.0032 * ms + fmod(sector, 3.0) * TAU / 3.0;
        float shear = (frc - 0.44) * (TAU / 18.0) * 1.18 * mixv;
        float stretch = 1.0 + ((frc - 0.44) * 0.20 + 0.04 * sin(wave)) * mixv;
        float2 src = anchor + rotate(p, -twist + shear) / scale * stretch;
        float2 tangent = dirOf(theta + 0.5 * PI);
        float2 chromaV = tangent * 4.5 * mixv *
                         (0.30 + 0.70 * pow(1.75 * abs(frc - 0.44), 1.35));
        float4 s = chromaticWindow(src, chromaV, lod, mixv);
        windowAlpha = lerp(s.a, 1.0, 0.85 * roundMix);
        colour = s.rgb * (1.0 + 0.13 * (1.0 - smoothstep(0.0, 0.46, frc)) * mixv);
        float creasePocket = smoothstep(0.52, 0.96, frc) *
                             (0.50 + 0.50 * (0.55 + 0.45 * sin(wave + 0.85))) * seam;
        colour *= 1.0 - 0.58 * creasePocket * mixv;
        float3 film = thinFilmPalette(wave / TAU + 0.52 * frc);
        colour = lerp(colour, film,
                      (0.11 + 0.11 * smoothstep(0.25, 0.90, 1.6 * abs(frc - 0.42))) * mixv *
                          filmWeight);
        float ridgeCatch = exp(-min(frc, 1.0 - frc) / max(1.5 * aa, 0.004)) * seam;
        colour += (0.62 * ridgeWhite + 0.38 * film) * 0.24 * ridgeCatch * mixv;
        colour += float3(0.88, 0.95, 1.00) * 0.42 * exp(-r / max(7.0 * scale + 1.8, 1.8)) * mixv *
                  foldEase;
    }

    float alpha = (1.0 - smoothstep(-0.85 * px, 0.85 * px, outline)) * windowAlpha *
                  clamp((888.0 - ms) / 28.0, 0.0, 1.0);
    if (alpha <= 0.001) discard;
    return float4(clamp(colour, 0.0, 1.0) * alpha, alpha);
}

// ---------------------------------------------------------------------------------------------
// Shockwave: the charge at the singularity, then a flare, streaks, a chromatic ring and motes.

float3 windowHint(float2 p, float r)
{
    if (U.hasSnapshot == 0) return float3(0.72, 0.86, 1.0);
    float2 dir = r > 1.0 ? p / r : float2(0.3, 0.2);
    float3 c = sampleWindow(dir * 0.22 * U.imageSize, 3.2, 1.0).rgb;
    float lum = dot(c, float3(0.2126, 0.7152, 0.0722));
    c = clamp(lum + (c - lum) * 1.45, 0.05, 1.0);
    float peak = max(c.r, max(c.g, c.b));
    return clamp(c * (0.92 / max(peak, 0.45)), 0.08, 1.0);
}

float gauss(float x)
{
    return exp(-x * x);
}

float4 PrismShockwavePS(QuadOut i) : SV_Target
{
    float ms = U.ms;
    float2 p = i.pt - U.focus;
    float r = length(p);
    float R0 = U.radius;
    if (r >= R0) discard;
    float theta = r <= 0.0001 ? 0.0 : atan2(p.y, p.x);
    float styleSeed = 29.0 * float(U.style);
    float3 hint = windowHint(p, r);
    float3 L = float3(0.0, 0.0, 0.0);
    float A = 0.0;

    float preGlow = smoothstep(830.0, 860.0, ms) * (1.0 - smoothstep(863.0, 889.0, ms));
    if (r < 34.0 && preGlow > 0.0)
    {
        float core = exp(-r / 4.2) * preGlow;
        float halo = 0.45 * exp(-r / 13.5) * preGlow;
        L += core * float3(1.0, 0.99, 0.97) + halo * lerp(float3(0.42, 0.84, 1.0), hint, 0.42);
        A = max(A, clamp(0.88 * core + 0.35 * halo, 0.0, 0.92));
    }
    if (ms <= 853.0)
    {
        float a = clamp(A, 0.0, 0.94);
        if (a < 0.002 && max(L.r, max(L.g, L.b)) < 0.002) discard;
        return float4(min(L, 1.0), a);
    }

    float bT = clamp((ms - 855.0) / 265.0, 0.0, 1.0);
    float R = shockwaveRadius(bT, 0.68 * R0);
    float rimGuard = smoothstep(0.0, 14.0, R0 - r);
    float3 white = float3(1.0, 0.99, 0.98);
    float3 cyan = float3(0.20, 0.88, 1.00);
    float3 blue = float3(0.16, 0.54, 1.00);
    float3 amber = float3(1.00, 0.58, 0.18);
    float3 coral = float3(1.00, 0.36, 0.14);

    // Crosshair flare.
    if (bT < 0.60)
    {
        float env = smoothstep(0.0, 0.032, bT) * pow(max(1.0 - bT / 0.58, 0.0), 1.55);
        float c = lerp(22.0, 8.5, smoothstep(0.0, 0.48, bT));
        float core = exp(-r / max(0.45 * c, 2.0));
        float halo = exp(-r / max(1.85 * c, 5.5));
        float span = min(max(1.48 * R, 0.96 * 0.68 * R0), R0 - 6.0) * (1.0 - 0.14 * bT);
        float along = pow(max(1.0 - abs(p.x) / max(span, 1.0), 0.0), 2.0);
        float streakW = gauss(p.y / 1.1) * along;
        float streakB = gauss((p.y - 2.0) / 1.4) * along;
        float streakA = gauss((p.y + 2.0) / 1.4) * along;
        float vSpan = 0.52 * span;
        float vAlong = pow(max(1.0 - abs(p.y) / max(vSpan, 1.0), 0.0), 2.0);
        float spikeA = gauss(p.x / 1.0) * vAlong;
        float spikeC = gauss(p.x / 2.2) * vAlong;
        float gSpan = 0.30 * span;
        float2 d = rotate(p, 0.25 * PI);
        float glint = (gauss(d.y / 0.7) * pow(max(1.0 - abs(d.x) / max(gSpan, 1.0), 0.0), 2.0) +
                       gauss(d.x / 0.7) * pow(max(1.0 - abs(d.y) / max(gSpan, 1.0), 0.0), 2.0));
        float3 flare = white * (1.2 * core + 0.8 * streakW + 0.5 * glint) + cyan * 0.7 * halo +
                       blue * 0.6 * streakB + amber * (0.6 * streakA + 0.55 * spikeA) +
                       coral * 0.35 * spikeC;
        L += flare * env;
        A = max(A, clamp((0.9 * core + 0.4 * halo + 0.5 * streakW + 0.3 * spikeA) * env, 0.0, 0.9));
    }

    // Fractal streaks past the ring.
    if (bT < 0.72 && r > 3.0)
    {
        float env = smoothstep(0.0, 0.042, bT) * pow(max(1.0 - bT / 0.70, 0.0), 1.65);
        float flow = 4.4 * bT;
        float shift = 0.016 + 0.014 * bT;
        float spread = 5.0 + 4.0 * bT;
        float warm = polarStreakFractal(theta - shift, r + spread, flow, styleSeed);
        float mid = polarStreakFractal(theta, r, flow, styleSeed);
        float cool = polarStreakFractal(theta + shift, r - spread, flow, styleSeed);
        float spike = 0.6 * polarNoise(theta, 0.4 + bT, 36.0, 41.0 + styleSeed) +
                      0.4 * polarNoise(theta, 0.7 + 2.0 * bT, 90.0, 53.0 + styleSeed);
        float reach = lerp(18.0, 88.0, pow(spike, 1.25));
        float mask = smoothstep(0.66 * R, R, r) * (1.0 - smoothstep(R, R + reach, r));
        float cardinal = 0.76 + 0.48 * pow(abs(cos(2.0 * theta)), 2.4);
        float k = env * mask * cardinal;
        float3 s = float3(1.00, 0.58, 0.14) * warm + float3(0.42, 0.95, 0.95) * mid +
                   float3(0.14, 0.62, 1.00) * cool;
        s = lerp(s, hint * (warm + mid + cool) / 3.0, 0.48) + white * 0.35 * warm * mid;
        L += s * k * 1.6;
        float peak = max(warm, max(mid, cool)) * k;
        A = max(A, clamp(0.60 * peak, 0.0, 0.84));
    }

    // Chromatic ring.
    {
        float env = smoothstep(0.0, 0.035, bT) * pow(1.0 - bT, 1.65);
        float localR =
            R + 1.8 * (polarNoise(theta, 2.4 * bT, 24.0, 3.0 + styleSeed) - 0.5) * (1.0 - 0.55 * bT);
        float w = lerp(6.8, 2.25, smoothstep(0.04, 0.70, bT));
        float split = lerp(2.3, 4.2, smoothstep(0.05, 0.66, bT));
        float d = r - localR;
        float3 bands[6] = {float3(1.00, 0.24, 0.12), float3(1.00, 0.68, 0.16),
                           float3(0.32, 0.96, 0.58), float3(0.14, 0.88, 1.00),
                           float3(0.22, 0.52, 1.00), float3(0.62, 0.30, 1.00)};
        float3 ring = float3(0.0, 0.0, 0.0);
        float matte = 0.0;
        [unroll] for (int k = 0; k < 6; ++k)
        {
            float g = gauss((d - (float(k) - 2.5) * split) / w);
            ring += bands[k] * g;
            matte = max(matte, g);
        }
        ring = lerp(ring, hint * max(ring.r, max(ring.g, ring.b)), 0.48);
        float early = 1.0 - smoothstep(0.0, 0.56, bT);
        float inner = gauss((d + 3.2 * split) / 0.9);
        float crest = gauss(d / 1.1) * early;
        float aura = 0.35 * gauss((d - 4.0 * split) / (2.2 * w));
        ring += float3(0.62, 0.88, 1.00) * 0.8 * inner + float3(1.00, 0.94, 0.78) * 1.1 * crest +
                lerp(float3(0.45, 0.70, 1.00), hint, 0.48) * aura;
        float lobes = 1.0 + 0.45 * smoothstep(0.18, 0.40, bT) * max(cos(4.0 * (theta - 0.56)), 0.0);
        L += ring * env * lobes;
        float shadow = 0.12 * gauss(d / (1.45 * w));
        A = max(A, clamp((0.85 * matte + 0.6 * crest + 0.3 * aura + shadow) * env * lobes, 0.0, 0.90));
    }

    // Bokeh and dust.
    if (bT > 0.03 && bT < 0.92 && r > 12.0 && r < R + 26.0)
    {
        float drift = 1.0 - 0.28 * bT;
        float2 q = p * drift;
        float2 cell = floor(q / 26.0);
        float h = hash21(cell + float2(17.0 + styleSeed, 3.0));
        if (h > 0.76)
        {
            float h2 = hash21(cell + float2(5.0, 61.0 + styleSeed));
            float h3 = hash21(cell + float2(83.0, 11.0));
            float2 centre = (cell + 0.2 + 0.6 * float2(h2, h3)) * 26.0;
            float dist = length(q - centre) / drift;
            bool bokeh = h > 0.91;
            float size = bokeh ? lerp(3.2, 6.0, h2) : lerp(1.05, 1.9, h3);
            float shape = bokeh ? smoothstep(size, size - 1.2, dist) * (0.55 + 0.45 * smoothstep(size - 2.0, size - 0.6, dist))
                                : exp(-pow(dist / size, 2.0));
            float3 hue = lerp(h3 > 0.5 ? float3(0.36, 0.86, 1.00) : float3(1.00, 0.68, 0.30), hint, 0.42);
            float twinkle = 0.55 + 0.45 * sin(22.0 * bT + 31.4 * h);
            float env = smoothstep(0.03, 0.10, bT) * (1.0 - smoothstep(0.70, 0.92, bT));
            float m = shape * twinkle * env * (bokeh ? 0.55 : 0.9);
            L += hue * m;
            A = max(A, clamp(0.7 * m, 0.0, 0.8));
        }
    }

    float3 colour = clamp((1.0 - exp(-1.18 * L)) * rimGuard, 0.0, 1.0);
    float alpha = clamp(A * rimGuard, 0.0, 0.92);
    if (alpha <= 0.002 && max(colour.r, max(colour.g, colour.b)) <= 0.003) discard;
    return float4(colour, alpha);
}
