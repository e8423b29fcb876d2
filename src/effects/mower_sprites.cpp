#include "effects/mower_sprites.h"

#include <algorithm>
#include <cmath>

namespace bw {
namespace {

struct Bytes {
  uint8_t r, g, b, a;
};

// Premultiplied bytes of a colour, halves rounded away from zero.
Bytes premultiplied(SpriteColor c) {
  const double a = c.a;
  auto byte = [](double v) { return uint8_t(std::clamp(std::round(v), 0.0, 255.0)); };
  return {byte(255.0 * c.r * a), byte(255.0 * c.g * a), byte(255.0 * c.b * a), byte(255.0 * a)};
}

void blend(uint8_t* p, Bytes s) {
  const double keep = 1.0 - s.a / 255.0;
  const uint8_t src[4] = {s.r, s.g, s.b, s.a};
  for (int i = 0; i < 4; ++i) {
    p[i] = uint8_t(std::clamp(std::round(p[i] * keep + src[i]), 0.0, 255.0));
  }
}

void put(SpriteImage& image, int x, int y, SpriteColor c) {
  if (x < 0 || y < 0 || x >= int(image.width) || y >= int(image.height)) return;
  const Bytes b = premultiplied(c);
  uint8_t* p = image.at(uint32_t(x), uint32_t(y));
  p[0] = b.r;
  p[1] = b.g;
  p[2] = b.b;
  p[3] = b.a;
}

uint32_t murmur_finaliser(uint32_t h) {
  h ^= h >> 16;
  h *= 0x85EBCA6Bu;
  h ^= h >> 13;
  h *= 0xC2B2AE35u;
  h ^= h >> 16;
  return h;
}

struct PointD {
  double x, y;
};

// Sutherland-Hodgman against one axis-aligned half plane; the square is convex, so the area of
// the clipped polygon is the overlap even for a concave quadrilateral.
std::vector<PointD> clip(const std::vector<PointD>& in, int axis, double bound, bool keep_above) {
  std::vector<PointD> out;
  if (in.empty()) return out;
  auto coord = [axis](PointD p) { return axis == 0 ? p.x : p.y; };
  auto inside = [&](PointD p) { return keep_above ? coord(p) >= bound : coord(p) <= bound; };
  for (size_t i = 0; i < in.size(); ++i) {
    const PointD a = in[i];
    const PointD b = in[(i + 1) % in.size()];
    const bool ia = inside(a), ib = inside(b);
    if (ia) out.push_back(a);
    if (ia != ib) {
      const double f = (bound - coord(a)) / (coord(b) - coord(a));
      out.push_back({a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f});
    }
  }
  return out;
}

double overlap_area(const std::array<SpritePoint, 4>& quad, int px, int py) {
  std::vector<PointD> poly;
  for (const SpritePoint& p : quad) poly.push_back({double(p.x), double(p.y)});
  poly = clip(poly, 0, px, true);
  poly = clip(poly, 0, px + 1, false);
  poly = clip(poly, 1, py, true);
  poly = clip(poly, 1, py + 1, false);
  double twice = 0;
  for (size_t i = 0; i < poly.size(); ++i) {
    const PointD a = poly[i], b = poly[(i + 1) % poly.size()];
    twice += a.x * b.y - b.x * a.y;
  }
  return std::fabs(twice) / 2;
}

void wheel(SpriteImage& image, int x, int y, uint32_t frame) {
  const int f = int(frame);
  fill_sprite_rect(image, x, y, 6, 7, MOWER_PALETTE[0]);
  fill_sprite_rect(image, x - 1, y + 2, 8, 3, MOWER_PALETTE[0]);
  fill_sprite_rect(image, x + 1, y + 1, 4, 4, MOWER_PALETTE[3]);
  fill_sprite_rect(image, x + 2, y + 2, 2, 2, MOWER_PALETTE[8]);
  fill_sprite_rect(image, x + 1 + 3 * f, y + 5, 2, 1, MOWER_PALETTE[4]);
  fill_sprite_rect(image, x + 4 - 3 * f, y, 2, 1, MOWER_PALETTE[4]);
}

void quad(SpriteImage& image, std::array<SpritePoint, 4> corners, SpriteColor color) {
  fill_sprite_polygon(image, corners, color);
}

}  // namespace

void fill_sprite_rect(SpriteImage& image, int x, int y, int width, int height, SpriteColor color) {
  const Bytes s = premultiplied(color);
  const int x0 = std::max(x, 0), x1 = std::min(x + width, int(image.width));
  const int y0 = std::max(y, 0), y1 = std::min(y + height, int(image.height));
  for (int py = y0; py < y1; ++py)
    for (int px = x0; px < x1; ++px) blend(image.at(uint32_t(px), uint32_t(py)), s);
}

void fill_sprite_polygon(SpriteImage& image, const std::array<SpritePoint, 4>& quad,
                         SpriteColor color) {
  const Bytes s = premultiplied(color);
  int min_x = quad[0].x, max_x = quad[0].x, min_y = quad[0].y, max_y = quad[0].y;
  for (const SpritePoint& p : quad) {
    min_x = std::min(min_x, p.x);
    max_x = std::max(max_x, p.x);
    min_y = std::min(min_y, p.y);
    max_y = std::max(max_y, p.y);
  }
  for (int py = std::max(min_y, 0); py < std::min(max_y, int(image.height)); ++py) {
    for (int px = std::max(min_x, 0); px < std::min(max_x, int(image.width)); ++px) {
      if (overlap_area(quad, px, py) > 1e-9) blend(image.at(uint32_t(px), uint32_t(py)), s);
    }
  }
}

SpriteImage build_grass_strip(uint32_t s) {
  SpriteImage image(MOWER_STRIP_WIDTH, MOWER_STRIP_HEIGHT);
  const uint32_t key = 0x9E3779B9u + 197u * s;
  for (uint32_t x = 0; x < MOWER_STRIP_WIDTH; ++x) {
    const double g = murmur_finaliser(key + 31u * x) / 4294967295.0;
    const int n = int(std::trunc(3.8 * g));
    const SpriteColor colour =
        g <= 0.3 ? MOWER_PALETTE[1] : (g <= 0.65 ? MOWER_PALETTE[2] : MOWER_PALETTE[4]);
    // Byte rows 5 down to 5 - n are painting rows 0 up to n.
    for (int y = 0; y <= n; ++y) put(image, int(x), y, colour);
    if (g > 0.78) {
      uint8_t* tip = image.at(x, uint32_t(n + 1));
      tip[0] = 102;
      tip[1] = 188;
      tip[2] = 92;
      tip[3] = 255;
    }
  }
  return image;
}

SpriteImage build_lawn_sprite(uint32_t index, std::optional<SpriteColor> petals) {
  SpriteImage image(LAWN_SPRITE_WIDTH, LAWN_SPRITE_HEIGHT);
  if (petals) {
    const int b = index < 3 ? int(index) : int(index) - 3;
    fill_sprite_rect(image, 6, 0, 1, b + 10, MOWER_PALETTE[3]);
    fill_sprite_rect(image, 3, 4, 3, 2, MOWER_PALETTE[5]);
    fill_sprite_rect(image, 7, 6, 3, 2, MOWER_PALETTE[5]);
    fill_sprite_rect(image, 4, b + 8, 5, 5, *petals);
    fill_sprite_rect(image, 3, b + 9, 7, 3, *petals);
    fill_sprite_rect(image, 5, b + 7, 3, 7, *petals);
    fill_sprite_rect(image, 4, b + 11, 2, 1, MOWER_PALETTE[8]);
    fill_sprite_rect(image, 5, b + 9, 3, 3, FLOWER_CENTRE);
    return image;
  }
  const int a = int(index);
  for (int i = 0; i < 4; ++i) {
    const int n = (3 * a + 5 * i) % 6 + 7;
    const SpriteColor colour = MOWER_PALETTE[size_t(3 + (a + i) % 3)];
    const SpriteColor tip = MOWER_PALETTE[i % 2 == 0 ? 6 : 7];
    // Row j from the bottom; the lean grows with j squared, blades 0 and 1 to the left.
    for (int j = 0; j < n; ++j) {
      const int lean = (2 * i - 3) * j * j / (n * n);
      put(image, 5 + lean, j, j > n / 2 ? tip : colour);
      if (j < n / 2) put(image, 6 + lean, j, colour);
    }
  }
  return image;
}

SpriteImage build_mower_frame(uint32_t frame) {
  SpriteImage image(MOWER_FRAME_WIDTH, MOWER_FRAME_HEIGHT);
  const auto& P = MOWER_PALETTE;
  quad(image, {{{7, 8}, {25, 2}, {43, 10}, {25, 17}}}, MOWER_SHADOW);
  wheel(image, 15, 14, frame);
  wheel(image, 34, 13, frame);
  quad(image, {{{12, 13}, {2, 29}, {4, 30}, {15, 14}}}, P[0]);
  quad(image, {{{23, 18}, {13, 34}, {15, 34}, {26, 19}}}, P[0]);
  quad(image, {{{2, 29}, {13, 34}, {16, 32}, {5, 27}}}, P[2]);
  quad(image, {{{4, 29}, {13, 33}, {14, 32}, {5, 28}}}, P[5]);
  quad(image, {{{8, 13}, {25, 7}, {43, 15}, {26, 21}}}, P[0]);
  quad(image, {{{8, 13}, {8, 9}, {25, 3}, {25, 7}}}, MOWER_BODY_DARK);
  quad(image, {{{25, 7}, {25, 3}, {43, 11}, {43, 15}}}, MOWER_BODY);
  quad(image, {{{10, 13}, {25, 8}, {41, 15}, {26, 20}}}, MOWER_BODY_LIGHT);
  quad(image, {{{12, 12}, {25, 8}, {37, 13}, {24, 17}}}, MOWER_BODY);
  quad(image, {{{28, 7}, {28, 5}, {40, 10}, {40, 12}}}, MOWER_BODY_DARK);
  quad(image, {{{17, 19}, {17, 14}, {27, 10}, {27, 16}}}, P[0]);
  quad(image, {{{27, 16}, {27, 10}, {35, 14}, {35, 20}}}, P[2]);
  quad(image, {{{17, 19}, {27, 15}, {35, 20}, {25, 24}}}, P[4]);
  quad(image, {{{19, 20}, {26, 17}, {32, 20}, {25, 23}}}, P[6]);
  for (int dx : {0, 3, 6}) {
    quad(image, {{{20 + dx, 20}, {22 + dx, 19}, {24 + dx, 20}, {22 + dx, 21}}}, P[0]);
  }
  fill_sprite_rect(image, 18, 18, 3, 1, P[8]);
  wheel(image, 9, 5, frame);
  wheel(image, 29, 4, frame);
  return image;
}

const MowerSprites& mower_sprites_once() {
  static const MowerSprites sprites = [] {
    MowerSprites set;
    for (uint32_t s = 0; s < 4; ++s) set.strips[s] = build_grass_strip(s);
    for (uint32_t a = 0; a < 4; ++a) set.tufts[a] = build_lawn_sprite(a, std::nullopt);
    for (uint32_t a = 0; a < 5; ++a) set.flowers[a] = build_lawn_sprite(a, FLOWER_PETALS[a]);
    for (uint32_t f = 0; f < 2; ++f) set.mower_frames[f] = build_mower_frame(f);
    return set;
  }();
  return sprites;
}

}  // namespace bw
