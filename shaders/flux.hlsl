// Starlight Flux: the window etches into stipple and leaves as grains that stream into the apex,
// fed by white-hot beams that end in a star flash. Geometry is in window-local points: origin at
// the window's centre, x to the right, y up.

#include "hash.hlsl"

struct Uniforms
{
    float2 viewport;      // overlay size in points
    float2 imageSize;     // window size in points
    float2 windowOffset;  // window centre minus overlay centre, y up
    float2 focus;
    float2 initialFocus;
    uint2 grid;           // columns, rows of the grain grid
    float ms;
    float lifespan;
    float margin;
    uint style;           // 0 spire, 1 monolith, 2 aurora
    uint hasSnapshot;
    uint followEnabled;
    uint2 _pad;
};

cbuffer FluxUniforms : register(b0)
{
    Uniforms U;
};

Texture2D snapshot : register(t0);
SamplerState samp : register(s0);

static const float PI = 3.14159265;
static const float3 WHITE = float3(0.96, 0.98, 1.00);
static const float3 PLATINUM = float3(0.95, 0.96, 0.99);
static const float3 OBSIDIAN = float3(0.06, 0.07, 0.09);
static const float3 SILVER = float3(0.80, 0.83, 0.88);
static const float3 CYAN = float3(0.36, 0.94, 1.00);
static const float3 VIOLET = float3(0.76, 0.56, 1.00);
static const float3 GOLD = float3(1.00, 0.86, 0.52);

#include "quad.hlsl"

float4 toClip(float2 pt)
{
    return float4((pt + U.windowOffset) * 2.0 / U.viewport, 0.0, 1.0);
}

float luma(float3 c)
{
    return dot(c, float3(0.299, 0.587, 0.114));
}

float3 saturateColour(float3 c, float amount)
{
    return saturate(lerp(luma(c).xxx, c, amount));
}

float2 fixedApex()
{
    if (U.style == 1) return float2(0.0, 0.0);
    if (U.style == 2) return float2(0.0, 0.08 * U.imageSize.y);
    return float2(0.0, 0.36 * U.imageSize.y);
}

float2 liveApex()
{
    return U.followEnabled != 0 ? U.focus : fixedApex();
}

float2 initialApex()
{
    return U.followEnabled != 0 ? U.initialFocus : fixedApex();
}

float2 poolPoint()
{
    if (U.followEnabled != 0) return float2(U.focus.x, U.focus.y - max(0.72 * U.imageSize.y, 145.0));
    return float2(0.0, -0.38 * U.imageSize.y);
}

float2 overlayMin()
{
    return -0.5 * U.viewport - U.windowOffset;
}

float2 overlayMax()
{
    return 0.5 * U.viewport - U.windowOffset;
}

// Fades everything out over the last points before the overlay's edge.
float safeAt(float2 p)
{
    float2 lo = p - overlayMin();
    float2 hi = overlayMax() - p;
    return smoothstep(2.0, 20.0, min(min(lo.x, lo.y), min(hi.x, hi.y)));
}

float2 windowUv(float2 p)
{
    return float2(p.x / max(U.imageSize.x, 1.0) + 0.5, 0.5 - p.y / max(U.imageSize.y, 1.0));
}

// Grey panels, a lighter top bar and a darker card with a fine grain: the window when no
// picture of it could be taken.
float3 placeholder(float2 uv)
{
    float3 c = (uv.x < 0.3) ? float3(0.46, 0.46, 0.46) : float3(0.68, 0.68, 0.68);
    if (uv.y < 0.09) c = float3(0.80, 0.80, 0.81);
    if (uv.x > 0.38 && uv.x < 0.92 && uv.y > 0.24 && uv.y < 0.62) c = float3(0.36, 0.36, 0.37);
    float grain = hash12(floor(uv * 400.0)) - 0.5;
    return saturate(c + grain * 0.035);
}

// Straight colour and alpha of the window at uv.
float4 windowColour(float2 uv)
{
    if (U.hasSnapshot == 0) return float4(placeholder(uv), 1.0);
    float4 c = snapshot.SampleLevel(samp, uv, 0.0);
    float3 rgb = c.a > 0.01 ? c.rgb / c.a : float3(0.62, 0.62, 0.62);
    return float4(saturate(rgb), c.a);
}

float powSafe(float x, float e)
{
    return x <= 0.0 ? 0.0 : pow(x, e);
}

// When the window point p leaves as a grain; j is its jitter in [0, 1).
float departMoment(float2 p, float j)
{
    float2 a0 = initialApex();
    float2 halfSize = max(U.imageSize * 0.5, float2(1.0, 1.0));
    if (U.style == 1)
    {
        float x = clamp(abs(p.x - a0.x) / max(halfSize.x + abs(a0.x), 1.0), 0.0, 1.0);
        return 108.0 + 355.0 * powSafe(1.0 - x, 0.69) + 42.0 * valueNoise(float2(0.06 * p.y, 4.7)) + 45.0 * j;
    }
    if (U.style == 2)
    {
        float r = clamp(1.35 * length(p - a0) / max(length(halfSize + abs(a0)), 1.0), 0.0, 1.35);
        return 105.0 + 375.0 * powSafe(1.0 - r / 1.35, 0.69) + 65.0 * j;
    }
    float2 span = float2(1.15 * (halfSize.x + abs(a0.x) + 16.0), 1.35 * (halfSize.y + abs(a0.y) + 16.0));
    float n = clamp(length((p - a0) / span), 0.0, 1.15) / 1.15;
    return 105.0 + 380.0 * powSafe(n, 0.69) + 65.0 * j;
}

// ---------------------------------------------------------------------------------------------
// The quad of the base and beam passes.

struct QuadOut
{
    float4 pos : SV_Position;
    float2 local : TEXCOORD0;
};

QuadOut fluxQuadVertex(uint v : SV_VertexID)
{
    float2 halfSize = U.imageSize * 0.5;
    float2 lo = -halfSize - U.margin;
    float2 hi = halfSize + U.margin;
    float2 reach = float2(max(0.62 * U.imageSize.x, 110.0), max(0.52 * U.imageSize.y, 110.0));
    float2 apex = liveApex();
    float2 pool = poolPoint();
    lo = min(lo, min(apex - reach, pool - reach));
    hi = max(hi, max(apex + reach, pool + reach));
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
// Base pass: the haze and the etching window.

float roundedBoxDistance(float2 p, float2 halfSize, float r)
{
    float2 q = abs(p) - (halfSize - r);
    return length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - r;
}

// Premultiplied haze behind the window.
float4 haze(float2 p, float envelope)
{
    if (envelope <= 0.0) return float4(0.0, 0.0, 0.0, 0.0);
    float w = U.imageSize.x;
    if (U.style == 0)
    {
        float2 apex = liveApex();
        float2 pool = poolPoint();
        float4 acc = float4(0.0, 0.0, 0.0, 0.0);
        float drop = apex.y - pool.y;
        float f = (apex.y - p.y) / max(drop, 1.0);
        if (f >= 0.0 && f <= 1.0)
        {
            // The stipple veil inside the bell, its grain redrawn every 1 / 0.045 ms.
            float halfWidth = lerp(10.0, 0.46 * w, f * f * (3.0 - 2.0 * f));
            float inside = 1.0 - smoothstep(0.55 * halfWidth, halfWidth, abs(p.x - apex.x));
            float frame = floor(U.ms * 0.045);
            float grain = hash12(floor(p * 0.85) + float2(frame * 7.0, frame * 3.0));
            float dotMask = step(0.78, grain);
            float a = inside * dotMask * 0.32 * smoothstep(0.0, 0.12, f) * smoothstep(1.0, 0.85, f);
            acc += float4(SILVER * a, a);
        }
        float2 d = p - pool;
        if (d.y < 0.0)
        {
            // Silver rays and dark lanes under the pool, in perspective.
            float ang = atan2(d.x, -d.y);
            float bands = valueNoise(float2(ang * 11.0 + 40.0, 3.1));
            // Faded out before the edge of the quad, which spans the pool plus its reach.
            float2 reach = float2(max(0.62 * w, 110.0), max(0.52 * U.imageSize.y, 110.0));
            float2 toEdge = abs(d) / reach;
            float fade = exp(-length(d) / max(0.62 * w, 90.0)) * smoothstep(0.0, 14.0, -d.y)
                * (1.0 - smoothstep(0.55, 0.98, toEdge.x)) * (1.0 - smoothstep(0.55, 0.98, toEdge.y));
            float ray = smoothstep(0.58, 0.86, bands) * fade * 0.45;
            float lane = smoothstep(0.42, 0.16, bands) * fade * 0.30;
            float4 dark = float4(OBSIDIAN * lane, lane);
            acc = float4(SILVER * ray, ray) + acc * (1.0 - ray);
            acc = dark + acc * (1.0 - lane);
        }
        return acc * envelope;
    }
    if (U.style == 1)
    {
        float2 d = p - liveApex();
        float r = length(d) / max(length(U.imageSize * 0.5), 1.0);
        float ang = atan2(d.y, d.x);
        float n = valueNoise(float2(ang * 2.6 + 17.0, 2.3));
        float a = envelope * 0.42 * (1.0 - smoothstep(0.15, 1.45, r)) * (0.65 + 0.35 * n);
        return float4(OBSIDIAN * a, a);
    }
    return float4(0.0, 0.0, 0.0, 0.0);
}

float4 fluxBaseFragment(QuadOut input) : SV_Target
{
    float2 p = input.local;
    float safe = safeAt(p);
    if (safe <= 0.001) discard;
    float ms = U.ms;
    float fadeOut = 1.0 - smoothstep(540.0, 840.0, ms);
    float envelope = smoothstep(65.0, 220.0, ms) * fadeOut * fadeOut * safe;
    float4 result = haze(p, envelope);

    float2 halfSize = U.imageSize * 0.5;
    float edge = saturate(0.5 - roundedBoxDistance(p, halfSize, min(12.0, min(halfSize.x, halfSize.y))));
    if (edge > 0.0)
    {
        float j = valueNoise(0.075 * p + 13.7);
        float t = departMoment(p, j);
        float remain = 1.0 - smoothstep(t - 36.0, t + 18.0, ms);
        if (remain > 0.0)
        {
            float4 wc = windowColour(windowUv(p));
            float3 c = wc.rgb;
            float grain = hash12(floor(p * 0.85));
            float l = luma(c);
            float3 etched;
            if (U.style == 1)
            {
                float inked = step(grain, saturate((l - 0.5) * 2.2 + 0.5));
                float3 cool = saturate(float3(0.82, 0.92, 1.08) * (0.4 + 0.6 * l));
                etched = lerp(lerp(OBSIDIAN, PLATINUM, inked), cool, 0.22);
            }
            else if (U.style == 2)
            {
                float lit = step(grain, saturate(l * 1.3 + 0.15));
                etched = saturateColour(c, 1.38) * lerp(0.35, 1.15, lit);
            }
            else
            {
                float lit = step(grain, saturate((l - 0.5) * 1.8 + 0.5));
                float3 grey = lerp(float3(0.16, 0.16, 0.18), float3(0.90, 0.91, 0.94), lit);
                etched = lerp(grey, saturate(c * 1.25 + 0.04), 0.4);
            }
            float etch = smoothstep(t - 140.0, t - 15.0, ms) * 0.82;
            float3 rgb = lerp(c, saturate(etched), etch);
            float seam = exp(-abs(ms - t + 12.0) / 22.0) * 0.42;
            float3 seamColour = U.style == 2 ? float3(0.45, 0.92, 1.0) : float3(1.0, 1.0, 1.0);
            rgb = saturate(rgb + seamColour * seam);
            float a = edge * wc.a * remain * safe;
            result = float4(rgb * a, a) + result * (1.0 - a);
        }
    }
    if (result.a <= 0.001 && max(result.r, max(result.g, result.b)) <= 0.001) discard;
    return result;
}

// ---------------------------------------------------------------------------------------------
// Particle pass: one grain per instance, generated from the instance index.

struct ParticleOut
{
    float4 pos : SV_Position;
    float2 unit : TEXCOORD0;                   // position on the grain's unit ellipse
    nointerpolation float4 colour : TEXCOORD1; // straight colour, alpha
};

// The grain's position at progress t along its style's path.
float2 trajectory(float2 o, float t, float h1, float h2, float h3, bool core)
{
    float2 apex = liveApex();
    float2 pool = poolPoint();
    if (U.style == 1)
    {
        float sx = bwAnticipateWhip(t, 0.055, 0.14, 2.65 + 0.30 * h1);
        float x = lerp(o.x, apex.x, sx);
        float y = o.y + 5.0 * sin(t * PI * 3.0 + h2 * 6.2831853) * (1.0 - t);
        float pinch = bwWhipIn(saturate((t - 0.48) / 0.52), 1.8);
        return float2(x, lerp(y, apex.y, pinch));
    }
    if (U.style == 2)
    {
        if (core)
        {
            // Along a dipole arc: bulging sideways and bending back into the apex.
            float e = bwWhipIn(t, 1.7);
            float2 rel = o - apex;
            float2 side = float2(-rel.y, rel.x);
            float bulge = (0.45 + 0.35 * h2) * (h3 < 0.5 ? -1.0 : 1.0);
            return apex + rel * (1.0 - e) + side * bulge * sin(PI * e);
        }
        float2 rel = o - apex;
        float r0 = length(rel);
        float a0 = atan2(rel.y, rel.x);
        float spin = bwSpinUp(t, 0.70, 2.95, 2.35) * (0.75 + 0.50 * h2);
        float radius = r0 * (1.0 - bwAnticipateWhip(t, 0.045, 0.12, 2.55));
        float a = a0 + spin;
        float wing = (32.0 + 58.0 * h1) * sin(PI * t) * (rel.x < 0.0 ? -1.0 : 1.0) * (1.0 - t);
        return apex + radius * float2(cos(a), sin(a)) + float2(wing, 0.0);
    }
    if (core)
    {
        // Rising from beside the pool in bell-shaped arches.
        float2 start = float2(pool.x + o.x * 1.2, pool.y + o.y * 0.25);
        float up = bwBlastOut(t, 1.5);
        float inward = bwWhipIn(t, 2.1);
        float arch = 1.0 + 0.45 * sin(PI * saturate(t * 1.2));
        float x = apex.x + (start.x - apex.x) * (1.0 - inward) * arch;
        return float2(x, lerp(start.y, apex.y, up));
    }
    float side = o.x < apex.x ? -1.0 : 1.0;
    float bow = (16.0 + 26.0 * h2) * sin(PI * saturate(t * 1.15)) * side;
    float x = lerp(o.x, apex.x, bwWhipIn(t, 1.95 + 0.35 * h1)) + bow;
    float dip = 0.22 * (pool.y - o.y) * sin(PI * saturate(t / 0.55));
    float y = lerp(o.y, apex.y, bwWhipIn(t, 2.5)) + min(dip, 0.0);
    return float2(x, y);
}

ParticleOut culledParticle()
{
    ParticleOut o;
    o.pos = float4(-4.0, -4.0, 0.0, 1.0);
    o.unit = float2(0.0, 0.0);
    o.colour = float4(0.0, 0.0, 0.0, 0.0);
    return o;
}

ParticleOut fluxParticleVertex(uint v : SV_VertexID, uint instance : SV_InstanceID)
{
    uint cells = U.grid.x * U.grid.y;
    float w = U.imageSize.x;
    float h = U.imageSize.y;
    bool core = instance >= cells;
    float h1, h2, h3;
    float2 origin, uv;
    float departure, travel;
    if (!core)
    {
        float2 c = float2(float(instance % U.grid.x), float(instance / U.grid.x));
        float2 cell = U.imageSize / float2(U.grid);
        h1 = hash12(c + 11.3);
        // Affine hash constants are k * 0.1031 and c * 0.1031: (1.77, 37.9) here, (2.13, 91.7) and
        // (3.07, 17.5) for the core streams.
        h2 = hash12Affine(float2(c.y, c.x), 0.182487, 3.90749);
        precise float cx = 2.31 * c.x;
        precise float cy = 2.31 * c.y;
        h3 = hash12(float2(fmaExact(h1, 19.0, cx), fmaExact(h2, 19.0, cy)));
        origin = -U.imageSize * 0.5 + (c + 0.5) * cell + float2(h1 - 0.5, h2 - 0.5) * 0.75 * cell;
        uv = windowUv(origin);
        departure = departMoment(origin, h3);
        travel = lerp(270.0, 385.0, powSafe(h2, 0.9));
    }
    else
    {
        uint s = instance - cells;
        float2 seed = float2(float(s % 128u), float(s / 128u));
        h1 = hash12(seed + 53.1);
        h2 = hash12Affine(float2(seed.y, seed.x), 0.219603, 9.45427);
        h3 = hash12Affine(seed, 0.316517, 1.80425);
        origin = float2((h1 - 0.5) * 0.6 * w, (h3 - 0.5) * 0.6 * h);
        uv = clamp(float2(h1, h3), 0.02, 0.98);
        departure = 105.0 + 395.0 * h3;
        travel = lerp(220.0, 350.0, h1);
    }

    float age = U.ms - departure;
    if (age < -14.0 || age >= travel) return culledParticle();
    float t = saturate(age / travel);
    float2 pos = trajectory(origin, t, h1, h2, h3, core);
    float2 before = trajectory(origin, saturate((age - 18.0) / travel), h1, h2, h3, core);
    float2 delta = pos - before;
    float speed = length(delta);
    float2 dir = speed < 0.05 ? float2(0.0, 1.0) : delta / speed;

    float2 apex = liveApex();
    float heat = U.style == 0
        ? exp(-abs(pos.x - apex.x) / 11.0) * smoothstep(0.18, 0.72, t)
        : exp(-length(pos - apex) / 28.0) * smoothstep(0.35, 0.92, t);

    float base = lerp(1.85, 0.88, t) * (0.72 + 0.56 * h1);
    float halfLength = clamp(base + speed * (core ? 0.85 : 0.66), base, 13.5);
    float halfWidth = base * (core ? 0.78 : 1.0);
    float alpha = smoothstep(-14.0, 22.0, age) * (1.0 - smoothstep(0.84, 1.0, t)) * safeAt(pos)
        * (core ? 0.78 : 0.95);
    if (alpha <= 0.003) return culledParticle();

    float3 window;
    if (U.hasSnapshot != 0)
    {
        float4 s = snapshot.SampleLevel(samp, uv, 0.0);
        if (s.a < 0.03) return culledParticle();
        window = saturate(s.rgb / s.a);
    }
    else
    {
        window = placeholder(uv);
    }

    float3 colour;
    float l = luma(window);
    if (U.style == 1)
    {
        float3 ink = float3(0.05, 0.06, 0.08);
        colour = h2 < 0.42 - 0.24 * l ? ink : PLATINUM;
        float3 cool = saturate(float3(0.82, 0.92, 1.08) * (0.35 + 0.65 * window));
        colour = lerp(colour, cool, 0.22);
    }
    else if (U.style == 2)
    {
        float3 tint = h3 < 0.36 ? CYAN : (h3 < 0.72 ? VIOLET : GOLD);
        colour = lerp(saturateColour(window, 1.45), tint, 0.46);
    }
    else
    {
        bool charcoal = h2 < 0.24 && heat < 0.25;
        colour = charcoal ? float3(0.11, 0.11, 0.13) : lerp(SILVER, window, 0.58);
    }
    colour = lerp(colour, float3(1.0, 1.0, 1.0), saturate(heat));

    float2 corner = quadCorner(v) * 2.0 - 1.0;
    float2 extent = float2(halfLength + 1.0, halfWidth + 1.0);
    float2 normal = float2(-dir.y, dir.x);
    float2 at = pos + dir * corner.x * extent.x + normal * corner.y * extent.y;
    ParticleOut o;
    o.pos = toClip(at);
    o.unit = corner * extent / float2(halfLength, halfWidth);
    o.colour = float4(colour, alpha);
    return o;
}

float4 fluxParticleFragment(ParticleOut input) : SV_Target
{
    float r2 = dot(input.unit, input.unit);
    if (r2 > 1.35) discard;
    float r = sqrt(r2);
    float mask = saturate(0.75 * exp(-2.65 * r2) + 0.45 * smoothstep(0.85, 0.15, r));
    float a = input.colour.a * mask;
    return float4(input.colour.rgb * a, a);
}

// ---------------------------------------------------------------------------------------------
// Beam pass: the lines feeding the apex, their retraction and the closing star.

float segmentDistance(float2 p, float2 a, float2 b)
{
    float2 ab = b - a;
    float k = saturate(dot(p - a, ab) / max(dot(ab, ab), 0.0001));
    return length(p - (a + ab * k));
}

// A thin line along one axis: d across it, along its distance from the middle, half its length.
float filament(float across, float along, float halfLength, float width)
{
    if (halfLength <= 0.01) return 0.0;
    return exp(-across / width) * (1.0 - smoothstep(0.55 * halfLength, halfLength, along));
}

float4 fluxBeamFragment(QuadOut input) : SV_Target
{
    float2 p = input.local;
    float safe = safeAt(p);
    if (safe <= 0.001) discard;
    float ms = U.ms;
    float ignite = bwBlastOut(bwRamp(ms, 55.0, 195.0), 2.2);
    float retract = bwRamp(ms, 550.0, 830.0);
    float zip = bwWhipIn(retract, 2.35);
    float lineFade = 1.0 - smoothstep(0.8, 1.0, retract);
    float st = bwRamp(ms, U.lifespan - 220.0, U.lifespan - 4.0);
    float flash = bwSnapFlash(st, 0.10, 4.2);
    float scale = bwSnapClose(st, 0.34, 0.14, 2.70);

    float2 apex = liveApex();
    float2 d = p - apex;
    float dc = length(d);
    float ax = abs(d.x);
    float ay = abs(d.y);
    float h = U.imageSize.y;
    float3 light;
    float matte;

    if (U.style == 1)
    {
        float slit = filament(ax, ay, 0.42 * h * (1.0 - zip), 1.3) * 1.2 * ignite * lineFade;
        float glintHalf = 46.0 * (1.0 - zip) + 38.0 * flash;
        float glint = filament(ay, ax, glintHalf, 1.1)
            * (0.9 * smoothstep(0.0, 0.35, retract) * lineFade + 1.3 * flash);
        float coreR = max(5.2 * scale, 0.001);
        float dotCore = exp(-(dc * dc) / (coreR * coreR)) * 1.4 * ignite * step(0.0001, scale);
        float halo = exp(-dc / max(20.0 * scale, 0.001)) * 0.35 * ignite;
        float value = slit + glint + dotCore + halo + flash * exp(-dc / 14.0);
        light = WHITE * value;
        matte = clamp(0.76 * value, 0.0, 0.94);
    }
    else if (U.style == 2)
    {
        float coreR = max(6.8 * scale, 0.001);
        float core = exp(-(dc * dc) / (coreR * coreR)) * 1.4 * ignite * step(0.0001, scale);
        float halo = exp(-dc / max(26.0 * scale, 0.001)) * 0.40 * ignite;
        float ringRadius = lerp(8.0, 76.0, bwBlastOut(st, 2.8));
        float ring = st > 0.0 ? exp(-abs(dc - ringRadius) / 2.4) * (1.0 - st) * 0.9 : 0.0;
        float vertical = filament(ax, ay, 0.28 * h * (1.0 - zip), 1.4) * ignite * lineFade;
        float horizontal = filament(ay, ax, 54.0 * (1.0 - zip) + 34.0 * flash, 1.2)
            * (0.6 * ignite * lineFade + 1.2 * flash);
        float swirl = 0.5 + 0.5 * sin(atan2(d.y, d.x) * 2.0 + ms * 0.004);
        float3 haloColour = lerp(CYAN, VIOLET, swirl);
        light = WHITE * (core + flash * exp(-dc / 16.0)) + haloColour * halo + CYAN * ring
            + VIOLET * vertical * 0.9 + lerp(CYAN, WHITE, 0.5) * horizontal;
        matte = clamp(0.74 * (core + 0.65 * vertical + 0.5 * horizontal + 0.45 * halo + ring),
                      0.0, 0.95);
    }
    else
    {
        float2 pool = poolPoint();
        float2 lower = lerp(pool, apex, zip);
        float ds = segmentDistance(p, lower, apex);
        float beamLine = (exp(-ds / 1.40) * 1.25 + exp(-ds / 8.8) * 0.40) * ignite * lineFade;
        float coreR = max(6.2 * scale, 0.001);
        float core = exp(-(dc * dc) / (coreR * coreR)) * 1.4 * ignite * step(0.0001, scale);
        float halo = exp(-dc / max(28.0 * scale, 0.001)) * 0.35 * ignite;
        float ang = atan2(d.y, d.x);
        float rays = pow(abs(cos(ang * 4.0)), 28.0) * exp(-dc / 55.0) * flash;
        float crossFlare = (filament(ay, ax, 90.0 * flash + 0.01, 1.1) + filament(ax, ay, 60.0 * flash + 0.01, 1.1))
            * flash * 1.2;
        float2 dp = (p - pool) / float2(38.0, 7.5);
        float disc = (1.0 - smoothstep(0.55, 1.0, length(dp))) * 0.38 * ignite
            * (1.0 - smoothstep(460.0, 660.0, ms));
        float intensity = beamLine + core + halo + rays + crossFlare + disc + flash * exp(-dc / 18.0);
        light = WHITE * intensity;
        matte = clamp(0.72 * intensity, 0.0, 0.94);
    }

    // The tone curve maps the light's luminance and keeps its hue, so a coloured beam does not
    // wash towards white channel by channel.
    float lum = dot(light, float3(0.2126, 0.7152, 0.0722));
    float3 colour = saturate(light * (lum > 1e-5 ? (1.0 - exp(-1.10 * lum)) / lum : 1.10)) * safe;
    float alpha = clamp(matte * safe, 0.0, 0.95);
    float peak = max(colour.r, max(colour.g, colour.b));
    if (peak <= 0.0015 && alpha <= 0.0015) discard;
    float fade = smoothstep(0.002, 0.024, max(peak, matte));
    return float4(colour * fade, alpha * fade);
}
