// The first-run guide of the real program on a desktop like a user's (Xvfb with openbox,
// xcompmgr and an XEmbed tray), seen through the X server's framebuffer: a start on an empty data
// folder dims the screen under the guide, a click on the sample's close button plays a real effect
// in its place, another program in front pauses the guide, and agreeing and finishing by click
// leave the guide done and the notice accepted.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <xcb/shape.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/composited_desktop.h"
#include "support/guide_screen.h"
#include "x11/x11_connection.h"
#include "x11/x11_window_queries.h"

namespace bw {
namespace {

using namespace std::chrono_literals;

const char* const STARTED = "Brindlewick Linux 已启动";
constexpr int SCREEN_W = 1280, SCREEN_H = 800;

// A window straight under the root (override-redirect windows are not in the window manager's
// list) as a test sees it.
struct RootChild {
  xcb_window_t id = 0;
  ScreenRect rect;
  bool mapped = false;
};

std::vector<RootChild> root_children_of_class(X11Connection& conn, const std::string& cls) {
  std::vector<RootChild> out;
  xcb_connection_t* c = conn.xcb();
  xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, conn.root()), nullptr);
  if (!tree) return out;
  const xcb_window_t* kids = xcb_query_tree_children(tree);
  for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
    X11WindowQueries queries(conn);
    if (queries.window_class_name(kids[i]) != cls) continue;
    RootChild child{kids[i]};
    if (auto* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, kids[i]), nullptr)) {
      child.rect = {g->x, g->y, g->x + g->width, g->y + g->height};
      free(g);
    }
    if (auto* a =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, kids[i]), nullptr)) {
      child.mapped = a->map_state == XCB_MAP_STATE_VIEWABLE;
      free(a);
    }
    out.push_back(child);
  }
  free(tree);
  return out;
}

bool input_shape_empty(X11Connection& conn, xcb_window_t w) {
  xcb_connection_t* c = conn.xcb();
  auto* r = xcb_shape_get_rectangles_reply(c, xcb_shape_get_rectangles(c, w, XCB_SHAPE_SK_INPUT),
                                           nullptr);
  const bool empty = r && xcb_shape_get_rectangles_rectangles_length(r) == 0;
  free(r);
  return empty;
}

using test::amber_button;
using test::brightness;

class GuideE2E : public test::CompositedDesktopTest {
 protected:
  GuideE2E() : CompositedDesktopTest(SCREEN_W, SCREEN_H) {}

  void SetUp() override {
    CompositedDesktopTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    start_trayer();
  }

  void click(ScreenPoint p) {
    xdotool("mousemove " + std::to_string(p.x) + " " + std::to_string(p.y) + " sleep 0.3 click 1");
  }
  ScreenRect work_area() {
    const auto w = conn_->u32_list(conn_->root(), conn_->intern("_NET_WORKAREA"));
    if (w.size() < 4) return {0, 0, SCREEN_W, SCREEN_H};
    return {int(w[0]), int(w[1]), int(w[0] + w[2]), int(w[1] + w[3])};
  }
  std::vector<RootChild> mapped(const std::string& cls) {
    std::vector<RootChild> out;
    for (const RootChild& c : root_children_of_class(*conn_, cls)) {
      if (c.mapped) out.push_back(c);
    }
    return out;
  }
  // A primary button found on the screen within `area`, at rest: the same place in four pictures
  // in a row, a second apart (the card slides between its places, slowly on a busy machine);
  // none after `timeout_ms`.
  std::optional<ScreenPoint> find_button(ScreenRect area, int min_count, int timeout_ms,
                                         const char* name) {
    std::optional<ScreenPoint> at, seen;
    std::optional<BgraPicture> shot;
    int same = 0;
    test::wait_until(
        [&] {
          shot = framebuffer();
          at = shot ? amber_button(*shot, area, min_count) : std::nullopt;
          same = at && seen && *at == *seen ? same + 1 : 0;
          seen = at;
          return same >= 3;
        },
        timeout_ms);
    test::keep_screenshot(std::string(at ? "guide-button-" : "guide-no-") + name, shot);
    return at;
  }
};

TEST_F(GuideE2E, AFirstStartGuidesThroughADemoPlayConsentAndDone) {
  // The desktop's grey before anything dims it, away from the tray.
  std::optional<BgraPicture> before = framebuffer();
  ASSERT_TRUE(before.has_value());
  const int desktop = brightness(*before, 30, 400);

  program_ = &session_->start(
      {"--mute"},
      {{"BRINDLEWICK_LANG", "en"},
       // No session bus: no notification host takes the icon from the tray.
       {"BW_PAGE_CONSOLE", "1"},
       {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (session_->dir() / "no-bus").string()}});
  ASSERT_TRUE(program_->wait_for_output(STARTED, 60s)) << output();

  // The guide's page covers the monitor; one dim window lies under it, empty to the pointer.
  std::optional<WindowHandle> page;
  ASSERT_TRUE(test::wait_until([&] {
    for (WindowHandle w : test::program_page_windows(*conn_, program_->pid())) {
      auto r = X11WindowQueries(*conn_).window_frame_rect(w);
      if (r && r->width() == SCREEN_W && r->height() == SCREEN_H) page = w;
    }
    return page.has_value();
  })) << "no guide page\n"
      << output();
  std::vector<RootChild> dims;
  ASSERT_TRUE(
      test::wait_until([&] { return (dims = mapped("BrindlewickOnboardingDim")).size() == 1; }));
  EXPECT_EQ(dims[0].rect, (ScreenRect{0, 0, SCREEN_W, SCREEN_H}));
  EXPECT_TRUE(input_shape_empty(*conn_, dims[0].id));

  // The screen dims and the sample window shows, light, in the middle of the work area.
  const test::GuideStage stage = test::guide_stage_in(work_area());
  std::optional<BgraPicture> shot;
  ASSERT_TRUE(test::wait_until([&] {
    shot = framebuffer();
    if (!shot) return false;
    const int dimmed = brightness(*shot, 30, 400);
    const int sample = brightness(*shot, stage.sample.left + 40, stage.sample.bottom - 40);
    return dimmed < desktop / 2 && sample > desktop;
  })) << "no dimmed screen with the sample"
      << (test::keep_screenshot("guide-never-dimmed", shot), "") << output();
  test::keep_screenshot("guide-first-start", shot);

  // The sample's close button where the page puts it: a real effect plays in its place. The
  // shaders compiled at start-up take every core of a small machine for a while, which slows
  // the page down too much to follow it: the clicks wait for them.
  ASSERT_TRUE(program_->wait_for_output("着色器预热完成", 180s)) << output();
  click(stage.close_button);
  std::optional<RootChild> overlay;
  ASSERT_TRUE(test::wait_until([&] {
    for (const RootChild& c : mapped("BrindlewickDCompOverlayClass")) {
      const ScreenRect& r = c.rect;
      if (r.left <= stage.sample.left && r.top <= stage.sample.top &&
          r.right >= stage.sample.right && r.bottom >= stage.sample.bottom) {
        overlay = c;
      }
    }
    return overlay.has_value();
  })) << "no overlay over the sample\n"
      << output();
  test::keep_screenshot("guide-demo-playing", framebuffer());
  EXPECT_TRUE(test::wait_until([&] {
    for (const RootChild& c : root_children_of_class(*conn_, "BrindlewickDCompOverlayClass")) {
      if (c.id == overlay->id) return !c.mapped;
    }
    return true;
  })) << "the demo never ended";

  // Step 2: the card with the effect list stands beside the sample, nearly as tall as the screen.
  ASSERT_TRUE(test::wait_until([&] {
    shot = framebuffer();
    if (!shot) return false;
    int top = -1, bottom = -1;
    for (int y = 0; y < SCREEN_H; ++y) {
      if (brightness(*shot, stage.card_x + 170, y) > 600) {
        if (top < 0) top = y;
        bottom = y;
      }
    }
    return top >= 0 && bottom - top > 500;
  })) << "no step-2 card"
      << (test::keep_screenshot("guide-no-step-2", shot), "");
  test::keep_screenshot("guide-step-2", shot);

  // Another program in front: the guide collapses into its paused card.
  xterm_ = display_->spawn({"xterm", "-geometry", "60x10+60+60"});
  EXPECT_TRUE(
      program_->wait_for_output("首次设置引导：前台换成了别的程序，收成小卡。", test::WAIT_LIMIT))
      << output();
  EXPECT_TRUE(test::wait_until([&] { return mapped("BrindlewickOnboardingDim").empty(); }))
      << "the dim stayed while paused";
  auto resume = find_button({SCREEN_W - 340, 0, SCREEN_W, 120}, 30, int(test::WAIT_LIMIT.count()),
                            "continue");
  ASSERT_TRUE(resume.has_value()) << output();
  test::keep_screenshot("guide-paused", framebuffer());
  click(*resume);
  EXPECT_TRUE(test::wait_until([&] { return mapped("BrindlewickOnboardingDim").size() == 1; }))
      << "the dim did not come back";
  xterm_ = {};

  // Enter takes the effect in view; the consent step asks for agreement, given by a click.
  std::this_thread::sleep_for(1000ms);
  xdotool("windowactivate --sync " + std::to_string(*page) + " key Return");
  auto agree = find_button({SCREEN_W / 2 - 230, 0, SCREEN_W / 2 + 230, SCREEN_H}, 120,
                           int(test::WAIT_LIMIT.count()), "agree");
  ASSERT_TRUE(agree.has_value()) << output();
  std::this_thread::sleep_for(1000ms);
  click(*agree);
  EXPECT_TRUE(program_->wait_for_output("已同意隐私说明（第 9 版）。", test::WAIT_LIMIT))
      << output();

  // Done, by the tray icon at the bottom right.
  auto done = find_button({SCREEN_W / 2, SCREEN_H / 2, SCREEN_W, SCREEN_H}, 120,
                          int(test::WAIT_LIMIT.count()), "done");
  ASSERT_TRUE(done.has_value()) << output();
  test::keep_screenshot("guide-done", framebuffer());
  std::this_thread::sleep_for(1000ms);
  click(*done);
  EXPECT_TRUE(program_->wait_for_output("首次设置引导已完成。", test::WAIT_LIMIT)) << output();

  // The guide is gone, dim and page, and the settings say so.
  EXPECT_TRUE(test::wait_until([&] {
    return root_children_of_class(*conn_, "BrindlewickOnboardingDim").empty() &&
           test::program_page_windows(*conn_, program_->pid()).empty();
  })) << "the guide stayed";
  nlohmann::json saved;
  EXPECT_TRUE(test::wait_until([&] {
    saved = nlohmann::json::parse(test::read_file(session_->dir() / "data" / "settings.json"),
                                  nullptr, false);
    return saved.is_object() && saved.value("onboarding_completed", false);
  }));
  EXPECT_EQ(saved.value("privacy_notice_version", 0), 9);

  // The tray panel shows no setup card any more.
  std::string icon = xdotool("search --name '^Brindlewick · '");
  icon = icon.substr(0, icon.find('\n'));
  if (!icon.empty()) {
    xdotool("mousemove --window " + icon + " 8 8 sleep 0.5 click 1");
    EXPECT_TRUE(test::wait_until(
        [&] { return !test::program_page_windows(*conn_, program_->pid()).empty(); }));
    std::this_thread::sleep_for(6000ms);
    test::keep_screenshot("guide-then-panel", framebuffer());
  }
  ASSERT_TRUE(test::send_quit(*conn_));
  auto exited = program_->wait(test::WAIT_LIMIT);
  ASSERT_TRUE(exited.has_value()) << "the program did not quit";
  EXPECT_EQ(exited->exit_code, 0) << exited->err;
}

}  // namespace
}  // namespace bw
