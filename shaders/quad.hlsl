// (0,0), (1,0), (0,1), (1,0), (1,1), (0,1); arithmetic rather than a table.
float2 quadCorner(uint v)
{
    float x = (v == 1 || v == 3 || v == 4) ? 1.0 : 0.0;
    float y = (v == 2 || v == 4 || v == 5) ? 1.0 : 0.0;
    return float2(x, y);
}
