#include "overlay/window_picture.h"

#include <algorithm>
#include <cstring>

namespace bw {

std::optional<PlacedPicture> window_picture_in_overlay(const BgraPicture& picture,
                                                       ScreenRect window, ScreenRect overlay,
                                                       const BgraPicture* screen) {
  const int64_t ow = int64_t(overlay.right) - overlay.left;
  const int64_t oh = int64_t(overlay.bottom) - overlay.top;
  const int64_t ww = int64_t(window.right) - window.left;
  const int64_t wh = int64_t(window.bottom) - window.top;
  if (ow < 1 || oh < 1 || ww < 1 || wh < 1 || picture.width == 0 || picture.height == 0 ||
      picture.pixels.size() < size_t(picture.width) * picture.height * 4) {
    return std::nullopt;
  }
  // The window's part of the overlay, in overlay pixels.
  const int64_t x0 = std::max<int64_t>(int64_t(window.left) - overlay.left, 0);
  const int64_t y0 = std::max<int64_t>(int64_t(window.top) - overlay.top, 0);
  const int64_t x1 = std::min<int64_t>(int64_t(window.right) - overlay.left, ow);
  const int64_t y1 = std::min<int64_t>(int64_t(window.bottom) - overlay.top, oh);
  if (x1 <= x0 || y1 <= y0) return std::nullopt;

  PlacedPicture out;
  size_t stride = 0;
  int64_t ox = 0, oy = 0;  // where (x0, y0) lands in `out`
  if (screen) {
    if (int64_t(screen->width) != ow || int64_t(screen->height) != oh ||
        screen->pixels.size() < size_t(ow) * size_t(oh) * 4) {
      return std::nullopt;
    }
    out.pixels.assign(screen->pixels.begin(), screen->pixels.begin() + ptrdiff_t(ow * oh * 4));
    out.width = uint32_t(ow);
    out.height = uint32_t(oh);
    ox = x0;
    oy = y0;
  } else {
    out.width = uint32_t(x1 - x0);
    out.height = uint32_t(y1 - y0);
    out.at = {int32_t(x0), int32_t(y0)};
    out.pixels.resize(size_t(out.width) * out.height * 4);
  }
  stride = size_t(out.width) * 4;

  const int64_t left = int64_t(window.left) - overlay.left;
  const int64_t top = int64_t(window.top) - overlay.top;
  const bool same_size = int64_t(picture.width) == ww && int64_t(picture.height) == wh;
  for (int64_t y = y0; y < y1; ++y) {
    const int64_t sy =
        same_size ? y - top
                  : std::min<int64_t>((y - top) * picture.height / wh, int64_t(picture.height) - 1);
    const uint8_t* src_row = picture.pixels.data() + size_t(sy) * picture.width * 4;
    uint8_t* dst = out.pixels.data() + size_t(oy + y - y0) * stride + size_t(ox) * 4;
    if (same_size) {
      std::memcpy(dst, src_row + size_t(x0 - left) * 4, size_t(x1 - x0) * 4);
      continue;
    }
    for (int64_t x = x0; x < x1; ++x, dst += 4) {
      const int64_t sx =
          std::min<int64_t>((x - left) * picture.width / ww, int64_t(picture.width) - 1);
      std::memcpy(dst, src_row + size_t(sx) * 4, 4);
    }
  }
  return out;
}

}  // namespace bw
