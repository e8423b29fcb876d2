#pragma once
// A picture as the desktop's wallpaper, set the way desktops set one (the root window's background
// pixmap and its _XROOTPMAP_ID, which compositors draw): a flat colour hides a black frame or the
// bare desktop from a check wherever the window happens to be near it, a picture does not. Its
// colours are warm and saturated (reds to greens), far from the blues, greys, black and white
// the tests' windows and the window managers' frames draw, so a pixel of it in a window's place
// is the desktop showing through, nothing else.

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "x11/x11_connection.h"

namespace bw::test {

// B, G, R of the wallpaper at (x, y): broad bands of hue with a fine grain, so that a picture of
// it moved by a pixel does not pass for it.
inline std::array<uint8_t, 3> wallpaper_bgr(int x, int y) {
  uint32_t h = uint32_t(x) * 0x9E3779B1u ^ uint32_t(y) * 0x85EBCA77u;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  const double grain = double(h & 0xff) / 255.0 - 0.5;
  const double hue = 70.0 + 55.0 * std::sin(x / 173.0 + y / 241.0) + 24.0 * grain;  // 0 to 140
  const double sat = 0.7 + 0.2 * std::sin(x / 59.0 - y / 83.0);
  const double val = 0.72 + 0.18 * std::cos(x / 97.0 + y / 131.0) + 0.08 * grain;
  const double c = val * sat;
  const double hp = hue / 60.0;
  const double second = c * (1.0 - std::abs(std::fmod(hp, 2.0) - 1.0));
  double r = 0, g = 0, b = 0;
  if (hp < 1) {
    r = c, g = second;
  } else if (hp < 2) {
    r = second, g = c;
  } else {
    g = c, b = second;
  }
  const double m = val - c;
  const auto byte = [](double v) { return uint8_t(std::clamp(v * 255.0 + 0.5, 0.0, 255.0)); };
  return {byte(b + m), byte(g + m), byte(r + m)};
}

// The wallpaper over a whole screen, worked out once: checks compare thousands of pixels with it
// every millisecond.
class Wallpaper {
 public:
  Wallpaper(uint32_t width, uint32_t height) : width_(width), height_(height) {
    bgr_.resize(size_t(width) * height * 3);
    for (uint32_t y = 0; y < height; ++y) {
      for (uint32_t x = 0; x < width; ++x) {
        const std::array<uint8_t, 3> p = wallpaper_bgr(int(x), int(y));
        std::copy(p.begin(), p.end(), bgr_.begin() + ptrdiff_t((size_t(y) * width + x) * 3));
      }
    }
  }

  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }

  // Whether the B, G, R pixel shown at (x, y) is the wallpaper's (within what a compositor's
  // rounding may change).
  template <class Byte>
  bool shows(const Byte* bgr, uint32_t x, uint32_t y) const {
    if (x >= width_ || y >= height_) return false;
    const uint8_t* w = &bgr_[(size_t(y) * width_ + x) * 3];
    for (int i = 0; i < 3; ++i) {
      if (std::abs(int(bgr[i]) - int(w[i])) > TOLERANCE) return false;
    }
    return true;
  }

  // Whether the pixel shows the wallpaper under a shadow or a dimming: each channel the same
  // share (at least a fifth) of the wallpaper's.
  template <class Byte>
  bool shows_dimmed(const Byte* bgr, uint32_t x, uint32_t y) const {
    if (x >= width_ || y >= height_) return false;
    const uint8_t* w = &bgr_[(size_t(y) * width_ + x) * 3];
    double low = 2, high = 0;
    for (int i = 0; i < 3; ++i) {
      if (w[i] < 24) {
        if (bgr[i] > w[i] + TOLERANCE) return false;
        continue;
      }
      const double share = double(bgr[i]) / double(w[i]);
      low = std::min(low, share);
      high = std::max(high, share);
    }
    return low >= 0.2 && high <= 1.02 && high - low <= 0.06;
  }

  // B, G, R, X rows for the server.
  std::vector<uint8_t> bgrx_rows(uint32_t from, uint32_t rows) const {
    std::vector<uint8_t> out(size_t(width_) * rows * 4);
    for (uint32_t y = 0; y < rows; ++y) {
      for (uint32_t x = 0; x < width_; ++x) {
        const uint8_t* w = &bgr_[(size_t(from + y) * width_ + x) * 3];
        uint8_t* o = &out[(size_t(y) * width_ + x) * 4];
        o[0] = w[0], o[1] = w[1], o[2] = w[2], o[3] = 0xff;
      }
    }
    return out;
  }

 private:
  static constexpr int TOLERANCE = 4;
  uint32_t width_, height_;
  std::vector<uint8_t> bgr_;
};

// Sets the wallpaper on the display's screen before a window manager or compositor starts, as a
// desktop's wallpaper setter does: a pixmap the root shows as its background, named in
// _XROOTPMAP_ID and ESETROOT_PMAP_ID, kept by the server after this connection closes.
inline bool set_picture_wallpaper(const char* display) {
  auto opened = X11Connection::open(display);
  if (!opened.ok()) return false;
  X11Connection& c = **opened;
  xcb_connection_t* x = c.xcb();
  const xcb_screen_t* s = c.screen();
  if (s->root_depth != 24) return false;
  const Wallpaper wallpaper(s->width_in_pixels, s->height_in_pixels);
  const xcb_pixmap_t picture = xcb_generate_id(x);
  xcb_create_pixmap(x, s->root_depth, picture, s->root, s->width_in_pixels, s->height_in_pixels);
  const xcb_gcontext_t gc = xcb_generate_id(x);
  xcb_create_gc(x, gc, picture, 0, nullptr);
  const uint32_t row_bytes = uint32_t(s->width_in_pixels) * 4;
  const uint32_t rows = std::max(1u, (xcb_get_maximum_request_length(x) * 4 - 64) / row_bytes);
  for (uint32_t y = 0; y < s->height_in_pixels; y += rows) {
    const uint32_t n = std::min<uint32_t>(rows, s->height_in_pixels - y);
    const std::vector<uint8_t> bytes = wallpaper.bgrx_rows(y, n);
    xcb_put_image(x, XCB_IMAGE_FORMAT_Z_PIXMAP, picture, gc, s->width_in_pixels, uint16_t(n), 0,
                  int16_t(y), 0, 24, uint32_t(bytes.size()), bytes.data());
  }
  xcb_free_gc(x, gc);
  xcb_change_window_attributes(x, s->root, XCB_CW_BACK_PIXMAP, &picture);
  xcb_clear_area(x, 0, s->root, 0, 0, 0, 0);
  for (const char* name : {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"}) {
    xcb_change_property(x, XCB_PROP_MODE_REPLACE, s->root, c.intern(name), XCB_ATOM_PIXMAP, 32, 1,
                        &picture);
  }
  xcb_set_close_down_mode(x, XCB_CLOSE_DOWN_RETAIN_PERMANENT);
  c.sync();
  return true;
}

}  // namespace bw::test
