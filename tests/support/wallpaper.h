#pragma once
// A picture on the desktop, set as desktops set one: the root window's background pixmap and its
// id in _XROOTPMAP_ID (and ESETROOT_PMAP_ID), which compositing managers draw as the desktop. A
// flat root colour hides a black frame or a bare span from a check; this picture has detail in
// every part of the screen and no dark area, so anything black on the screen is no part of it.

#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/picture.h"
#include "base/screen_rect.h"
#include "x11/x11_connection.h"

namespace bw::test {

// The picture's colour at x, y: slow waves of three colours, every channel between 90 and 250.
inline uint32_t wallpaper_colour(int x, int y) {
  const auto wave = [](double v, double middle, double reach) {
    return uint32_t(std::lround(middle + reach * std::sin(v)));
  };
  const uint32_t r = wave(x / 97.0 + y / 53.0, 170, 75);
  const uint32_t g = wave(x / 61.0 - y / 83.0 + 1.0, 165, 70);
  const uint32_t b = wave((x + y) / 45.0 + 2.0, 175, 70);
  return r << 16 | g << 8 | b;
}

// The picture as the screen shows it, B, G, R, A.
inline BgraPicture wallpaper_picture(int width, int height) {
  BgraPicture p;
  p.width = uint32_t(width);
  p.height = uint32_t(height);
  p.pixels.resize(size_t(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint32_t c = wallpaper_colour(x, y);
      uint8_t* px = &p.pixels[(size_t(y) * width + x) * 4];
      px[0] = uint8_t(c);
      px[1] = uint8_t(c >> 8);
      px[2] = uint8_t(c >> 16);
      px[3] = 255;
    }
  }
  return p;
}

// Makes `pixmap` the desktop's picture, as desktops set one.
inline void set_root_picture(X11Connection& c, xcb_pixmap_t pixmap) {
  xcb_connection_t* x = c.xcb();
  const xcb_window_t root = c.screen()->root;
  xcb_change_window_attributes(x, root, XCB_CW_BACK_PIXMAP, &pixmap);
  xcb_clear_area(x, 0, root, 0, 0, 0, 0);
  for (const char* name : {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"}) {
    xcb_change_property(x, XCB_PROP_MODE_REPLACE, root, c.intern(name), XCB_ATOM_PIXMAP, 32, 1,
                        &pixmap);
  }
  c.sync();
}

// Sets the picture on the connection's screen; it stays while the connection is open.
inline BgraPicture set_picture_wallpaper(X11Connection& c) {
  xcb_connection_t* x = c.xcb();
  xcb_screen_t* s = c.screen();
  const int w = s->width_in_pixels, h = s->height_in_pixels;
  const BgraPicture picture = wallpaper_picture(w, h);
  const xcb_pixmap_t pixmap = xcb_generate_id(x);
  xcb_create_pixmap(x, s->root_depth, pixmap, s->root, uint16_t(w), uint16_t(h));
  const xcb_gcontext_t gc = xcb_generate_id(x);
  xcb_create_gc(x, gc, pixmap, 0, nullptr);
  const uint32_t max_bytes = xcb_get_maximum_request_length(x) * 4 - 64;
  const int rows = std::max(1, int(max_bytes / (uint32_t(w) * 4)));
  for (int y = 0; y < h; y += rows) {
    const int n = std::min(rows, h - y);
    xcb_put_image(x, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, uint16_t(w), uint16_t(n), 0, int16_t(y),
                  0, s->root_depth, uint32_t(w) * uint32_t(n) * 4,
                  picture.pixels.data() + size_t(y) * w * 4);
  }
  xcb_free_gc(x, gc);
  set_root_picture(c, pixmap);
  return picture;
}

// How far the screen shows `wallpaper` in `area`, as the share of its brightness that comes
// through: 1 where it shows as it is, less where something dark lies evenly over it (a dim), and
// none where the area shows something else (black, a window, uneven shading). `spread` is how much
// that share may vary between the points looked at.
inline std::optional<double> wallpaper_share(const BgraPicture& screen,
                                             const BgraPicture& wallpaper, const ScreenRect& area,
                                             double spread = 0.12) {
  double low = 10, high = -1;
  for (int y = area.top; y < area.bottom; y += 9) {
    for (int x = area.left; x < area.right; x += 7) {
      const uint8_t* s = &screen.pixels[(size_t(y) * screen.width + x) * 4];
      const uint8_t* w = &wallpaper.pixels[(size_t(y) * wallpaper.width + x) * 4];
      const double share = double(s[0] + s[1] + s[2]) / double(w[0] + w[1] + w[2]);
      low = std::min(low, share);
      high = std::max(high, share);
    }
  }
  if (high < 0 || high - low > spread) return std::nullopt;
  return (low + high) / 2;
}

}  // namespace bw::test
