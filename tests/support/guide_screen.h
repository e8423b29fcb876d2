#pragma once
// Reading the first-run guide off the screen: the brightness of a pixel, where the guide page
// puts its sample window and card, and where an amber primary button of its card stands.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "base/screen_rect.h"
#include "x11/x11_capture.h"

namespace bw::test {

inline int brightness(const BgraPicture& p, int x, int y) {
  const uint8_t* px = &p.pixels[(size_t(y) * p.width + size_t(x)) * 4];
  return px[0] + px[1] + px[2];
}

// The middle of a primary button inside `area`: the first band of at least 10 rows in a row that
// each hold `min_count` pixels of its amber (a hairline or a progress bar is thinner).
inline std::optional<ScreenPoint> amber_button(const BgraPicture& p, ScreenRect area,
                                               int min_count) {
  int band_top = -1;
  int64_t sum_x = 0, count = 0;
  for (int y = std::max(area.top, 0); y <= std::min<int>(area.bottom, p.height); ++y) {
    int64_t row_x = 0, row_n = 0;
    if (y < std::min<int>(area.bottom, p.height)) {
      for (int x = std::max(area.left, 0); x < std::min<int>(area.right, p.width); ++x) {
        const uint8_t* px = &p.pixels[(size_t(y) * p.width + size_t(x)) * 4];
        if (px[2] > 130 && px[2] - px[0] > 100 && px[1] > 80 && px[1] < 150) {
          row_x += x;
          ++row_n;
        }
      }
    }
    if (row_n >= min_count) {
      if (band_top < 0) band_top = y;
      sum_x += row_x;
      count += row_n;
      continue;
    }
    if (band_top >= 0 && y - band_top >= 10) {
      return ScreenPoint{int(sum_x / count), (band_top + y) / 2};
    }
    band_top = -1;
    sum_x = count = 0;
  }
  return std::nullopt;
}

// Where the guide page puts its sample window: centred in the work area with the 340-wide card
// to its right (CSS pixels are physical ones at a desktop scale of 1).
struct GuideStage {
  ScreenRect sample;
  int card_x = 0;
  ScreenPoint close_button;
};

inline GuideStage guide_stage_in(ScreenRect work) {
  const double sw = std::round(std::min(520.0, work.width() * 0.44));
  const double sh = std::round(std::min(340.0, work.height() * 0.48));
  const double gap = std::min(64.0, work.width() * 0.04);
  const double left = std::round(work.left + work.width() / 2.0 - (sw + 340 + gap) / 2);
  const double top = std::round(work.top + work.height() / 2.0 - sh / 2);
  GuideStage s;
  s.sample = {int(left), int(top), int(left + sw), int(top + sh)};
  s.card_x = int(std::round(left + sw + gap));
  s.close_button = {int(left + sw - 46 + 23), int(top + 2 + 16)};
  return s;
}

}  // namespace bw::test
