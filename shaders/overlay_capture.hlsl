// Desktop capture of an HDR (scRGB, linear half-float) desktop into the 8-bit values the windows
// drew: divide by the SDR white level, encode with the sRGB curve, clip above white.

cbuffer CaptureUniforms : register(b0)
{
    float2 offset;     // top-left of the region written inside the target, pixels
    float whiteScale;  // SDR white level / 80 nits, at least 0.01
    float pad;
};

Texture2D<float4> desktop : register(t0);

float4 CaptureVS(uint id : SV_VertexID) : SV_Position
{
    float2 uv = float2((id * 2) & 2, id & 2);
    return float4(2.0 * uv.x - 1.0, 1.0 - 2.0 * uv.y, 0.0, 1.0);
}

float srgbEncode(float c)
{
    return c <= 0.0031308 ? 12.92 * c : 1.055 * pow(c, 1.0 / 2.4) - 0.055;
}

float4 CapturePS(float4 p : SV_Position) : SV_Target
{
    int2 xy = int2(p.xy - offset);
    float3 linearRgb = max(desktop.Load(int3(xy, 0)).rgb / max(whiteScale, 0.01), 0.0);
    float3 encoded = float3(srgbEncode(linearRgb.r), srgbEncode(linearRgb.g), srgbEncode(linearRgb.b));
    return float4(saturate(encoded), 1.0);
}
