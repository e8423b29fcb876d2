#include "theater_stats/theater_layout.h"

#include <algorithm>
#include <cmath>

#include "base/numeric.h"

namespace bw {
namespace {

ScreenPoint to_pixels(double x_dip, double y_dip, double scale) {
  return {saturating_round_i32(x_dip * scale), saturating_round_i32(y_dip * scale)};
}

double bezier_at(double p1, double p2, double u) {
  const double v = 1 - u;
  return 3 * v * v * u * p1 + 3 * v * u * u * p2 + u * u * u;
}

}  // namespace

TheaterPlacement place_theater(const ScreenRect& work, double scale) {
  const double s = scale;
  const double l = work.left / s, t = work.top / s;
  const double w = work.width() / s, h = work.height() / s;
  const double gap = std::clamp(w - TICKET_CARD_W - INSPECTOR_W - 32, 12.0, 24.0);
  const double centred = l + w / 2 - (TICKET_CARD_W + gap + INSPECTOR_W) / 2;
  const double group_left = std::isnan(centred) ? l + 16 : std::max(l + 16, centred);
  TheaterPlacement p;
  p.ticket = to_pixels(group_left - TICKET_CARD_X, t + (h - TICKET_WINDOW_H) / 2, s);
  const double ix = std::min(group_left + TICKET_CARD_W + gap, l + w - INSPECTOR_W - 16);
  const double iy = std::min(t + (h - INSPECTOR_H) / 2, t + h - INSPECTOR_H - 12);
  p.inspector = to_pixels(ix, iy, s);
  return p;
}

double bezier_ease(double x1, double y1, double x2, double y2, double t) {
  if (!(t > 0)) return 0;
  if (t >= 1) return 1;
  double lo = 0, hi = 1;
  for (int i = 0; i < 30; ++i) {
    const double mid = (lo + hi) / 2;
    if (bezier_at(x1, x2, mid) < t) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return bezier_at(y1, y2, (lo + hi) / 2);
}

int32_t inspector_rise_offset(int64_t elapsed_ms, double scale) {
  const double since = static_cast<double>(elapsed_ms - ENTER_INSPECTOR_AT.count());
  const double t = std::min(1.0, since / static_cast<double>(ENTER_RISE_FOR.count()));
  const double p = bezier_ease(0.16, 1, 0.3, 1, t);
  return saturating_round_i32(INSPECTOR_RISE_DIP * scale * (1 - p));
}

ScreenRect ticket_card_rect(double scale) {
  auto lower = [scale](double dip) { return saturating_round_i32(std::floor(dip * scale)); };
  auto upper = [scale](double dip) { return saturating_round_i32(std::ceil(dip * scale)); };
  return {lower(TICKET_CARD_X), lower(TICKET_CARD_Y), upper(TICKET_CARD_X + TICKET_CARD_W),
          upper(TICKET_CARD_Y + TICKET_CARD_H)};
}

bool ticket_card_contains(double x_dip, double y_dip) {
  return x_dip >= TICKET_CARD_X && x_dip <= TICKET_CARD_X + TICKET_CARD_W &&
         y_dip >= TICKET_CARD_Y && y_dip <= TICKET_CARD_Y + TICKET_CARD_H;
}

}  // namespace bw
