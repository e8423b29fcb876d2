#pragma once
// The notification-area icon, drawn in code: a curtain rod with two drapes and a spark between
// them, and in the paused picture two pause bars in the lower right corner. Drawn on a 20 by 20
// unit grid at any pixel size, white for dark panels and near-black for light ones.

#include <cstdint>
#include <vector>

namespace bw {

inline constexpr int TRAY_ICON_MIN_SIZE = 16;
inline constexpr int TRAY_ICON_MAX_SIZE = 64;

struct TrayIconPoint {
  double x;
  double y;
};
using TrayIconPolygon = std::vector<TrayIconPoint>;

// The closed outlines in design units.
struct TrayIconShapes {
  TrayIconPolygon rod;
  TrayIconPolygon left_drape;
  TrayIconPolygon right_drape;
  TrayIconPolygon spark;
  TrayIconPolygon pause_left;
  TrayIconPolygon pause_right;
};
const TrayIconShapes& tray_icon_shapes();

// Straight (not premultiplied) alpha, 0xAARRGGBB per pixel, rows from the top.
struct TrayIconImage {
  int size = 0;
  std::vector<uint32_t> pixels;
};

// The size in pixels for the small-icon metric of the display (16 at 96 dpi), clamped to 16..64.
int tray_icon_size(int small_icon_metric);

// The small-icon metric at a display resolution: 16 pixels per 96 dpi, rounded.
int small_icon_metric_for_dpi(int dpi);

// #FFFFFF on a dark panel, #1C1C1C on a light one.
uint32_t tray_icon_colour(bool dark_panel);

// Non-zero winding test of one sample point against a closed polygon.
bool tray_icon_inside(const TrayIconPolygon& polygon, double px, double py);

// The picture at `size` pixels (clamped to 16..64).
TrayIconImage draw_tray_icon(int size, bool paused, bool dark_panel);

}  // namespace bw
