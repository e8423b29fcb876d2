#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "base/ui_event.h"
#include "ui/page_window.h"
#include "ui_test_support.h"

namespace bw {
namespace {

using namespace std::chrono_literals;

class PageWindows : public ::testing::Test {
 protected:
  PageWindows() {
    auto p = std::make_unique<test::FakePagePlatform>();
    fake = p.get();
    host = std::make_unique<PageHost>(std::move(p));
    host->set_ui_event_sender(events);
  }

  std::vector<std::string> drain() {
    std::vector<std::string> out;
    while (auto e = events->try_recv()) out.push_back(e->label + " " + e->json);
    return out;
  }
  PageWindowId id(const char* label) { return *host->find_window(label); }
  // The panel as a click on the tray icon opens it: created hidden, shown once its page has
  // drawn itself at the window's size.
  void open_panel() {
    ASSERT_TRUE(host->toggle_panel(std::nullopt, false).ok());
    host->handle_window_command(
        "panel", "rendered",
        {{"type", "window"}, {"op", "rendered"}, {"width", 308}, {"height", 560}});
    paint("panel");
  }
  void paint(const std::string& label) {
    host->handle_window_command(label, "painted", fake->painted(label));
  }

  UiEventSender events = std::make_shared<UiEventChannel>();
  test::FakePagePlatform* fake = nullptr;
  std::unique_ptr<PageHost> host;
};

TEST_F(PageWindows, PanelIsShownOnlyAfterItsPageDrewAFrameAtTheWindowsSize) {
  fake->compositor = true;
  ASSERT_TRUE(host->toggle_panel(std::nullopt, false).ok());
  EXPECT_FALSE(host->is_window_visible("panel"));
  // Made at the strip's size, so placing the card resizes nothing and its first frame counts.
  EXPECT_EQ(fake->by_label("panel")->client, (ScreenRect{1556, 0, 1920, 1040}));
  // Its metrics as soon as its script listens, before it first renders.
  host->page_ready("panel");
  ASSERT_EQ(fake->by_label("panel")->posted.size(), 1u);
  EXPECT_NE(fake->by_label("panel")->posted[0].find("window_metrics"), std::string::npos);
  // A frame drawn before the page laid itself out.
  paint("panel");
  host->handle_window_command("panel", "rendered", {{"op", "rendered"}});
  EXPECT_FALSE(host->is_window_visible("panel")) << "shown with the frame of another size";
  EXPECT_EQ(fake->timer(id("panel"), PAINT_TIMER), 10000u);
  for (const char* bad : {R"({"op":"painted","width":308,"height":560})",
                          R"({"op":"painted","width":364})", R"({"op":"painted","width":"364"})"}) {
    host->handle_window_command("panel", "painted", nlohmann::json::parse(bad));
    EXPECT_FALSE(host->is_window_visible("panel")) << bad;
  }
  paint("panel");
  EXPECT_TRUE(host->is_window_visible("panel"));
  EXPECT_FALSE(fake->timer(id("panel"), PAINT_TIMER));
  const auto& w = *fake->by_label("panel");
  EXPECT_EQ(w.client, (ScreenRect{1556, 0, 1920, 1040}));
  EXPECT_EQ(w.region, (ScreenRect{0, 434, 364, 1040}));
  // The metrics once: the same values again would only lay the card out once more.
  ASSERT_EQ(w.posted.size(), 2u);
  EXPECT_EQ(w.posted[1], R"({"type":"window_shown"})");
  EXPECT_EQ(drain(), std::vector<std::string>{R"(panel {"type":"window_shown"})"});
  host->handle_window_command("panel", "resize", {{"op", "resize"}, {"height", 560}});
  EXPECT_EQ(fake->by_label("panel")->posted.size(), 2u);
  // A page that says it is ready again (it was reloaded) gets them again.
  host->page_ready("panel");
  ASSERT_EQ(fake->by_label("panel")->posted.size(), 3u);
  EXPECT_EQ(fake->by_label("panel")->posted[2], fake->by_label("panel")->posted[0]);
}

// A framed page comes up drawn, also when asked for again while it draws; a desktop without a
// compositor cannot draw a hidden page, so there it comes up at once and draws when shown.
TEST_F(PageWindows, FramedPagesAreShownOnceDrawn) {
  fake->compositor = true;
  ASSERT_TRUE(host->open_or_show_window("feedback", "", false).ok());
  EXPECT_FALSE(host->is_window_visible("feedback"));
  EXPECT_EQ(fake->timer(id("feedback"), PAINT_TIMER), 10000u);
  ASSERT_TRUE(host->open_or_show_window("feedback", "prefill=x", false).ok());
  EXPECT_FALSE(host->is_window_visible("feedback")) << "the second request showed it undrawn";
  host->handle_window_command("feedback", "rendered", {{"op", "rendered"}});
  EXPECT_FALSE(host->is_window_visible("feedback"));
  paint("feedback");
  EXPECT_TRUE(host->is_window_visible("feedback"));
  EXPECT_FALSE(fake->timer(id("feedback"), PAINT_TIMER));
  // Never drawn: its timer shows it.
  ASSERT_TRUE(host->open_or_show_window("history", "", false).ok());
  EXPECT_TRUE(fake->fire(id("history"), PAINT_TIMER));
  EXPECT_TRUE(host->is_window_visible("history"));

  host->close_all_windows();
  fake->compositor = false;
  ASSERT_TRUE(host->open_or_show_window("feedback", "", false).ok());
  EXPECT_TRUE(host->is_window_visible("feedback"));
  ASSERT_TRUE(host->toggle_panel(std::nullopt, false).ok());
  host->handle_window_command("panel", "resize", {{"op", "resize"}, {"height", 400}});
  EXPECT_TRUE(host->is_window_visible("panel")) << "laid out: shown to draw";
}

// A hidden framed page opened again draws unseen before it comes up, as at its first opening:
// while hidden its web view dropped its frames. Hidden again while it draws, it stays hidden.
TEST_F(PageWindows, HiddenFramedPageOpenedAgainComesUpOnceRedrawn) {
  fake->compositor = true;
  ASSERT_TRUE(host->open_or_show_window("settings", "", false).ok());
  host->handle_window_command("settings", "rendered", {{"op", "rendered"}});
  paint("settings");
  ASSERT_TRUE(host->is_window_visible("settings"));
  const PageWindowId settings = id("settings");
  host->hide_window("settings");
  drain();

  ASSERT_TRUE(host->open_or_show_window("settings", "", false).ok());
  EXPECT_FALSE(host->is_window_visible("settings")) << "shown before its page drew again";
  EXPECT_TRUE(fake->windows[settings].unseen);
  EXPECT_FALSE(fake->timer(settings, KEEP_ALIVE_TIMER)) << "closed by its keep-alive while drawing";
  EXPECT_EQ(fake->timer(settings, PAINT_TIMER), 3000u);
  ASSERT_TRUE(host->open_window_anchored("settings", "", false).ok());
  EXPECT_FALSE(host->is_window_visible("settings")) << "a second request showed it undrawn";
  paint("settings");
  EXPECT_TRUE(host->is_window_visible("settings"));
  EXPECT_FALSE(fake->timer(settings, PAINT_TIMER));
  EXPECT_EQ(drain(), std::vector<std::string>{R"(settings {"type":"window_shown"})"});

  // Hidden while drawing: neither its frame nor its timer brings it up.
  host->hide_window("settings");
  ASSERT_TRUE(host->open_or_show_window("settings", "", false).ok());
  host->hide_window("settings");
  paint("settings");
  EXPECT_FALSE(host->is_window_visible("settings"));
  EXPECT_FALSE(fake->fire(settings, PAINT_TIMER));
  EXPECT_TRUE(fake->timer(settings, KEEP_ALIVE_TIMER));

  // A page that never reports its frame comes up by its timer; without a compositor a hidden
  // page draws nothing, so it comes up at once.
  ASSERT_TRUE(host->open_or_show_window("settings", "", false).ok());
  EXPECT_TRUE(fake->fire(settings, PAINT_TIMER));
  EXPECT_TRUE(host->is_window_visible("settings"));
  host->hide_window("settings");
  fake->compositor = false;
  ASSERT_TRUE(host->open_or_show_window("settings", "", false).ok());
  EXPECT_TRUE(host->is_window_visible("settings"));
}

// A page that never reports its frame (a window manager that keeps the window at another size)
// still opens, a few seconds late.
TEST_F(PageWindows, PanelWithoutADrawnFrameIsShownByItsTimer) {
  fake->compositor = true;
  ASSERT_TRUE(host->toggle_panel(std::nullopt, false).ok());
  EXPECT_FALSE(fake->timer(id("panel"), PAINT_TIMER)) << "no page yet: nothing to show";
  host->handle_window_command("panel", "resize", {{"op", "resize"}, {"height", 400}});
  EXPECT_FALSE(host->is_window_visible("panel"));
  EXPECT_TRUE(fake->fire(id("panel"), PAINT_TIMER));
  EXPECT_TRUE(host->is_window_visible("panel"));
  EXPECT_EQ(drain(), std::vector<std::string>{R"(panel {"type":"window_shown"})"});
}

// A click outside the panel while its opening still waits for its page (seconds on a busy
// machine) takes the opening back, as it would close the panel a moment later: the page's frame
// then shows nothing, and the next click on the icon opens it again. With a compositor the
// panel waits for its drawn frame, without one for its layout.
TEST_F(PageWindows, ClickOutsideWhileThePanelOpensKeepsItFromShowing) {
  const ScreenRect icon{1700, 1040, 1724, 1080};
  for (const bool compositor : {true, false}) {
    SCOPED_TRACE(compositor ? "compositor" : "no compositor");
    host->close_all_windows();
    fake->compositor = compositor;
    ASSERT_TRUE(host->toggle_panel(icon, false).ok());
    const PageWindowId panel = id("panel");
    EXPECT_TRUE(fake->windows.at(panel).opening) << "a click outside would go unseen";
    drain();
    host->on_deactivated(panel);  // a click elsewhere
    EXPECT_FALSE(fake->windows.at(panel).opening);
    EXPECT_EQ(drain(), std::vector<std::string>{R"(panel {"type":"window_hidden"})"});
    host->page_ready("panel");
    host->handle_window_command(
        "panel", "rendered",
        {{"type", "window"}, {"op", "rendered"}, {"width", 308}, {"height", 560}});
    paint("panel");
    EXPECT_FALSE(fake->fire(panel, PAINT_TIMER));
    EXPECT_FALSE(host->is_window_visible("panel")) << "shown after the click outside";

    fake->clock += 1s;
    ASSERT_TRUE(host->toggle_panel(icon, false).ok());
    EXPECT_TRUE(host->is_window_visible("panel"));
    EXPECT_FALSE(fake->windows.at(panel).opening);
  }
}

TEST_F(PageWindows, PanelHideKeepAliveAndExpiry) {
  open_panel();
  drain();
  host->on_deactivated(id("panel"));  // a click elsewhere
  EXPECT_FALSE(host->is_window_visible("panel"));
  EXPECT_EQ(fake->timer(id("panel"), KEEP_ALIVE_TIMER), 180000u);
  EXPECT_EQ(drain(), std::vector<std::string>{R"(panel {"type":"window_hidden"})"});
  // The page hears of it too: it goes back to what the next opening shows while it goes.
  EXPECT_EQ(fake->by_label("panel")->posted.back(), R"({"type":"window_hidden"})");

  const PageWindowId panel = id("panel");
  EXPECT_TRUE(fake->fire(panel, KEEP_ALIVE_TIMER));
  EXPECT_FALSE(host->find_window("panel"));
  EXPECT_TRUE(fake->released);  // the last page window took the web context with it
  EXPECT_EQ(drain(), std::vector<std::string>{R"(panel {"type":"window_closed"})"});
}

TEST_F(PageWindows, ToggleRightAfterAHideIsSwallowed) {
  open_panel();
  ASSERT_TRUE(host->toggle_panel(std::nullopt, false).ok());  // visible: hides
  EXPECT_FALSE(host->is_window_visible("panel"));
  fake->clock += 299ms;
  ASSERT_TRUE(host->toggle_panel(std::nullopt, false).ok());
  EXPECT_FALSE(host->is_window_visible("panel"));
  fake->clock += 2ms;
  drain();
  ASSERT_TRUE(host->toggle_panel(ScreenRect{1700, 1040, 1724, 1080}, false).ok());
  EXPECT_TRUE(host->is_window_visible("panel"));
  EXPECT_FALSE(fake->timer(id("panel"), KEEP_ALIVE_TIMER));
  EXPECT_EQ(host->record("panel")->placed_rect, (ScreenRect{1558, 468, 1866, 1028}));
  EXPECT_EQ(drain(), std::vector<std::string>{R"(panel {"type":"window_shown"})"});
}

// The hover before a click prewarms the panel; a click that comes before its page has laid
// itself out waits for the page, and a second click meanwhile takes the first one back.
TEST_F(PageWindows, ClickOnAPrewarmedPanelStillLoadingWaitsForItsPage) {
  fake->compositor = true;
  host->prewarm_window("panel", false);
  const ScreenRect icon{1700, 1040, 1724, 1080};
  ASSERT_TRUE(host->toggle_panel(icon, false).ok());
  EXPECT_FALSE(host->is_window_visible("panel")) << "shown before its page is ready";
  ASSERT_TRUE(host->toggle_panel(icon, false).ok());
  host->handle_window_command("panel", "resize", {{"op", "resize"}, {"height", 400}});
  EXPECT_FALSE(host->is_window_visible("panel")) << "the second click took the first back";

  host->close_all_windows();
  host->prewarm_window("panel", false);
  ASSERT_TRUE(host->toggle_panel(icon, false).ok());
  EXPECT_FALSE(host->is_window_visible("panel"));
  drain();
  const auto metrics = [&] {
    std::vector<std::string> out;
    for (const std::string& m : fake->by_label("panel")->posted) {
      if (m.find("window_metrics") != std::string::npos) out.push_back(m);
    }
    return out;
  };
  ASSERT_EQ(metrics().size(), 1u);
  host->handle_window_command("panel", "resize", {{"op", "resize"}, {"height", 400}});
  EXPECT_FALSE(host->is_window_visible("panel")) << "laid out, not yet drawn";
  paint("panel");
  EXPECT_TRUE(host->is_window_visible("panel"));
  EXPECT_EQ(host->record("panel")->placed_rect, (ScreenRect{1558, 628, 1866, 1028}));
  // Reports get no metrics that did not change; a page that is ready (again, after a reload)
  // gets them once more, since it may not have listened when they were posted.
  host->handle_window_command("panel", "resize", {{"op", "resize"}, {"height", 400}});
  host->handle_window_command("panel", "rendered", {{"op", "rendered"}});
  EXPECT_EQ(metrics().size(), 1u);
  host->page_ready("panel");
  EXPECT_EQ(metrics().size(), 2u);
  EXPECT_EQ(drain(), std::vector<std::string>{R"(panel {"type":"window_shown"})"});

  // Every later show tells the page again, and a page that has reported shows at once.
  for (int round = 0; round < 2; ++round) {
    host->hide_window("panel");
    fake->clock += 1s;
    ASSERT_TRUE(host->toggle_panel(icon, false).ok());
    EXPECT_TRUE(host->is_window_visible("panel"));
    EXPECT_EQ(drain(), (std::vector<std::string>{R"(panel {"type":"window_hidden"})",
                                                 R"(panel {"type":"window_shown"})"}));
  }
}

// The hover makes the panel ready beside the tray icon, and the click opens it at once. One made
// ready beside another place (the hover knew no icon, or the icon has moved since) would show its
// card where it stood then: it waits until its page has drawn with the click's metrics.
TEST_F(PageWindows, PrewarmedPanelOpenedBesideAnotherPlaceWaitsForItsNextFrame) {
  fake->compositor = true;
  const ScreenRect icon{1700, 0, 1724, 24};  // a tray along the top
  for (const bool same_place : {true, false}) {
    SCOPED_TRACE(same_place ? "made beside the icon" : "made beside no icon");
    host->close_all_windows();
    host->prewarm_window("panel", false, same_place ? std::optional(icon) : std::nullopt);
    host->page_ready("panel");
    host->handle_window_command(
        "panel", "rendered",
        {{"type", "window"}, {"op", "rendered"}, {"width", 308}, {"height", 560}});
    paint("panel");
    ASSERT_FALSE(host->is_window_visible("panel"));
    ASSERT_TRUE(host->toggle_panel(icon, false).ok());
    if (same_place) {
      EXPECT_TRUE(host->is_window_visible("panel"));
      continue;
    }
    EXPECT_FALSE(host->is_window_visible("panel")) << "shown with its card laid out elsewhere";
    EXPECT_EQ(fake->timer(id("panel"), PAINT_TIMER), 10000u);
    paint("panel");
    EXPECT_TRUE(host->is_window_visible("panel"));
  }
}

TEST_F(PageWindows, ShrinkingCardKeepsItsRegionFor280ms) {
  open_panel();
  const PageWindowId panel = id("panel");
  host->handle_window_command("panel", "resize", {{"op", "resize"}, {"height", 300}});
  EXPECT_EQ(fake->windows[panel].region, (ScreenRect{0, 434, 364, 1040}));
  EXPECT_EQ(fake->timer(panel, REGION_TIMER), 280u);
  EXPECT_TRUE(fake->fire(panel, REGION_TIMER));
  EXPECT_EQ(fake->windows[panel].region, (ScreenRect{0, 694, 364, 1040}));
  // Growing applies at once; so does a shrink asked for as instant.
  host->handle_window_command("panel", "resize", {{"op", "resize"}, {"height", 560}});
  EXPECT_EQ(fake->windows[panel].region, (ScreenRect{0, 434, 364, 1040}));
  host->handle_window_command("panel", "resize",
                              {{"op", "resize"}, {"height", 300}, {"instant", true}});
  EXPECT_EQ(fake->windows[panel].region, (ScreenRect{0, 694, 364, 1040}));
  EXPECT_FALSE(fake->timer(panel, REGION_TIMER));
}

TEST_F(PageWindows, SettingsFromThePanelIsPlacedAgainstItsCard) {
  open_panel();
  drain();
  ASSERT_TRUE(host->open_window_anchored("settings", "", false).ok());
  EXPECT_FALSE(host->is_window_visible("panel"));
  EXPECT_TRUE(host->is_window_visible("settings"));
  EXPECT_EQ(fake->by_label("settings")->client, (ScreenRect{1064, 364, 1904, 1024}));
  EXPECT_EQ(drain(), std::vector<std::string>{R"(panel {"type":"window_hidden"})"});
  EXPECT_EQ(host->open_window_anchored("nope", "", false).error(), "未登记的窗口 nope");
}

TEST_F(PageWindows, ReopeningPostsParamsOnlyWithAQuery) {
  ASSERT_TRUE(host->open_or_show_window("history", "", false).ok());
  const PageWindowId history = id("history");
  EXPECT_EQ(fake->windows[history].url, "app://brindlewick/index.html?win=history");
  ASSERT_TRUE(host->open_or_show_window("history", "", false).ok());
  EXPECT_EQ(fake->windows[history].posted, std::vector<std::string>{R"({"type":"window_shown"})"});
  ASSERT_TRUE(host->open_or_show_window("history", "diagnostics=1", false).ok());
  EXPECT_EQ(fake->windows[history].posted.back(),
            R"({"query":"diagnostics=1","type":"window_params"})");
  EXPECT_EQ(id("history"), history);  // not reloaded
  EXPECT_EQ(host->open_or_show_window("Panel", "", false).error(), "未登记的窗口 Panel");
}

TEST_F(PageWindows, HidingAPageWithoutKeepAliveClosesIt) {
  ASSERT_TRUE(host->open_or_show_window("history", "", false).ok());
  drain();
  host->handle_window_command("history", "close", {{"op", "close"}});
  EXPECT_FALSE(host->find_window("history"));
  EXPECT_EQ(drain(), std::vector<std::string>{R"(history {"type":"window_closed"})"});
}

TEST_F(PageWindows, InterceptedCloseBecomesARequest) {
  ASSERT_TRUE(host->open_window_intercept_close("theater", false).ok());
  EXPECT_FALSE(host->is_window_visible("theater"));  // created hidden
  host->show_window("theater", true);
  drain();
  host->on_close_request(id("theater"));
  EXPECT_TRUE(host->is_window_visible("theater"));
  EXPECT_EQ(drain(), std::vector<std::string>{R"(theater {"type":"window_close_request"})"});
}

TEST_F(PageWindows, ResizeSizesAreCutToTheWorkAreaBeforeAnySum) {
  fake->frame_top = 30;  // a title bar: the client area may be 1010 high at most
  ASSERT_TRUE(host->open_or_show_window("settings", "", false).ok());
  const PageWindowId settings = id("settings");
  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    nlohmann::json width, height;
    int32_t want_width, want_height;
  };
  const Case cases[] = {
      {1e10, 1e10, 1920, 1010},  {1e308, 2147483647.0, 1920, 1010},
      {3e9, 500, 1920, 500},     {800, 3e9, 800, 1010},
      {-1e10, -1e10, 800, 1010},  // refused: the sizes stay
      {nan, nan, 800, 1010},     {inf, -inf, 800, 1010},
      {0.1, 0.2, 1, 1},  // rounds to nothing: one pixel
      {640, 480, 640, 480},
  };
  for (const Case& c : cases) {
    host->handle_window_command("settings", "resize",
                                {{"op", "resize"}, {"width", c.width}, {"height", c.height}});
    const ScreenRect r = fake->windows[settings].client;
    EXPECT_EQ(r.width(), c.want_width) << c.width << " x " << c.height;
    EXPECT_EQ(r.height(), c.want_height) << c.width << " x " << c.height;
    EXPECT_GE(r.top - fake->frame_top, 0) << "the frame stays in the work area";
    EXPECT_LE(r.bottom, 1040);
  }
}

TEST_F(PageWindows, PrewarmLivesAtLeastOneSecond) {
  host->prewarm_window("history", false);
  EXPECT_FALSE(host->is_window_visible("history"));
  EXPECT_EQ(fake->timer(id("history"), KEEP_ALIVE_TIMER), 1000u);
  host->prewarm_window("panel", false);
  EXPECT_EQ(fake->timer(id("panel"), KEEP_ALIVE_TIMER), 180000u);
  host->prewarm_window("nope", false);
  EXPECT_EQ(host->windows().size(), 2u);
  // A timer that fires after the window was shown again leaves it alone.
  host->show_window("history", false);
  fake->timers[{id("history"), KEEP_ALIVE_TIMER}] = 1000;
  EXPECT_TRUE(fake->fire(id("history"), KEEP_ALIVE_TIMER));
  EXPECT_TRUE(host->find_window("history"));
}

TEST_F(PageWindows, WindowCommandsOfFramedPages) {
  fake->monitor.scale = 1.5;
  ASSERT_TRUE(host->open_or_show_window("settings", "", false).ok());
  const PageWindowId settings = id("settings");
  host->handle_window_command("settings", "resize", {{"op", "resize"}, {"width", 900}});
  EXPECT_EQ(fake->windows[settings].client.width(), 1350);
  // A height that would pass the work area's bottom moves the window up; one taller than the
  // work area is cut to it.
  host->handle_window_command("settings", "resize", {{"op", "resize"}, {"height", 690}});
  EXPECT_EQ(fake->windows[settings].client,
            (ScreenRect{fake->windows[settings].client.left, 5,
                        fake->windows[settings].client.right, 1040}));
  host->handle_window_command("settings", "resize", {{"op", "resize"}, {"height", 1000}});
  EXPECT_EQ(fake->windows[settings].client,
            (ScreenRect{fake->windows[settings].client.left, 0,
                        fake->windows[settings].client.right, 1040}));
  // Sizes of the wrong kind or of nothing change nothing.
  const ScreenRect before = fake->windows[settings].client;
  host->handle_window_command("settings", "resize",
                              {{"op", "resize"}, {"width", "900"}, {"height", -5}});
  EXPECT_EQ(fake->windows[settings].client, before);

  host->handle_window_command("settings", "title", {{"op", "title"}, {"title", "Réglages"}});
  host->handle_window_command("settings", "title", {{"op", "title"}, {"title", 5}});
  EXPECT_EQ(fake->windows[settings].title, "Réglages");
  host->handle_window_command("settings", "theme", {{"op", "theme"}, {"dark", true}});
  EXPECT_TRUE(host->record("settings")->dark);
  host->handle_window_command("settings", "theme", {{"op", "theme"}, {"dark", 1}});
  EXPECT_FALSE(fake->windows[settings].dark);
  host->handle_window_command("settings", "toggle_maximize", {{"op", "toggle_maximize"}});
  EXPECT_TRUE(fake->windows[settings].maximized);
  host->on_size_changed(settings, true);
  EXPECT_EQ(fake->windows[settings].posted.back(), R"({"maximized":true,"type":"window_state"})");
  host->handle_window_command("settings", "minimize", {{"op", "minimize"}});
  EXPECT_TRUE(fake->windows[settings].minimized);
  host->handle_window_command("settings", "rendered", {{"op", "rendered"}});  // nothing for framed
}

TEST_F(PageWindows, BroadcastSkipsThePreviewStageAndHiddenPages) {
  ASSERT_TRUE(host->open_or_show_window("settings", "", false).ok());
  ASSERT_TRUE(host->open_or_show_window("preview-stage", "", false).ok());
  host->prewarm_window("history", false);
  EXPECT_TRUE(host->any_broadcast_reader());
  host->broadcast_to_windows(R"({"type":"x"})");
  EXPECT_EQ(fake->by_label("settings")->posted.back(), R"({"type":"x"})");
  EXPECT_TRUE(fake->by_label("preview-stage")->posted.empty());
  EXPECT_TRUE(fake->by_label("history")->posted.empty());
  host->hide_window("settings");
  EXPECT_FALSE(host->any_broadcast_reader());
}

TEST_F(PageWindows, PageMessagesCarryTheWindowsLabel) {
  ASSERT_TRUE(host->open_or_show_window("gallery", "", false).ok());
  host->on_page_message(id("gallery"), R"({"type":"ready"})");
  host->on_page_message(999, R"({"type":"ready"})");  // a window we do not know
  EXPECT_EQ(drain(), std::vector<std::string>{R"(gallery {"type":"ready"})"});
  // Without a sender a page's message is lost.
  host->set_ui_event_sender(nullptr);
  host->on_page_message(id("gallery"), R"({"type":"ready"})");
  EXPECT_TRUE(drain().empty());
}

TEST_F(PageWindows, WebProcessFailureClosesThePage) {
  ASSERT_TRUE(host->open_or_show_window("gallery", "", false).ok());
  host->on_web_failed(id("gallery"));
  EXPECT_FALSE(host->find_window("gallery"));
  EXPECT_EQ(drain(), (std::vector<std::string>{R"(gallery {"type":"window_closed"})",
                                               R"(gallery {"type":"webview2_failed"})"}));
}

TEST_F(PageWindows, CloseAllDestroysInListOrder) {
  ASSERT_TRUE(host->open_or_show_window("gallery", "", false).ok());
  ASSERT_TRUE(host->open_or_show_window("history", "", false).ok());
  host->close_all_windows();
  EXPECT_TRUE(host->windows().empty());
  EXPECT_TRUE(fake->windows.empty());
  EXPECT_TRUE(drain().empty());  // destruction alone raises no events
}

}  // namespace
}  // namespace bw

namespace bw {
namespace {

TEST_F(PageWindows, OnlyJsonObjectsReachAPage) {
  ASSERT_TRUE(host->open_or_show_window("gallery", "", false).ok());
  host->post_json_to_window("gallery", "alert(1)");
  host->post_json_to_window("gallery", "[1]");
  host->post_json_to_window("gallery", R"({"type":"x"}); alert(1)");
  host->broadcast_to_windows("alert(1)");
  EXPECT_TRUE(fake->by_label("gallery")->posted.empty());
  host->post_json_to_window("gallery", R"( {"type":"x"})");
  EXPECT_EQ(fake->by_label("gallery")->posted.size(), 1u);
}

TEST(PostUiEvent, WorkerResultsCarryTheEmptyLabel) {
  auto channel = std::make_shared<UiEventChannel>();
  post_ui_event(channel, {{"type", "update_result"}, {"release", nullptr}});
  post_ui_event(nullptr, {{"type", "lost"}});
  auto e = channel->try_recv();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->label, "");
  EXPECT_EQ(e->json, R"({"release":null,"type":"update_result"})");
  EXPECT_FALSE(channel->try_recv());
}

}  // namespace
}  // namespace bw

namespace bw {
namespace {

TEST_F(PageWindows, ScaleChangeReplacesThePanel) {
  open_panel();
  fake->monitor.scale = 2.0;
  host->on_scale_changed(id("panel"));
  EXPECT_EQ(host->record("panel")->placed_rect->width(), 616);
  ASSERT_TRUE(host->open_or_show_window("history", "", false).ok());
  const ScreenRect before = fake->by_label("history")->client;
  host->on_scale_changed(id("history"));
  EXPECT_EQ(fake->by_label("history")->client, before);
}

}  // namespace
}  // namespace bw
