#include "ui/tray_icon.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace bw {
namespace {

constexpr double GRID = 20.0;
constexpr int BEZIER_SEGMENTS = 20;
constexpr double CORNER_RADIUS = 0.9;
constexpr double PAUSED_COVERAGE = 0.4;

// Appends the cubic from the polygon's last point, at t = k/20 for k = 1..20.
void add_cubic(TrayIconPolygon& poly, TrayIconPoint c1, TrayIconPoint c2, TrayIconPoint end) {
  const TrayIconPoint start = poly.back();
  for (int k = 1; k <= BEZIER_SEGMENTS; ++k) {
    const double t = static_cast<double>(k) / BEZIER_SEGMENTS;
    const double u = 1.0 - t;
    const double a = u * u * u, b = 3.0 * u * u * t, c = 3.0 * u * t * t, d = t * t * t;
    poly.push_back({a * start.x + b * c1.x + c * c2.x + d * end.x,
                    a * start.y + b * c1.y + c * c2.y + d * end.y});
  }
}

// Corners top-right, bottom-right, bottom-left, top-left; 9 points each over a quarter turn.
TrayIconPolygon rounded_rect(double x0, double y0, double x1, double y1) {
  const double r = CORNER_RADIUS;
  const TrayIconPoint centres[4] = {
      {x1 - r, y0 + r}, {x1 - r, y1 - r}, {x0 + r, y1 - r}, {x0 + r, y0 + r}};
  const double starts[4] = {-90.0, 0.0, 90.0, 180.0};
  TrayIconPolygon poly;
  poly.reserve(36);
  for (int corner = 0; corner < 4; ++corner) {
    for (int step = 0; step <= 8; ++step) {
      const double angle = (starts[corner] + 11.25 * step) * std::numbers::pi / 180.0;
      poly.push_back(
          {centres[corner].x + r * std::cos(angle), centres[corner].y + r * std::sin(angle)});
    }
  }
  return poly;
}

TrayIconShapes build_shapes() {
  TrayIconShapes s;
  s.rod = rounded_rect(2, 2, 18, 4);

  s.left_drape = {{2.5, 5.2}, {8.6, 5.2}};
  add_cubic(s.left_drape, {8.2, 8.4}, {6.2, 10.6}, {3.9, 11.5});
  add_cubic(s.left_drape, {4.8, 13.3}, {5.3, 15.4}, {5.4, 18.0});
  s.left_drape.push_back({2.5, 18.0});
  for (const TrayIconPoint& p : s.left_drape) s.right_drape.push_back({GRID - p.x, p.y});

  s.spark = {{10, 9.5}};
  add_cubic(s.spark, {10.957, 11.843}, {10.957, 11.843}, {13.3, 12.8});
  add_cubic(s.spark, {10.957, 13.757}, {10.957, 13.757}, {10, 16.1});
  add_cubic(s.spark, {9.043, 13.757}, {9.043, 13.757}, {6.7, 12.8});
  add_cubic(s.spark, {9.043, 11.843}, {9.043, 11.843}, {10, 9.5});

  s.pause_left = rounded_rect(12.4, 11, 15.2, 19);
  s.pause_right = rounded_rect(16.4, 11, 19.2, 19);
  return s;
}

}  // namespace

const TrayIconShapes& tray_icon_shapes() {
  static const TrayIconShapes shapes = build_shapes();
  return shapes;
}

int tray_icon_size(int small_icon_metric) {
  return std::clamp(small_icon_metric, TRAY_ICON_MIN_SIZE, TRAY_ICON_MAX_SIZE);
}

int small_icon_metric_for_dpi(int dpi) {
  if (dpi < 97) dpi = 96;
  return (16 * dpi + 48) / 96;
}

uint32_t tray_icon_colour(bool dark_panel) { return dark_panel ? 0xFFFFFFu : 0x1C1C1Cu; }

bool tray_icon_inside(const TrayIconPolygon& polygon, double px, double py) {
  int winding = 0;
  const size_t n = polygon.size();
  for (size_t i = 0; i < n; ++i) {
    const TrayIconPoint& a = polygon[i];
    const TrayIconPoint& b = polygon[(i + 1) % n];
    const double d = (py - a.y) * (b.x - a.x) - (b.y - a.y) * (px - a.x);
    if (a.y <= py && py < b.y && d > 0) ++winding;
    if (b.y <= py && py < a.y && d < 0) --winding;
  }
  return winding != 0;
}

TrayIconImage draw_tray_icon(int size, bool paused, bool dark_panel) {
  size = tray_icon_size(size);
  const TrayIconShapes& s = tray_icon_shapes();
  const uint32_t colour = tray_icon_colour(dark_panel);
  const double unit = GRID / size;

  TrayIconImage image;
  image.size = size;
  image.pixels.resize(static_cast<size_t>(size) * size);
  for (int r = 0; r < size; ++r) {
    for (int c = 0; c < size; ++c) {
      double sum = 0.0;
      for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 4; ++i) {
          const double x = (c + (i + 0.5) / 4.0) * unit;
          const double y = (r + (j + 0.5) / 4.0) * unit;
          const bool in_picture =
              tray_icon_inside(s.rod, x, y) || tray_icon_inside(s.left_drape, x, y) ||
              tray_icon_inside(s.right_drape, x, y) || tray_icon_inside(s.spark, x, y);
          double value = in_picture ? 1.0 : 0.0;
          if (paused) {
            value *= PAUSED_COVERAGE;
            // The corner behind the pause sign is cut out, then the bars go in fully opaque.
            if (x >= 11.0 && x <= 20.0 && y >= 9.5 && y <= 20.0) value = 0.0;
            if (tray_icon_inside(s.pause_left, x, y) || tray_icon_inside(s.pause_right, x, y)) {
              value = 1.0;
            }
          }
          sum += value;
        }
      }
      const double coverage = sum / 16.0;
      const long alpha = std::clamp(std::lround(coverage * 255.0), 0L, 255L);
      image.pixels[static_cast<size_t>(r) * size + c] =
          (static_cast<uint32_t>(alpha) << 24) | colour;
    }
  }
  return image;
}

}  // namespace bw
