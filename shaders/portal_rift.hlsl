// Pixel Portal: the celestial window stretch and the portal picture itself, the astral rift or the
// ray-marched black hole. Included by portal.hlsl after the shared helpers.

float max3(float3 v)
{
    return max(v.x, max(v.y, v.z));
}

float4 premulOver(float4 dst, float3 rgb, float a)
{
    a = saturate(a);
    return float4(rgb * a + dst.rgb * (1.0 - a), a + dst.a * (1.0 - a));
}

float4 addGlow(float4 dst, float3 glow, float backing)
{
    float a = clamp(dst.a + clamp(max(backing, 0.85 * max3(glow)), 0.0, 1.0) * (1.0 - 0.55 * dst.a),
                    0.0, 1.0);
    return float4(dst.rgb + glow, a);
}

float hash21(float2 p)
{
    p = frac(p * float2(123.34, 456.21));
    p += dot(p, p + 45.32);
    return frac(p.x * p.y);
}

float hash11(float p)
{
    p = frac(0.1031 * p);
    p *= p + 33.33;
    p *= p + p;
    return frac(p);
}

float noise2(float2 p)
{
    float2 i = floor(p);
    float2 f = frac(p);
    float2 w = f * f * (3.0 - 2.0 * f);
    float a = hash21(i);
    float b = hash21(i + float2(1.0, 0.0));
    float c = hash21(i + float2(0.0, 1.0));
    float d = hash21(i + float2(1.0, 1.0));
    return lerp(lerp(a, b, w.x), lerp(c, d, w.x), w.y);
}

float fbm3(float2 p)
{
    float sum = 0.0;
    float amp = 0.52;
    [unroll] for (int k = 0; k < 3; ++k)
    {
        sum += amp * noise2(p);
        p = float2(0.80 * p.x - 0.60 * p.y, 0.60 * p.x + 0.80 * p.y) * 2.08 + float2(7.3, 13.7);
        amp *= 0.5;
    }
    return sum;
}

float hash31(float3 p)
{
    p = frac(p * float3(0.1031, 0.1030, 0.0973));
    p += dot(p, p.yxz + 33.33);
    return frac((p.x + p.y) * p.z);
}

float noise3(float3 p)
{
    float3 i = floor(p);
    float3 f = frac(p);
    float3 w = f * f * (3.0 - 2.0 * f);
    float n000 = hash31(i);
    float n100 = hash31(i + float3(1, 0, 0));
    float n010 = hash31(i + float3(0, 1, 0));
    float n110 = hash31(i + float3(1, 1, 0));
    float n001 = hash31(i + float3(0, 0, 1));
    float n101 = hash31(i + float3(1, 0, 1));
    float n011 = hash31(i + float3(0, 1, 1));
    float n111 = hash31(i + float3(1, 1, 1));
    float a = lerp(lerp(n000, n100, w.x), lerp(n010, n110, w.x), w.y);
    float b = lerp(lerp(n001, n101, w.x), lerp(n011, n111, w.x), w.y);
    return lerp(a, b, w.z);
}

float fbm3D3(float3 p)
{
    float sum = 0.0;
    float amp = 0.54;
    [unroll] for (int k = 0; k < 3; ++k)
    {
        sum += amp * noise3(p);
        p = float3(0.8 * p.x - 0.6 * p.z, 1.06 * p.y, 0.6 * p.x + 0.8 * p.z) * 2.08 +
            float3(5.3, 2.7, 11.1);
        amp *= 0.5;
    }
    return sum;
}

float fbm3D2(float3 p)
{
    float3 q = float3(0.8 * p.x - 0.6 * p.z, 1.08 * p.y, 0.6 * p.x + 0.8 * p.z) * 2.12 +
               float3(3.1, 7.9, 4.7);
    return 0.65 * noise3(p) + 0.35 * noise3(q);
}

float3 blackbodyLinear(float K)
{
    float u = clamp((K - 1100.0) / 10900.0, 0.0, 1.0);
    float3 c0 = float3(0.68, 0.032, 0.002);
    float3 c1 = float3(1.00, 0.145, 0.010);
    float3 c2 = float3(1.00, 0.430, 0.095);
    float3 c3 = float3(1.00, 0.800, 0.520);
    float3 c4 = float3(0.96, 0.980, 1.000);
    if (u < 0.16) return lerp(c0, c1, u / 0.16);
    if (u < 0.40) return lerp(c1, c2, (u - 0.16) / 0.24);
    if (u < 0.70) return lerp(c2, c3, (u - 0.40) / 0.30);
    return lerp(c3, c4, (u - 0.70) / 0.30);
}

float3 acesFilmic(float3 x)
{
    return clamp(x * (2.51 * x + 0.03) / (x * (2.43 * x + 0.59) + 0.14), 0.0, 1.0);
}

// A line of half width w around distance d, anti-aliased over aa.
float lineMask(float d, float w, float aa)
{
    return 1.0 - smoothstep(w, w + aa, abs(d));
}

float wrapAngle(float a)
{
    return a - TAU * floor((a + PI) / TAU);
}

// ---------------------------------------------------------------------------------------------
// Celestial window: the whole window stretched continuously into the hole.

struct CelestialWindowOut
{
    float4 pos : SV_Position;
    float2 P : TEXCOORD0;
};

CelestialWindowOut CelestialWindowVS(uint vid : SV_VertexID)
{
    float p = U.portalRadius;
    float pad = max(1.45 * p, 110.0);
    float2 lo = min(-U.imageSize * 0.5 - pad, min(U.initialFocus, U.focus) - 1.5 * p);
    float2 hi = max(U.imageSize * 0.5 + pad, max(U.initialFocus, U.focus) + 1.5 * p);
    float2 overlayLo = -U.viewport * 0.5 - U.windowOffset;
    float2 overlayHi = U.viewport * 0.5 - U.windowOffset;
    lo = clamp(lo, overlayLo, overlayHi);
    hi = clamp(hi, overlayLo, overlayHi);
    float2 P = lerp(lo, hi, quadCorner(vid % 6));
    CelestialWindowOut o;
    o.pos = toClip(P);
    o.P = P;
    return o;
}

float4 CelestialWindowPS(CelestialWindowOut i) : SV_Target
{
    float ms = U.ms;
    if (ms >= 835.0) discard;
    float p = U.portalRadius;
    float uPull = clamp((ms - 65.0) / 760.0, 0.0, 1.0);
    float ease = bwWhipIn(uPull, 2.35);
    float2 anchor = lerp(U.initialFocus, U.focus, smoothstep(0.0, 0.55, uPull));
    float2 rel = i.P - anchor;
    float rNorm = length(rel) / max(p, 1.0);

    // The hole eats the middle.
    float s = clamp(celestialJellyAxes(ms).x, 0.0, 1.0);
    float mask = smoothstep(0.28 * s, 0.68 * max(s, 0.05), rNorm);

    // Flatten towards the tilted equator, then pull and twist like a Kepler disk.
    float2 t = rotate(rel, 0.148);
    t.y *= 1.0 + 1.35 * pow(ease, 1.15) * smoothstep(2.6, 0.5, rNorm);
    float rEq = length(t);
    float extent = max(length(U.imageSize * 0.5 + abs(U.initialFocus)), 1.0);
    float srcR = rEq * lerp(1.0, 1.0 / max(1.0 - 0.955 * ease, 0.045), smoothstep(0.0, 0.70, uPull)) +
                 ease * extent * 0.48 * exp(-rEq / max(0.55 * extent, 80.0));
    float2 dir = rEq > 0.0001 ? t / rEq : float2(1.0, 0.0);
    dir = rotate(dir, -(ease * (2.35 + 5.8 * exp(-rEq / max(1.35 * p, 58.0)))) - 0.148);
    float2 src = U.initialFocus + dir * srcR;

    // The window's outline, rounding and softening while it is swallowed.
    float2 halfSize = U.imageSize * 0.5;
    float corner = min(lerp(12.0, 0.55 * min(halfSize.x, halfSize.y), smoothstep(0.30, 0.85, uPull)),
                       min(halfSize.x, halfSize.y));
    float2 qb = abs(src) - (halfSize - corner);
    float boxD = length(max(qb, 0.0)) + min(max(qb.x, qb.y), 0.0) - corner;
    float e = max(fwidth(boxD), 1.0) * lerp(1.0, 4.5, smoothstep(0.35, 0.88, uPull));
    float coverage = 1.0 - smoothstep(-e, e, boxD);

    float2 uv = float2(src.x / max(U.imageSize.x, 1.0) + 0.5, 0.5 - src.y / max(U.imageSize.y, 1.0));
    float heat = smoothstep(2.25, 0.55, rNorm) * smoothstep(0.04, 0.40, uPull);
    float2 shift = float2(dir.x, -dir.y) * 0.009 * heat;
    float4 g = image.Sample(linearClampMip, uv);
    float r = image.Sample(linearClampMip, uv + shift).r;
    float b = image.Sample(linearClampMip, uv - shift).b;
    float3 rgb = float3(r, g.g, b) / max(g.a, 0.0001);

    float3 heatColour = lerp(float3(0.86, 0.24, 0.03), float3(1.00, 0.80, 0.42),
                             smoothstep(0.32, 0.96, heat));
    rgb = lerp(rgb, 0.30 * rgb + 0.92 * heatColour,
               clamp(0.62 * heat + 0.42 * smoothstep(0.62, 0.94, uPull), 0.0, 0.88));

    float alpha = coverage * g.a * mask * (1.0 - smoothstep(730.0, 835.0, ms));
    if (alpha <= 0.002) discard;
    return float4(min(rgb, 1.0) * alpha, alpha);
}

// ---------------------------------------------------------------------------------------------
// The portal picture: a square around the focus, in portal radii.

struct PortalOut
{
    float4 pos : SV_Position;
    float2 p : TEXCOORD0;
};

PortalOut AstralPortalVS(uint vid : SV_VertexID)
{
    float halfSize = (U.style == 2 ? 3.60 : 2.15) * U.portalRadius;
    float2 rel = (quadCorner(vid % 6) - 0.5) * 2.0 * halfSize;
    PortalOut o;
    o.pos = toClip(U.focus + rel);
    o.p = rel / max(U.portalRadius, 1.0);
    return o;
}

// Distance to an ellipse of radii ab turned by angle, and the point's angle around it.
float2 ellipseDistance(float2 q, float2 ab, float angle)
{
    float2 e = rotate(q, -angle);
    float2 n = e / ab;
    float k = length(n);
    float grad = length(e / (ab * ab)) / max(k, 0.0001);
    return float2((k - 1.0) / max(grad, 0.0001), atan2(n.y, n.x));
}

float4 astralRift(float2 p, float ms, float px)
{
    float t = ms / 1000.0;
    float open = bwBackOut(clamp((ms - 40.0) / 220.0, 0.0, 1.0), 1.55);
    float closeU = clamp((ms - 860.0) / 130.0, 0.0, 1.0);
    float close = bwSnapClose(closeU, 0.09, 0.22, 2.80);
    float breath = 1.0 + 0.026 * sin(15.0 * t) * smoothstep(40.0, 240.0, ms) *
                   (1.0 - smoothstep(860.0, 940.0, ms));
    float scale = open * close * breath;
    float visibility = smoothstep(40.0, 95.0, ms) * (1.0 - smoothstep(966.0, 994.0, ms));
    float spin = bwSpinUp(bwRamp(ms, 40.0, 990.0), 0.72, 2.45, 2.45);
    float4 col = float4(0.0, 0.0, 0.0, 0.0);

    if (visibility > 0.002 && scale > 0.015)
    {
        float2 q = rotate(p / scale, 5.2 * bwWhipIn(closeU, 2.45));
        float r = length(q);
        float angle = atan2(q.y, q.x);
        float aa = px / scale * 1.5;

        float3 mist = float3(0.020, 0.085, 0.105);
        float3 deep = float3(0.035, 0.235, 0.265);
        float3 mid = float3(0.095, 0.640, 0.580);
        float3 ridge = float3(0.180, 0.900, 0.740);
        float3 ribbon = float3(0.950, 0.740, 0.280);
        float3 rimTint = float3(0.260, 0.820, 0.780);
        if (U.hasSnapshot != 0)
        {
            // Tint the nebula with the swallowed window's own colours.
            float2 luv = clamp(float2(0.5 + 0.36 * q.x, 0.5 - 0.36 * q.y), 0.06, 0.94);
            float3 local = unpremultiply(image.SampleLevel(linearClampMip, luv, 2.5)).rgb;
            float3 average = unpremultiply(image.SampleLevel(linearClampMip, float2(0.5, 0.5), 5.0)).rgb;
            float3 w = lerp(average, local, 0.58);
            float luma = dot(w, float3(0.2126, 0.7152, 0.0722));
            w = max(luma + (w - luma) * 1.85, 0.0);
            w = clamp(w * (0.88 / max(max3(w), 0.001)) + 0.05, 0.06, 1.0);
            float k = clamp(0.45 + 1.45 * (max3(w) - min(w.x, min(w.y, w.z))), 0.45, 0.92);
            mist = lerp(mist, w * 0.20, k);
            deep = lerp(deep, w * 0.42, k);
            mid = lerp(mid, w * 0.88, k);
            ridge = lerp(ridge, lerp(w, float3(1.0, 0.97, 0.90), 0.55), k);
            ribbon = lerp(ribbon, lerp(w, float3(1.0, 0.80, 0.36), 0.60), k);
            rimTint = lerp(rimTint, lerp(w, float3(0.90, 1.0, 0.96), 0.35), k);
        }

        // Core: a log-spiral nebula behind a nearly opaque disc.
        if (r < 1.24)
        {
            float swirl = angle + 2.85 * log(max(r, 0.001)) - 3.8 * spin;
            float2 sp = float2(cos(swirl), sin(swirl)) * (0.9 + 1.6 * r);
            float warpN = fbm3(sp * 1.7 + float2(0.0, 0.9 * t));
            float n = fbm3(sp * 2.3 + 1.6 * warpN + float2(3.1, -0.4 * t));

            float mistA = smoothstep(0.54, 0.72, r) * (1.0 - smoothstep(0.96, 1.16, r)) *
                          (0.30 + 0.55 * n);
            col = premulOver(col, lerp(mist, mid, 0.45 * n), mistA);

            float disc = 0.97 * (1.0 - smoothstep(0.62, 0.80, r));
            float arms4 = 0.5 + 0.5 * cos(4.0 * swirl);
            float arms6 = 0.5 + 0.5 * cos(6.0 * (angle + 2.2 * log(max(r, 0.001))) - 5.1 * spin);
            float3 discColour = float3(0.014, 0.036, 0.052);
            discColour = lerp(discColour, deep, saturate(arms4 * arms4 * (0.35 + 0.9 * n)));
            discColour = lerp(discColour, mid, saturate(arms6 * arms6 * arms6 * n * 0.75));
            col = premulOver(col, discColour, disc);

            float ridgeLine = pow(saturate(1.0 - abs(n - 0.52) * 7.0), 3.0) * arms4;
            col = addGlow(col, ridge * ridgeLine * 0.55 * disc, 0.0);
            float ribbonLine = pow(arms6, 16.0) * smoothstep(0.18, 0.45, r);
            col = addGlow(col, ribbon * ribbonLine * 0.65 * disc, 0.0);
            float rimGlow = smoothstep(0.48, 0.66, r) * (1.0 - smoothstep(0.66, 0.82, r));
            col = addGlow(col, rimTint * rimGlow * (0.35 + 0.4 * n), 0.0);

            float pitEdge = lerp(0.09, 0.42, 0.5 + 0.5 * n);
            float pit = 1.0 - smoothstep(0.09, pitEdge, r);
            col = premulOver(col, float3(0.004, 0.010, 0.014), pit * 0.92);

            // Twinkling stars in log-polar cells.
            float2 cellP = float2((angle - 0.6 * spin) * 5.5, log(max(r, 0.001)) * 9.0);
            float2 cellId = floor(cellP);
            float h = hash21(cellId);
            if (h > 0.75 && r > 0.15 && r < 0.74)
            {
                float2 f = frac(cellP) - 0.5;
                float twinkle = 0.55 + 0.45 * sin(t * (7.0 + 9.0 * h) + 40.0 * h);
                float star = exp(-dot(f, f) * 22.0) * twinkle;
                float3 starColour = hash21(cellId + 7.7) > 0.5 ? float3(1.0, 0.86, 0.48)
                                                                : float3(0.68, 1.0, 0.92);
                col = addGlow(col, starColour * star * 0.9, 0.0);
            }
        }

        // Rings: two crossed armillary ellipses and a bezel.
        if (r > 0.44 && r < 1.38)
        {
            float angA = 0.52 + 0.88 * spin;
            float angB = -0.58 - 1.08 * spin;
            float2 A = ellipseDistance(q, float2(1.02, 0.62), angA);
            float2 B = ellipseDistance(q, float2(0.98, 0.58), angB);
            float bezel = r - 0.74;
            float band = max(lineMask(A.x, 0.045, aa), max(lineMask(B.x, 0.045, aa),
                                                          lineMask(bezel, 0.03, aa)));
            col = premulOver(col, float3(0.038, 0.125, 0.145), 0.62 * band);

            float aura = exp(-abs(A.x) / 0.06) + exp(-abs(B.x) / 0.06);
            col = addGlow(col, float3(0.08, 0.62, 0.58) * 0.16 * aura, 0.0);
            float edgeA = lineMask(A.x, 0.010, aa);
            float edgeB = lineMask(B.x, 0.009, aa);
            float edgeBezel = lineMask(bezel, 0.008, aa);
            col = addGlow(col, float3(0.96, 0.76, 0.32) * (edgeA + 0.8 * edgeBezel), edgeA);
            col = addGlow(col, float3(0.28, 0.96, 0.84) * edgeB, edgeB);

            // 24 ticks on each ellipse, drifting both ways.
            float tickA = abs(frac((A.y - 0.6 * t) * 24.0 / TAU + 0.5) - 0.5);
            float tickB = abs(frac((B.y + 0.7 * t) * 24.0 / TAU + 0.5) - 0.5);
            float ticks = (1.0 - smoothstep(0.06, 0.11, tickA)) * lineMask(A.x + 0.035, 0.022, aa) +
                          (1.0 - smoothstep(0.06, 0.11, tickB)) * lineMask(B.x + 0.035, 0.022, aa);
            col = addGlow(col, float3(0.90, 0.80, 0.50) * 0.7 * ticks, 0.0);

            // Gem nodes at both ends of each major axis.
            float2 eA = rotate(q, -angA);
            float2 eB = rotate(q, -angB);
            float gems = exp(-dot(eA - float2(1.02, 0), eA - float2(1.02, 0)) / 0.0012) +
                         exp(-dot(eA + float2(1.02, 0), eA + float2(1.02, 0)) / 0.0012) +
                         exp(-dot(eB - float2(0.98, 0), eB - float2(0.98, 0)) / 0.0012) +
                         exp(-dot(eB + float2(0.98, 0), eB + float2(0.98, 0)) / 0.0012);
            col = addGlow(col, float3(1.0, 0.96, 0.82) * gems, saturate(gems));

            // Hot arcs running around the rings.
            float lobeA = pow(max(cos(A.y - 3.4 * t), 0.0), 8.0);
            float lobeB = pow(max(cos(B.y + 3.0 * t), 0.0), 8.0);
            col = addGlow(col, float3(1.0, 0.86, 0.52) * lobeA * lineMask(A.x, 0.018, aa) * 1.1 +
                               float3(0.50, 1.0, 0.90) * lobeB * lineMask(B.x, 0.018, aa) * 1.1,
                          0.0);
        }

        // Ribbons: six arcs circling both ways.
        float ribbonFade = smoothstep(65.0, 160.0, ms) * (1.0 - smoothstep(930.0, 990.0, ms));
        if (ribbonFade > 0.0 && r > 0.84 && r < 1.56)
        {
            [unroll] for (int i = 0; i < 6; ++i)
            {
                float fi = float(i);
                float dirSign = (i % 2 == 0) ? 1.0 : -1.0;
                float radiusI = 1.00 + 0.085 * fi + 0.045 * sin(3.0 * angle + 2.0 * t + fi);
                float head = dirSign * (1.45 + 0.25 * fi) * spin + fi * PI / 3.0;
                float halfSpan = 0.68 + 0.16 * sin(4.0 * t + fi);
                float delta = wrapAngle(angle - head);
                float along = saturate(1.0 - abs(delta) / halfSpan);
                float lead = 0.35 + 0.65 * saturate(0.5 + 0.5 * dirSign * delta / halfSpan);
                float lineV = lineMask(r - radiusI, 0.006, aa) + 0.35 * exp(-abs(r - radiusI) / 0.03);
                float3 c = (i % 2 == 0) ? float3(0.98, 0.79, 0.36) : float3(0.24, 0.94, 0.82);
                col = addGlow(col, c * lineV * along * along * lead * ribbonFade, 0.0);
            }
        }

        // Motes: 32 sparks orbiting at their own speeds.
        float moteFade = smoothstep(90.0, 170.0, ms) * (1.0 - smoothstep(930.0, 990.0, ms));
        if (moteFade > 0.0 && r > 0.85 && r < 1.70)
        {
            for (int m = 0; m < 32; ++m)
            {
                float fm = float(m);
                float h1 = hash11(17.3 * fm + 2.1);
                float h2 = hash11(31.7 * fm + 5.7);
                float h3 = hash11(47.9 * fm + 9.3);
                float speed = lerp(0.75, 2.0, h2) * ((m % 2 == 1) ? -0.85 : 1.0);
                float a = h1 * TAU + speed * spin;
                float orbit = lerp(0.95, 1.59, h3);
                float2 centre = float2(cos(a), sin(a)) * orbit;
                float2 d = q - centre;
                float2 tangent = float2(-sin(a), cos(a));
                float along = dot(d, tangent);
                float across = dot(d, float2(cos(a), sin(a)));
                float size = lerp(0.010, 0.024, frac(h1 * 7.13 + h2));
                float blob = exp(-(along * along / (9.0 * size * size) + across * across / (size * size)));
                float twinkle = 0.6 + 0.4 * sin(t * (9.0 + 7.0 * h2) + 6.0 * h1);
                float3 c = h3 > 0.5 ? float3(0.98, 0.78, 0.34) : float3(0.26, 0.96, 0.84);
                col = addGlow(col, c * blob * twinkle * moteFade * 1.2, 0.0);
            }
        }
        col *= visibility;
    }

    // Finale: a star flash, a shock ring and twelve sparks.
    if (ms >= 970.0)
    {
        float uFin = clamp((ms - 990.0) / 190.0, 0.0, 1.0);
        float pre = smoothstep(970.0, 996.0, ms);
        float flash = bwSnapFlash(uFin, 0.09, 3.8);
        float size = (0.18 + 1.08 * flash) * (1.0 - 0.86 * bwWhipIn(uFin, 1.75));
        float fade = 1.0 - smoothstep(0.75, 1.0, uFin);
        float level = max(flash, 0.35 * pre * (1.0 - uFin)) * fade;
        if (level > 0.001 && size > 0.001)
        {
            float2 a = abs(p);
            float arms = exp(-a.y / (0.035 * size)) * saturate(1.0 - a.x / size) +
                         exp(-a.x / (0.035 * size)) * saturate(1.0 - a.y / size);
            float2 d = abs(rotate(p, PI * 0.25));
            arms += 0.6 * (exp(-d.y / (0.02 * size)) * saturate(1.0 - d.x / (0.55 * size)) +
                           exp(-d.x / (0.02 * size)) * saturate(1.0 - d.y / (0.55 * size)));
            float dotCore = exp(-dot(p, p) / (0.02 * size * size + 0.0004));
            float backing = saturate(exp(-dot(p, p) / (0.18 * size * size + 0.001)));
            col = premulOver(col, float3(0.06, 0.42, 0.40), 0.55 * backing * level);
            col = addGlow(col, float3(0.16, 0.86, 0.74) * 0.7 * backing * level, 0.0);
            col = addGlow(col, float3(0.98, 0.80, 0.34) * arms * level, saturate(arms * level));
            col = addGlow(col, float3(1.0, 0.99, 0.92) * (dotCore + 0.6 * arms * arms) * level,
                          saturate(dotCore * level));
        }
        if (uFin > 0.0)
        {
            float rr = length(p);
            float ringR = lerp(0.08, 1.22, bwBlastOut(uFin, 2.55));
            float ringFade = pow(1.0 - uFin, 1.2);
            float ring = lineMask(rr - ringR, 0.010, px * 1.5);
            col = addGlow(col, float3(0.98, 0.80, 0.34) * ring * ringFade, ring * ringFade);
            col = addGlow(col, float3(0.16, 0.86, 0.74) * exp(-abs(rr - ringR) / 0.07) * 0.45 * ringFade, 0.0);

            float sparkFade = pow(1.0 - uFin, 1.35);
            float dist = lerp(0.12, 1.55, bwBlastOut(uFin, 2.2));
            [unroll] for (int k = 0; k < 12; ++k)
            {
                float fk = float(k);
                float ang = fk * TAU / 12.0 + (hash11(7.1 * fk + 3.3) - 0.5) * 0.32;
                float2 dirK = float2(cos(ang), sin(ang));
                float2 rel = p - dirK * dist * lerp(0.85, 1.1, hash11(3.7 * fk + 1.9));
                float x = dot(rel, dirK);
                float y = dot(rel, float2(-dirK.y, dirK.x));
                float diamond = 1.0 - smoothstep(0.85, 1.0, abs(x) / 0.07 + abs(y) / 0.022);
                float3 c = (k % 2 == 0) ? float3(0.98, 0.80, 0.34) : float3(0.16, 0.86, 0.74);
                col = addGlow(col, c * diamond * sparkFade * 1.3, diamond * sparkFade);
            }
        }
    }
    return col;
}

float4 blackHole(float2 pIn, float ms, float px)
{
    float t = ms / 1000.0;
    float visibility = smoothstep(0.0, 45.0, ms) * (1.0 - smoothstep(1082.0, 1100.0, ms));
    float closeU = clamp((ms - 860.0) / 235.0, 0.0, 1.0);
    float boost = 1.0 + 1.45 * pow(closeU, 1.55);
    float2 J = celestialJellyAxes(ms);
    float2 tilted = rotate(pIn, 0.148);
    float4 col = float4(0.0, 0.0, 0.0, 0.0);

    if (visibility > 0.001 && J.x > 0.002 && J.y > 0.002)
    {
        float2 s = tilted / J;
        float fade = (1.0 - smoothstep(2.35, 3.05, length(s))) *
                     (1.0 - smoothstep(2.95, 3.55, length(pIn)));
        if (fade > 0.0)
        {
            float el = 0.200 + 0.022 * sin(1.45 * t);
            float3 cam = float3(0.0, 20.0 * sin(el), -20.0 * cos(el));
            float3 fwd = normalize(-cam);
            float3 right = normalize(cross(float3(0.0, 1.0, 0.0), fwd));
            float3 up = cross(fwd, right);
            float3 dir = normalize(fwd + (s.x * right + s.y * up) * 0.298);
            float b = length(cross(cam, dir));

            float3 light = float3(0.0, 0.0, 0.0);
            float trans = 1.0;
            bool hit = false;
            float minR = 1e6;
            if (b < 14.5)
            {
                // Enter the sphere of radius 14.6 and march the bent ray.
                float bq = dot(cam, dir);
                float cq = dot(cam, cam) - 14.6 * 14.6;
                float disc = max(bq * bq - cq, 0.0);
                float3 x = cam + dir * (-bq - sqrt(disc));
                float3 v = dir;
                float3 hv = cross(x, v);
                float h2 = dot(hv, hv);
                int crossings = 0;
                [loop] for (int k = 0; k < 92; ++k)
                {
                    float r2 = dot(x, x);
                    float r = sqrt(r2);
                    minR = min(minR, r);
                    if (r2 <= 1.04) { hit = true; break; }
                    if (r2 > 240.0 && dot(x, v) > 0.0) break;
                    if (trans < 0.008) break;
                    float dt = clamp(r * (r < 3.4 ? 0.085 : 0.145), 0.060, 0.72);
                    if (r < 13.6 && abs(x.y) < 1.15) dt = min(dt, clamp(0.14 + 0.28 * abs(x.y), 0.075, 0.34));
                    float3 acc = -1.5 * h2 * x / (r2 * r2 * r);
                    float3 xn = x + v * dt + 0.5 * acc * dt * dt;
                    float rn2 = dot(xn, xn);
                    float3 accN = -1.5 * h2 * xn / (rn2 * rn2 * sqrt(rn2));
                    float3 vn = v + 0.5 * (acc + accN) * dt;

                    float3 mid = 0.5 * (x + xn);
                    float rm = length(mid.xz);
                    float thick = 0.08 + 0.035 * rm;
                    bool crossed = (x.y > 0.0) != (xn.y > 0.0);
                    if (rm > 2.2 && rm < 13.4 && (abs(mid.y) < 3.0 * thick || crossed))
                    {
                        float3 pc = mid;
                        if (crossed) pc = lerp(x, xn, x.y / (x.y - xn.y));
                        float rc = length(pc.xz);
                        if (rc > 2.35 && rc < 13.2)
                        {
                            float rNorm = (rc - 2.35) / (13.2 - 2.35);
                            float phi = atan2(pc.z, pc.x);
                            float omega = 3.0 * pow(rc / 3.2, -1.15);
                            float a = phi - omega * t - 2.65 * log(rc);
                            float3 np = float3(cos(a) * rc, pc.y * 3.0, sin(a) * rc) * 0.9;
                            float clouds = fbm3D3(np);
                            float fil = fbm3D2(np * float3(2.6, 1.0, 2.6) + float3(0.0, 0.0, 1.7));
                            float lanes = smoothstep(0.45, 0.62, noise3(np * 1.3 + float3(11.0, 0.0, 5.0)));
                            float dens = saturate(clouds * 1.5 - 0.22) * (1.0 - 0.6 * lanes) *
                                         smoothstep(2.35, 3.0, rc) * (1.0 - smoothstep(10.5, 13.2, rc));
                            float beta = clamp(sqrt(0.5 / (rc - 1.0)), 0.07, 0.46);
                            float gamma = 1.0 / sqrt(1.0 - beta * beta);
                            float3 velocity = float3(-sin(phi), 0.0, cos(phi));
                            float cosT = dot(velocity, -v);
                            float g = clamp(sqrt(1.0 - 1.0 / rc) / (gamma * (1.0 - beta * cosT)), 0.46, 1.85);
                            float K = lerp(7800.0, 1500.0, pow(rNorm, 0.6)) * (0.85 + 0.3 * fil) *
                                      pow(g, 0.82) * boost;
                            float3 emission = blackbodyLinear(K) * pow(3.2 / rc, 1.88) *
                                              pow(g, 2.65) * (0.45 + 1.1 * fil);
                            float nearSide = pc.z < 0.0 ? 1.24 : 1.0;
                            if (crossed)
                            {
                                float w = crossings == 0 ? 0.36 : (crossings == 1 ? 0.72 : 0.95);
                                float grazing = 0.55 + 0.45 * (1.0 - abs(normalize(v).y));
                                light += trans * emission * dens * w * grazing;
                                trans *= 1.0 - saturate(dens * (crossings == 0 ? 0.45 : 0.24) * nearSide);
                                crossings += 1;
                            }
                            else
                            {
                                float vertical = exp(-(mid.y / thick) * (mid.y / thick));
                                float d3 = dens * vertical;
                                light += trans * emission * d3 * dt * 1.12;
                                trans *= exp(-d3 * dt * 1.6 * nearSide);
                            }
                        }
                    }
                    x = xn;
                    v = vn;
                }
            }

            // Photon ring and halo near the critical impact parameter.
            float surge = 1.0 + 1.25 * smoothstep(985.0, 1055.0, ms);
            float sideLight = 1.0 + 0.6 * saturate(-s.x / max(length(s), 0.001));
            if (!hit && minR < 2.15)
            {
                float ringW = max(0.03, 2.0 * px);
                light += float3(1.0, 0.86, 0.62) * exp(-(b - 2.598) * (b - 2.598) / (2.0 * ringW * ringW)) *
                         1.6 * sideLight * trans * boost;
            }
            if (b > 2.598)
                light += float3(1.0, 0.70, 0.40) * exp(-(b - 2.598) / 0.45) * 0.18 * sideLight * trans;
            light *= surge;

            float3 mapped = pow(acesFilmic(1.30 * light), 1.0 / 2.2);
            float shadow = hit ? 1.0 : 1.0 - smoothstep(2.598, 2.598 + 0.09, b);
            float arch = 0.12 * exp(-abs(b - 3.2) / 0.8) * (1.0 - shadow);
            col = premulOver(col, float3(0.0, 0.0, 0.0), shadow);
            col = addGlow(col, mapped, max(1.0 - trans, arch));
            col *= fade * visibility;
        }
    }

    // The slit zips open and shut along the tilted equator.
    if (ms >= 1010.0 && ms < 1115.0)
    {
        float len = ms < 1054.0 ? 2.68 * bwBlastOut((ms - 1010.0) / 44.0, 2.2)
                                : 2.68 * (1.0 - bwWhipIn((ms - 1054.0) / 56.0, 2.2));
        if (len > 0.001)
        {
            float along = saturate(1.0 - abs(tilted.x) / len);
            float th = max(0.06 * len / 2.68 * sqrt(along), 1.45 * px);
            float y = abs(tilted.y);
            float halo = exp(-y / (4.0 * th)) * along * along * 0.8;
            float core = exp(-(y / th) * (y / th)) * along;
            float hot = exp(-(y / (0.45 * th)) * (y / (0.45 * th))) * along * along * along;
            col = addGlow(col, float3(0.55, 0.84, 1.00) * halo, 0.0);
            col = addGlow(col, float3(1.00, 0.72, 0.28) * core * 1.4, core);
            col = addGlow(col, float3(1.0, 1.0, 1.0) * hot * 1.8, hot);
        }
    }
    return col;
}

float4 AstralPortalPS(PortalOut i) : SV_Target
{
    float px = max(length(float2(ddx(i.p.x), ddy(i.p.x))), 0.005);
    float ms = U.ms;
    float4 col = U.style == 2 ? blackHole(i.p, ms, px) : astralRift(i.p, ms, px);
    if (col.a <= 0.001 && max3(col.rgb) <= 0.001) discard;
    float3 rgb = col.rgb;
    if (U.style != 2) rgb = rgb / (1.0 + 0.32 * rgb);
    float alpha = clamp(max(col.a, max3(rgb)), 0.0, 1.0);
    rgb = min(rgb, alpha);
    return float4(rgb, alpha);
}
