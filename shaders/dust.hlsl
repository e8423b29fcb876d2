// Dust Drift: every point of the window has its own erosion moment; an ember rim runs over the
// picture, the point crumbles and a grain leaves from there. Without following each grain's path
// is a closed form of time; with following a compute pass integrates the grains towards the
// cursor. Geometry is in window-local points: origin at the window's centre, x right, y up.
// Shader styles: 0 siphon, 1 gust, 3 nebula.

#include "hash.hlsl"

struct Uniforms
{
    float2 viewport;      // overlay size in points
    float2 imageSize;     // window size in points
    float2 windowOffset;  // window centre minus overlay centre, y up
    float2 focus;         // the sink when following, else the initial point
    float2 initialFocus;
    float2 prevFocus;
    uint2 grid;           // grain grid columns, rows
    float ms;
    float prevMs;
    float lifespan;
    float margin;
    uint style;
    uint hasSnapshot;
    uint followEnabled;   // only in frames whose grains were simulated
    uint simReset;
    uint particleCount;
    uint _pad;
};

cbuffer DustUniforms : register(b0)
{
    Uniforms U;
};

struct DustParticleState
{
    float2 pos;   // window-centred points, y up
    float2 vel;   // points per second
    float2 meta;  // absorbed 0 .. 1, released
};

Texture2D snapshot : register(t0);
SamplerState samp : register(s0);
StructuredBuffer<DustParticleState> statesIn : register(t8);
RWStructuredBuffer<DustParticleState> states : register(u0);

static const float PI = 3.14159265;
static const float TAU = 6.28318531;

#include "quad.hlsl"

float4 toClip(float2 pt)
{
    return float4((pt + U.windowOffset) * 2.0 / U.viewport, 0.0, 1.0);
}

float powSafe(float x, float e)
{
    return x <= 0.0 ? 0.0 : pow(x, e);
}

float luma(float3 c)
{
    return dot(c, float3(0.299, 0.587, 0.114));
}

bool isSiphon() { return U.style == 0u; }
bool isGust() { return U.style == 1u; }
bool isNebula() { return U.style == 3u; }

// Four octaves of value noise; a loop so that the body is compiled once.
float fbm(float2 p)
{
    float sum = 0.0;
    float amp = 0.5;
    [loop]
    for (int o = 0; o < 4; ++o) {
        sum += amp * valueNoise(p);
        p = 2.03 * p + float2(17.1, 31.7);
        amp *= 0.5;
    }
    return sum;
}

// A divergence-free eddy field: central differences of fbm, sampled in a loop so that the noise
// is compiled once per call site.
float2 curl2D(float2 p)
{
    const float e = 0.22;
    float4 f = float4(0.0, 0.0, 0.0, 0.0);
    [loop]
    for (int k = 0; k < 4; ++k) {
        float2 offset = k == 0 ? float2(e, 0.0) : (k == 1 ? float2(-e, 0.0) : (k == 2 ? float2(0.0, e) : float2(0.0, -e)));
        float v = fbm(p + offset);
        f.x = k == 0 ? v : f.x;
        f.y = k == 1 ? v : f.y;
        f.z = k == 2 ? v : f.z;
        f.w = k == 3 ? v : f.w;
    }
    float dx = (f.x - f.y) / (2.0 * e);
    float dy = (f.z - f.w) / (2.0 * e);
    return float2(dy, -dx);
}

// Two eddy fields blended, evaluated in one loop.
float2 curlPair(float2 p0, float w0, float2 p1, float w1)
{
    float2 sum = float2(0.0, 0.0);
    [loop]
    for (int k = 0; k < 2; ++k) {
        sum += curl2D(k == 0 ? p0 : p1) * (k == 0 ? w0 : w1);
    }
    return sum;
}

float2 halfSize()
{
    return max(U.imageSize * 0.5, 1.0);
}

float erodeMoment(float2 p)
{
    float2 hsz = halfSize();
    // One fbm per style; the argument is chosen first so the noise is compiled once.
    float2 arg = isSiphon() ? 0.015 * p + 5.3 : (isGust() ? 0.0135 * p + float2(11.3, 27.9) : 0.02 * p + 19.1);
    float n = fbm(arg);
    if (isSiphon()) {
        float2 sink0 = U.followEnabled != 0u ? U.initialFocus : float2(0.0, 0.0);
        float maxD = length(hsz + abs(sink0)) + 24.0;
        float organic = (n - 0.5) * 105.0;
        float far = 1.0 - clamp(length(p - sink0) / max(maxD, 1.0), 0.0, 1.0);
        return clamp(90.0 + bwWhipIn(far, 1.85) * 465.0 + organic, 85.0, 590.0);
    }
    if (isGust()) {
        float fine = valueNoise(0.055 * p + 3.7);
        float2 axis = U.followEnabled != 0u && length(U.initialFocus) > 4.0 ? normalize(U.initialFocus)
                                                                           : normalize(float2(0.76, 0.65));
        float sweep = clamp(0.5 - dot(p / (2.0 * hsz), axis), 0.0, 1.0);
        float w = clamp(0.52 * n + 0.48 * sweep, 0.0, 1.0);
        return clamp(85.0 + bwWhipIn(w, 1.92) * 515.0 + (fine - 0.5) * 52.0, 80.0, 645.0);
    }
    float maxR = max(length(hsz), 1.0);
    float rn = clamp(1.18 * length(p) / maxR, 0.0, 1.0);
    return clamp(90.0 + bwWhipIn(rn, 1.75) * 255.0 + (n - 0.5) * 54.0, 85.0, 385.0);
}

struct Grain
{
    float2 origin;
    float h1, h2, h3;
    bool fine;
    float erosion;
    float life;
};

Grain grainOf(uint i)
{
    Grain g;
    uint cells = U.grid.x * U.grid.y;
    if (i < cells) {
        float2 idx = float2(float(i % U.grid.x), float(i / U.grid.x));
        float2 cell = U.imageSize / float2(U.grid);
        g.h1 = hash12(idx + 9.7);
        g.h2 = hash12Affine(idx.yx, 0.196921006, 3.22703004);
        g.h3 = hash12Affine(idx, 0.254657, 5.8870101);
        g.origin = -U.imageSize * 0.5 + (idx + 0.5) * cell + (float2(g.h1, g.h2) - 0.5) * 0.72 * cell;
        g.fine = false;
    } else {
        uint f = i - cells;
        float2 seed = float2(float(f % 128u), float(f / 128u));
        g.h1 = hash12(seed + 79.3);
        g.h2 = hash12Affine(seed.yx, 0.229913011, 1.61866999);
        g.h3 = hash12Affine(seed, 0.328889012, 4.52609015);
        g.origin = (float2(g.h1, g.h2) - 0.5) * U.imageSize * 0.98;
        g.fine = true;
    }
    g.erosion = erodeMoment(g.origin) + (g.h3 - 0.5) * 18.0;
    bool following = U.followEnabled != 0u;
    if (isSiphon()) {
        g.life = following ? min(lerp(410.0, 580.0, powSafe(g.h2, 0.85)), max(280.0, U.lifespan - 35.0 - g.erosion))
                           : lerp(380.0, 570.0, powSafe(g.h2, 0.85));
    } else if (isGust()) {
        g.life = following ? min(lerp(430.0, 600.0, g.h2), max(320.0, U.lifespan - 15.0 - g.erosion))
                           : lerp(400.0, 570.0, g.h2);
    } else {
        g.life = lerp(460.0, 660.0, g.h2);
    }
    return g;
}

float2 rotate2(float2 v, float a)
{
    float c = cos(a);
    float s = sin(a);
    return float2(c * v.x - s * v.y, s * v.x + c * v.y);
}

// Where a grain is at life fraction p when nothing is simulated.
float2 closedFormPath(Grain g, float p)
{
    float2 o = g.origin;
    if (isSiphon()) {
        float d = length(o);
        float a = atan2(o.y, o.x);
        float ribbon = (0.32 * sin(3.0 * a + 2.2 * g.h1) + 0.28 * (g.h2 - 0.5)) * smoothstep(0.0, 0.16, p);
        float swirl = (ribbon + bwSpinUp(p, 0.45, 2.45 + 1.45 * g.h3, 2.35)) * (g.fine ? 1.22 : 1.0);
        float pull = bwAnticipateWhip(p, 0.055, 0.12, 2.65 + 0.35 * g.h1);
        float arch = sin(PI * p) * min(0.28 * d, 56.0) * (g.h2 - 0.35) * (1.0 - bwWhipIn(p, 2.2));
        float2 dir = float2(cos(a + swirl), sin(a + swirl));
        return dir * d * max(0.0, 1.0 - pull) + float2(-dir.y, dir.x) * arch;
    }
    if (isGust()) {
        float2 wind = normalize(float2(0.62, 0.78));
        float2 eddies = curlPair(0.011 * o + float2(1.55 * p, 3.7 * g.h1), 0.66,
                                 0.026 * o - float2(4.1 * g.h2, 2.45 * p), 0.34);
        float drift = lerp(108.0, 265.0, powSafe(g.h1, 0.82)) * max(0.0, bwAnticipateWhip(p, 0.035, 0.09, 2.45))
            * (g.fine ? 1.28 : 1.0);
        float eddy = lerp(34.0, 88.0, g.h2) * bwBlastOut(p, 1.9) * (1.0 - 0.32 * bwWhipIn(p, 2.4));
        return o + wind * drift + eddies * eddy;
    }
    float hover = clamp(p / 0.28, 0.0, 1.0);
    float launch = clamp((p - 0.24) / 0.76, 0.0, 1.0);
    float whip = bwWhipIn(launch, 2.55);
    float2 turned = rotate2(o, (1.10 + 1.05 * g.h2) * whip * 2.25) * (1.0 + (0.68 + 1.25 * powSafe(g.h3, 0.80)) * whip);
    // The hovering drift and the scatter, evaluated together.
    float2 moved = curlPair(0.022 * o + 5.0 * g.h1, 12.0 * sin(hover * PI * 0.5),
                            0.011 * o + float2(2.15 * launch + 4.3 * g.h2, 3.7 * g.h1),
                            (72.0 + 115.0 * g.h1) * bwWhipIn(launch, 2.25));
    float lift = (58.0 + 92.0 * g.h1) * whip;
    return turned + moved + float2(0.0, lift);
}

float2 overlayMin()
{
    return -0.5 * U.viewport - U.windowOffset;
}

float2 overlayMax()
{
    return 0.5 * U.viewport - U.windowOffset;
}

float edgeSafety(float2 p)
{
    float2 lo = p - overlayMin();
    float2 hi = overlayMax() - p;
    return smoothstep(2.0, 22.0, min(min(lo.x, lo.y), min(hi.x, hi.y)));
}

float2 windowUV(float2 p)
{
    return float2(p.x / max(U.imageSize.x, 1.0) + 0.5, 0.5 - p.y / max(U.imageSize.y, 1.0));
}

float3 placeholderColour(float2 uv)
{
    float3 base = lerp(float3(0.48, 0.52, 0.60), float3(0.66, 0.68, 0.74), step(0.23, uv.x));
    float3 sun = float3(0.24, 0.16, 0.08) * exp(-2.2 * length((uv - float2(0.62, 0.38)) * float2(3.5, 2.5)));
    return clamp(base + sun, 0.25, 0.90);
}

// ---------------------------------------------------------------------------------------------
// The simulation while following

float2 releaseVelocity(Grain g, float2 target)
{
    if (isSiphon()) {
        float2 toTarget = target - g.origin;
        float2 dir = length(toTarget) > 1e-3 ? normalize(toTarget) : float2(1.0, 0.0);
        float2 tangent = float2(-dir.y, dir.x);
        float b = atan2(-toTarget.y, -toTarget.x);
        float swirl = (95.0 + 135.0 * g.h3) * (g.fine ? 1.18 : 1.0)
            + 85.0 * (0.45 * sin(3.0 * b + 2.2 * g.h1) + 0.55 * (g.h2 - 0.35));
        return tangent * swirl + dir * lerp(20.0, 65.0, g.h1);
    }
    return curl2D(0.013 * g.origin + float2(3.7 * g.h1, 4.1 * g.h2)) * lerp(38.0, 88.0, g.h2)
        + float2(cos(TAU * g.h3), sin(TAU * g.h3)) * lerp(10.0, 34.0, g.h1);
}

// Splits the velocity along and across `axis` (a unit vector) and damps the parts apart.
float2 dampParts(float2 vel, float2 axis, float towardsK, float awayK, float crossK, float dt)
{
    float along = dot(vel, axis);
    float2 cross = vel - axis * along;
    along *= exp(-(along > 0.0 ? towardsK : awayK) * dt);
    return axis * along + cross * exp(-crossK * dt);
}

void stepGrain(inout DustParticleState s, Grain g, float2 target, float dt, float age, float t1)
{
    float p = clamp(age / g.life, 0.0, 1.0);
    float2 toTarget = target - s.pos;
    float d = length(toTarget);
    if (isSiphon()) {
        float2 radial = toTarget / sqrt(d * d + 64.0);
        float2 axis = d > 1e-4 ? toTarget / d : float2(1.0, 0.0);
        float2 tangent = float2(-axis.y, axis.x);
        float2 accel = radial * (lerp(1350.0, 2250.0, g.h1) * (g.fine ? 1.15 : 1.0) + min(d, 1600.0) * lerp(5.5, 8.8, g.h1))
                * smoothstep(0.0, 0.18, p) * (0.30 + 2.45 * powSafe(p, 1.4))
            + tangent * (280.0 + 240.0 * g.h3) * sin(PI * p) * (1.0 - smoothstep(0.45, 0.85, p)) * smoothstep(12.0, 120.0, d);
        s.vel += accel * dt;
        s.vel = dampParts(s.vel, axis, 0.45, 3.80,
                          lerp(1.60, 7.50, powSafe(p, 1.2)) + 5.0 * (1.0 - smoothstep(14.0, 100.0, d)), dt);
        float speed = length(s.vel);
        if (speed > 3200.0) s.vel *= 3200.0 / speed;
        s.pos += s.vel * dt;
        if (d < 18.0 && p > 0.08) {
            s.meta.x = min(1.0, s.meta.x + dt * (9.5 + 14.5 * (1.0 - smoothstep(4.0, 18.0, d))));
            s.vel *= exp(-7.5 * dt);
        }
        return;
    }
    float2 dir = toTarget / sqrt(d * d + 144.0);
    float2 axis = d > 1e-4 ? toTarget / d : float2(1.0, 0.0);
    float2 eddies = curlPair(0.0085 * s.pos + float2(0.0007 * t1, 3.7 * g.h1), 0.68,
                             0.020 * s.pos - float2(4.1 * g.h2, 0.0012 * t1), 0.32);
    float2 accel = dir * (lerp(1150.0, 1950.0, g.h1) * (g.fine ? 1.18 : 1.0) + min(d, 1500.0) * lerp(3.2, 5.2, g.h1))
            * smoothstep(0.02, 0.25, p) * (0.22 + 1.95 * powSafe(p, 1.35))
        + eddies * lerp(240.0, 480.0, g.h2) * (1.0 - 0.58 * smoothstep(0.42, 1.0, p));
    s.vel += accel * dt;
    s.vel = dampParts(s.vel, axis, 0.45, 3.20, lerp(1.40, 2.20, g.h3) + 2.40 * smoothstep(0.18, 0.85, p), dt);
    float speed = length(s.vel);
    if (speed > 2800.0) s.vel *= 2800.0 / speed;
    s.pos += s.vel * dt;
    if (d < 26.0 && p > 0.14) {
        s.meta.x = min(1.0, s.meta.x + dt * (6.5 + 9.5 * (1.0 - smoothstep(5.0, 26.0, d))) * smoothstep(0.12, 0.28, p));
        s.vel *= exp(-5.5 * dt);
    }
}

// Member by member: a whole-struct store into the buffer trips the SPIR-V optimiser.
void storeState(uint i, DustParticleState s)
{
    states[i].pos = s.pos;
    states[i].vel = s.vel;
    states[i].meta = s.meta;
}

[numthreads(256, 1, 1)]
void dustSimulateParticles(uint3 id : SV_DispatchThreadID)
{
    uint i = id.x;
    if (i >= U.particleCount) return;
    Grain g = grainOf(i);
    DustParticleState fresh;
    fresh.pos = g.origin;
    fresh.vel = float2(0.0, 0.0);
    fresh.meta = float2(0.0, 0.0);
    DustParticleState s = fresh;
    if (U.simReset == 0u) {
        s.pos = states[i].pos;
        s.vel = states[i].vel;
        s.meta = states[i].meta;
    }
    float ms = U.ms;
    if (ms < g.erosion) {
        storeState(i, fresh);
        return;
    }
    float tStart = U.simReset != 0u ? 0.0 : U.prevMs;
    float span = ms - tStart;
    if (span <= 0.001) {
        if (s.meta.y < 0.5) {
            s.pos = g.origin;
            s.vel = releaseVelocity(g, U.focus);
            s.meta = float2(0.0, 1.0);
        }
        storeState(i, s);
        return;
    }
    // Equal sub-steps of at most 8.3 ms keep the integration stable across rates and hitches.
    uint steps = uint(clamp(ceil(span / 8.333), 1.0, 8.0));
    float stepMs = span / float(steps);
    [loop]
    for (uint k = 1; k <= steps; ++k) {
        float t1 = tStart + stepMs * float(k);
        if (t1 < g.erosion) continue;
        float2 target = lerp(U.prevFocus, U.focus, float(k) / float(steps));
        float dtMs = stepMs;
        if (s.meta.y < 0.5) {
            s.pos = g.origin;
            s.vel = releaseVelocity(g, target);
            s.meta = float2(0.0, 1.0);
            dtMs = min(stepMs, t1 - g.erosion);
        }
        float age = t1 - g.erosion;
        if (age <= g.life + 16.0 && s.meta.x < 0.999) stepGrain(s, g, target, dtMs / 1000.0, age, t1);
    }
    storeState(i, s);
}

// ---------------------------------------------------------------------------------------------
// Window and accent passes

struct QuadOut
{
    float4 pos : SV_Position;
    float2 p : TEXCOORD0;
};

float2 sinkPoint()
{
    return U.followEnabled != 0u ? U.focus : float2(0.0, 0.0);
}

QuadOut dustQuadVertex(uint vid : SV_VertexID)
{
    float2 c = quadCorner(vid);
    float2 hsz = U.imageSize * 0.5;
    float2 sink = sinkPoint();
    float2 lo = max(min(-hsz - 28.0, sink - 46.0), overlayMin());
    float2 hi = min(max(hsz + 28.0, sink + 46.0), overlayMax());
    float2 pt = lerp(lo, hi, float2(c.x, 1.0 - c.y));
    QuadOut o;
    o.pos = toClip(pt);
    o.p = pt;
    return o;
}

float roundedBox(float2 p, float2 h, float r)
{
    float2 q = abs(p) - (h - r);
    return length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - r;
}

float4 dustWindowFragment(QuadOut i) : SV_Target
{
    float2 p = i.p;
    float ms = U.ms;
    float2 hsz = U.imageSize * 0.5;
    float d = roundedBox(p, hsz, 12.0);
    if (d > 0.8) discard;
    float mask = 1.0 - smoothstep(-0.7, 0.7, d);
    // Sand pores make the eroding edge gritty and perforated.
    float moment = erodeMoment(p);
    float t = moment + (hash12(floor((p + hsz) * 1.15)) - 0.5) * 26.0;
    float remain = 1.0 - smoothstep(-16.0, 10.0, ms - t);
    if (remain <= 0.002) discard;
    float2 uv = clamp(windowUV(p), 0.001, 0.999);
    float3 colour;
    float texA = 1.0;
    if (U.hasSnapshot != 0u) {
        float4 s = snapshot.SampleLevel(samp, uv, 0.0);
        if (s.a < 0.01) discard;
        colour = s.rgb / s.a;
        texA = s.a;
    } else {
        colour = placeholderColour(uv);
    }
    // A warm ember rim runs ahead of the erosion, and the border charges up.
    float heat = exp(-abs(ms - moment + 6.0) / 22.0) * smoothstep(20.0, 85.0, ms);
    float charge = 0.24 * smoothstep(-16.0, 0.0, d) * smoothstep(10.0, 85.0, ms);
    float l = luma(colour);
    float3 rim = lerp(saturate(lerp(float3(l, l, l), colour, 1.35)), float3(1.00, 0.88, 0.58), 0.52);
    colour = saturate(colour + rim * (0.62 * heat + charge));
    float a = mask * texA * remain;
    return float4(colour * a, a);
}

float4 dustAccentFragment(QuadOut i) : SV_Target
{
    if (!isSiphon()) discard;
    float ms = U.ms;
    float safety = edgeSafety(i.p);
    float r = length(i.p - sinkPoint());
    if (r > 48.0) discard;
    float appear = bwSpringOut(bwRamp(ms, 55.0, 200.0), 6.8, 12.2);
    float close = bwRamp(ms, 975.0, 1174.0);
    float scale = bwSnapClose(close, 0.24, 0.22, 2.75);
    float ring = max(0.8, 13.5 * appear * scale);
    float flash = bwSnapFlash(bwRamp(ms, 1005.0, 1168.0), 0.12, 4.6);
    float value = (exp(-abs(r - ring) / 1.85) * (0.72 + 0.55 * flash)
                   + exp(-r / max(4.6 * scale, 1.2)) * (0.58 + 1.15 * flash))
        * smoothstep(45.0, 95.0, ms) * (1.0 - smoothstep(0.84, 1.0, close)) * safety;
    if (value <= 0.003) discard;
    float3 colour = lerp(float3(1.00, 0.90, 0.68), float3(1.0, 1.0, 1.0), clamp(0.55 + 0.40 * flash, 0.0, 1.0));
    return float4(colour * value, clamp(0.78 * value, 0.0, 0.94));
}

// ---------------------------------------------------------------------------------------------
// Grains

struct GrainOut
{
    float4 pos : SV_Position;
    float2 q : TEXCOORD0;                       // in units of the streak's hsz length and radius
    nointerpolation float2 uv : TEXCOORD1;      // where the grain's colour is read
    nointerpolation float4 look : TEXCOORD2;    // alpha, ember, glint
};

GrainOut hiddenGrain()
{
    GrainOut o = (GrainOut)0;
    o.pos = float4(2.0, 2.0, 0.0, 1.0);
    return o;
}

GrainOut dustParticleVertex(uint vid : SV_VertexID, uint iid : SV_InstanceID)
{
    float ms = U.ms;
    Grain g = grainOf(iid);
    float age = ms - g.erosion;
    if (age < -6.0 || age >= g.life) return hiddenGrain();
    float p = clamp(age / g.life, 0.0, 1.0);
    bool following = U.followEnabled != 0u;
    float2 pos;
    float2 vel;
    float absorbed = 0.0;
    if (following) {
        float2 meta = statesIn[iid].meta;
        if (meta.x >= 0.995) return hiddenGrain();
        bool released = meta.y > 0.5;
        pos = released ? statesIn[iid].pos : g.origin;
        vel = released ? statesIn[iid].vel * 0.016 : float2(0.0, 0.0);
        absorbed = meta.x;
    } else {
        // Now and 16 ms before, in one loop so the path is compiled once.
        float2 now = float2(0.0, 0.0);
        float2 before = float2(0.0, 0.0);
        [loop]
        for (int k = 0; k < 2; ++k) {
            float2 q = closedFormPath(g, k == 0 ? p : clamp((age - 16.0) / g.life, 0.0, 1.0));
            now = k == 0 ? q : now;
            before = k == 1 ? q : before;
        }
        pos = now;
        vel = now - before;
    }
    float speed = length(vel);
    float2 dir = speed < 0.05 ? float2(1.0, 0.0) : vel / speed;
    float2 normal = float2(-dir.y, dir.x);
    float radius = (g.fine ? lerp(1.30, 0.52, bwWhipIn(p, 1.55)) : lerp(2.45, 0.80, bwWhipIn(p, 1.55))) * (0.72 + 0.58 * g.h1);
    if (isNebula()) radius *= lerp(1.0, 0.50, bwWhipIn(clamp((p - 0.35) / 0.65, 0.0, 1.0), 1.65));
    radius *= lerp(1.0, 0.35, absorbed);
    float halfLen = clamp(radius + speed * (isSiphon() ? 0.56 : 0.48), radius,
                          isSiphon() || following ? 14.5 : 11.5);

    float glint = min(1.0, powSafe(max(sin(age * (0.018 + 0.016 * g.h1) + 6.283 * g.h3), 0.0), 4.0) + 0.45 * absorbed);
    float ember = 0.65 * (1.0 - smoothstep(0.0, 0.24, p));
    float fadeOut;
    if (isSiphon()) {
        fadeOut = 1.0 - smoothstep(0.88, 1.0, p);
    } else if (isGust() && following) {
        fadeOut = 1.0 - smoothstep(0.72, 1.0, p);
    } else if (isNebula()) {
        float spread = length(pos - g.origin);
        float thin = 1.0 / (1.0 + 0.48 * powSafe(spread / max(0.72 * min(U.imageSize.x, U.imageSize.y), 140.0), 1.15));
        fadeOut = (1.0 - bwWhipIn(clamp((p - 0.5) / 0.5, 0.0, 1.0), 1.95)) * lerp(1.0, thin, smoothstep(0.45, 0.85, p))
            * (1.0 - smoothstep(0.86, 1.0, p));
    } else {
        fadeOut = 1.0 - smoothstep(0.68, 1.0, p);
    }
    float tail = isNebula() ? 1.0 - smoothstep(1020.0, 1178.0, ms) : 1.0 - smoothstep(U.lifespan - 85.0, U.lifespan - 2.0, ms);
    float alpha = smoothstep(-6.0, 16.0, age) * fadeOut * tail * (1.0 - absorbed) * edgeSafety(pos) * (g.fine ? 0.82 : 0.96);
    if (alpha <= 0.003) return hiddenGrain();

    float2 c = quadCorner(vid) * 2.0 - 1.0;
    float2 extent = float2(halfLen + 0.8, radius + 0.8);
    float2 pt = pos + dir * c.x * extent.x + normal * c.y * extent.y;
    GrainOut o;
    o.pos = toClip(pt);
    o.q = c * extent / float2(halfLen, radius);
    o.uv = clamp(windowUV(g.origin), 0.002, 0.998);
    o.look = float4(alpha, ember, glint, 0.0);
    return o;
}

float4 dustParticleFragment(GrainOut i) : SV_Target
{
    float r2 = dot(i.q, i.q);
    if (r2 > 1.3) discard;
    float r = sqrt(r2);
    float mask = clamp(0.72 * smoothstep(1.0, 0.22, r) + 0.38 * exp(-2.4 * r2), 0.0, 1.0);
    float3 colour;
    if (U.hasSnapshot != 0u) {
        float4 s = snapshot.SampleLevel(samp, i.uv, 0.0);
        if (s.a < 0.03) discard;
        colour = s.rgb / s.a;
    } else {
        colour = placeholderColour(i.uv);
    }
    float l = luma(colour);
    float3 vivid = clamp(lerp(float3(l, l, l), colour, 1.28) * 1.06, 0.06, 1.0);
    vivid += float3(1.00, 0.94, 0.78) * (0.38 * i.look.y + 0.52 * i.look.z);
    float a = mask * i.look.x;
    return float4(saturate(vivid) * a, a);
}
