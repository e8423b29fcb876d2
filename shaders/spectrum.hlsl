// Fluid Spectrum: the closing window liquefies. Style 0 drags it into a sunrise vortex that an
// iris snaps shut, style 4 turns it into a pool of caustic liquid that gathers and bursts into
// prism rings, style 5 melts it away as clear water that refracts the desktop behind it.
// Geometry is in window-local points: origin at the window's centre, x to the right, y up.

#include "hash.hlsl"

struct Uniforms
{
    float2 viewport;       // overlay size in points
    float2 imageSize;      // window size in points
    float2 windowOffset;   // window centre minus overlay centre, y up
    float2 focus;          // live followed point, else the initial one
    float2 initialFocus;
    float2 fluidVelocity;  // always zero; keeps its place in the block
    float ms;
    float lifespan;
    float margin;
    float captureRadius;   // half side of the lens square
    float4 backdropRect;   // the overlay in lens uv (backdrop pass only)
    uint style;            // 0 sunrise, 4 prismatica, 5 ripple
    uint hasSnapshot;
    uint hasBackdrop;
    uint followEnabled;
};

cbuffer SpectrumUniforms : register(b0)
{
    Uniforms U;
};

Texture2D snapshot : register(t0);
Texture2D backdrop : register(t1);
SamplerState samp : register(s0);

static const float PI = 3.14159265;
static const float TAU = 6.28318531;

// hash11Affine of the flame effect: the one-dimensional hash of i * k + c, with k01 and c01 the
// factors already multiplied by 0.1031. Kept local so this file stands on its own.
float spectrumHash11Scaled(float s)
{
    precise float f = bwFract(s);
    precise float p = f * (f + 33.33);
    precise float q = p * (p + p);
    return bwFract(q);
}

float spectrumHash11Affine(float i, float k01, float c01)
{
    return spectrumHash11Scaled(fmaExact(i, k01, c01));
}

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

float powSafe(float x, float e) { return x <= 0.0 ? 0.0 : pow(x, e); }

float2 rotate2(float2 p, float a)
{
    float c = cos(a);
    float s = sin(a);
    return float2(c * p.x - s * p.y, s * p.x + c * p.y);
}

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

// Straight colour and coverage of the window at uv; nothing outside it.
float4 windowColour(float2 uv)
{
    float2 e = min(uv, 1.0 - uv) * max(U.imageSize, float2(1.0, 1.0));
    float inside = saturate(min(e.x, e.y) + 0.5);
    if (inside <= 0.0) return float4(0.0, 0.0, 0.0, 0.0);
    if (U.hasSnapshot == 0) return float4(placeholder(uv), inside);
    float4 c = snapshot.SampleLevel(samp, uv, 0.0);
    float3 rgb = c.a > 0.01 ? c.rgb / c.a : float3(0.63, 0.63, 0.63);
    return float4(saturate(rgb), c.a * inside);
}

float4 premul(float3 rgb, float a) { return float4(rgb * a, a); }

// Source over destination, both premultiplied.
float4 over(float4 src, float4 dst) { return src + dst * (1.0 - src.a); }

float4 finish(float4 c, float2 p)
{
    c *= safetyFade(p);
    c.a = saturate(c.a);
    c.rgb = min(max(c.rgb, 0.0), c.aaa);
    return c;
}

float2 mainOrigin()
{
    return U.followEnabled != 0 ? U.initialFocus : float2(0.0, 0.0);
}

// The farthest window corner from the point o.
float farCorner(float2 o)
{
    float2 h = U.imageSize * 0.5;
    return max(max(length(float2(h.x, h.y) - o), length(float2(-h.x, h.y) - o)),
               max(length(float2(h.x, -h.y) - o), length(float2(-h.x, -h.y) - o)));
}

// ---------------------------------------------------------------------------------------------
// The shared quad of the backdrop and scene passes.

struct QuadOut
{
    float4 pos : SV_Position;
    float2 local : TEXCOORD0;
};

QuadOut spectrumQuadVertex(uint v : SV_VertexID)
{
    float2 halfSize = U.imageSize * 0.5;
    float grow = max(U.margin, 156.0);
    float2 lo = -halfSize - grow;
    float2 hi = halfSize + grow;
    if (U.style == 5 && U.followEnabled != 0)
    {
        float2 reach = max(abs(halfSize) + 180.0, float2(380.0, 380.0));
        lo = min(lo, min(U.initialFocus - reach, U.focus - reach));
        hi = max(hi, max(U.initialFocus + reach, U.focus + reach));
    }
    lo = clamp(lo, overlayMin(), overlayMax());
    hi = clamp(hi, overlayMin(), overlayMax());
    float2 c = quadCorner(v);
    float2 p = float2(lerp(lo.x, hi.x, c.x), lerp(hi.y, lo.y, c.y));
    QuadOut o;
    o.pos = toClip(p);
    o.local = p;
    return o;
}

// ---------------------------------------------------------------------------------------------
// The ripple's wave field.

struct RippleField
{
    float height;
    float2 gradient;  // scaled by 195
    float energy;
};

// Where front i starts: every front from the main origin unless following, when the later ones
// start closer to the live cursor.
float2 frontOrigin(int i)
{
    float2 o = mainOrigin();
    if (U.followEnabled == 0) return o;
    return lerp(o, U.focus, 0.34 * float(i));
}

float frontStart(int i) { return i == 0 ? 0.0 : (i == 1 ? 200.0 : 380.0); }

float frontRadius(int i, float age)
{
    float2 o = mainOrigin();
    float halfReach = length(U.imageSize * 0.5 + abs(o));
    float span = max(halfReach + 115.0, 360.0);
    float speed = i == 0 ? 1.0 : (i == 1 ? 0.88 : 0.78);
    return bwBlastOut(age / 820.0, 1.85) * span * speed;
}

RippleField evalRippleField(float2 p)
{
    RippleField f;
    f.height = 0.0;
    f.gradient = float2(0.0, 0.0);
    f.energy = 0.0;
    float2 o = mainOrigin();
    float reach = max(length(U.imageSize * 0.5 + abs(o)) + 150.0, 360.0);
    float calm = 1.0 - smoothstep(1060.0, 1256.0, U.ms);
    if (calm <= 0.0) return f;
    float energySum = 0.0;
    [unroll]
    for (int i = 0; i < 3; ++i)
    {
        float age = U.ms - frontStart(i);
        if (age < 0.0) continue;
        float k = i == 0 ? 0.082 : (i == 1 ? 0.108 : 0.128);
        float amp = i == 0 ? 1.32 : (i == 1 ? 0.98 : 0.68);
        float2 d = p - frontOrigin(i);
        float dist = length(d);
        float2 dir = dist > 0.001 ? d / dist : float2(0.0, 1.0);
        float x = dist - frontRadius(i, age);
        float grow = saturate(age / 820.0);
        float sigma = lerp(52.0, 88.0, grow);
        float ahead = lerp(24.0, 82.0, grow);
        float band = exp(-x * x / (2.0 * sigma * sigma)) * (1.0 - smoothstep(0.0, ahead, x));
        float damp = exp(-age / 760.0) / (1.0 + 0.0017 * dist);
        float limit = 1.0 - smoothstep(0.74 * reach, reach, dist);
        float env = amp * band * damp * limit * calm;
        float phase = k * x;
        f.height += cos(phase) * env;
        f.gradient += -sin(phase) * k * env * dir;
        energySum += env * (0.45 + 0.55 * abs(sin(phase)));
    }
    f.gradient *= 195.0;
    f.energy = saturate(1.25 * energySum);
    return f;
}

// Window point to lens-square uv (top-left origin).
float2 lensUv(float2 p)
{
    float r = max(U.captureRadius, 1.0);
    return float2(0.5 + p.x / (2.0 * r), 0.5 - p.y / (2.0 * r));
}

// The desktop seen through the water; nothing outside the captured picture.
float4 rippleBackdropFragment(QuadOut input) : SV_Target
{
    float2 p = input.local;
    RippleField f = evalRippleField(p);
    float mask = smoothstep(0.010, 0.14, f.energy);
    if (mask <= 0.002) discard;
    float r = max(U.captureRadius, 1.0);
    float2 lens = lensUv(p + 1.62 * f.gradient);
    float2 shift = 0.24 * f.gradient / (2.0 * r);
    shift.y = -shift.y;
    float2 uvG = (lens - U.backdropRect.xy) / U.backdropRect.zw;
    float2 uvR = (lens + shift - U.backdropRect.xy) / U.backdropRect.zw;
    float2 uvB = (lens - shift - U.backdropRect.xy) / U.backdropRect.zw;
    if (any(uvG < 0.0) || any(uvG >= 1.0)) discard;
    float4 g = backdrop.SampleLevel(samp, uvG, 0.0);
    float4 rr = backdrop.SampleLevel(samp, clamp(uvR, 0.0, 1.0), 0.0);
    float4 bb = backdrop.SampleLevel(samp, clamp(uvB, 0.0, 1.0), 0.0);
    float a = mask * g.a;
    float4 c = float4(rr.r, g.g, bb.b, g.a) * mask;
    c.a = a;
    return finish(c, p);
}

// ---------------------------------------------------------------------------------------------
// Scene: sunrise.

float3 sunrisePalette(float t)
{
    return float3(0.62, 0.48, 0.56) + float3(0.38, 0.34, 0.34) * cos(TAU * (t + float3(0.0, 0.12, 0.36)));
}

float4 renderSunrise(float2 p)
{
    float ms = U.ms;
    float2 halfSize = max(U.imageSize * 0.5, float2(1.0, 1.0));
    float rn = length(halfSize);
    float contraction = bwRamp(ms, 185.0, 875.0);
    float iris = bwRamp(ms, 860.0, 1116.0);
    float fade = 1.0 - smoothstep(1068.0, 1120.0, ms);
    float warp = bwRamp(ms, 105.0, 625.0);

    // The vortex contracts with a slight swell first.
    float swell = 0.06 * sin(PI * saturate(contraction / 0.28));
    float scale = max(lerp(1.0, 0.05, bwWhipIn(contraction, 1.45)) + swell, 0.02);
    float r = length(p);
    float rNorm = r / (rn * scale);
    float angle = warp * (2.05 + 1.65 * bwWhipIn(contraction, 2.2)) * exp(-0.92 * rNorm);
    float2 q = rotate2(p, -angle) / scale;
    float4 win = windowColour(windowUv(q));

    // The velvet vortex body over the warped window, from 115 ms.
    float body = smoothstep(115.0, 360.0, ms) * (1.0 - smoothstep(0.78, 1.0, rNorm));
    float theta = atan2(p.y, p.x);
    float swirl = theta / TAU + 0.35 * log(max(rNorm, 0.02)) - 0.00035 * ms;
    float3 velvet = sunrisePalette(swirl + 0.18 * valueNoise(q * 0.045));
    float keepWindow = 1.0 - smoothstep(660.0, 940.0, ms);
    float3 bodyColour = lerp(velvet, lerp(win.rgb, velvet, 0.45), keepWindow * win.a);
    float bodyAlpha = lerp(0.92 * body, 1.0, keepWindow * win.a * (1.0 - body));
    float3 colour = lerp(win.rgb, bodyColour, body);
    float alpha = max(win.a * (1.0 - body), body * max(bodyAlpha, 0.9 * win.a + 0.1));
    float4 c = premul(colour, alpha);

    // Golden-lavender rim while the window is still crisp.
    float2 edge = abs(p) - halfSize;
    float boxDist = length(max(edge, 0.0)) + min(max(edge.x, edge.y), 0.0);
    float rimLife = smoothstep(0.0, 30.0, ms) * (1.0 - smoothstep(110.0, 240.0, ms));
    float rim = exp(-abs(boxDist) / 3.5) * rimLife;
    float3 rimColour = lerp(float3(1.0, 0.80, 0.42), float3(0.74, 0.60, 1.0), 0.5 + 0.5 * sin(theta * 2.0));
    c = over(premul(rimColour, 0.85 * rim), c);

    // The dark event-horizon ring and the outer void.
    float horizon = rn * scale;
    float ring = exp(-pow((r - horizon * 1.02) / max(7.0 + 18.0 * scale, 4.0), 2.0));
    float voidRing = smoothstep(55.0, 260.0, ms) * ring;
    c = over(premul(float3(0.05, 0.02, 0.07), 0.78 * voidRing), c);
    float glow = exp(-pow((r - horizon * 1.16) / (10.0 + 24.0 * scale), 2.0)) * smoothstep(55.0, 300.0, ms);
    c = over(premul(sunrisePalette(theta / TAU + 0.1), 0.35 * glow * (1.0 - 0.5 * iris)), c);

    // The core springs in and snaps shut.
    float core = bwSpringOut(bwRamp(ms, 175.0, 400.0), 6.8, 12.0) * bwSnapClose(bwRamp(ms, 880.0, 1114.0), 0.14, 0.20, 2.75);
    float coreR = max(0.16 * rn * (0.45 + 0.55 * scale), 6.0) * core;
    float coreA = coreR > 0.01 ? exp(-pow(r / coreR, 2.0)) : 0.0;
    c = over(premul(float3(1.0, 0.90, 0.70), 0.95 * coreA), c);

    // The crescent iris: a lid sweeps across the disc and closes it.
    float lidT = bwWhipIn(iris, 1.8);
    float disc = horizon * 1.35 + 12.0;
    float2 lidCentre = float2(disc * 2.3 * (1.0 - lidT), disc * 0.35 * (1.0 - lidT));
    float lid = smoothstep(disc * 1.18 + 1.5, disc * 1.18 - 1.5, length(p - lidCentre));
    float lidEdge = exp(-abs(length(p - lidCentre) - disc * 1.18) / 2.5) * step(0.001, iris);
    c *= 1.0 - lid * step(0.001, iris);
    c = over(premul(float3(1.0, 0.78, 0.46), 0.8 * lidEdge * (1.0 - iris) * smoothstep(disc * 1.6, disc * 0.6, r)), c);

    return c * fade;
}

// ---------------------------------------------------------------------------------------------
// Scene: prismatica.

float3 rainbow(float t)
{
    return 0.56 + 0.44 * cos(TAU * (t + float3(0.0, 0.33, 0.67)));
}

float2 dropPoint(int j)
{
    float h1 = spectrumHash11Affine(float(j), 0.196921, 0.038147);
    float h2 = spectrumHash11Affine(float(j), 0.384563, 0.535089);
    return (float2(h1, h2) - 0.5) * U.imageSize * 0.6;
}

float4 renderPrismatica(float2 p)
{
    float ms = U.ms;
    float2 halfSize = max(U.imageSize * 0.5, float2(1.0, 1.0));
    float rn = length(halfSize);

    // Four accelerating drops jolt the pool.
    float2 disp = float2(0.0, 0.0);
    [unroll]
    for (int j = 0; j < 4; ++j)
    {
        float start = j == 0 ? 0.0 : (j == 1 ? 100.0 : (j == 2 ? 185.0 : 255.0));
        float u = (ms - start) / 125.0;
        if (u < 0.0 || u > 1.0) continue;
        float jolt = exp(-6.0 * u) * sin(15.0 * u) * 0.024;
        float2 d = p - dropPoint(j);
        float dist = length(d);
        float2 dir = dist > 0.001 ? d / dist : float2(0.0, 1.0);
        disp += dir * jolt * rn * cos(0.09 * dist - 14.0 * u) * exp(-dist / (0.9 * rn));
    }

    float gather = bwRamp(ms, 390.0, 685.0);
    float scale = max(1.0 - 0.94 * bwWhipIn(gather, 1.7), 0.02);
    float poolFade = 1.0 - smoothstep(640.0, 705.0, ms);
    float2 q = (p + disp) / scale;
    float4 win = windowColour(windowUv(q));

    // Caustics with a rainbow tint.
    float caus = smoothstep(45.0, 90.0, ms) * (1.0 - smoothstep(200.0, 260.0, ms));
    float3 causRgb = float3(0.0, 0.0, 0.0);
    if (caus > 0.0)
    {
        [unroll]
        for (int ch = 0; ch < 3; ++ch)
        {
            float2 s = q * 0.055 + float2(0.0, 0.35 * float(ch));
            float t = ms * 0.006;
            float c1 = sin(s.x * 1.3 + 2.0 * valueNoise(s * 0.8 + t) + t);
            float c2 = sin(s.y * 1.1 - 2.0 * valueNoise(s * 0.7 - t + 5.3) - 1.3 * t);
            float v = powSafe(1.0 - 0.55 * abs(c1 + c2), 4.5);
            if (ch == 0) causRgb.r = v;
            else if (ch == 1) causRgb.g = v;
            else causRgb.b = v;
        }
        float3 tint = rainbow(0.0025 * (q.x + q.y) + 0.0004 * ms);
        causRgb = lerp(causRgb, causRgb * tint * 1.6, 0.45);
    }
    float3 liquid = saturate(win.rgb * (1.0 - 0.25 * caus) + causRgb * 0.55 * caus);
    float4 c = premul(liquid, win.a * poolFade);

    // The meniscus at the pool's edge.
    float2 edge = abs(p) - halfSize * scale;
    float boxDist = length(max(edge, 0.0)) + min(max(edge.x, edge.y), 0.0);
    float menis = exp(-abs(boxDist) / 1.8) * poolFade * smoothstep(0.0, 40.0, ms);
    c = over(premul(lerp(float3(0.86, 0.95, 1.0), rainbow(atan2(p.y, p.x) / TAU), 0.35), 0.7 * menis), c);

    float r = length(p);
    // The central drop rebounds with inner ripples.
    float reb = bwRamp(ms, 605.0, 920.0);
    if (reb > 0.0 && reb < 1.0)
    {
        float column = smoothstep(605.0, 620.0, ms) * (1.0 - smoothstep(625.0, 660.0, ms));
        float dropR = 18.0 + 10.0 * column;
        float dropA = column * smoothstep(dropR + 2.0, dropR - 2.0, r);
        float pool = 30.0 + 0.55 * rn * reb;
        float inner = cos(0.22 * r - 28.0 * reb) * (1.0 - smoothstep(0.6 * pool, pool, r)) * (1.0 - reb);
        float innerA = saturate(inner) * 0.32;
        c = over(premul(float3(0.80, 0.92, 1.0), innerA), c);
        c = over(premul(float3(0.92, 0.97, 1.0), 0.9 * dropA), c);
    }

    // The crystal snap flash and four concentric prism rings.
    float flash = bwSnapFlash(bwRamp(ms, 635.0, 815.0), 0.12, 3.2);
    c = over(premul(float3(1.0, 1.0, 1.0), 0.95 * flash * exp(-pow(r / 46.0, 2.0))), c);
    float ringSpan = rn + max(U.margin, 156.0) * 0.82;
    float theta = atan2(p.y, p.x);
    [unroll]
    for (int k = 0; k < 4; ++k)
    {
        float start = 635.0 + 38.0 * float(k);
        float u = bwRamp(ms, start, 1198.0);
        if (u <= 0.0 || u >= 1.0) continue;
        float radius = bwBlastOut(u, 2.2) * ringSpan * (0.55 + 0.15 * float(k));
        float width = 3.0 + 7.0 * u;
        float band = (r - radius) / width;
        float ringA = exp(-band * band) * (1.0 - smoothstep(0.55, 1.0, u)) * (0.95 - 0.12 * float(k));
        float3 prism = rainbow(0.18 * band + 0.25 * float(k) + theta / TAU);
        c = over(premul(prism, ringA), c);
    }
    return c;
}

// ---------------------------------------------------------------------------------------------
// Scene: clear ripple.

float4 renderClearRipple(float2 p)
{
    float ms = U.ms;
    float2 halfSize = max(U.imageSize * 0.5, float2(1.0, 1.0));
    float2 o = mainOrigin();
    RippleField f = evalRippleField(p);
    float far = farCorner(o);
    float4 c = float4(0.0, 0.0, 0.0, 0.0);

    float winFade = 1.0 - smoothstep(780.0, 925.0, ms);
    if (winFade > 0.002)
    {
        // The silk-cloth wave over the window, with a press dip at its start.
        float2 d = p - o;
        float dist = length(d);
        float2 dir = dist > 0.001 ? d / dist : float2(0.0, 1.0);
        float run = bwRamp(ms, 0.0, 620.0);
        float front = bwBlastOut(run, 1.85) * (far + 120.0);
        float sigma = lerp(76.0, 114.0, run);
        float ahead = lerp(38.0, 128.0, run);
        float x = dist - front;
        float presence = smoothstep(0.0, 44.0, ms) * (1.0 - smoothstep(420.0, 720.0, ms));
        float band = exp(-x * x / (2.0 * sigma * sigma)) * (1.0 - smoothstep(0.0, ahead, x)) * presence;
        float clothH = band * cos(0.044 * x);
        float slope = band * (-0.044 * sin(0.044 * x) - x / (sigma * sigma) * cos(0.044 * x));
        float press = 0.42 * bwSnapFlash(bwRamp(ms, 0.0, 110.0), 0.28, 3.6) * exp(-dist * dist / (2.0 * 72.0 * 72.0));
        clothH -= press;
        slope += press * dist / (72.0 * 72.0);

        float waterW = lerp(0.42, 1.0, smoothstep(240.0, 500.0, ms));
        float2 s = p + dir * (-135.0 * slope + 4.5 * clothH) + float2(0.0, -12.5 * clothH)
            + waterW * 1.62 * f.gradient;
        float2 split = 0.20 * f.gradient + 12.0 * slope * dir;
        float4 g = windowColour(windowUv(s));
        float4 rr = windowColour(windowUv(s + split));
        float4 bb = windowColour(windowUv(s - split));
        float3 colour = float3(rr.r, g.g, bb.b);
        float alpha = g.a;

        // Silk fold lighting.
        float3 n = normalize(float3(-dir * slope * 9.0, 1.0));
        float3 light = normalize(float3(-0.42, 0.62, 0.78));
        float shade = clamp((dot(n, light) - light.z) * 3.0, -0.2, 0.2);
        float3 h = normalize(light + float3(0.0, 0.0, 1.0));
        float sheen = max(powSafe(saturate(dot(n, h)), 16.0) - powSafe(h.z, 16.0), 0.0) * 0.9;
        colour = saturate(colour * (1.0 + shade) + sheen);

        // The window melts from the centre outwards, with a bright liquid lip.
        float melt = ms < 275.0 ? -1.0e4 : bwWhipIn(bwRamp(ms, 275.0, 875.0), 1.65) * (far + 95.0) + 26.0 * f.height;
        float keep = smoothstep(melt - 126.0, melt, dist);
        float lip = exp(-pow((dist - (melt - 40.0)) / 34.0, 2.0)) * smoothstep(285.0, 415.0, ms) * 0.42;
        colour = lerp(colour, saturate(colour * 1.06 + float3(0.07, 0.10, 0.12)), lip);
        float4 w = premul(colour, alpha * keep * winFade);

        // The lift shadow just outside the edge while the cloth is raised.
        float2 edge = abs(p) - halfSize;
        float outside = length(max(edge, 0.0));
        float raised = saturate(max(clothH, 0.0) * 2.0) * presence;
        float shadow = (outside > 0.0 ? 1.0 - smoothstep(0.0, 20.0, outside) : 0.0) * raised * 0.45 * winFade;
        c = over(w, premul(float3(0.02, 0.04, 0.08), shadow));
    }

    // The water film: troughs and crest glints.
    if (f.energy > 0.004)
    {
        float lift = U.hasBackdrop != 0 ? 1.0 : 1.32;
        float trough = saturate(-f.height * 0.6) * 0.28 * smoothstep(0.004, 0.06, f.energy) * lift;
        float3 n = normalize(float3(-f.gradient * 0.018, 1.0));
        float3 h1 = normalize(float3(-0.42, 0.62, 0.78) + float3(0.0, 0.0, 1.0));
        float3 h2 = normalize(float3(0.55, -0.30, 0.78) + float3(0.0, 0.0, 1.0));
        float spec = powSafe(saturate(dot(n, h1)), 36.0) * 0.8 + powSafe(saturate(dot(n, h2)), 10.0) * 0.35;
        float rim = powSafe(1.0 - saturate(n.z), 1.0) * 20.0 * 0.05;
        float flat = powSafe(h1.z, 36.0) * 0.8 + powSafe(h2.z, 10.0) * 0.35;
        float crest = saturate((spec - flat) * 2.2 + rim) * f.energy;
        crest = min(crest * lift, 0.88);
        c = over(premul(float3(0.05, 0.11, 0.17), min(trough, 0.28 * lift)), c);
        c = over(premul(float3(0.88, 0.95, 1.0), crest), c);
    }
    return c;
}

float4 spectrumSceneFragment(QuadOut input) : SV_Target
{
    float2 p = input.local;
    float4 c;
    if (U.style == 5) c = renderClearRipple(p);
    else if (U.style == 4) c = renderPrismatica(p);
    else c = renderSunrise(p);
    return finish(c, p);
}

// ---------------------------------------------------------------------------------------------
// Motes.

struct MoteOut
{
    float4 pos : SV_Position;
    float2 unit : TEXCOORD0;
    float4 colour : TEXCOORD1;  // straight
    float2 local : TEXCOORD2;
};

MoteOut culledMote()
{
    MoteOut o;
    o.pos = float4(-4.0, -4.0, 0.0, 1.0);
    o.unit = float2(0.0, 0.0);
    o.colour = float4(0.0, 0.0, 0.0, 0.0);
    o.local = float2(0.0, 0.0);
    return o;
}

MoteOut spectrumMoteVertex(uint v : SV_VertexID, uint instance : SV_InstanceID)
{
    float i = float(instance);
    // Constants are k * 0.1031 and c * 0.1031 for (1.91, 0.37), (3.73, 5.19), (6.17, 11.4).
    float h1 = spectrumHash11Affine(i, 0.196921, 0.038147);
    float h2 = spectrumHash11Affine(i, 0.384563, 0.535089);
    float h3 = spectrumHash11Affine(i, 0.636127, 1.17534);
    float ms = U.ms;
    float2 halfSize = max(U.imageSize * 0.5, float2(1.0, 1.0));
    float rn = length(halfSize);
    float2 pos;
    float life;    // 0..1 through the mote's life, drives the size
    float alpha;
    float3 colour;
    bool kindOne = U.style != 0;

    if (U.style == 5)
    {
        // Crystal glints riding the three fronts.
        if (instance >= 32u) return culledMote();
        int front = int(instance % 3u);
        float age = ms - frontStart(front);
        if (age < 30.0) return culledMote();
        float2 o = frontOrigin(front);
        float radius = frontRadius(front, age);
        float a = TAU * h1 + 0.4 * h2;
        pos = o + float2(cos(a), sin(a)) * (radius - 6.0 + 12.0 * h3);
        life = saturate(age / 820.0);
        float twinkle = 0.55 + 0.45 * sin(ms * 0.03 + TAU * h3);
        alpha = exp(-age / 760.0) * (1.0 - smoothstep(1060.0, 1256.0, ms)) * twinkle * smoothstep(30.0, 90.0, age);
        colour = lerp(float3(0.82, 0.93, 1.0), float3(1.0, 1.0, 1.0), h2);
    }
    else if (U.style == 4)
    {
        if (instance < 130u)
        {
            // Caustic vapour gathered into the centre.
            float2 start = (float2(h1, h2) - 0.5) * U.imageSize * 1.1;
            float g = bwWhipIn(bwRamp(ms, 380.0 + 40.0 * h3, 675.0), 1.6);
            float2 swirl = rotate2(start, 1.4 * g * (h3 - 0.5));
            pos = lerp(swirl, float2(0.0, 0.0), g) + float2(0.0, 6.0 * sin(ms * 0.008 + TAU * h3));
            life = g;
            alpha = smoothstep(45.0, 160.0, ms) * (1.0 - smoothstep(640.0, 700.0, ms)) * 0.75;
            colour = rainbow(h1 + 0.3 * h3);
        }
        else
        {
            // Splash droplets thrown out on parabolic hops.
            float begin = 640.0 + 60.0 * h3;
            float t = (ms - begin) / 1000.0;
            if (t < 0.0 || ms >= 1198.0) return culledMote();
            float a = TAU * h1;
            float speed = lerp(0.45, 1.05, h2) * (rn + 120.0);
            float hopT = bwFmod(t * (2.2 + 1.4 * h3), 1.0);
            float hopH = (10.0 + 26.0 * h2) * 4.0 * hopT * (1.0 - hopT);
            pos = float2(cos(a), sin(a)) * speed * t * 1.3 + float2(0.0, hopH);
            life = saturate((ms - begin) / (1198.0 - begin));
            alpha = (1.0 - smoothstep(0.7, 1.0, life)) * 0.9;
            colour = lerp(float3(0.86, 0.95, 1.0), rainbow(h3), 0.5);
        }
    }
    else
    {
        // Star dust spinning into the core.
        float contraction = bwRamp(ms, 185.0, 875.0);
        float iris = bwRamp(ms, 860.0, 1116.0);
        float begin = 60.0 + 140.0 * h3;
        if (ms < begin) return culledMote();
        float pull = saturate(bwWhipIn(contraction, 1.3) * (0.75 + 0.25 * h2) + iris);
        float r0 = lerp(0.35, 1.35, h2) * rn + 20.0;
        float r = r0 * (1.0 - pull);
        float a = TAU * h1 + (2.0 + 5.0 * pull) * pull * (0.8 + 0.4 * h3) + ms * 0.0015;
        pos = float2(cos(a), sin(a)) * r;
        life = pull;
        alpha = smoothstep(begin, begin + 120.0, ms) * (1.0 - smoothstep(1068.0, 1120.0, ms))
            * (1.0 - smoothstep(0.92, 1.0, pull)) * (0.55 + 0.45 * sin(ms * 0.02 + TAU * h1));
        colour = lerp(float3(1.0, 0.84, 0.52), float3(0.82, 0.70, 1.0), h3);
    }

    alpha *= safetyFade(pos);
    if (alpha <= 0.003) return culledMote();
    float size = kindOne ? lerp(6.0, 2.2, life) : lerp(4.8, 1.6, life);
    float extent = size * 0.5 + 1.0;
    float2 corner = quadCorner(v) * 2.0 - 1.0;
    MoteOut o;
    o.local = pos + corner * extent;
    o.pos = toClip(o.local);
    o.unit = corner * extent / max(size * 0.5, 0.5);
    o.colour = float4(colour, alpha);
    return o;
}

float4 spectrumMoteFragment(MoteOut input) : SV_Target
{
    float r2 = dot(input.unit, input.unit);
    if (r2 > 1.6) discard;
    float mask = saturate(0.8 * exp(-2.2 * r2) + 0.4 * smoothstep(1.0, 0.2, sqrt(r2)));
    float a = saturate(input.colour.a * mask);
    return float4(input.colour.rgb * a, a);
}
