#pragma once
// The static table of the program's pages (how each page's window looks and where it goes), and
// the placement arithmetic for new windows and the tray panel. Pure: no window system here.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/screen_rect.h"

namespace bw {

// The page's name: key of the page table and of the window list, the page URL's "win" value and
// the label of every UiEvent the page produces.
using PageLabel = std::string;

// The pages' labels.
inline constexpr std::string_view PAGE_PANEL = "panel";
inline constexpr std::string_view PAGE_SETTINGS = "settings";
inline constexpr std::string_view PAGE_GALLERY = "gallery";
inline constexpr std::string_view PAGE_PRIVACY = "privacy";
inline constexpr std::string_view PAGE_FEEDBACK = "feedback";
inline constexpr std::string_view PAGE_RANDOM = "random";
inline constexpr std::string_view PAGE_HISTORY = "history";
inline constexpr std::string_view PAGE_THEATER = "theater";
inline constexpr std::string_view PAGE_THEATER_TICKET = "theater-ticket";
inline constexpr std::string_view PAGE_PREVIEW_STAGE = "preview-stage";
inline constexpr std::string_view PAGE_ONBOARDING = "onboarding";
inline constexpr std::string_view PAGE_GALLERY_TRANSPARENT = "gallery-transparent";

enum class PageKind : uint8_t { TrayPopup = 0, Framed = 1, Frameless = 2 };
enum class PagePlacement : uint8_t { Center = 0, Anchored = 1, RightEdge = 2 };

struct PageDescriptor {
  std::optional<std::string_view> url;  // page path; absent: "index.html?win=" + name
  std::string_view name;
  double width, height;  // initial client size, DIP
  double min_width, min_height;
  uint32_t keep_alive_secs;  // 0: hiding destroys the window at once
  PageKind kind;
  PagePlacement placement;
  bool resizable;
  bool topmost;
};

// The X11 class of every page window.
inline constexpr std::string_view UI_WINDOW_CLASS = "BrindlewickUiWindow";
inline constexpr std::string_view UI_WINDOW_TITLE = "Brindlewick";

std::span<const PageDescriptor> page_table();
// Exact, case-sensitive; nullptr for a label outside the table.
const PageDescriptor* ui_page_descriptor(std::string_view label);

// The address a page window navigates to: origin, "/", the row's path (leading "/" removed) and,
// when `query` is not empty, "?" or "&" and the query.
std::string page_url(const PageDescriptor& page, std::string_view query);

// One monitor as the placement rules see it: its work area and its scale max(dpi, 96) / 96.
struct MonitorArea {
  ScreenRect work;
  double scale = 1.0;
};

double scale_for_dpi(double dpi);
// round(dip × scale), halves away from zero, saturated to int32; NaN gives 0.
int32_t dip_to_px(double dip, double scale);

// The client rectangle of a new window of `page` on `monitor`.
ScreenRect initial_placement(const PageDescriptor& page, const MonitorArea& monitor,
                             const std::optional<ScreenRect>& anchor);

// Where the tray panel's full-height strip goes, and what the page is told about it.
struct PanelPlacement {
  ScreenRect placed;  // the visible card, without its shadow margins
  ScreenRect window;  // the strip
  ScreenRect region;  // window coordinates: the card plus its bleed
  bool anchor_top = false;
  std::string metrics_json;  // the "window_metrics" message
};

PanelPlacement compute_panel_placement(const PageDescriptor& page, const MonitorArea& monitor,
                                       std::optional<double> requested_height,
                                       const std::optional<ScreenRect>& anchor);

// What to do with a newly computed panel region.
enum class RegionAction { ApplyNow, Defer, Keep };
// A shrinking region of an unmoved, visible strip waits for the card's closing animation.
RegionAction panel_region_action(bool window_changed, bool visible,
                                 const std::optional<ScreenRect>& applied, bool immediate,
                                 const ScreenRect& next);

}  // namespace bw
