// Sticker Peel: the window becomes a die-cut sticker that is peeled off from its top-left corner
// over a rolling paper cylinder, then flies off to the upper left. One full-overlay pass.
// Geometry is in window-local points: origin at the window's top-left corner, y down.

struct Uniforms
{
    float2 viewport;   // overlay size in points
    float2 imageSize;  // window size in points
    float ms;
    float margin;      // where the window's top-left corner sits in the overlay
    float pixelSize;   // points per buffer pixel
    uint style;        // 0 mesh, 1 prism, 2 vinyl
    uint hasSnapshot;
    uint padding;
    uint2 tail;
};

cbuffer StickerUniforms : register(b0)
{
    Uniforms U;
};

Texture2D image : register(t0);
SamplerState linearClampMip : register(s1);

static const float PI = 3.14159265;
static const float TAU = 6.28318531;
static const float LIFT_MS = 95.0;
static const float PEELED_MS = 1020.0;
static const float END_MS = 1180.0;
static const float EMERGE_MS = 220.0;
static const float CORNER = 12.0;
static const float THETA_MAX = 0.85 * PI;

struct StickerOut
{
    float4 pos : SV_Position;
    float2 uv : TEXCOORD0;
};

StickerOut StickerVS(uint vid : SV_VertexID)
{
    uint v = vid % 6;
    float2 uv = float2((v == 1 || v == 3 || v == 4) ? 1.0 : 0.0,
                       (v == 2 || v == 4 || v == 5) ? 1.0 : 0.0);
    StickerOut o;
    o.pos = float4(2.0 * uv.x - 1.0, 1.0 - 2.0 * uv.y, 0.0, 1.0);
    o.uv = uv;
    return o;
}

float stickerHash(float2 p)
{
    return frac(sin(dot(p, float2(127.1, 311.7))) * 43758.5453123);
}

float luma(float3 c)
{
    return dot(c, float3(0.299, 0.587, 0.114));
}

// Signed distance to the window's rounded outline (negative inside).
float windowDistance(float2 q)
{
    float2 hs = U.imageSize * 0.5;
    float r = min(CORNER, max(min(hs.x, hs.y), 0.0));
    float2 d = abs(q - hs) - hs + r;
    return length(max(d, 0.0)) + min(max(d.x, d.y), 0.0) - r;
}

// The window's straight colour at a window-local point, or the soft grey stand-in.
float3 windowColor(float2 q, float level)
{
    float2 uv = q / max(U.imageSize, 1.0);
    if (U.hasSnapshot == 0)
    {
        float2 c = saturate(uv);
        return (0.66 - 0.05 * c.y + 0.02 * (1.0 - c.x)).xxx;
    }
    float4 t = image.SampleLevel(linearClampMip, uv, level);
    if (t.a <= 0.001) return float3(0.64, 0.64, 0.64);
    return t.rgb / t.a;
}

// Everything about the peel that does not depend on the pixel.
struct Peel
{
    float progress;
    float borderW;
    float borderGrow;
    float2 n;
    float2 tPerp;
    float projMin;
    float span;
    float R;
    float maxFlap;
    float xTurn;
    float flapArc;
};

Peel peelAt(float ms)
{
    Peel k;
    float w = U.imageSize.x;
    float h = U.imageSize.y;
    float uPeel = clamp((ms - LIFT_MS) / (PEELED_MS - LIFT_MS), 0.0, 1.0);
    float tailT = clamp((ms - PEELED_MS) / (END_MS - PEELED_MS), 0.0, 1.0);
    float ripPower = U.style == 2 ? 2.65 : 2.45;
    if (ms <= LIFT_MS)
        k.progress = 0.0;
    else if (ms <= PEELED_MS)
        k.progress = 0.085 * smoothstep(0.0, 0.26, uPeel) +
                     0.915 * bwWhipIn(bwRamp(uPeel, 0.08, 1.0), ripPower);
    else
        k.progress = 1.0 + 0.11 * bwBlastOut(tailT, 2.4);

    k.borderGrow = bwBackOut(bwRamp(ms, 0.0, EMERGE_MS), 1.35);
    k.borderW = (U.style == 2 ? 4.8 : 4.2) * k.borderGrow;

    float p01 = clamp(k.progress, 0.0, 1.0);
    float angle = lerp(0.68, atan2(h, w), 0.45) + 0.085 * p01;
    k.n = float2(cos(angle), sin(angle));
    k.tPerp = float2(-k.n.y, k.n.x);
    k.projMin = -k.borderW * (k.n.x + k.n.y);
    float projMax = (w + k.borderW) * k.n.x + (h + k.borderW) * k.n.y;
    k.span = max(projMax - k.projMin, 1.0);

    k.R = lerp(12.0, clamp(min(w, h) * 0.125, 26.0, 50.0), smoothstep(95.0, 270.0, ms)) *
          (1.0 - 0.36 * smoothstep(0.45, 1.04, k.progress));
    k.maxFlap = clamp(k.span * 0.24, 72.0, 148.0) * (1.0 - 0.78 * smoothstep(0.52, 1.02, k.progress));
    k.xTurn = -k.R * sin(THETA_MAX);
    k.flapArc = k.maxFlap / (-cos(THETA_MAX));
    return k;
}

// Distance of a point ahead of the crease along the peel direction (the crease bows a little).
float creaseX(Peel k, float2 ps)
{
    float w = U.imageSize.x;
    float h = U.imageSize.y;
    float perp = dot(ps - U.imageSize * 0.5, k.tPerp);
    float bow = 0.00014 * perp * perp / max(max(w, h), 200.0) * k.span *
                sin(clamp(k.progress, 0.0, 1.0) * PI);
    float cLine = k.projMin + k.progress * k.span - bow;
    return dot(ps, k.n) - cLine;
}

// Arc length from the crease of the back side seen at x, and its stretch along n.
float backArc(Peel k, float x, out float factor)
{
    float Rs = max(k.R, 1.0);
    if (x < k.xTurn)
    {
        float phi = asin(clamp(-x / Rs, 0.0, 0.9994));
        factor = 1.0 / max(cos(phi), 0.12);
        return k.R * (PI - phi);
    }
    float tFlap = clamp((x - k.xTurn) / max(k.maxFlap, 1.0), 0.0, 0.9992);
    factor = k.flapArc / (max(k.maxFlap, 1.0) * (1.0 - tFlap));
    return k.R * THETA_MAX - k.flapArc * log(1.0 - tFlap);
}

float coverage(float dist, float width)
{
    return 1.0 - smoothstep(-0.5 * width, 0.5 * width, dist);
}

float3 paperWhite()
{
    return U.style == 2 ? float3(0.984, 0.978, 0.962) : float3(0.982, 0.984, 0.990);
}

// Premultiplied front colour at window-local point q.
float4 frontColor(Peel k, float2 q, float phi, float isCurled, float xAhead, float factor)
{
    float ms = U.ms;
    float px = U.pixelSize;
    float d = windowDistance(q);
    float cov = coverage(d - k.borderW, max(px * 0.9 * factor, 0.45));
    if (cov <= 0.0) return float4(0.0, 0.0, 0.0, 0.0);

    float m = smoothstep(0.0, 1.2, k.borderW);
    float inBorder = smoothstep(-0.7, 0.7, d) * m;
    float inWindow = 1.0 - smoothstep(-0.7, 0.7, d);
    float3 win = windowColor(q, 0.0);
    float3 col = lerp(win, paperWhite(), inBorder);
    col *= 1.0 - 0.055 * exp(-abs(d) / 0.9) * m;
    float alpha = 1.0;

    float diagPos = clamp((dot(q, k.n) - k.projMin) / k.span, 0.0, 1.0);
    float start = 15.0 + 135.0 * diagPos;
    float effectRamp = smoothstep(0.0, 70.0, ms) * smoothstep(start, start + 215.0, ms);
    float wave = effectRamp * lerp(1.0 - smoothstep(8.0, 215.0, xAhead), 1.0, isCurled);

    if (U.style == 0)
    {
        // A 45-degree halftone: one ink dot per cell, a fine wire between them, pores in the gaps.
        const float pitch = 7.6;
        float2 r = float2(q.x + q.y, q.y - q.x) * 0.70710678 / pitch;
        float2 c = floor(r) + 0.5;
        float2 f = r - c;
        float2 centre = float2(c.x - c.y, c.x + c.y) * 0.70710678 * pitch;
        float3 cell = windowColor(centre, 0.5);
        float L = luma(cell);
        cell = saturate(lerp(L.xxx, cell, 1.14));
        float radius = lerp(0.76, 0.285 + 0.135 * (1.0 - 0.42 * L), wave);
        float aaCell = max(px, 0.5) / pitch;
        float dotCov = 1.0 - smoothstep(radius - aaCell, radius + aaCell, length(f));
        float wireOn = smoothstep(0.15, 0.60, wave);
        float wireCov = (1.0 - smoothstep(0.055 - aaCell, 0.055 + aaCell, min(abs(f.x), abs(f.y)))) *
                        wireOn;
        float3 paper = float3(0.975, 0.978, 0.986);
        float3 wire = lerp(cell, float3(0.95, 0.97, 1.0), 0.52);
        float3 print = lerp(lerp(paper, wire, wireCov), cell, dotCov);
        float mix = smoothstep(0.0, 0.2, wave) * inWindow;
        col = lerp(col, print, mix);
        float open = smoothstep(95.0, 260.0, ms) *
                     lerp((1.0 - smoothstep(0.0, 78.0, xAhead)) * 0.82, 0.92, isCurled);
        float gap = (1.0 - dotCov) * (1.0 - wireCov);
        alpha *= 1.0 - 0.68 * open * gap * mix;
    }
    else if (U.style == 1)
    {
        // RGB dispersion at colour edges and a thin-film foil band that rides ahead of the crease.
        float2 dir = normalize(k.n + 0.45 * k.tPerp);
        float shift = (2.4 + 4.4 * wave) * effectRamp;
        float3 fwd = windowColor(q + dir * shift, 0.0);
        float3 bwd = windowColor(q - dir * shift, 0.0);
        float edge = saturate(length(fwd - bwd) * 2.0);
        float weight = (0.68 + 0.30 * edge) * effectRamp * inWindow;
        col.r = lerp(col.r, fwd.r, weight);
        col.b = lerp(col.b, bwd.b, weight);
        float band = exp(-pow((xAhead - 58.0) / 88.0, 2.0));
        float spin = bwSpinUp(bwRamp(ms, 80.0, 1020.0), 0.75, 2.4, 2.3);
        float phase = dot(q, float2(0.0052, -0.0036)) - 0.85 * spin + 0.95 * phi;
        float3 foil = 0.5 + 0.5 * cos(TAU * (phase + float3(0.0, 0.33, 0.67)));
        // A thin ribbon of brighter film inside the band.
        float ribbon = 0.5 + 0.5 * sin(TAU * (dot(q, k.tPerp) * 0.011 + 0.6 * spin));
        float strength = 0.72 * effectRamp * band * (0.75 + 0.25 * ribbon);
        col = lerp(col, saturate(col * 0.55 + foil * 0.55), strength);
    }
    else
    {
        // Matte vinyl: grain and a soft highlight where the sheet bends up.
        float grain = (stickerHash(floor(q * 1.5)) - 0.5) * 0.022 * smoothstep(0.0, EMERGE_MS, ms);
        col += grain;
        col += 0.045 * exp(-xAhead / 22.0) * smoothstep(95.0, 130.0, ms);
    }

    // The curl turns away from the light and catches a glint.
    col *= 1.0 - 0.12 * (1.0 - cos(phi)) * isCurled;
    col += pow(max(sin(phi), 0.0), 2.2) * (U.style == 1 ? 0.22 : 0.11) * isCurled;

    float a = cov * alpha;
    return float4(saturate(col) * a, a);
}

// Premultiplied back colour at window-local point q.
float4 backColor(Peel k, float2 q, float x, float factor)
{
    float ms = U.ms;
    float px = U.pixelSize;
    float d = windowDistance(q);
    float dOuter = d - k.borderW;
    float cov = coverage(dOuter, max(px * 0.95 * factor, 0.48));
    if (cov <= 0.0) return float4(0.0, 0.0, 0.0, 0.0);

    float3 col = U.style == 1 ? float3(0.936, 0.944, 0.968)
                              : (U.style == 2 ? float3(0.950, 0.941, 0.922)
                                              : float3(0.952, 0.958, 0.970));
    float inWindow = 1.0 - smoothstep(-0.7, 0.7, d);
    col = lerp(col, windowColor(q, 2.6), 0.085 * inWindow);

    if (U.style == 0)
    {
        // The mesh pressed through from the front.
        float2 r = float2(q.x + q.y, q.y - q.x) * 0.70710678 / 7.6;
        float2 f = abs(frac(r) - 0.5);
        col -= 0.026 * (1.0 - smoothstep(0.04, 0.12, min(f.x, f.y)));
    }
    else if (U.style == 1)
    {
        // Brushed silver streaks across the roll and a faint iridescence that moves with it.
        float across = dot(q, k.tPerp);
        col += (stickerHash(float2(floor(across * 1.7), 3.0)) - 0.5) * 0.028;
        float phase = dot(q, k.n) * 0.006 + x * 0.01 + ms * 0.0005;
        float3 irid = 0.5 + 0.5 * cos(TAU * (phase + float3(0.0, 0.33, 0.67)));
        col = lerp(col, irid, 0.07);
    }
    else
    {
        // The release paper: two diagonal hairlines per 30 points, and fibres.
        float t = frac((q.x + q.y) * 0.70710678 / 30.0) * 30.0;
        col -= 0.058 * exp(-pow(t / 0.6, 2.0)) + 0.058 * exp(-pow((30.0 - t) / 0.6, 2.0));
        col -= 0.038 * exp(-pow((t - 3.2) / 0.6, 2.0));
        col += (stickerHash(floor(q * float2(0.6, 2.4))) - 0.5) * 0.016;
    }

    // Light across the roll: a rim near the outer silhouette, a trough near the crease tangent,
    // a little lift on the flap.
    float R = max(k.R, 1.0);
    col += 0.075 * exp(-abs(x + R) / (0.18 * R));
    if (x < k.xTurn)
        col -= 0.215 * smoothstep(-R, k.xTurn, x) * smoothstep(0.0, 0.3, -x / R);
    else
        col += 0.030 * smoothstep(k.xTurn, k.xTurn + 0.3 * k.maxFlap, x);
    col += 0.065 * exp(-abs(dOuter + 0.7) / 0.85);

    return float4(saturate(col) * cov, cov);
}

float4 over(float4 top, float4 bottom)
{
    return top + bottom * (1.0 - top.a);
}

float4 StickerPS(StickerOut i) : SV_Target
{
    float ms = U.ms;
    if (ms >= END_MS) discard;
    float px = U.pixelSize;
    float2 p = i.uv * U.viewport - U.margin;

    Peel k = peelAt(ms);
    float tailT = clamp((ms - PEELED_MS) / (END_MS - PEELED_MS), 0.0, 1.0);
    float tailAlpha = 1.0 - smoothstep(0.35, 0.99, tailT);
    float2 drift = float2(-38.0, -84.0) * bwBlastOut(tailT, 1.85);
    float2 ps = p - drift;
    float x = creaseX(k, ps);
    float R = k.R;
    bool peeling = k.progress > 0.0001;
    float silhouette = smoothstep(-R - 1.2 * px, -R + 0.6 * px, x);

    float4 acc = float4(0.0, 0.0, 0.0, 0.0);

    // Ambient shadow of the sticker on the desktop.
    if (k.borderGrow > 0.001 && x >= -R - 10.0)
    {
        float d = windowDistance(ps) - k.borderW;
        if (d > -1.0 && d < 16.0)
        {
            float a = 0.15 * exp(-max(d, 0.0) / 4.8) * k.borderGrow * smoothstep(-4.0, 10.0, x);
            acc = float4(0.0, 0.0, 0.0, a);
        }
    }

    // Front: flat ahead of the crease, rolled on the lower arc of the curl.
    if (x >= -R - 1.5 * px)
    {
        float phi = asin(clamp(-min(x, 0.0) / max(R, 1.0), 0.0, 0.9994));
        float2 q = ps - (min(x, 0.0) + R * phi) * k.n;
        float factor = clamp(1.0 / max(cos(phi), 0.12), 1.0, 10.0);
        float isCurled = peeling ? 1.0 - smoothstep(-2.0 * px, 0.0, x) : 0.0;
        float4 front = frontColor(k, q, phi, isCurled, max(x, 0.0), factor);

        float liftAmt = peeling ? smoothstep(95.0, 250.0, ms) : 0.0;
        float crease = 0.15 * exp(-abs(x) / 6.5) * liftAmt;
        float cast = 0.0;
        if (liftAmt > 0.0)
        {
            // Is the curl or the flap above the point the light comes from? Six light offsets
            // give the shadow a penumbra, and it thins out ahead of the crease, so it never
            // stops in one pixel.
            float reach = k.xTurn + k.maxFlap;
            float receive = smoothstep(-1.5 * R - 10.0, -0.25 * R, x);
            [loop]
            for (int j = 0; j < 6 && receive > 0.0; ++j)
            {
                float2 ls = ps - float2(5.5, 8.5) * liftAmt * (0.45 + 0.22 * float(j));
                float xs = creaseX(k, ls);
                if (xs >= reach) continue;
                float under = 1.0;
                if (xs >= 0.0)
                {
                    float f;
                    float2 qs = ls - (xs + backArc(k, xs, f)) * k.n;
                    under = coverage(windowDistance(qs) - k.borderW, 3.0);
                }
                cast += 0.26 / 6.0 * liftAmt * under * receive *
                        smoothstep(-R - 6.0, -R + 10.0, xs) * (1.0 - smoothstep(reach - 24.0, reach, xs));
            }
        }
        float dark = min(max(crease, cast), 0.36);
        front.rgb *= 1.0 - dark;
        acc = over(front * silhouette, acc);
    }

    // Back: the upper arc of the curl, then the flap that rises back over the sticker.
    if (peeling && x >= -R - 1.5 * px && x < k.xTurn + k.maxFlap)
    {
        float factor;
        float arc = backArc(k, x, factor);
        float2 q = ps - (x + arc) * k.n;
        float4 back = backColor(k, q, x, clamp(factor, 1.0, 10.0));
        acc = over(back * silhouette, acc);
    }

    return acc * tailAlpha;
}
