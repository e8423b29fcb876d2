// One layer of a flat scene: an affinely placed rectangle filled with a solid rounded rectangle,
// a texture, a radial gradient, a Gaussian box shadow or a blurred-alpha shadow, optionally
// masked, times an opacity. Coordinates are y-up points; the output is premultiplied.

cbuffer Layer : register(b0)
{
    float4 xform0;    // a, b, c, d
    float4 xform1;    // tx, ty, viewport width, height
    float4 rect;      // quad origin and size in local points (bounds plus outset)
    float4 shape;     // bounds width, height, corner radius, opacity
    float4 color;
    float4 contents;
    float4 mask0;
    float4 mask1;     // tx, ty, mask kind, round-rect radius
    float4 mask2;
    float4 stops;
    float4 stopAlpha;
    uint kind;
    uint sampling;
    float sigma;
    float pad0;
};

Texture2D contentsTex : register(t0);
Texture2D maskTex : register(t1);
SamplerState linearClamp : register(s0);
SamplerState linearClampMip : register(s1);
SamplerState pointClamp : register(s4);
SamplerState snowSampler : register(s5);

struct LayerOut
{
    float4 pos : SV_Position;
    float2 local : TEXCOORD0;
};

LayerOut LayerVS(uint id : SV_VertexID)
{
    // Corners (0,0), (1,0), (0,1), (0,1), (1,0), (1,1).
    float2 corner = float2((id == 1 || id == 4 || id == 5) ? 1.0 : 0.0,
                           (id == 2 || id == 3 || id == 5) ? 1.0 : 0.0);
    float2 local = rect.xy + corner * rect.zw;
    float2 p = float2(xform0.x * local.x + xform0.z * local.y + xform1.x,
                      xform0.y * local.x + xform0.w * local.y + xform1.y);
    LayerOut o;
    o.pos = float4(p.x / xform1.z * 2.0 - 1.0, p.y / xform1.w * 2.0 - 1.0, 0.0, 1.0);
    o.local = local;
    return o;
}

float roundRectDistance(float2 p, float2 size, float r)
{
    float2 hs = size * 0.5;
    float2 q = abs(p - hs) - (hs - r);
    return length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - r;
}

float coverage(float2 p, float2 size, float r)
{
    float rc = min(r, min(size.x, size.y) * 0.5);
    float d = roundRectDistance(p, size, rc);
    float w = max(fwidth(d), 1e-4);
    return saturate(0.5 - d / w);
}

float erfApprox(float x)
{
    float ax = abs(x);
    float u = 1.0 + 0.278393 * ax + 0.230389 * ax * ax + 0.078108 * ax * ax * ax * ax;
    float u2 = u * u;
    return sign(x) * (1.0 - 1.0 / (u2 * u2));
}

float shadowStrip(float x, float y, float corner, float2 hs, float s)
{
    float delta = min(hs.y - corner - abs(y), 0.0);
    float curved = hs.x - corner + sqrt(max(0.0, corner * corner - delta * delta));
    float k = 0.70710678 / s;
    return 0.5 * erfApprox((x + curved) * k) - 0.5 * erfApprox((x - curved) * k);
}

float boxShadow(float2 p, float2 size, float r, float s)
{
    if (s < 0.001) return coverage(p, size, r);
    float2 hs = size * 0.5;
    float corner = min(r, min(hs.x, hs.y));
    p -= hs;
    float low = p.y - hs.y;
    float high = p.y + hs.y;
    float start = clamp(-3.0 * s, low, high);
    float end = clamp(3.0 * s, low, high);
    float stepY = (end - start) / 4.0;
    float sum = 0.0;
    [unroll] for (int i = 0; i < 4; ++i)
    {
        float y = start + stepY * (i + 0.5);
        float g = exp(-y * y / (2.0 * s * s)) / (2.5066283 * s);
        sum += shadowStrip(p.x, p.y - y, corner, hs, s) * g * stepY;
    }
    return sum;
}

float gradientAlpha(float t)
{
    if (t <= stops.x) return stopAlpha.x;
    if (t <= stops.y) return lerp(stopAlpha.x, stopAlpha.y, (t - stops.x) / max(stops.y - stops.x, 1e-5));
    if (t <= stops.z) return lerp(stopAlpha.y, stopAlpha.z, (t - stops.y) / max(stops.z - stops.y, 1e-5));
    if (t <= stops.w) return lerp(stopAlpha.z, stopAlpha.w, (t - stops.z) / max(stops.w - stops.z, 1e-5));
    return stopAlpha.w;
}

float4 LayerPS(LayerOut i) : SV_Target
{
    float2 p = i.local;
    float2 size = shape.xy;
    float radius = shape.z;
    float4 o = 0.0;
    if (kind == 0)
    {
        o = float4(color.rgb, 1.0) * color.a * coverage(p, size, radius);
    }
    else if (kind == 1)
    {
        float2 uv01 = float2(p.x / size.x, 1.0 - p.y / size.y);
        float2 uv = contents.xy + uv01 * contents.zw;
        float4 texel;
        if (sampling == 1) texel = contentsTex.Sample(snowSampler, uv);
        else if (sampling == 2) texel = contentsTex.Sample(pointClamp, uv);
        else texel = contentsTex.Sample(linearClampMip, uv);
        float inside = (p.x >= 0.0 && p.x <= size.x && p.y >= 0.0 && p.y <= size.y) ? 1.0 : 0.0;
        float c = radius > 0.0 ? coverage(p, size, radius) : inside;
        o = texel * c;
    }
    else if (kind == 2)
    {
        float2 d = (p - size * 0.5) / (size * 0.5);
        o = float4(color.rgb, 1.0) * gradientAlpha(length(d)) * color.a;
    }
    else if (kind == 3)
    {
        o = float4(color.rgb, 1.0) * color.a * boxShadow(p, size, radius, sigma);
    }
    else if (kind == 4)
    {
        float2 uv = float2((p.x - rect.x) / rect.z, 1.0 - (p.y - rect.y) / rect.w);
        o = float4(color.rgb, 1.0) * color.a * contentsTex.Sample(linearClamp, uv).a;
    }
    if (mask1.z > 0.5)
    {
        float2 m = float2(mask0.x * p.x + mask0.z * p.y + mask1.x, mask0.y * p.x + mask0.w * p.y + mask1.y);
        float maskAlpha;
        if (mask1.z < 1.5)
        {
            float inside = (m.x >= 0.0 && m.x <= 1.0 && m.y >= 0.0 && m.y <= 1.0) ? 1.0 : 0.0;
            maskAlpha = maskTex.Sample(linearClamp, m).a * inside;
        }
        else
        {
            maskAlpha = coverage(m, mask2.xy, mask1.w);
        }
        o *= maskAlpha;
    }
    return o * shape.w;
}
