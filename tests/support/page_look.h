#pragma once
// What a look at part of the screen shows of a page window: the desktop alone, a window without
// its page (a blank slab) or the drawn page.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <unordered_set>

#include "base/screen_rect.h"
#include "x11/x11_capture.h"

namespace bw::test {

// The colour of one pixel as 0xRRGGBB.
inline uint32_t colour_at(const BgraPicture& p, int x, int y) {
  const uint8_t* px = &p.pixels[(size_t(y) * p.width + size_t(x)) * 4];
  return uint32_t(px[0]) | uint32_t(px[1]) << 8 | uint32_t(px[2]) << 16;
}

// A window without its page shows one or two colours over most of the area; a drawn page, text
// and icons: many colours. A window that covers only part of an area it fills when shown is a
// read made while the compositor wrote the frame (the desktop above some row, the window below
// it), not a frame the screen showed.
enum class Look { Desktop, Blank, Drawn, Torn };

inline Look look_at(const BgraPicture& p, const ScreenRect& a, uint32_t desktop) {
  std::unordered_set<uint32_t> colours;
  size_t other = 0, all = 0;
  for (int y = std::max(a.top, 0); y < std::min(a.bottom, int(p.height)); y += 2) {
    for (int x = std::max(a.left, 0); x < std::min(a.right, int(p.width)); x += 2) {
      const uint32_t c = colour_at(p, x, y);
      ++all;
      if (c == desktop) continue;
      ++other;
      if (colours.size() < 64) colours.insert(c);
    }
  }
  if (other * 10 < all) return Look::Desktop;
  if (colours.size() >= 24) return Look::Drawn;
  return other * 10 < all * 9 ? Look::Torn : Look::Blank;
}

}  // namespace bw::test
