// The shared hash family. Each value amplifies a one-ulp difference a few hundred times, so every
// step is a single-precision operation marked precise (no reassociation, no contraction), and the
// fused multiply-add is emulated exactly the same way on every GPU.

// Dekker's product: a * b == hi + lo exactly (barring overflow), with the split factor 2^12 + 1.
void bwTwoProduct(float a, float b, out float hi, out float lo)
{
    precise float ca = 4097.0 * a;
    precise float ah = ca - (ca - a);
    precise float al = a - ah;
    precise float cb = 4097.0 * b;
    precise float bh = cb - (cb - b);
    precise float bl = b - bh;
    precise float p = a * b;
    precise float e = ((ah * bh - p) + ah * bl + al * bh) + al * bl;
    hi = p;
    lo = e;
}

// a * b + c with one rounding of the exact product: the product's error term joins the error of
// an error-free sum before the last addition.
float fmaExact(float a, float b, float c)
{
    float p, pe;
    bwTwoProduct(a, b, p, pe);
    precise float s = p + c;
    precise float bb = s - p;
    precise float se = (p - (s - bb)) + (c - bb);
    precise float tail = se + pe;
    precise float r = s + tail;
    return r;
}

float bwFract(float x)
{
    precise float r = x - floor(x);
    return r;
}

// The hash of a point already multiplied by 0.1031.
float hash12Scaled(float2 sp)
{
    precise float3 p3 = float3(bwFract(sp.x), bwFract(sp.y), bwFract(sp.x));
    precise float3 q = float3(p3.y, p3.z, p3.x) + 33.33;
    precise float xy = p3.x * q.x;
    precise float d = fmaExact(p3.z, q.z, fmaExact(p3.y, q.y, xy));
    precise float3 m = p3 + d;
    precise float s = m.x + m.y;
    precise float r = s * m.z;
    return bwFract(r);
}

float hash12(float2 p)
{
    precise float2 sp = p * 0.1031;
    return hash12Scaled(sp);
}

// hash12(i * k + c) with k01 = k * 0.1031 and c01 = c * 0.1031 rounded to single precision.
float hash12Affine(float2 i, float k01, float c01)
{
    precise float2 sp = float2(fmaExact(i.x, k01, c01), fmaExact(i.y, k01, c01));
    return hash12Scaled(sp);
}

// The one-dimensional hashes: fract(p * 2p) with p = fract(s) * (fract(s) + 33.33), step by step.
float hash11Scaled(float s)
{
    precise float f = bwFract(s);
    precise float p = f * (f + 33.33);
    precise float q = p * (p + p);
    return bwFract(q);
}

float hash11Affine(float i, float k01, float c01)
{
    return hash11Scaled(fmaExact(i, k01, c01));
}

float hash11Times(float i, float k01)
{
    precise float s = i * k01;
    return hash11Scaled(s);
}

float valueNoise(float2 p)
{
    precise float2 i = floor(p);
    precise float2 f = p - i;
    float a = hash12(i);
    float b = hash12(i + float2(1.0, 0.0));
    float c = hash12(i + float2(0.0, 1.0));
    float d = hash12(i + float2(1.0, 1.0));
    precise float2 u = f * f * (3.0 - 2.0 * f);
    precise float ab = a + (b - a) * u.x;
    precise float cd = c + (d - c) * u.x;
    precise float r = ab + (cd - ab) * u.y;
    return r;
}
