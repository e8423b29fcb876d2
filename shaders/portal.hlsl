// Pixel Portal: the lens that pulls the desktop into the portal, the window fragments that spiral
// into it, the celestial window stretch, and the astral rift or black hole itself.

#include "portal_common.hlsl"

// ---------------------------------------------------------------------------------------------
// Lens: the desktop behind the window, pulled towards the focus and twisted.

struct LensOut
{
    float4 pos : SV_Position;
    float2 uv : TEXCOORD0;
};

LensOut LensVS(uint vid : SV_VertexID)
{
    float2 uv = quadCorner(vid % 6);
    LensOut o;
    o.pos = toClip(U.focus + (uv - 0.5) * 2.0 * U.radius);
    o.uv = uv;
    return o;
}

float lensEnd(uint s)
{
    return s == 1 ? 990.0 : (s == 2 ? 1180.0 : 960.0);
}

float4 LensPS(LensOut i) : SV_Target
{
    float R = U.radius;
    float2 rel = (i.uv - 0.5) * 2.0 * R;
    float d = length(rel);
    if (d >= R) discard;
    float power = strength(U.ms, U.style);
    float alpha = clamp((lensEnd(U.style) - U.ms) / 45.0, 0.0, 1.0) *
                  smoothstep(0.0, 1.0, R - d) * U.backdropOpacity;
    float c = max(U.captureRadius, 1.0);
    float2 dir = d > 0.001 ? rel / d : float2(0.0, 0.0);
    float2 dirUV = float2(dir.x, -dir.y);

    if (U.style != 2)
    {
        // Invert the warp's radial squeeze: the source distance whose warped distance is d.
        float s = d;
        [unroll] for (int k = 0; k < 4; ++k)
        {
            float q = clamp(1.0 - s / R, 0.0, 1.0);
            float pull = power * q * q * (3.0 - 2.0 * q);
            float derivative = 1.0 - 0.3 * pull + 1.8 * (s / R) * power * q * (1.0 - q);
            s -= (s * (1.0 - 0.3 * pull) - d) / derivative;
        }
        float2 src = U.focus;
        if (d > 0.001) src = U.focus + rotate(rel, -twistOf(U.style) * pullAt(s, R, power)) * s / d;
        float2 uv = captureUV(src);
        if (any(uv < 0.0) || any(uv >= 1.0)) discard;
        if (U.style == 0) return sampleBackdrop(uv) * alpha;

        float rim = smoothstep(0.92 * R, 0.85 * U.portalRadius, d) * power;
        float2 shift = dirUV * rim * 2.2 / (2.0 * c);
        float4 g = sampleBackdrop(uv);
        float r = sampleBackdrop(clamp(uv + shift, 0.001, 0.999)).r;
        float b = sampleBackdrop(clamp(uv - shift, 0.001, 0.999)).b;
        float3 rgb = float3(r, g.g, b);
        rgb = lerp(rgb, rgb * float3(0.76, 0.66, 1.08) + float3(0.07, 0.02, 0.14), 0.34 * rim);
        return float4(rgb, g.a) * alpha;
    }

    // Celestial: a bounded Einstein-ring deflection around the squashing hole.
    float p = U.portalRadius;
    float env = smoothstep(0.0, 0.64, clamp(1.0 - d / R, 0.0, 1.0));
    if (abs(power) * env <= 0.001) discard;
    float2 J = celestialJellyAxes(U.ms);
    float ax = lerp(1.0, clamp(sqrt(max(J.x, 0.18) / max(J.y, 0.18)), 0.62, 1.62),
                    0.55 * smoothstep(860.0, 900.0, U.ms) * (1.0 - smoothstep(1050.0, 1105.0, U.ms)));
    float2 t = rotate(rel, 0.148);
    float2 q = float2(t.x / ax, t.y * ax);
    float rEff = length(q);
    float E = 1.04 * p;
    float u = E / max(rEff, 0.38 * p);
    float raw = E * (1.16 * u + 0.44 * u * u);
    float excess = max(raw - rEff, 0.0);
    float cap = 0.82 * p;
    float bounded = min(raw, rEff) + cap * excess / (excess + cap);
    float srcR = power >= 0.0 ? rEff - bounded * power * env
                              : rEff + min(0.55 * raw, 0.48 * p) * (-power) * env;
    float2 qd = rEff > 0.0001 ? q / rEff : float2(1.0, 0.0);
    qd = rotate(qd, -0.24 * pow(clamp(u, 0.0, 1.35), 2.1) * power * env);
    float2 sq = qd * srcR;
    float2 src = U.focus + rotate(float2(sq.x * ax, sq.y / ax), -0.148);
    float2 uv = captureUV(src);
    if (any(uv < 0.0) || any(uv >= 1.0)) discard;

    float f = exp(-abs(rEff - 1.08 * E) / max(0.58 * p, 35.0)) * abs(power) * env;
    float near = clamp(smoothstep(0.88 * R, 0.45 * p, d) * abs(power) + 0.65 * f, 0.0, 1.25);
    float2 shift = dirUV * near * 2.85 / (2.0 * c);
    float4 g = sampleBackdrop(uv);
    float r = sampleBackdrop(clamp(uv + shift, 0.001, 0.999)).r;
    float b = sampleBackdrop(clamp(uv - shift, 0.001, 0.999)).b;
    float3 rgb = float3(r, g.g, b);
    float sJ = max(min(J.x, J.y), 0.0);
    float sJ2 = max(sJ, 0.15);
    float shade = smoothstep(0.56 * p * sJ2, 0.34 * p * sJ2, d) * max(power, 0.0) *
                  smoothstep(0.10, 0.48, sJ);
    rgb = rgb * (1.0 - 0.55 * shade) + float3(0.055, 0.048, 0.040) * 0.55 * f;
    return float4(min(rgb, 1.0), g.a) * alpha;
}

// ---------------------------------------------------------------------------------------------
// Fragments: one instance per grid cell, a 4 x 4 lattice of quads so the warp can bend it.

struct ParticleOut
{
    float4 pos : SV_Position;
    float2 uv : TEXCOORD0;
    float2 imageUV : TEXCOORD1;
    nointerpolation float4 look : TEXCOORD2;  // alpha, rounding, pixelation factor, energy
};

ParticleOut ParticleVS(uint vid : SV_VertexID, uint iid : SV_InstanceID)
{
    uint sub = vid / 6;
    float2 uv = (float2(sub % 4, sub / 4) + quadCorner(vid % 6)) / 4.0;
    float2 gridF = float2(U.grid);
    float2 cell = U.imageSize / gridF;
    float2 index = float2(iid % U.grid.x, iid / U.grid.x);
    float2 P0 = float2((index.x + 0.5) * cell.x - U.imageSize.x * 0.5,
                       U.imageSize.y * 0.5 - (index.y + 0.5) * cell.y);
    float2 rel0 = P0 - U.initialFocus;
    float rho = length(rel0);
    float theta = atan2(rel0.y, rel0.x);
    float var = variations[iid];
    float extent = max(length(U.imageSize * 0.5 + abs(U.initialFocus)), 1.0);
    float n = clamp(rho / extent, 0.0, 1.0);
    float ms = U.ms;
    float2 imageUV = (index + 0.5 + (uv - 0.5) * (1.0 + 0.5 / cell)) / gridF;
    float2 local = (uv - 0.5) * float2(1.0, -1.0);
    float2 pt;
    float4 look;

    if (U.style == 1)
    {
        float delay = 65.0 + 205.0 * pow(max(n, 0.0001), 0.72) + 24.0 * var;
        float departure = delay + 82.0;
        float arrival = 675.0 + 178.0 * n;
        float P = clamp((ms - departure) / max(arrival - departure, 1.0), 0.0, 1.0);
        float turn = 2.85 * PI * bwWhipIn(P, 2.40) * (0.86 + 0.28 * var);
        float dist = rho * max(0.0, 1.0 - bwWhipIn(P, 2.35 + 0.25 * var));
        float2 anchor = lerp(U.initialFocus, U.focus, smoothstep(0.0, 0.48, P));
        float2 centre = anchor + float2(cos(theta + turn), sin(theta + turn)) * dist;
        float mote = clamp(min(U.imageSize.x, U.imageSize.y) / 86.0 * (0.75 + 0.45 * var), 2.8, 8.2);
        float blend = smoothstep(0.0, 0.26, P);
        float stretch = 1.0 + 2.05 * sin(PI * clamp(1.12 * P, 0.0, 1.0)) * blend;
        float2 size = lerp(cell + 0.5, float2(mote * stretch, 0.65 * mote), blend) *
                      pow(max(1.0 - P, 0.0001), 0.54);
        float2 offset = rotate(local * size, lerp(0.0, theta + turn + PI * 0.5, blend));
        float2 shake = 1.25 * min(1.0, ms / 75.0) * max(0.0, 1.0 - ms / 860.0) *
                       float2(sin(0.19 * ms), cos(0.24 * ms));
        pt = centre + offset + shake;
        float rounding = clamp((ms - delay - 18.0) / 76.0, 0.0, 1.0);
        float crack = smoothstep(delay - 16.0, delay + 24.0, ms) *
                      (1.0 - smoothstep(departure, departure + 80.0, ms));
        float energy = clamp(0.35 * crack + smoothstep(0.24, 0.88, P), 0.0, 1.0);
        float alpha = clamp((arrival - ms) / 42.0, 0.0, 1.0) *
                      lerp(1.0, smoothstep(0.14 * U.portalRadius, 0.48 * U.portalRadius,
                                           length(centre - U.focus)),
                           smoothstep(0.32, 0.78, P));
        look = float4(alpha, rounding, 0.0, energy);
    }
    else
    {
        float delay = 75.0 + 165.0 * pow(max(n, 0.0001), 0.68) + 20.0 * var;
        float departure = delay + 90.0;
        float arrival = 640.0 + 172.0 * n;
        float P = clamp((ms - departure) / max(arrival - departure, 1.0), 0.0, 1.0);
        float turn = 2.45 * PI * bwWhipIn(P, 2.40) * (0.85 + 0.3 * var);
        float dist = rho * max(0.0, 1.0 - bwWhipIn(P, 2.35 + 0.25 * var));
        float2 anchor = lerp(U.initialFocus, U.focus, smoothstep(0.0, 0.52, P));
        float2 centre = anchor + float2(cos(theta + turn) * dist,
                                        sin(theta + turn) * dist * (1.0 - 0.48 * sin(PI * P)));
        float diameter = clamp(min(U.imageSize.x, U.imageSize.y) / 90.0 * (0.8 + 0.4 * var), 3.0, 8.0);
        float2 size = lerp(cell + 0.5, float2(diameter, diameter), smoothstep(0.0, 0.22, P)) *
                      pow(max(1.0 - P, 0.0001), 0.62);
        float a = min(P / 0.22, 1.0);
        float tilt = 0.35 * sin(PI * a) * (1.0 - a);
        float2 flip = float2(cos(PI * tilt * cos(theta)), cos(PI * tilt * sin(theta)));
        float2 offset = rotate(local * size * flip, turn);
        float2 shake = 1.4 * min(1.0, ms / 75.0) * max(0.0, 1.0 - ms / 820.0) *
                       float2(sin(0.16 * ms), sin(0.21 * ms));
        pt = centre + offset + shake;
        float rounding = clamp((ms - delay - 20.0) / 75.0, 0.0, 1.0);
        float factor = ms < delay + 25.0 ? 0.0
                     : (ms < delay + 50.0 ? 8.0
                     : (ms < delay + 75.0 ? 4.0
                     : (ms < delay + 95.0 ? 2.0 : 1.0)));
        float alpha = clamp((arrival - ms) / 38.0, 0.0, 1.0);
        look = float4(alpha, rounding, factor, 0.0);
    }

    ParticleOut o;
    o.pos = toClip(warp(pt));
    o.uv = uv;
    o.imageUV = imageUV;
    o.look = look;
    return o;
}

float4 ParticlePS(ParticleOut i) : SV_Target
{
    float alpha = i.look.x;
    float rounding = i.look.y;
    float r = rounding * 0.5;
    float2 q = abs(i.uv - 0.5) - (0.5 - r);
    float dist = length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - r;
    float aa = max(fwidth(dist), 0.001);
    // Square fragments stay opaque up to their quad's edge, so neighbours meet without seams;
    // as they round into dots the edge softens on both sides of the outline.
    float mask = 1.0 - smoothstep(-aa * rounding, aa * (2.0 - rounding), dist);
    float2 gridF = float2(U.grid);

    if (U.style == 1)
    {
        float4 base = unpremultiply(image.SampleLevel(linearZeroMip, i.imageUV, 0.0));
        int2 c = clamp(int2(floor(i.imageUV * gridF)), int2(-1, -1), int2(U.grid));
        float h = tints[uint((c.y + 1) * int(U.grid.x + 2) + c.x + 1)];
        float energy = i.look.w;
        float3 flight = h < 0.55 ? float3(0.16, 0.88, 0.72) : float3(0.98, 0.78, 0.30);
        float3 rgb = lerp(base.rgb, flight, smoothstep(0.32, 0.95, energy) * (0.12 + 0.36 * rounding));
        float rim = smoothstep(-0.14, -0.01, dist) * smoothstep(0.05, 0.55, energy);
        rgb += lerp(float3(0.20, 0.92, 0.78), float3(0.99, 0.84, 0.40), h) * 0.92 * rim;
        rgb = min(rgb, 1.0);
        float a = alpha * base.a * mask;
        if (a <= 0.001) discard;
        return float4(rgb * a, a);
    }

    float coverage = mask * alpha;
    if (coverage <= 0.001) discard;
    float factor = i.look.z;
    float4 texel;
    if (factor > 0.0)
    {
        float w, h, levels;
        image.GetDimensions(0, w, h, levels);
        float2 lattice = gridF * factor;
        float2 snapped = (floor(i.imageUV * lattice) + 0.5) / lattice;
        float lod = max(0.0, log2(min(w / lattice.x, h / lattice.y)));
        texel = image.SampleLevel(linearZeroMip, snapped, lod);
    }
    else
    {
        texel = image.SampleLevel(linearZeroMip, i.imageUV, 0.0);
    }
    return texel * coverage;
}

#include "portal_rift.hlsl"
