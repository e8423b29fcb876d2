// Aegis Shield: an energy field reaches every window point at its touch time; just before, the
// window there is lensed and split into red and cyan, a hot seam lights up, and then the point is
// torn off as shards, orbs, lances or whole hex tiles. A HUD draws the field itself and the
// finale's ripples, flare and crest. Geometry is in window-local points: origin at the window's
// centre, x to the right, y up.

#include "hash.hlsl"

struct Uniforms
{
    float2 viewport;      // overlay size in points
    float2 imageSize;     // window size in points
    float2 windowOffset;  // window centre minus overlay centre, y up
    float2 focus;         // live core offset when following, else the initial one
    float2 initialFocus;
    uint2 grid;           // particle grid columns, rows
    float ms;
    float lifespan;
    float margin;
    float hexRadius;
    uint style;           // 0 dome, 1 hexwall, 2 sentinel
    uint hasSnapshot;
    uint followEnabled;
    uint streakCount;
};

cbuffer ShieldUniforms : register(b0)
{
    Uniforms U;
};

Texture2D snapshot : register(t0);
SamplerState samp : register(s0);
SamplerState mipSamp : register(s1);

static const float PI = 3.14159265;
static const float TAU = 6.28318531;
static const float SQRT3 = 1.7320508;
static const float3 WHITE = float3(1.00, 0.98, 0.94);
static const float3 CORAL = float3(1.00, 0.32, 0.28);
static const float3 DOME_TINT = float3(0.14, 0.96, 0.74);
static const float3 SENTINEL_TINT = float3(0.22, 0.90, 1.00);
static const float3 LOCK_CYAN = float3(0.16, 0.92, 1.00);
static const float3 OVERLOAD_CYAN = float3(0.14, 0.94, 1.00);
static const float3 OVERLOAD_AMBER = float3(1.00, 0.66, 0.16);
static const float3 OVERLOAD_WHITE = float3(1.00, 0.98, 0.90);
static const float3 CRACK_ORANGE = float3(1.00, 0.58, 0.22);
static const float3 BEAM_CYAN = float3(0.16, 0.94, 1.00);
static const float3 BEAM_ORANGE = float3(1.00, 0.48, 0.22);
static const float3 BARRIER_AMBER = float3(1.00, 0.68, 0.16);
static const float3 FINALE_TINT = float3(0.18, 0.96, 0.76);

static const float VOLLEY_FIRE[8] = {105.0, 195.0, 278.0, 355.0, 426.0, 492.0, 552.0, 608.0};
static const float2 SENTINEL_ANCHORS[8] = {
    float2(-0.56, 0.42), float2(0.56, 0.40), float2(-0.58, -0.40), float2(0.54, -0.42),
    float2(-0.04, 0.44), float2(0.04, -0.44), float2(-0.24, 0.02), float2(0.24, -0.02)};

#include "quad.hlsl"

float4 toClip(float2 pt)
{
    return float4((pt + U.windowOffset) * 2.0 / U.viewport, 0.0, 1.0);
}

float2 rotate(float2 v, float a)
{
    float c = cos(a);
    float s = sin(a);
    return float2(c * v.x - s * v.y, s * v.x + c * v.y);
}

float luma(float3 c)
{
    return dot(c, float3(0.299, 0.587, 0.114));
}

float powSafe(float x, float e)
{
    return x <= 0.0 ? 0.0 : pow(x, e);
}

float2 halfSize()
{
    return U.imageSize * 0.5;
}

float2 liveCore()
{
    return U.followEnabled != 0 ? U.focus : float2(0.0, 0.0);
}

float2 initialCore()
{
    return U.followEnabled != 0 ? U.initialFocus : float2(0.0, 0.0);
}

float maxCornerR(float2 c)
{
    return length(max(halfSize(), float2(1.0, 1.0)) + abs(c)) + 16.0;
}

float2 overlayMin()
{
    return -0.5 * U.viewport - U.windowOffset;
}

float2 overlayMax()
{
    return 0.5 * U.viewport - U.windowOffset;
}

// Everything fades out over the last points before the overlay's edge.
float safetyFade(float2 p)
{
    float2 lo = p - overlayMin();
    float2 hi = overlayMax() - p;
    return smoothstep(2.0, 18.0, min(min(lo.x, lo.y), min(hi.x, hi.y)));
}

void compositeOver(inout float4 acc, float3 c, float a)
{
    if (a <= 0.0005) return;
    a = saturate(a);
    acc = float4(c * a, a) + acc * (1.0 - a);
}

float roundedBoxDistance(float2 p, float2 h, float r)
{
    float2 q = abs(p) - (h - r);
    return length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - r;
}

float segmentDistance(float2 p, float2 a, float2 b, out float along)
{
    float2 ab = b - a;
    along = saturate(dot(p - a, ab) / max(dot(ab, ab), 0.0001));
    return length(p - a - ab * along);
}

// Distance to the outline of a hexagon (pointy top) of circumradius r; negative inside.
float hexDistance(float2 q, float r)
{
    float2 a = abs(q);
    float d = max(a.x, 0.5 * a.x + 0.8660254 * a.y);
    return d - 0.8660254 * r;
}

// ---------------------------------------------------------------------------------------------
// The window picture.

float2 windowUv(float2 p)
{
    return float2(p.x / max(U.imageSize.x, 1.0) + 0.5, 0.5 - p.y / max(U.imageSize.y, 1.0));
}

// Grey panels with a sidebar, a top bar and a card, slightly blue: the window when no picture of
// it could be taken.
float3 placeholder(float2 uv)
{
    float3 c = (uv.x < 0.26) ? float3(0.44, 0.45, 0.48) : float3(0.66, 0.67, 0.70);
    if (uv.y < 0.10) c = float3(0.78, 0.79, 0.82);
    if (uv.x > 0.36 && uv.x < 0.90 && uv.y > 0.24 && uv.y < 0.64) c = float3(0.36, 0.37, 0.40);
    return c;
}

// Straight colour and alpha of the window at uv.
float4 windowColour(float2 uv)
{
    if (U.hasSnapshot == 0)
    {
        float inside = all(uv >= 0.0) && all(uv <= 1.0) ? 1.0 : 0.0;
        return float4(placeholder(uv), inside);
    }
    float4 c = snapshot.SampleLevel(samp, uv, 0.0);
    float3 rgb = c.a < 0.01 ? float3(0.63, 0.63, 0.63) : c.rgb / c.a;
    return float4(saturate(rgb), c.a);
}

// ---------------------------------------------------------------------------------------------
// Honeycomb lattice centred on the window.

float2 latticeDims()
{
    float r = U.hexRadius;
    float cols = max(ceil(U.imageSize.x / (SQRT3 * r)) + 2.0, 6.0);
    float rows = max(ceil(U.imageSize.y / (1.5 * r)) + 2.0, 5.0);
    return float2(cols, rows);
}

float2 hexCellCenter(float2 cell)
{
    float r = U.hexRadius;
    float2 dims = latticeDims();
    float dx = SQRT3 * r;
    float row = cell.y;
    float odd = row - 2.0 * floor(row * 0.5);
    float x = (cell.x - 0.5 * (dims.x - 1.0) + 0.5 * odd - 0.25) * dx;
    float y = (0.5 * (dims.y - 1.0) - row) * 1.5 * r;
    return float2(x, y);
}

// The nearest lattice cell of p: its column and row, its centre, the inset distance of p to the
// cell's edge, and the cell hash.
struct HexCell
{
    float2 cell;
    float2 centre;
    float inset;
    float hash;
};

HexCell nearestWindowHex(float2 p)
{
    float r = U.hexRadius;
    float2 dims = latticeDims();
    float dx = SQRT3 * r;
    float rowF = 0.5 * (dims.y - 1.0) - p.y / (1.5 * r);
    HexCell best;
    best.cell = float2(0.0, 0.0);
    best.centre = float2(0.0, 0.0);
    float bestD = 1e20;
    [unroll] for (int k = 0; k < 2; ++k)
    {
        float row = floor(rowF) + float(k);
        float odd = row - 2.0 * floor(row * 0.5);
        float colF = p.x / dx + 0.5 * (dims.x - 1.0) - 0.5 * odd + 0.25;
        [unroll] for (int j = 0; j < 2; ++j)
        {
            float col = floor(colF) + float(j);
            float2 c = hexCellCenter(float2(col, row));
            float d = dot(p - c, p - c);
            if (d < bestD)
            {
                bestD = d;
                best.cell = float2(col, row);
                best.centre = c;
            }
        }
    }
    best.inset = -hexDistance(p - best.centre, r);
    best.hash = hash12(best.cell + float2(37.0, 91.0));
    return best;
}

// ---------------------------------------------------------------------------------------------
// Touch times.

static const float2 SWEEP = float2(0.85, -0.526) / 0.99961305;

float2 sweepLateral()
{
    return float2(-SWEEP.y, SWEEP.x);
}

float hexwallMaxProj()
{
    float2 h = halfSize();
    return abs(SWEEP.x) * h.x + abs(SWEEP.y) * h.y + 36.0;
}

float hexwallBowPoints(float lateral)
{
    float l = lateral / max(length(halfSize()), 1.0);
    return 2.0 * hexwallMaxProj() * 0.16 * l * l;
}

// Distance of p inside a breach around t of radius r, a third of the way to a hexagon.
float breachDistance(float2 v)
{
    float circle = length(v);
    float2 a = abs(v);
    float hex = max(a.x, 0.5 * a.x + 0.8660254 * a.y) / 0.8660254;
    return lerp(circle, hex, 0.35);
}

float2 sentinelTarget(int k, float2 c)
{
    return SENTINEL_ANCHORS[k] * halfSize() + 0.25 * c;
}

float sentinelBreachRadius()
{
    return 0.54 * length(halfSize());
}

// Push direction (xy) and touch time (z) of window point p for the core c.
float3 touchFor(float2 p, float2 c)
{
    float maxR = maxCornerR(c);
    if (U.style == 1)
    {
        HexCell h = nearestWindowHex(p);
        float maxProj = hexwallMaxProj();
        float2 lat = sweepLateral();
        float lateral = dot(h.centre, lat);
        float l = lateral / max(length(halfSize()), 1.0);
        float proj = (dot(h.centre, SWEEP) + maxProj) / (2.0 * maxProj) - 0.16 * l * l;
        float t = 95.0 + powSafe(proj, 0.58) * 675.0 + 28.0 * (h.hash - 0.5);
        float2 dir = normalize(SWEEP + 0.28 * l * lat);
        return float3(dir, t);
    }
    if (U.style == 2)
    {
        float2 away = p - c;
        float best = 660.0 + 148.0 * clamp(length(away) / maxR, 0.0, 1.05);
        float2 dir = length(away) > 0.001 ? normalize(away) : float2(0.0, 1.0);
        float radius = sentinelBreachRadius();
        [loop] for (int k = 0; k < 8; ++k)
        {
            float2 v = p - sentinelTarget(k, c);
            float d = breachDistance(v);
            if (d < radius)
            {
                float hit = VOLLEY_FIRE[k] + (1.0 - powSafe(1.0 - d / radius, 1.0 / 2.85)) * 150.0;
                if (hit < best)
                {
                    best = hit;
                    dir = length(v) > 0.001 ? normalize(v) : float2(0.0, 1.0);
                }
            }
        }
        return float3(dir, best);
    }
    float2 d = p - c;
    float n = clamp(length(d) / maxR, 0.0, 1.0);
    float t = 100.0 + (1.0 - powSafe(1.0 - n, 1.0 / 2.15)) * 645.0;
    float2 dir = length(d) > 0.001 ? normalize(d) : float2(0.0, 1.0);
    return float3(dir, t);
}

// When following, a point is torn at the earlier of its times for the initial and the live core.
float3 touchInfoAt(float2 p)
{
    float3 a = touchFor(p, initialCore());
    if (U.followEnabled == 0) return a;
    float3 b = touchFor(p, liveCore());
    return b.z < a.z ? b : a;
}

float domeRadius(float ms)
{
    float maxR = maxCornerR(liveCore());
    float r = bwBlastOut(bwRamp(ms, 100.0, 745.0), 2.15) * maxR;
    float collapse = bwWhipIn(bwRamp(ms, U.lifespan - 335.0, U.lifespan - 196.0), 2.65);
    return lerp(r, 14.0, collapse);
}

float domeVisible(float ms)
{
    return smoothstep(20.0, 95.0, ms) * (1.0 - smoothstep(U.lifespan - 216.0, U.lifespan - 176.0, ms));
}

// ---------------------------------------------------------------------------------------------
// The quad of the window and HUD passes.

struct QuadOut
{
    float4 pos : SV_Position;
    float2 local : TEXCOORD0;
};

QuadOut shieldQuadVertex(uint v : SV_VertexID)
{
    float2 h = halfSize();
    float2 lo = -h - U.margin;
    float2 hi = h + U.margin;
    float2 cores[2] = {initialCore(), liveCore()};
    [unroll] for (int i = 0; i < 2; ++i)
    {
        float2 c = cores[i];
        float reach = max(length(h) + 104.0, 0.62 * length(h + abs(c)) + 110.0);
        lo = min(lo, c - reach);
        hi = max(hi, c + reach);
    }
    lo = clamp(lo, overlayMin(), overlayMax());
    hi = clamp(hi, overlayMin(), overlayMax());
    float2 q = quadCorner(v);
    float2 p = float2(lerp(lo.x, hi.x, q.x), lerp(hi.y, lo.y, q.y));
    QuadOut o;
    o.pos = toClip(p);
    o.local = p;
    return o;
}

// ---------------------------------------------------------------------------------------------
// Window pass.

float3 overloadColour(float u)
{
    if (u < 0.5) return lerp(OVERLOAD_CYAN, OVERLOAD_AMBER, u * 2.0);
    return lerp(OVERLOAD_AMBER, OVERLOAD_WHITE, u * 2.0 - 1.0);
}

float4 domeSphere(float2 p, float ms)
{
    float4 acc = float4(0.0, 0.0, 0.0, 0.0);
    float vis = domeVisible(ms);
    if (vis <= 0.0) return acc;
    float R = max(domeRadius(ms), 1.0);
    float2 d = (p - liveCore()) / R;
    float r2 = dot(d, d);
    if (r2 >= 1.0) return acc;
    float r = sqrt(r2);
    float z = sqrt(1.0 - r2);
    float fresnel = pow(1.0 - z, 2.35);
    // Geodesic grid on the sphere, spinning up about the vertical axis.
    float spin = bwSpinUp(bwRamp(ms, 20.0, U.lifespan - 176.0), 1.1, 4.6, 2.4);
    float lon = atan2(d.x, z) + spin;
    float lat = asin(clamp(d.y, -1.0, 1.0));
    float lonStep = PI / 8.0;
    float latStep = PI / 6.0;
    float lonD = abs(lon / lonStep - floor(lon / lonStep + 0.5)) * lonStep * max(z, 0.05);
    float latD = abs(lat / latStep - floor(lat / latStep + 0.5)) * latStep;
    float px = 1.1 / R;
    float grid = max(1.0 - smoothstep(0.0, px * 1.5, lonD), 1.0 - smoothstep(0.0, px * 1.5, latD));
    grid *= 0.25 + 0.5 * (1.0 - z);
    // A radar sector sweeping round the core.
    float ang = atan2(d.y, d.x);
    float lead = ms * 0.0062;
    float behind = lead - ang;
    behind = behind - TAU * floor(behind / TAU);
    float sector = exp(-behind / 0.55) * smoothstep(0.1, 0.6, r);
    float3 colour = lerp(float3(0.10, 0.94, 0.72), float3(0.22, 0.86, 1.00), r);
    float a = (0.06 + 0.55 * fresnel + 0.42 * grid + 0.20 * sector) * vis;
    compositeOver(acc, lerp(colour, WHITE, 0.35 * fresnel), a);
    return acc;
}

float4 shieldWindowFragment(QuadOut input) : SV_Target
{
    float2 p = input.local;
    float safe = safetyFade(p);
    if (safe <= 0.001) discard;
    float ms = U.ms;
    float2 h = halfSize();
    float4 acc = float4(0.0, 0.0, 0.0, 0.0);

    float edge = saturate(0.5 - roundedBoxDistance(p, h, min(12.0, min(h.x, h.y))));
    if (edge > 0.0)
    {
        float3 touch = touchInfoAt(p);
        float dt = ms - touch.z;
        float limit = U.style == 1 ? 2.0 : 14.0;
        if (dt < limit)
        {
            float warp = (U.style == 0 ? 14.0 : 8.5) * exp(-max(-dt, 0.0) / 28.0) * smoothstep(20.0, 75.0, ms);
            float2 dir = touch.xy;
            float4 cr = windowColour(windowUv(p - dir * 1.35 * warp));
            float4 cg = windowColour(windowUv(p - dir * 1.00 * warp));
            float4 cb = windowColour(windowUv(p - dir * 0.62 * warp));
            float3 rgb = float3(cr.r, cg.g, cb.b);
            float a = edge * cg.a;
            if (U.style == 1)
            {
                HexCell cell = nearestWindowHex(p);
                float edgeLine = 1.0 - smoothstep(0.4, 1.8, cell.inset);
                float lock = smoothstep(-240.0, -200.0, dt) * (1.0 - smoothstep(-120.0, -95.0, dt));
                rgb = lerp(rgb, LOCK_CYAN, 0.85 * edgeLine * lock);
                a = max(a, edge * 0.9 * edgeLine * lock);
                float u = saturate((dt + 72.0) / 72.0);
                if (dt > -72.0)
                {
                    float glow = u * (0.55 + 0.45 * edgeLine);
                    rgb = lerp(rgb, overloadColour(u), saturate(glow));
                }
                if (dt >= 0.0) a *= 0.0;
                compositeOver(acc, saturate(rgb), a);
                // The overload flashes on for a moment after the cell has gone.
                if (dt >= 0.0) compositeOver(acc, OVERLOAD_WHITE, edge * 0.8 * (1.0 - dt / 2.0));
            }
            else
            {
                float3 tint = U.style == 0 ? DOME_TINT : SENTINEL_TINT;
                a *= 1.0 - smoothstep(-6.0, 12.0, dt);
                if (U.style == 2)
                {
                    float2 g = abs(p / 44.0 - floor(p / 44.0 + 0.5)) * 44.0;
                    float gridLine = 1.0 - smoothstep(0.3, 1.2, min(g.x, g.y));
                    rgb = lerp(rgb, SENTINEL_TINT, 0.22 * gridLine * smoothstep(30.0, 120.0, ms));
                }
                compositeOver(acc, saturate(rgb), a);
                // Faint honeycomb sense lines ahead of the front.
                HexCell cell = nearestWindowHex(p);
                float sense = (1.0 - smoothstep(0.3, 1.4, cell.inset)) * smoothstep(-200.0, -40.0, dt)
                    * (1.0 - smoothstep(-6.0, 6.0, dt)) * smoothstep(20.0, 75.0, ms) * 0.38;
                compositeOver(acc, tint, sense * edge);
                // The hot seam, coral shading to the field tint.
                float seam = exp(-abs(dt + 2.0) / 8.5);
                float3 seamColour = lerp(CORAL, tint, smoothstep(-16.0, 10.0, dt));
                compositeOver(acc, lerp(seamColour, WHITE, 0.35 * seam), 0.9 * seam * edge);
            }
        }
        if (U.style == 2)
        {
            // Orange glow along the growing edge of each breach, with jagged cracks.
            float radius = sentinelBreachRadius();
            float2 c = initialCore();
            float glow = 0.0;
            [loop] for (int k = 0; k < 8; ++k)
            {
                float since = ms - VOLLEY_FIRE[k];
                if (since < 0.0 || since > 260.0) continue;
                float2 v = p - sentinelTarget(k, c);
                float d = breachDistance(v);
                float grown = bwBlastOut(since / 150.0, 2.85) * radius;
                float crack = valueNoise(float2(atan2(v.y, v.x) * 9.0 + 11.0 * float(k), 0.08 * d));
                float band = exp(-abs(d - grown) / (1.2 + 2.8 * crack));
                glow = max(glow, band * (1.0 - smoothstep(150.0, 260.0, since)));
            }
            compositeOver(acc, CRACK_ORANGE, 0.7 * glow * edge);
        }
    }
    if (U.style == 0)
    {
        float4 sphere = domeSphere(p, ms);
        acc = sphere + acc * (1.0 - sphere.a);
    }
    if (U.style == 2)
    {
        // The radar sweep around the core, turning at 0.0068 rad/ms over the window area.
        float2 d = p - liveCore();
        float inRange = 1.0 - smoothstep(length(h) + 20.0, length(h) + 70.0, length(d));
        float behind = ms * 0.0068 - atan2(d.y, d.x);
        behind = behind - TAU * floor(behind / TAU);
        float sweep = exp(-behind / 0.35) * inRange * smoothstep(20.0, 90.0, ms)
            * (1.0 - smoothstep(U.lifespan - 260.0, U.lifespan - 200.0, ms));
        compositeOver(acc, SENTINEL_TINT, 0.18 * sweep);
    }
    acc *= safe;
    if (acc.a <= 0.001 && max(acc.r, max(acc.g, acc.b)) <= 0.001) discard;
    return acc;
}

// ---------------------------------------------------------------------------------------------
// Particle pass: hex tiles (hexwall), shards and orbs (dome, sentinel), and deflection lances.

struct ParticleOut
{
    float4 pos : SV_Position;
    float2 local : TEXCOORD0;      // particle space: unit hexagon, shard or lance coordinates
    float2 source : TEXCOORD1;     // window point whose colour the particle carries
    nointerpolation float4 info : TEXCOORD2;  // kind, alpha, accent seed, extra
    nointerpolation float3 accent : TEXCOORD3;
};

ParticleOut culled()
{
    ParticleOut o;
    o.pos = float4(2.0, 2.0, 0.0, 1.0);
    o.local = float2(0.0, 0.0);
    o.source = float2(0.0, 0.0);
    o.info = float4(-1.0, 0.0, 0.0, 0.0);
    o.accent = float3(0.0, 0.0, 0.0);
    return o;
}

float3 accentFor(float h2)
{
    if (U.style == 1) return h2 > 0.45 ? float3(1.00, 0.70, 0.20) : float3(0.18, 0.94, 1.00);
    if (U.style == 2)
    {
        if (h2 < 0.45) return float3(0.20, 0.92, 1.00);
        if (h2 < 0.80) return float3(1.00, 0.42, 0.28);
        return float3(0.18, 0.96, 0.72);
    }
    if (h2 < 0.34) return float3(1.00, 0.34, 0.28);
    if (h2 < 0.72) return float3(0.14, 0.96, 0.72);
    return float3(0.26, 0.90, 1.00);
}

float particleAlpha(float p, float ms)
{
    return smoothstep(0.0, 0.06, p) * (1.0 - smoothstep(0.45, 1.0, p))
        * (1.0 - smoothstep(U.lifespan - 95.0, U.lifespan - 4.0, ms));
}

ParticleOut shieldParticleVertex(uint v : SV_VertexID, uint instance : SV_InstanceID)
{
    float ms = U.ms;
    float2 corner = quadCorner(v) * 2.0 - 1.0;
    uint cells = U.grid.x * U.grid.y;
    float2 h = halfSize();
    ParticleOut o = culled();
    if (instance < cells && U.style == 1)
    {
        float2 seed = float2(float(instance % U.grid.x), float(instance / U.grid.x));
        float2 centre = hexCellCenter(seed);
        float r = U.hexRadius;
        if (any(abs(centre) > h + 0.35 * r)) return o;
        float3 touch = touchInfoAt(centre);
        float h1 = hash12(seed + float2(19.0, 47.0));
        float h2 = hash12Affine(float2(seed.y, seed.x), 0.178363, 1.16503);
        float h3 = hash12Affine(seed, 0.248471, 5.53647);
        float life = min(lerp(260.0, 390.0, h2), max(195.0, U.lifespan - 6.0 - touch.z));
        float p = (ms - touch.z) / life;
        if (p < 0.0 || p >= 1.0) return o;
        float2 dir = rotate(touch.xy, (h1 - 0.5) * 0.85);
        float2 offset = dir * lerp(36.0, 118.0, h1) * bwBlastOut(p, 2.45)
            + float2(0.0, lerp(12.0, 38.0, h3) * p * p);
        float pitch = lerp(2.6, 5.5, h2) * p;
        float fore = max(abs(cos(pitch)), 0.16);
        float pop = 1.0 + 0.14 * sin(PI * saturate(p / 0.22));
        float size = lerp(1.02, 0.36, p) * r * pop;
        // Tumble about the axis across the flight: the tile foreshortens along the flight.
        float2 q = corner * float2(0.8660254, 1.0) * 1.08;
        float2 along = dir;
        float2 across = float2(-dir.y, dir.x);
        float2 qs = q * size;
        float2 world = centre + offset + along * dot(qs, along) * fore + across * dot(qs, across);
        o.pos = toClip(world);
        o.local = q;
        o.source = centre;
        float alpha = (1.0 - smoothstep(0.62, 1.0, p)) * (1.0 - smoothstep(U.lifespan - 85.0, U.lifespan, ms));
        float spec = pow(saturate(sin(pitch + 0.4)), 10.0) * (1.0 - p);
        o.info = float4(0.0, alpha * safetyFade(centre + offset), spec, cos(pitch) < 0.0 ? 1.0 : 0.0);
        o.accent = h2 > 0.44 ? float3(1.00, 0.68, 0.18) : float3(0.18, 0.94, 1.00);
        return o;
    }
    if (instance < cells)
    {
        float2 idx = float2(float(instance % U.grid.x), float(instance / U.grid.x));
        float h1 = hash12(idx + 13.9);
        float h2 = hash12Affine(float2(idx.y, idx.x), 0.188673, 4.25803);
        float h3 = hash12Affine(idx, 0.264967, 0.79387);
        float2 cell = U.imageSize / float2(U.grid);
        float2 jitter = (float2(h2, h3) - 0.5) * 0.65;
        float2 origin = -h + (idx + 0.5 + jitter) * cell;
        origin.y = -origin.y;
        float3 touch = touchInfoAt(origin);
        float start = touch.z + (h1 * 2.0 - 1.0) * 9.0;
        float life = lerp(210.0, 345.0, h2);
        float p = (ms - start) / life;
        if (p < 0.0 || p >= 1.0) return o;
        float2 dir = rotate(touch.xy, (h1 - 0.5) * 1.05);
        float2 pos = origin + dir * lerp(26.0, 82.0, h1) * bwBlastOut(p, 2.55);
        float halfExtent = lerp(6.8, 2.2, p) * (0.75 + 0.60 * h1);
        bool shard = h3 > 0.30;
        float spin = h1 * TAU + (h2 - 0.5) * 14.0 * p;
        float2 q = corner * 1.15;
        float2 world = pos + rotate(q * halfExtent, spin);
        o.pos = toClip(world);
        o.local = q;
        o.source = origin;
        float alpha = particleAlpha(p, ms) * safetyFade(pos) * 0.96;
        o.info = float4(shard ? 1.0 : 2.0, alpha, h1, 0.0);
        o.accent = accentFor(h2);
        return o;
    }
    uint s = instance - cells;
    if (s >= U.streakCount) return o;
    float2 seed = float2(float(s % 96u), float(s / 96u));
    float h1 = hash12(seed + 67.3);
    float h2 = hash12Affine(float2(seed.y, seed.x), 0.225789, 2.42285);
    float h3 = hash12Affine(seed, 0.320641, 9.18621);
    float2 spot = frac(float2(h1 * 7.31 + h3 * 3.7, h2 * 5.17 + h1 * 2.9)) - 0.5;
    float2 origin = spot * 0.96 * U.imageSize;
    float3 touch = touchInfoAt(origin);
    float life = lerp(145.0, 255.0, h1);
    float p = (ms - touch.z - 6.0 * h3) / life;
    if (p < 0.0 || p >= 1.0) return o;
    float2 dir = rotate(touch.xy, (h3 - 0.5) * 0.9);
    float2 pos = origin + dir * lerp(46.0, 128.0, h2) * bwBlastOut(p, 2.4);
    float halfLength = lerp(20.0, 6.5, p) * (0.75 + 0.65 * h3);
    float halfWidth = 1.65;
    float2 q = corner * float2(halfLength, halfWidth + 1.0);
    float2 world = pos + dir * q.x + float2(-dir.y, dir.x) * q.y;
    o.pos = toClip(world);
    o.local = float2(corner.x, q.y / halfWidth);
    o.source = origin;
    float alpha = particleAlpha(p, ms) * safetyFade(pos) * 0.94;
    o.info = float4(3.0, alpha, h1, 0.0);
    o.accent = accentFor(h2);
    return o;
}

float4 shieldParticleFragment(ParticleOut input) : SV_Target
{
    float kind = input.info.x;
    float alpha = input.info.y;
    float2 q = input.local;
    float3 rgb;
    float a;
    if (kind < 0.5)
    {
        // A hex armour tile showing its patch of the window, with an energy rim.
        float d = hexDistance(q, 1.0);
        if (d > 0.0) discard;
        float inset = -d;
        float4 wc = windowColour(windowUv(input.source + q * U.hexRadius));
        rgb = wc.rgb;
        if (input.info.w > 0.5) rgb = lerp(rgb * 0.45, input.accent * 0.5, 0.4);  // the back side
        float rim = 1.0 - smoothstep(0.0, 0.16, inset);
        rgb = lerp(rgb, input.accent, 0.85 * rim);
        rgb = lerp(rgb, WHITE, saturate(input.info.z * 0.8 + rim * 0.25));
        a = alpha * max(wc.a, rim) * saturate(inset * 30.0);
    }
    else if (kind < 2.5)
    {
        float shape;
        float rimD;
        if (kind < 1.5)
        {
            // A skewed diamond.
            float2 s = float2(q.x + 0.35 * q.y, q.y);
            float m = abs(s.x) / 0.62 + abs(s.y);
            shape = 1.0 - smoothstep(0.92, 1.0, m);
            rimD = smoothstep(0.55, 0.95, m);
        }
        else
        {
            float m = length(q);
            shape = 1.0 - smoothstep(0.78, 0.92, m);
            rimD = smoothstep(0.35, 0.85, m);
        }
        // Nothing flies off where the window was transparent.
        float4 wc = windowColour(windowUv(input.source));
        if (wc.a < 0.03) discard;
        rgb = lerp(wc.rgb, input.accent, 0.58);
        rgb = lerp(rgb, WHITE, 0.55 * rimD);
        a = alpha * shape;
    }
    else
    {
        // A tapered lance with a white-hot core.
        float along = q.x;
        float taper = 1.0 - along * along;
        float width = max(taper, 0.0);
        float across = abs(q.y);
        float body = 1.0 - smoothstep(width * 0.7, width + 0.35, across);
        float core = exp(-across / max(0.35 * width, 0.05));
        rgb = lerp(input.accent, WHITE, saturate(core));
        // Thin and mostly core, so hundreds in flight still read as streaks.
        a = alpha * body * (0.25 + 0.75 * saturate(core)) * (0.45 + 0.55 * (0.5 + 0.5 * along));
    }
    if (a < 0.03) discard;
    return float4(saturate(rgb) * a, a);
}

// ---------------------------------------------------------------------------------------------
// HUD pass.

float ringLine(float d, float r, float w)
{
    return exp(-abs(d - r) / w);
}

// A hexagonal badge outline with a faint fill; q relative to its centre.
float2 hexBadge(float2 q, float r)
{
    float d = hexDistance(q, r);
    float edgeLine = exp(-abs(d) / 0.9);
    float fill = d < 0.0 ? 0.22 : 0.0;
    return float2(edgeLine, fill);
}

float4 domeHud(float2 p, float ms)
{
    float4 acc = float4(0.0, 0.0, 0.0, 0.0);
    float vis = domeVisible(ms);
    if (vis <= 0.0) return acc;
    float2 c = liveCore();
    float R = domeRadius(ms);
    float2 v = p - c;
    float d = length(v);
    float ang = atan2(v.y, v.x);
    float spin = bwSpinUp(bwRamp(ms, 20.0, U.lifespan - 176.0), 1.3, 5.0, 2.4);
    // The rim with spinning arcs.
    float arcs = frac((ang + spin) / TAU * 6.0);
    float rim = ringLine(d, R, 1.1) * (0.55 + 0.45 * step(arcs, 0.62));
    compositeOver(acc, lerp(float3(0.22, 0.90, 1.00), DOME_TINT, 0.5 + 0.5 * sin(ang * 3.0 + ms * 0.01)),
        0.95 * rim * vis);
    // Twin jagged plasma arcs crawling along the rim, redrawn every 32 ms.
    float epoch = floor(ms / 32.0);
    [unroll] for (int j = 0; j < 2; ++j)
    {
        float a0 = hash12(float2(epoch, 3.0 + float(j) * 7.0)) * TAU;
        float rel = ang - a0;
        rel = rel - TAU * floor(rel / TAU + 0.5);
        float span = 0.75;
        if (abs(rel) < span)
        {
            float jag = (valueNoise(float2(rel * 16.0 + epoch * 5.3, float(j) * 13.0)) - 0.5) * 12.0;
            float arc = exp(-abs(d - R - jag) / 0.9) * (1.0 - smoothstep(0.5 * span, span, abs(rel)));
            compositeOver(acc, lerp(float3(0.55, 1.0, 0.95), WHITE, 0.5), arc * vis);
        }
    }
    // The inner tick ring at 0.88 of the radius, a tick every 10 degrees.
    float tick = abs(frac((ang - 0.5 * spin) / TAU * 36.0) - 0.5);
    float ticks = (1.0 - smoothstep(0.06, 0.14, tick)) * exp(-abs(d - 0.88 * R) / 1.6)
        + 0.35 * ringLine(d, 0.88 * R, 0.6);
    compositeOver(acc, DOME_TINT, 0.6 * ticks * vis);
    // Four hex nodes orbiting, spinning into the core during the collapse.
    float collapse = bwWhipIn(bwRamp(ms, U.lifespan - 335.0, U.lifespan - 196.0), 2.65);
    float orbit = min(R, 0.92 * min(halfSize().x, halfSize().y)) * (1.0 - collapse);
    [unroll] for (int k = 0; k < 4; ++k)
    {
        float a = ms * 0.0032 + float(k) * (PI / 2.0) + 5.0 * collapse;
        float2 node = c + orbit * float2(cos(a), sin(a));
        float2 b = hexBadge(rotate(p - node, -a), 13.0);
        float glow = exp(-length(p - node) / 6.0) * 0.35;
        compositeOver(acc, DOME_TINT, (b.y + glow) * vis);
        compositeOver(acc, lerp(DOME_TINT, WHITE, 0.4), b.x * vis);
    }
    return acc;
}

float4 hexwallHud(float2 p, float ms)
{
    float4 acc = float4(0.0, 0.0, 0.0, 0.0);
    float vis = smoothstep(25.0, 95.0, ms) * (1.0 - smoothstep(770.0, 865.0, ms));
    if (vis <= 0.0) return acc;
    float maxProj = hexwallMaxProj();
    float k = powSafe(clamp((ms - 95.0) / 675.0, 0.0, 1.08), 1.0 / 0.58);
    float front = lerp(-maxProj, maxProj, k);
    float2 lat = sweepLateral();
    float lateral = dot(p, lat);
    float g = dot(p, SWEEP) - front - hexwallBowPoints(lateral);
    float d = abs(g);
    float extent = abs(lat.x) * halfSize().x + abs(lat.y) * halfSize().y + 40.0;
    float span = 1.0 - smoothstep(extent - 30.0, extent + 10.0, abs(lateral));
    float swing = 0.5 + 0.5 * sin(ms * 0.018 + lateral * 0.035);
    float3 colour = lerp(BARRIER_AMBER, BEAM_CYAN, swing);
    float beam = exp(-d / 1.9);
    float glow = 0.32 * exp(-d / 10.0) + 0.12 * exp(-max(-g, 0.0) / 26.0) * step(g, 0.0);
    compositeOver(acc, colour, glow * span * vis);
    compositeOver(acc, lerp(colour, WHITE, 0.6), beam * span * vis);
    // Gold and cyan sparks spitting off the front, redrawn every 30 ms.
    float epoch = floor(ms / 30.0);
    float slot = floor(lateral / 12.0);
    float hs = hash12(float2(slot, epoch));
    if (hs > 0.55)
    {
        float2 spark = float2(lerp(-14.0, 4.0, hash12(float2(slot + 7.0, epoch))), (slot + 0.5) * 12.0);
        float2 local = float2(g, lateral);
        float s = exp(-length(local - spark) / 1.4);
        compositeOver(acc, hs > 0.78 ? BARRIER_AMBER : BEAM_CYAN, s * span * vis);
    }
    // Three nodes ride the barrier, the middle one amber.
    [unroll] for (int n = 0; n < 3; ++n)
    {
        float l = (float(n) - 1.0) * 0.55 * (extent - 40.0);
        float2 node = lat * l + SWEEP * (front + hexwallBowPoints(l));
        float2 b = hexBadge(p - node, 8.0);
        float3 nc = n == 1 ? BARRIER_AMBER : BEAM_CYAN;
        compositeOver(acc, nc, (b.y * 1.6 + 0.4 * exp(-length(p - node) / 7.0)) * vis);
        compositeOver(acc, lerp(nc, WHITE, 0.5), b.x * vis);
    }
    return acc;
}

// The six drones circle the window, alternate ones the other way, and gather into the core.
float2 apsDronePos(int i, float ms)
{
    float finStart = U.lifespan - 200.0;
    float2 h = halfSize();
    float dirSign = (i % 2 == 0) ? 1.0 : -0.88;
    float a = float(i) * (PI / 3.0) + dirSign * ms * 0.0019;
    float2 ellipse = h + float2(44.0, 36.0);
    float wobble = 18.0 * sin(ms * 0.0085 + float(i) * 1.7);
    float2 pos = (ellipse + wobble) * float2(cos(a), sin(a));
    float gather = bwWhipIn(bwRamp(ms, finStart - 145.0, finStart + 4.0), 2.0);
    return lerp(pos, liveCore(), gather);
}

float star8(float2 q, float r)
{
    float ang = atan2(q.y, q.x);
    float d = length(q);
    float spikes = pow(abs(cos(ang * 4.0)), 18.0);
    float second = pow(abs(cos(ang * 4.0 + PI / 2.0)), 18.0) * 0.55;
    float len = r * max(spikes, second);
    return exp(-d / max(len * 0.45, 0.5)) + exp(-d / 2.0);
}

float4 sentinelHud(float2 p, float ms)
{
    float4 acc = float4(0.0, 0.0, 0.0, 0.0);
    float finStart = U.lifespan - 200.0;
    float2 c = initialCore();
    float vis = smoothstep(10.0, 70.0, ms);
    float2 drones[6];
    [unroll] for (int i = 0; i < 6; ++i) drones[i] = apsDronePos(i, ms);

    // The dashed tether linking the drones.
    float tether = 1.0 - smoothstep(finStart - 110.0, finStart - 70.0, ms);
    if (tether > 0.0)
    {
        [unroll] for (int i = 0; i < 6; ++i)
        {
            float along;
            float d = segmentDistance(p, drones[i], drones[(i + 1) % 6], along);
            float dash = step(0.5, frac(along * 14.0 - ms * 0.004));
            compositeOver(acc, SENTINEL_TINT, 0.45 * exp(-d / 0.8) * dash * tether * vis);
        }
    }

    [loop] for (int k = 0; k < 8; ++k)
    {
        float fire = VOLLEY_FIRE[k];
        float since = ms - fire;
        if (since < -70.0 || since > 215.0) continue;
        float2 target = sentinelTarget(k, c);
        float3 beamColour = (k % 2 == 0) ? BEAM_CYAN : BEAM_ORANGE;
        // The lock dial shrinking onto the target.
        if (since <= 30.0)
        {
            float u = saturate((since + 70.0) / 70.0);
            float r = lerp(44.0, 18.5, bwBackOut(u, 1.35));
            float fade = smoothstep(-70.0, -55.0, since) * (1.0 - smoothstep(10.0, 30.0, since));
            float2 q = p - target;
            float ring = ringLine(length(q), r, 0.8) * 0.8;
            float2 aq = abs(q);
            float bracket = 0.0;
            if (aq.x > 0.55 * r && aq.y > 0.55 * r && aq.x < 1.2 * r && aq.y < 1.2 * r)
                bracket = exp(-min(abs(aq.x - 1.1 * r), abs(aq.y - 1.1 * r)) / 0.7);
            float crossMark = (aq.x < 0.7 * r && aq.y < 0.7 * r && min(aq.x, aq.y) < 0.6) ? 0.8 : 0.0;
            compositeOver(acc, beamColour, max(max(ring, bracket), crossMark) * fade * vis);
        }
        // The paired beams, an eight-pointed star at the target.
        if (since >= 0.0 && since <= 112.0)
        {
            float flash = bwSnapFlash(since / 112.0, 0.08, 4.4);
            [unroll] for (int j = 0; j < 2; ++j)
            {
                int di = j == 0 ? (k % 6) : ((k + 3) % 6);
                float2 from = drones[di];
                float along;
                float d = segmentDistance(p, from, target, along);
                float helix = sin(along * length(target - from) * 0.32 - ms * 0.09);
                float width = 1.3 + 0.9 * helix * flash;
                float core = exp(-d / max(width * 0.5, 0.3));
                float halo = 0.4 * exp(-d / (3.0 + 2.0 * flash));
                compositeOver(acc, beamColour, halo * flash);
                compositeOver(acc, lerp(beamColour, WHITE, 0.7), core * flash);
            }
            float s = star8(p - target, 8.0 + 14.0 * flash) * flash;
            compositeOver(acc, lerp(beamColour, WHITE, 0.6), saturate(s));
        }
        // The twin hexagonal shock ring.
        if (since >= 0.0)
        {
            float grow = bwBlastOut(since / 150.0, 2.85);
            float fade = 1.0 - smoothstep(60.0, 215.0, since);
            float2 q = p - target;
            float r1 = lerp(6.0, 0.62 * sentinelBreachRadius(), grow);
            float d1 = abs(hexDistance(q, r1));
            float d2 = abs(hexDistance(rotate(q, 0.52), 0.78 * r1));
            float ring = exp(-d1 / 1.1) + 0.7 * exp(-d2 / 0.9);
            compositeOver(acc, lerp(beamColour, WHITE, 0.3), 0.85 * ring * fade);
        }
    }

    // The drones: winged hulls with ion plumes, a muzzle orb and a trail.
    [loop] for (int i = 0; i < 6; ++i)
    {
        float2 pos = drones[i];
        float2 prev = apsDronePos(i, ms - 6.0);
        float2 heading = length(pos - prev) > 0.0001 ? normalize(pos - prev) : float2(1.0, 0.0);
        // Charge and recoil of the drones firing the current volley.
        float charge = 0.0;
        float recoil = 0.0;
        float2 aim = heading;
        [loop] for (int k = 0; k < 8; ++k)
        {
            if (k % 6 != i && (k + 3) % 6 != i) continue;
            float since = ms - VOLLEY_FIRE[k];
            if (since < -70.0 || since > 112.0) continue;
            float2 toTarget = sentinelTarget(k, c) - pos;
            aim = length(toTarget) > 0.001 ? normalize(toTarget) : heading;
            charge = max(charge, smoothstep(-70.0, 0.0, since) * (since < 0.0 ? 1.0 : 0.0));
            recoil = max(recoil, bwSnapFlash(since / 112.0, 0.08, 4.4));
        }
        pos -= aim * 13.0 * recoil;
        float2 q = p - pos;
        if (dot(q, q) > 40.0 * 40.0 && ms < 100.0) continue;
        float2 fwd = aim;
        float2 side = float2(-fwd.y, fwd.x);
        float2 l = float2(dot(q, fwd), dot(q, side));
        // Hull and swept wings.
        float hull = length(l / float2(6.5, 2.4));
        float wing = abs(l.y) < 9.0 && l.x < 1.0 && l.x > -4.5 - 0.4 * abs(l.y) && l.x < 2.0 - 0.55 * abs(l.y)
            ? 1.0 : 0.0;
        float body = max(1.0 - smoothstep(0.85, 1.1, hull), 0.85 * wing);
        compositeOver(acc, lerp(float3(0.10, 0.16, 0.22), SENTINEL_TINT, 0.35), body * 0.92 * vis);
        float edge = exp(-abs(hull - 1.0) / 0.12) * 0.8;
        compositeOver(acc, SENTINEL_TINT, edge * vis);
        // Ion plumes behind each wing.
        float2 plumeA = l - float2(-7.0, 5.0);
        float2 plumeB = l - float2(-7.0, -5.0);
        float plume = exp(-length(plumeA / float2(3.5, 1.2)) * 1.6) + exp(-length(plumeB / float2(3.5, 1.2)) * 1.6);
        compositeOver(acc, float3(0.45, 0.85, 1.00), 0.7 * plume * vis);
        // The muzzle orb, swelling while charging.
        float orb = exp(-length(l - float2(7.5, 0.0)) / (1.0 + 1.6 * charge + 1.2 * recoil));
        compositeOver(acc, lerp(SENTINEL_TINT, WHITE, 0.5 + 0.5 * charge), orb * vis);
        // A trail of three segments through earlier positions.
        float2 t0 = drones[i];
        float2 t1 = apsDronePos(i, ms - 28.0);
        float2 t2 = apsDronePos(i, ms - 58.0);
        float2 t3 = apsDronePos(i, ms - 92.0);
        float along;
        float trail = 0.55 * exp(-segmentDistance(p, t0, t1, along) / 1.0)
            + 0.35 * exp(-segmentDistance(p, t1, t2, along) / 0.9)
            + 0.18 * exp(-segmentDistance(p, t2, t3, along) / 0.8);
        compositeOver(acc, SENTINEL_TINT, trail * vis * (1.0 - smoothstep(finStart - 20.0, finStart + 10.0, ms)));
    }
    return acc;
}

float3 vividAverage()
{
    float3 avg = U.hasSnapshot != 0 ? snapshot.SampleLevel(mipSamp, float2(0.5, 0.5), 5.0).rgb
                                    : float3(0.60, 0.61, 0.65);
    float a = U.hasSnapshot != 0 ? snapshot.SampleLevel(mipSamp, float2(0.5, 0.5), 5.0).a : 1.0;
    if (a > 0.01) avg /= a;
    float l = luma(avg);
    return saturate(lerp(l.xxx, avg, 1.55) + 0.08);
}

// The shield emblem with a check mark, in units of the crest radius.
float2 crestEmblem(float2 q)
{
    // Flat top, straight sides, a point at the bottom.
    float w = q.y > -0.05 ? 0.52 : 0.52 * saturate((q.y + 0.72) / 0.67);
    float inside = (q.y < 0.52 && q.y > -0.72 && abs(q.x) < w) ? 1.0 : 0.0;
    float along;
    float check = min(segmentDistance(q, float2(-0.24, 0.0), float2(-0.06, -0.2), along),
                      segmentDistance(q, float2(-0.06, -0.2), float2(0.26, 0.26), along));
    return float2(inside, 1.0 - smoothstep(0.05, 0.1, check));
}

float4 shieldHudFragment(QuadOut input) : SV_Target
{
    float2 p = input.local;
    float safe = safetyFade(p);
    if (safe <= 0.001) discard;
    float ms = U.ms;
    float finStart = U.lifespan - 200.0;
    float4 acc = float4(0.0, 0.0, 0.0, 0.0);
    if (U.style == 0) acc = domeHud(p, ms);
    else if (U.style == 1) acc = hexwallHud(p, ms);
    else acc = sentinelHud(p, ms);

    float2 c = liveCore();
    float2 q = p - c;
    if (U.style != 2)
    {
        // The core anchor badge.
        float anchor = smoothstep(15.0, 95.0, ms) * (1.0 - smoothstep(finStart - 60.0, finStart + 15.0, ms));
        if (anchor > 0.0)
        {
            float2 b = hexBadge(rotate(q, ms * 0.003), 9.0);
            float3 col = U.style == 1 ? BARRIER_AMBER : DOME_TINT;
            compositeOver(acc, col, (b.y + 0.5 * exp(-length(q) / 2.0)) * anchor);
            compositeOver(acc, lerp(col, WHITE, 0.4), b.x * anchor);
        }
    }

    if (ms >= finStart)
    {
        float t = (ms - finStart) / 200.0;
        float3 tint = lerp(FINALE_TINT, vividAverage(), 0.35);
        float d = length(q);
        float r1 = lerp(16.0, 134.0, bwBlastOut(t, 2.65));
        float ripple = ringLine(d, r1, 1.5) * (1.0 - smoothstep(0.55, 1.0, t));
        if (t >= 0.07)
        {
            float r2 = lerp(10.0, 88.0, bwBlastOut((t - 0.07) / 0.93, 2.65));
            ripple += 0.8 * ringLine(d, r2, 1.2) * (1.0 - smoothstep(0.6, 1.0, t));
        }
        compositeOver(acc, tint, 0.85 * ripple);
        // The horizontal lock flare.
        float flash = bwSnapFlash(t, 0.11, 3.8);
        float span = 128.0 * (0.38 + 0.62 * flash);
        float flare = flash * exp(-abs(q.y) / (1.2 + 1.5 * flash)) * (1.0 - smoothstep(0.2 * span, span, abs(q.x)));
        compositeOver(acc, lerp(tint, WHITE, 0.6), flare);
        // The crest: it springs in, then snaps shut.
        float R = 32.0 * bwSpringOut(t / 0.45, 6.2, 2.0)
            * bwSnapClose(bwRamp(t, 0.50, 0.99), 0.06, 0.14, 2.65);
        if (R > 0.5)
        {
            float2 u = q / R;
            float ru = length(u);
            float ang = atan2(u.y, u.x) + t * 5.5;
            float part = frac(ang / TAU * 6.0);
            float ring = exp(-abs(ru - 1.0) * R / 1.3) * step(0.12, part) * step(part, 0.88);
            float3 ringColour = U.style == 1 ? lerp(BARRIER_AMBER, tint, 0.5 + 0.5 * u.y) : tint;
            compositeOver(acc, ringColour, ring);
            float2 e = crestEmblem(u);
            float3 emblem = U.style == 1 ? lerp(BARRIER_AMBER, tint, saturate(0.5 - u.y)) : tint;
            compositeOver(acc, emblem * 0.8, 0.55 * e.x);
            compositeOver(acc, WHITE, e.y * e.x);
        }
    }
    acc *= safe;
    if (acc.a <= 0.001 && max(acc.r, max(acc.g, acc.b)) <= 0.001) discard;
    return acc;
}
