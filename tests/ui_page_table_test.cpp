#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ui/page_table.h"

namespace bw {
namespace {

const MonitorArea WORK_1920x1040{{0, 0, 1920, 1040}, 1.0};

TEST(PageTable, RowsLookupAndAddresses) {
  ASSERT_EQ(page_table().size(), 12u);
  EXPECT_EQ(page_table().front().name, "panel");
  EXPECT_EQ(page_table().back().name, "gallery-transparent");
  EXPECT_EQ(ui_page_descriptor("Panel"), nullptr);  // case-sensitive
  EXPECT_EQ(ui_page_descriptor("nope"), nullptr);
  const PageDescriptor* settings = ui_page_descriptor("settings");
  ASSERT_NE(settings, nullptr);
  EXPECT_EQ(settings->kind, PageKind::Framed);
  EXPECT_EQ(settings->keep_alive_secs, 600u);

  EXPECT_EQ(page_url(*settings, ""), "app://brindlewick/index.html?win=settings");
  EXPECT_EQ(page_url(*ui_page_descriptor("history"), "diagnostics=1"),
            "app://brindlewick/index.html?win=history&diagnostics=1");
  const PageDescriptor* transparent = ui_page_descriptor("gallery-transparent");
  EXPECT_EQ(page_url(*transparent, ""), "app://brindlewick/index.html?win=gallery&transparent=1");
  EXPECT_EQ(page_url(*transparent, "a=1"),
            "app://brindlewick/index.html?win=gallery&transparent=1&a=1");
}

TEST(PageTable, DipRounding) {
  EXPECT_EQ(dip_to_px(840, 1.0), 840);
  EXPECT_EQ(dip_to_px(1, 1.5), 2);  // 1.5 rounds away from zero
  EXPECT_EQ(dip_to_px(-1, 1.5), -2);
  EXPECT_EQ(dip_to_px(std::nan(""), 1.0), 0);
  EXPECT_EQ(dip_to_px(1e20, 1.0), INT32_MAX);
  EXPECT_EQ(scale_for_dpi(72), 1.0);
  EXPECT_EQ(scale_for_dpi(144), 1.5);
}

TEST(PageTable, InitialPlacement) {
  struct Case {
    const char* label;
    MonitorArea monitor;
    std::optional<ScreenRect> anchor;
    ScreenRect want;
  } cases[] = {
      // Centred with an upward bias of min(24, round(380 x 0.15)).
      {"settings", WORK_1920x1040, std::nullopt, {540, 166, 1380, 826}},
      // Right edge on the panel card's, top on its top, pulled inside by 16.
      {"settings", WORK_1920x1040, ScreenRect{1600, 468, 1908, 1028}, {1064, 364, 1904, 1024}},
      // 48 DIP from the right edge, centred in height.
      {"random", WORK_1920x1040, std::nullopt, {1380, 230, 1872, 810}},
      // Never larger than the work area.
      {"gallery", {{0, 0, 1920, 1040}, 1.5}, std::nullopt, {285, 0, 1635, 1040}},
      {"panel", WORK_1920x1040, std::nullopt, {806, 240, 1114, 800}},
      // Leaves 16 DIP each side while that keeps the minimum size.
      {"settings", {{0, 0, 800, 600}, 1.0}, std::nullopt, {16, 11, 784, 579}},
      // A work area smaller than the minimum: the whole area, pulled in by the 8 DIP margin.
      {"settings", {{0, 0, 700, 500}, 1.0}, std::nullopt, {8, 8, 708, 508}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(initial_placement(*ui_page_descriptor(c.label), c.monitor, c.anchor), c.want)
        << c.label;
  }
}

TEST(PanelPlacement, NoAnchorSitsBottomRightWithItsMetrics) {
  auto p = compute_panel_placement(*ui_page_descriptor("panel"), WORK_1920x1040, std::nullopt,
                                   std::nullopt);
  EXPECT_EQ(p.placed, (ScreenRect{1600, 468, 1908, 1028}));
  EXPECT_EQ(p.window, (ScreenRect{1556, 0, 1920, 1040}));
  EXPECT_EQ(p.region, (ScreenRect{0, 434, 364, 1040}));
  EXPECT_FALSE(p.anchor_top);
  EXPECT_EQ(p.metrics_json,
            R"({"anchor":"bottom","bleed":{"bottom":12.0,"left":44.0,"right":12.0,"top":34.0},)"
            R"("maxHeight":1016.0,"type":"window_metrics"})");
}

TEST(PanelPlacement, AnchorSides) {
  const PageDescriptor& panel = *ui_page_descriptor("panel");
  struct Case {
    MonitorArea monitor;
    ScreenRect anchor;
    int32_t x, y;
    bool top;
  } cases[] = {
      {WORK_1920x1040, {1700, 1040, 1724, 1080}, 1558, 468, false},          // taskbar below
      {{{0, 40, 1920, 1080}, 1.0}, {1700, 0, 1724, 40}, 1558, 52, true},     // taskbar above
      {{{0, 0, 1880, 1080}, 1.0}, {1880, 500, 1920, 524}, 1560, 232, true},  // right
      {{{40, 0, 1920, 1080}, 1.0}, {0, 500, 40, 524}, 52, 232, true},        // left
      {WORK_1920x1040, {900, 100, 924, 124}, 758, 136, true},   // inside, upper half: below it
      {WORK_1920x1040, {900, 900, 924, 924}, 758, 328, false},  // inside, lower half: above it
      // No window manager: a tray without a strut, its icon within the work area.
      {{{0, 0, 1920, 1080}, 1.0}, {1880, 1056, 1904, 1080}, 1600, 484, false},
      {{{0, 0, 1920, 1080}, 1.0}, {1880, 0, 1904, 24}, 1600, 36, true},
  };
  for (const Case& c : cases) {
    auto p = compute_panel_placement(panel, c.monitor, std::nullopt, c.anchor);
    EXPECT_EQ(p.placed.left, c.x) << c.anchor.left << "," << c.anchor.top;
    EXPECT_EQ(p.placed.top, c.y) << c.anchor.left << "," << c.anchor.top;
    EXPECT_EQ(p.anchor_top, c.top) << c.anchor.left << "," << c.anchor.top;
    auto metrics = nlohmann::json::parse(p.metrics_json);
    EXPECT_EQ(metrics["anchor"], c.top ? "top" : "bottom");
    if (c.top) {
      EXPECT_EQ(metrics["bleed"]["bottom"], 52.0);
    }
    // The window's shape holds the card and leaves the icon uncovered, to be seen and clicked.
    const ScreenRect shape{p.window.left + p.region.left, p.window.top + p.region.top,
                           p.window.left + p.region.right, p.window.top + p.region.bottom};
    EXPECT_TRUE(shape.left <= p.placed.left && p.placed.right <= shape.right &&
                shape.top <= p.placed.top && p.placed.bottom <= shape.bottom)
        << c.anchor.left << "," << c.anchor.top;
    EXPECT_TRUE(c.anchor.right <= shape.left || shape.right <= c.anchor.left ||
                c.anchor.bottom <= shape.top || shape.bottom <= c.anchor.top)
        << c.anchor.left << "," << c.anchor.top;
  }
}

TEST(PanelPlacement, CardTallerThanTheWorkAreaIsCut) {
  const PageDescriptor& panel = *ui_page_descriptor("panel");
  auto tall = compute_panel_placement(panel, WORK_1920x1040, 2000.0, std::nullopt);
  EXPECT_EQ(tall.placed.height(), 1016);
  EXPECT_EQ(tall.placed.top, 12);
  // Below the minimum and NaN both count as the minimum height.
  EXPECT_EQ(compute_panel_placement(panel, WORK_1920x1040, 50.0, std::nullopt).placed.height(),
            120);
  EXPECT_EQ(
      compute_panel_placement(panel, WORK_1920x1040, std::nan(""), std::nullopt).placed.height(),
      120);
}

TEST(PanelPlacement, RegionDecisions) {
  const ScreenRect big{0, 100, 364, 1040};
  const ScreenRect small{0, 434, 364, 1040};
  EXPECT_EQ(panel_region_action(false, true, big, false, small), RegionAction::Defer);
  EXPECT_EQ(panel_region_action(false, true, big, true, small), RegionAction::ApplyNow);
  EXPECT_EQ(panel_region_action(true, true, big, false, small), RegionAction::ApplyNow);
  EXPECT_EQ(panel_region_action(false, false, big, false, small), RegionAction::ApplyNow);
  EXPECT_EQ(panel_region_action(false, true, small, false, big), RegionAction::ApplyNow);  // grows
  EXPECT_EQ(panel_region_action(false, true, small, false, small), RegionAction::Keep);
  EXPECT_EQ(panel_region_action(false, true, std::nullopt, false, small), RegionAction::ApplyNow);
}

}  // namespace
}  // namespace bw
