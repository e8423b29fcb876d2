#include "ui/page_table.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "base/numeric.h"
#include "ui/assets.h"

namespace bw {

namespace {

using K = PageKind;
using P = PagePlacement;

constexpr PageDescriptor PAGES[] = {
    {std::nullopt, PAGE_PANEL, 308, 560, 308, 120, 180, K::TrayPopup, P::Center, false, true},
    {std::nullopt, PAGE_SETTINGS, 840, 660, 720, 540, 600, K::Framed, P::Anchored, true, false},
    {std::nullopt, PAGE_GALLERY, 900, 760, 480, 360, 0, K::Framed, P::Center, true, false},
    {std::nullopt, PAGE_PRIVACY, 484, 640, 484, 240, 0, K::Framed, P::Center, false, false},
    {std::nullopt, PAGE_FEEDBACK, 400, 396, 400, 240, 0, K::Framed, P::Center, false, false},
    {std::nullopt, PAGE_RANDOM, 492, 580, 492, 420, 0, K::Framed, P::RightEdge, false, false},
    {std::nullopt, PAGE_HISTORY, 820, 560, 700, 430, 0, K::Framed, P::Center, true, false},
    {std::nullopt, PAGE_THEATER, 326, 532, 326, 532, 0, K::Framed, P::Center, false, true},
    {std::nullopt, PAGE_THEATER_TICKET, 900, 360, 900, 360, 0, K::Frameless, P::Center, false,
     true},
    {std::nullopt, PAGE_PREVIEW_STAGE, 320, 200, 200, 120, 180, K::Frameless, P::Center, false,
     false},
    {std::nullopt, PAGE_ONBOARDING, 1280, 800, 640, 480, 0, K::Frameless, P::Center, false, true},
    {"index.html?win=gallery&transparent=1", PAGE_GALLERY_TRANSPARENT, 520, 360, 200, 200, 0,
     K::Frameless, P::Center, false, true},
};

// The lower bound wins when the range is empty.
int32_t clamp_low(int32_t v, int32_t lo, int32_t hi) {
  return hi < lo ? lo : std::clamp(v, lo, hi);
}

}  // namespace

std::span<const PageDescriptor> page_table() { return PAGES; }

const PageDescriptor* ui_page_descriptor(std::string_view label) {
  for (const PageDescriptor& p : PAGES) {
    if (p.name == label) return &p;
  }
  return nullptr;
}

std::string page_url(const PageDescriptor& page, std::string_view query) {
  std::string path = page.url ? std::string(*page.url) : "index.html?win=" + std::string(page.name);
  path.erase(0, std::min(path.find_first_not_of('/'), path.size()));
  std::string url = std::string(PAGE_ORIGIN) + "/" + path;
  if (!query.empty()) {
    url += path.find('?') != std::string::npos ? '&' : '?';
    url += query;
  }
  return url;
}

double scale_for_dpi(double dpi) {
  if (!(dpi > 96.0)) return 1.0;
  return dpi / 96.0;
}

int32_t dip_to_px(double dip, double scale) { return saturating_round_i32(dip * scale); }

ScreenRect initial_placement(const PageDescriptor& page, const MonitorArea& monitor,
                             const std::optional<ScreenRect>& anchor) {
  const double s = monitor.scale;
  const ScreenRect& wa = monitor.work;
  const int32_t L = wa.left, T = wa.top, R = wa.right, B = wa.bottom;
  const int32_t WW = wa.width(), WH = wa.height();
  int32_t w = std::min(dip_to_px(page.width, s), WW);
  int32_t h = std::min(dip_to_px(page.height, s), WH);
  int32_t x = L + (WW - w) / 2;
  int32_t y = T + (WH - h) / 2;
  switch (page.placement) {
    case PagePlacement::Center:
      break;
    case PagePlacement::RightEdge:
      x = std::max(L + dip_to_px(24, s), R - w - dip_to_px(48, s));
      break;
    case PagePlacement::Anchored: {
      w = std::min({dip_to_px(page.width, s),
                    std::max(dip_to_px(page.min_width, s), WW - dip_to_px(32, s)), WW});
      h = std::min({dip_to_px(page.height, s),
                    std::max(dip_to_px(page.min_height, s), WH - dip_to_px(32, s)), WH});
      const int32_t g = dip_to_px(16, s);
      if (anchor) {
        x = clamp_low(anchor->right - w, L + g, R - g - w);
        y = clamp_low(anchor->top, T + g, B - g - h);
      } else {
        x = L + (WW - w) / 2;
        y = T + (WH - h) / 2 - std::min(dip_to_px(24, s), saturating_round_i32((WH - h) * 0.15));
      }
      const int32_t e = dip_to_px(8, s);
      x = clamp_low(x, L + e, R - e - w);
      y = clamp_low(y, T + e, B - e - h);
      break;
    }
  }
  return {x, y, x + w, y + h};
}

PanelPlacement compute_panel_placement(const PageDescriptor& page, const MonitorArea& monitor,
                                       std::optional<double> requested_height,
                                       const std::optional<ScreenRect>& anchor) {
  const double s = monitor.scale;
  const ScreenRect& wa = monitor.work;
  const int32_t L = wa.left, T = wa.top, R = wa.right, B = wa.bottom;
  const int32_t WH = wa.height();
  const int32_t m = dip_to_px(12, s);

  double want = requested_height.value_or(page.height);
  if (std::isnan(want)) want = page.min_height;
  const int32_t w = dip_to_px(page.width, s);
  const int32_t h0 = dip_to_px(std::max(want, page.min_height), s);
  const int32_t A = std::max(WH - 2 * m, 1);
  const int32_t h = std::min(h0, A);

  int32_t x = 0, y = 0;
  if (!anchor) {
    x = R - m - w;
    y = B - m - h;
  } else {
    const ScreenRect& a = *anchor;
    const int32_t centred_x =
        clamp_low((a.left + a.right) / 2 - w / 2, L + m, std::max(L + m, R - m - w));
    const int32_t centred_y =
        clamp_low((a.top + a.bottom) / 2 - h / 2, T + m, std::max(T + m, B - m - h));
    if (a.top >= B - 1) {
      x = centred_x;
      y = B - m - h;
    } else if (a.bottom <= T + 1) {
      x = centred_x;
      y = T + m;
    } else if (a.left >= R - 1) {
      x = R - m - w;
      y = centred_y;
    } else if (a.right <= L + 1) {
      x = L + m;
      y = centred_y;
    } else {
      x = centred_x;
      y = (a.top + a.bottom) / 2 < (T + B) / 2 ? a.bottom + m : a.top - m - h;
      y = clamp_low(y, T + m, std::max(T + m, B - m - h));
    }
  }

  PanelPlacement out;
  out.placed = {x, y, x + w, y + h};
  int32_t left_edge = std::max(L, x - dip_to_px(44, s));
  int32_t right_edge = std::min(x + w + dip_to_px(44, s), R);
  int32_t top_edge = std::max(T, y - dip_to_px(34, s));
  int32_t bottom_edge = std::min(y + h + dip_to_px(52, s), B);
  // An icon within the work area (a tray with no strut, as without a window manager) is left
  // outside the shadow's strip: covered, it could be neither seen nor clicked to close the panel.
  if (anchor && anchor->left < right_edge && left_edge < anchor->right &&
      anchor->top < bottom_edge && top_edge < anchor->bottom) {
    const ScreenRect& a = *anchor;
    if (a.top >= y + h) {
      bottom_edge = a.top;
    } else if (a.bottom <= y) {
      top_edge = a.bottom;
    } else if (a.left >= x + w) {
      right_edge = a.left;
    } else if (a.right <= x) {
      left_edge = a.right;
    }
  }

  out.anchor_top =
      anchor && (anchor->bottom <= T + 1 || (T <= anchor->top && anchor->top < B &&
                                             (anchor->top + anchor->bottom) / 2 < (T + B) / 2));

  nlohmann::json bleed;
  bleed["left"] = (x - left_edge) / s;
  bleed["right"] = (right_edge - (x + w)) / s;
  if (out.anchor_top) {
    bleed["top"] = (y - T) / s;
    bleed["bottom"] = 52.0;
  } else {
    bleed["top"] = 34.0;
    bleed["bottom"] = (B - (y + h)) / s;
  }
  nlohmann::json metrics;
  metrics["type"] = "window_metrics";
  metrics["maxHeight"] = std::floor(A / s);
  metrics["bleed"] = std::move(bleed);
  metrics["anchor"] = out.anchor_top ? "top" : "bottom";
  out.metrics_json = metrics.dump();

  out.window = {left_edge, T, right_edge, B};
  out.region = {0, top_edge - T, right_edge - left_edge, bottom_edge - T};
  return out;
}

RegionAction panel_region_action(bool window_changed, bool visible,
                                 const std::optional<ScreenRect>& applied, bool immediate,
                                 const ScreenRect& next) {
  if (!window_changed && visible && applied && !immediate && applied->left <= 0 &&
      applied->top <= next.top && applied->right >= next.right && applied->bottom >= next.bottom &&
      *applied != next) {
    return RegionAction::Defer;
  }
  if (!window_changed && applied && *applied == next) return RegionAction::Keep;
  return RegionAction::ApplyNow;
}

}  // namespace bw
