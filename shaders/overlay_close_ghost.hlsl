// Close ghost: while a closed window's picture may still linger on screen, its rectangle (plus a
// shadow margin) is replaced by a smooth fill made from the surrounding border. FillPS writes the
// cleaned picture into a play's backdrop texture; UnderlayPS draws the same fill behind the
// effect, where the effect leaves the overlay see-through. Both fade with mixAmount.
// `live` holds straight B, G, R, A; alpha 0 marks texels that lie on no display.

cbuffer FillUniforms : register(b0)
{
    float4 hole;      // fill rectangle, texture coordinates: min x, min y, max x, max y
    float4 border;    // rectangle whose edges feed the fill
    float2 feather;   // soft edge of the hole
    float mixAmount;  // 1 = fill, 0 = live picture
    float lod;        // mip level of border samples at the hole's edge
    float2 texel;     // 1 / texture size
    float maxLod;     // highest mip level a border tap reads
    float spread;     // blur along a side, texels per texel of distance from it
};

Texture2D live : register(t0);
SamplerState linearClampMip : register(s1);

struct FillOut
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};

// One triangle over the whole target.
FillOut FillVS(uint id : SV_VertexID)
{
    FillOut o;
    float2 uv = float2((id << 1) & 2, id & 2);
    o.uv = uv;
    o.position = float4(2.0 * uv.x - 1.0, 1.0 - 2.0 * uv.y, 0.0, 1.0);
    return o;
}

float4 coverageTap(float2 at, float level)
{
    float4 c = live.SampleLevel(linearClampMip, saturate(at), level);
    return float4(c.rgb * c.a, c.a);
}

// Five taps along a border line, blurred more the farther the pixel is from that side.
float4 sideSample(float2 at, float2 stepUv, float n)
{
    float level = clamp(log2(max(n, 1.0)), lod, max(maxLod, lod));
    float4 acc = coverageTap(at, level) * 6.0;
    acc += coverageTap(at + stepUv, level) * 4.0;
    acc += coverageTap(at - stepUv, level) * 4.0;
    acc += coverageTap(at + 2.0 * stepUv, level);
    acc += coverageTap(at - 2.0 * stepUv, level);
    return acc / 16.0;
}

// The fill in rgb; in a, how much of the border it was made from lies on a display. Where none
// does (a maximized window, the screen's edges all round it) there is nothing to fill from, and
// the live picture stays rather than black.
float4 borderFill(float2 uv)
{
    float4 d = float4(uv.x - hole.x, uv.y - hole.y, hole.z - uv.x, hole.w - uv.y);
    d = max(d / float4(texel.x, texel.y, texel.x, texel.y), 0.0);
    float4 s = min(d * spread, exp2(max(maxLod, lod)));
    float4 w = 1.0 / (d + 1.0);
    w /= (w.x + w.y + w.z + w.w);
    float4 acc = w.x * sideSample(float2(border.x, uv.y), float2(0.0, s.x * texel.y), s.x);
    acc += w.y * sideSample(float2(uv.x, border.y), float2(s.y * texel.x, 0.0), s.y);
    acc += w.z * sideSample(float2(border.z, uv.y), float2(0.0, s.z * texel.y), s.z);
    acc += w.w * sideSample(float2(uv.x, border.w), float2(s.w * texel.x, 0.0), s.w);
    return float4(saturate(acc.rgb / max(acc.a, 0.0001)), saturate(acc.a));
}

float holeWeight(float2 uv)
{
    if (mixAmount <= 0.0) return 0.0;
    if (uv.x < hole.x || uv.y < hole.y || uv.x > hole.z || uv.y > hole.w) return 0.0;
    float2 f = saturate(min(uv - hole.xy, hole.zw - uv) / max(feather, 0.00001));
    return mixAmount * f.x * f.y;
}

float4 FillPS(FillOut i) : SV_Target
{
    float4 c = live.SampleLevel(linearClampMip, i.uv, 0.0);
    float w = holeWeight(i.uv);
    if (w <= 0.0) return c;
    float4 fill = borderFill(i.uv);
    return float4(lerp(c.rgb, fill.rgb, w * fill.a), c.a);
}

float4 UnderlayPS(FillOut i) : SV_Target
{
    float w = holeWeight(i.uv) * step(0.5, live.SampleLevel(linearClampMip, i.uv, 0.0).a);
    if (w <= 0.0) discard;
    float4 fill = borderFill(i.uv);
    w *= fill.a;
    if (w <= 0.0) discard;
    return float4(fill.rgb * w, w);
}
