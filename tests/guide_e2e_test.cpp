// The first-run guide of the real program on a desktop like a user's (Xvfb with openbox,
// xcompmgr and an XEmbed tray), seen through the X server's framebuffer: a start on an empty data
// folder dims the screen under the guide, a click on the sample's close button plays a real effect
// in its place, another program in front pauses the guide, and agreeing and finishing by click
// leave the guide done and the notice accepted. On every desktop, with a compositor and without,
// a first start never shows a black screen nor, once dimmed, the bare desktop before the guide,
// and the sample never shows under its play; on both compositing desktops (xcompmgr, xfwm4's own)
// Esc during the play skips to the consent step on every first start.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <xcb/shape.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "support/composited_desktop.h"
#include "support/guide_screen.h"
#include "support/program_session.h"
#include "support/wallpaper.h"
#include "x11/x11_connection.h"
#include "x11/x11_window_queries.h"

namespace bw::guide_e2e_test {
namespace {

using namespace std::chrono_literals;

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

// A window's own pixels in `area` (relative to the window), premultiplied B, G, R, A: a
// compositing manager keeps each window's picture apart from the screen's.
std::optional<BgraPicture> window_pixels(X11Connection& conn, xcb_window_t w, ScreenRect area) {
  xcb_connection_t* c = conn.xcb();
  XcbReply<xcb_get_image_reply_t> r(xcb_get_image_reply(
      c,
      xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, w, int16_t(area.left), int16_t(area.top),
                    uint16_t(area.width()), uint16_t(area.height()), ~0u),
      nullptr));
  const size_t size = size_t(area.width()) * area.height() * 4;
  if (!r || r->depth != 32 || size_t(xcb_get_image_data_length(r.get())) < size)
    return std::nullopt;
  BgraPicture p;
  p.width = uint32_t(area.width());
  p.height = uint32_t(area.height());
  p.pixels.assign(xcb_get_image_data(r.get()), xcb_get_image_data(r.get()) + size);
  return p;
}

// Where the window's top-left corner is on the screen.
std::optional<ScreenPoint> window_origin(X11Connection& conn, xcb_window_t w) {
  xcb_connection_t* c = conn.xcb();
  XcbReply<xcb_translate_coordinates_reply_t> r(xcb_translate_coordinates_reply(
      c, xcb_translate_coordinates(c, w, conn.root(), 0, 0), nullptr));
  if (!r) return std::nullopt;
  return ScreenPoint{r->dst_x, r->dst_y};
}

// How many pixels of `p` are drawn opaque enough to be seen.
int drawn_pixels(const BgraPicture& p) {
  int n = 0;
  for (size_t i = 3; i < p.pixels.size(); i += 4) n += p.pixels[i] > 128;
  return n;
}

class GuideE2E : public test::CompositedDesktopTest {
 protected:
  GuideE2E() : CompositedDesktopTest(SCREEN_W, SCREEN_H) {}

  void SetUp() override {
    CompositedDesktopTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    start_trayer();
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
  ASSERT_TRUE(program_->wait_for_output(test::PROGRAM_STARTED, 60s)) << output();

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

  // Another program in front: the guide collapses into its paused card (its `folds`th time), and
  // the card's button brings it back.
  const auto step_aside_and_back = [&](int folds, const std::string& where) {
    xterm_ = display_->spawn({"xterm", "-geometry", "60x10+60+60"});
    EXPECT_TRUE(test::wait_until([&] {
      const std::string& out = program_->poll_out();
      const std::string folded = "首次设置引导：前台换成了别的程序，收成小卡。";
      int seen = 0;
      for (size_t at = out.find(folded); at != std::string::npos; at = out.find(folded, at + 1)) {
        ++seen;
      }
      return seen >= folds;
    })) << "no fold " << where << "\n"
        << output();
    EXPECT_TRUE(test::wait_until([&] { return mapped("BrindlewickOnboardingDim").empty(); }))
        << "the dim stayed while paused " << where;
    auto resume = find_button({SCREEN_W - 340, 0, SCREEN_W, 120}, 30,
                              int(test::WAIT_LIMIT.count()), ("continue " + where).c_str());
    ASSERT_TRUE(resume.has_value()) << output();
    test::keep_screenshot(folds == 1 ? "guide-paused" : "guide-paused-at-done", framebuffer());
    click(*resume);
    EXPECT_TRUE(test::wait_until([&] { return mapped("BrindlewickOnboardingDim").size() == 1; }))
        << "the dim did not come back " << where;
  };
  ASSERT_NO_FATAL_FAILURE(step_aside_and_back(1, "at step 2"));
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

  // Another program in front at the last step too: the card, and back to Done.
  ASSERT_NO_FATAL_FAILURE(step_aside_and_back(2, "at the last step"));
  // The terminal stays open: closed now, with the notice agreed to, it would play over the guide.
  done = find_button({SCREEN_W / 2, SCREEN_H / 2, SCREEN_W, SCREEN_H}, 120,
                     int(test::WAIT_LIMIT.count()), "done after the pause");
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

struct DemoDesktop {
  const char* name;
  test::ComposedDesktop kind;
};

void PrintTo(const DemoDesktop& d, std::ostream* os) { *os << d.name; }

// First starts on a compositing desktop, each up to the demo's play: the overlay and the page are
// windows of their own, and what the screen shows of them is read from the framebuffer.
class GuideDemoE2E : public test::CompositedDesktopTest,
                     public ::testing::WithParamInterface<DemoDesktop> {
 protected:
  GuideDemoE2E() : CompositedDesktopTest(SCREEN_W, SCREEN_H, GetParam().kind) {}

  void SetUp() override {
    CompositedDesktopTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    wallpaper_ = test::set_picture_wallpaper(*conn_);
    start_trayer();
    // The desktop shows its picture before the program starts.
    std::optional<BgraPicture> shot;
    ASSERT_TRUE(test::wait_until([&] {
      shot = test::read_xwd(fb_dir_.path() / "Xvfb_screen0");
      const auto share =
          shot ? test::wallpaper_share(*shot, wallpaper_, {10, 100, 300, 700}) : std::nullopt;
      return share && std::abs(*share - 1) < 0.05;
    })) << "the desktop never showed its picture"
        << (test::keep_screenshot(shot_name("no-wallpaper"), shot), "");
  }

  std::string shot_name(const std::string& what) {
    return std::string("guide-demo-") + GetParam().name + "-" + what;
  }

  // The pointer comes onto the sample's close button, as a hand brings it there (a page shown
  // under a pointer at rest has not seen it yet).
  void point_at_close_button() {
    const ScreenPoint b = stage_.close_button;
    xdotool("mousemove " + std::to_string(b.x - 60) + " " + std::to_string(b.y + 60) +
            " sleep 0.1 mousemove " + std::to_string(b.x) + " " + std::to_string(b.y) +
            " sleep 0.3");
  }

  // The share of the screen that is black: what a dim that cannot be see-through, or a page's
  // window drawn black, shows. The wallpaper has no dark part.
  static double black_share(const BgraPicture& shot) {
    int dark = 0, all = 0;
    for (uint32_t y = 0; y < shot.height; y += 5) {
      for (uint32_t x = 0; x < shot.width; x += 5) {
        ++all;
        dark += brightness(shot, int(x), int(y)) < 30;
      }
    }
    return all ? double(dark) / all : 0;
  }

  // The two sides of the screen where the guide puts nothing but its dim: left of the sample, and
  // right of the card above the tray.
  std::vector<ScreenRect> dim_only_areas() const {
    return {{10, 100, stage_.sample.left - 20, SCREEN_H - 100},
            {stage_.card_x + 360, 100, SCREEN_W - 10, SCREEN_H - 100}};
  }

  // What one picture of a first start shows, noted against what a user must see: never a screen
  // over 90 % black, and around the guide the desktop, evenly dimmed or not yet at all.
  void judge_start_look(const BgraPicture& shot) {
    ++start_looks_;
    const double black = black_share(shot);
    most_black_ = std::max(most_black_, black);
    if (black > 0.9) {
      if (black_looks_++ == 0) {
        test::keep_screenshot(shot_name("black-screen"), shot);
        first_black_ = std::chrono::steady_clock::now();
      }
      last_black_ = std::chrono::steady_clock::now();
    }
    // Once the desktop has shown dimmed, a look of the bare desktop before the guide shows over it
    // is a flash of the dim going away.
    bool all_dimmed = true;
    for (const ScreenRect& area : dim_only_areas()) {
      const std::optional<double> share = test::wallpaper_share(shot, wallpaper_, area);
      all_dimmed = all_dimmed && share && *share < 0.5;
      if (dimmed_ && share && *share > 0.9) {
        if (undimmed_looks_++ == 0) test::keep_screenshot(shot_name("dim-gone"), shot);
        break;
      }
    }
    dimmed_ = dimmed_ || all_dimmed;
    for (const ScreenRect& area : dim_only_areas()) {
      const std::optional<double> share = test::wallpaper_share(shot, wallpaper_, area);
      if (share && *share > 0.15) continue;
      if (shows_the_desktop_mid_paint(shot, area)) continue;
      if (hidden_looks_++ == 0) test::keep_screenshot(shot_name("desktop-hidden"), shot);
      break;
    }
  }

  // A look read while the server paints the dim over the desktop holds the desktop above some row
  // and the dimmed desktop below it (the framebuffer is read as it is written): each row shows the
  // desktop, evenly, but for the one being written.
  bool shows_the_desktop_mid_paint(const BgraPicture& shot, const ScreenRect& area) const {
    int uneven = 0;
    for (int y = area.top; y < area.bottom; y += 9) {
      const std::optional<double> row =
          test::wallpaper_share(shot, wallpaper_, {area.left, y, area.right, y + 1});
      if (!row) {
        ++uneven;
      } else if (*row <= 0.15) {
        return false;
      }
    }
    return uneven <= 1;
  }

  // A first start up to step 1 waiting for the click: the guide's page over the screen and the
  // pill that asks for the click above the sample's close button. The page window. Every picture
  // of the screen from the start on is read, every few milliseconds, and judged (judge_start_look)
  // until the pill shows; the shaders' warm-up goes on meanwhile, as on a user's first start.
  WindowHandle start_to_step_one(bool wait_for_shaders) {
    black_looks_ = hidden_looks_ = start_looks_ = undimmed_looks_ = 0;
    dimmed_ = false;
    most_black_ = 0;
    stage_ = test::guide_stage_in(work_area());
    const auto started = std::chrono::steady_clock::now();
    program_ = &session_->start(
        {"--mute"},
        {{"BRINDLEWICK_LANG", "en"},
         {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (session_->dir() / "no-bus").string()}});
    // The pill's light face around its middle, 78 px left of the button's and 40 above it, with
    // the dim right above and below it (a window shown before it drew may still show an earlier
    // picture there).
    std::optional<BgraPicture> shot;
    auto light_in = [&](int top, int bottom) {
      const int pill_x = stage_.close_button.x - 78;
      int n = 0;
      for (int y = top; y < bottom; ++y) {
        for (int x = pill_x - 50; x < pill_x + 50; ++x) n += brightness(*shot, x, y) > 550;
      }
      return n;
    };
    std::optional<WindowHandle> page;
    auto next_page_look = std::chrono::steady_clock::now();
    EXPECT_TRUE(test::wait_until(
        [&] {
          shot = test::read_xwd(fb_dir_.path() / "Xvfb_screen0");
          if (!shot) return false;
          judge_start_look(*shot);
          if (!page && std::chrono::steady_clock::now() >= next_page_look) {
            next_page_look += 100ms;
            for (WindowHandle w : test::program_page_windows(*conn_, program_->pid())) {
              auto r = X11WindowQueries(*conn_).window_frame_rect(w);
              if (r && r->width() == SCREEN_W) page = w;
            }
            // The tray's strut is in the work area by now.
            if (page) stage_ = test::guide_stage_in(work_area());
          }
          const int pill_y = stage_.close_button.y - 56;
          return page && light_in(pill_y - 8, pill_y + 8) > 400 &&
                 light_in(pill_y - 20, pill_y - 16) < 40 && light_in(pill_y + 16, pill_y + 20) < 40;
        },
        test::WAIT_LIMIT, {2ms, {}}))
        << "step 1 never asked for the click"
        << (test::keep_screenshot(shot_name("no-step-1"), shot), "") << output();
    const auto ms = [](auto d) {
      return double(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
    };
    std::printf(
        "%s: %d pictures of the start, the blackest %.1f %% black; %d over 90 %% black, "
        "from %.0f to %.0f ms after the start; %d undimmed after the dim showed\n",
        GetParam().name, start_looks_, most_black_ * 100, black_looks_,
        black_looks_ ? ms(first_black_ - started) : 0.0,
        black_looks_ ? ms(last_black_ - started) : 0.0, undimmed_looks_);
    test::keep_screenshot(shot_name("step-1"), shot);
    if (wait_for_shaders) {
      EXPECT_TRUE(program_->wait_for_output("着色器预热完成", 180s)) << output();
    }
    return page.value_or(0);
  }

  ScreenRect work_area() {
    const auto w = conn_->u32_list(conn_->root(), conn_->intern("_NET_WORKAREA"));
    if (w.size() < 4) return {0, 0, SCREEN_W, SCREEN_H};
    return {int(w[0]), int(w[1]), int(w[0] + w[2]), int(w[1] + w[3])};
  }

  // The overlay window over the sample's place once it is mapped, looked for every few
  // milliseconds so that its first frames are caught.
  std::optional<RootChild> overlay_over_sample() {
    std::optional<RootChild> overlay;
    test::wait_until([&] {
      for (const RootChild& c : root_children_of_class(*conn_, "BrindlewickDCompOverlayClass")) {
        const ScreenRect& r = c.rect;
        if (c.mapped && r.left <= stage_.sample.left && r.top <= stage_.sample.top &&
            r.right >= stage_.sample.right && r.bottom >= stage_.sample.bottom) {
          overlay = c;
        }
      }
      return overlay.has_value();
    });
    return overlay;
  }

  // Whether the screen shows two pictures of the sample window at once: its edges as they were
  // before the click (the page's sample, or the dim holding its picture) around a middle that is
  // no longer the sample (the effect's picture, moved and grainy, or the dim). One picture alone,
  // the sample's or the effect's, is no double, however late the compositing manager shows it.
  bool double_picture(const BgraPicture& before, const BgraPicture& now) {
    const ScreenRect r = stage_.sample;
    auto same = [&](int x, int y) {
      const uint8_t* a = &before.pixels[(size_t(y) * before.width + x) * 4];
      const uint8_t* b = &now.pixels[(size_t(y) * now.width + x) * 4];
      return std::abs(a[0] - b[0]) <= 8 && std::abs(a[1] - b[1]) <= 8 && std::abs(a[2] - b[2]) <= 8;
    };
    int edge = 0, edge_same = 0, middle = 0, middle_same = 0;
    for (int y = r.top + 24; y < r.bottom - 24; ++y) {
      for (int x : {r.left + 2, r.left + 4, r.left + 6, r.right - 7, r.right - 5, r.right - 3}) {
        ++edge;
        edge_same += same(x, y);
      }
    }
    for (int y = r.top + 80; y < r.bottom - 80; y += 2) {
      for (int x = r.left + 80; x < r.right - 80; x += 2) {
        ++middle;
        middle_same += same(x, y);
      }
    }
    return edge_same * 10 > edge * 9 && middle_same * 2 < middle;
  }

  void quit() {
    ASSERT_TRUE(test::send_quit(*conn_));
    auto exited = program_->wait(20s);
    ASSERT_TRUE(exited.has_value()) << "the program did not quit";
    program_ = nullptr;
  }

  test::GuideStage stage_;
  BgraPicture wallpaper_;
  int black_looks_ = 0, hidden_looks_ = 0, start_looks_ = 0, undimmed_looks_ = 0;
  bool dimmed_ = false;
  double most_black_ = 0;
  std::chrono::steady_clock::time_point first_black_, last_black_;
};

// The first start, on a picture wallpaper, shows no black screen on its way to the guide's first
// step and the desktop dimmed around the guide from its first frame; it plays the demo to its
// end: the screen never shows the sample together with the effect's picture, and where the page's
// window can be read apart (under a compositor) the page has taken its sample away by the play's
// first frame.
TEST_P(GuideDemoE2E, AFirstStartShowsNoBlackScreenAndNoSampleUnderItsPlay) {
  const WindowHandle page = start_to_step_one(true);
  ASSERT_FALSE(HasFailure());
  EXPECT_EQ(black_looks_, 0) << black_looks_ << " of " << start_looks_
                             << " pictures of the start were over 90 % black";
  EXPECT_EQ(hidden_looks_, 0) << hidden_looks_ << " of " << start_looks_
                              << " pictures of the start did not show the desktop around the guide";
  EXPECT_EQ(undimmed_looks_, 0)
      << undimmed_looks_ << " of " << start_looks_
      << " pictures of the start showed the bare desktop after the dim had shown";
  auto origin = window_origin(*conn_, xcb_window_t(page));
  ASSERT_TRUE(origin.has_value());
  // The sample as it is when clicked, under the pointer.
  point_at_close_button();
  std::optional<BgraPicture> before = framebuffer();
  ASSERT_TRUE(before.has_value());
  xdotool("click 1");
  auto overlay = overlay_over_sample();
  ASSERT_TRUE(overlay.has_value()) << "no play over the sample\n" << output();
  int looks = 0;
  bool doubled = false;
  // The screen as the play starts, looked at first: on a busy machine the page's own pixels
  // below take long enough to read that a short play may be over by then.
  auto look_at_screen = [&] {
    auto shot = test::read_xwd(fb_dir_.path() / "Xvfb_screen0");
    if (!shot) return;
    ++looks;
    if (double_picture(*before, *shot)) {
      doubled = true;
      test::keep_screenshot(shot_name("sample-under-play"), shot);
      ADD_FAILURE() << "the sample showed under the play (look " << looks << ")";
    }
  };
  look_at_screen();
  if (test::desktop_composites(GetParam().kind)) {
    const ScreenRect in_page{
        stage_.sample.left - origin->x + 16, stage_.sample.top - origin->y + 16,
        stage_.sample.right - origin->x - 16, stage_.sample.bottom - origin->y - 16};
    auto page_pixels = window_pixels(*conn_, xcb_window_t(page), in_page);
    ASSERT_TRUE(page_pixels.has_value());
    EXPECT_LT(drawn_pixels(*page_pixels), in_page.width() * in_page.height() / 100)
        << "the page still drew its sample when the play's first frame came";
  }

  const auto give_up = std::chrono::steady_clock::now() + 20s;
  while (!doubled && std::chrono::steady_clock::now() < give_up) {
    bool mapped = false;
    for (const RootChild& c : root_children_of_class(*conn_, "BrindlewickDCompOverlayClass")) {
      if (c.id == overlay->id) mapped = c.mapped;
    }
    if (!mapped) break;
    look_at_screen();
  }
  EXPECT_GT(looks, 0) << "the play was never seen";
  ASSERT_NO_FATAL_FAILURE(quit());
}

INSTANTIATE_TEST_SUITE_P(
    Desktops, GuideDemoE2E,
    ::testing::Values(DemoDesktop{"xcompmgr", test::ComposedDesktop::OpenboxXcompmgr},
                      DemoDesktop{"xfwm4", test::ComposedDesktop::Xfwm4},
                      DemoDesktop{"picom", test::ComposedDesktop::OpenboxPicom},
                      DemoDesktop{"openbox", test::ComposedDesktop::Openbox},
                      DemoDesktop{"xfwm4_no_compositor", test::ComposedDesktop::Xfwm4NoCompositor},
                      DemoDesktop{"no_window_manager", test::ComposedDesktop::NoWindowManager}),
    [](const ::testing::TestParamInfo<DemoDesktop>& desktop) {
      return std::string(desktop.param.name);
    });

// Another program comes to the front at step 1 and at the consent step: the guide steps aside
// into its paused card at the top right of the work area, nothing of it covers the other
// program, which shows and takes the keys typed, and a click on the card brings the guide back
// at the step it was at.
TEST_P(GuideDemoE2E, AnotherProgramInFrontFoldsTheGuideIntoItsCardAndTheCardLeadsBack) {
  start_to_step_one(false);
  ASSERT_FALSE(HasFailure());
  const ScreenRect work = work_area();
  // The paused card's place: 300 wide, 16 from the work area's top right corner.
  const ScreenRect card_area{work.right - 16 - 300, work.top + 16, work.right - 16, work.top + 120};
  const std::filesystem::path typed = session_->dir() / "typed";
  int round = 0;
  // Left open to the end: a terminal closed would play its effect over the guide.
  std::vector<test::ChildProcess> terminals;
  auto step_aside_and_back = [&](const char* step, const std::function<bool()>& at_step) {
    SCOPED_TRACE(step);
    ++round;
    const std::filesystem::path file = typed.string() + std::to_string(round);
    // A terminal that writes down the line typed into it, placed away from the card.
    terminals.push_back(
        display_->spawn({"xterm", "-geometry", "60x10+60+60", "-e", "sh", "-c",
                         "read line; echo \"$line\" > " + file.string() + "; exec sleep 600"}));
    const auto started = std::chrono::steady_clock::now();
    std::optional<BgraPicture> shot;
    std::optional<ScreenPoint> resume;
    ASSERT_TRUE(test::wait_until([&] {
      shot = test::read_xwd(fb_dir_.path() / "Xvfb_screen0");
      if (!shot) return false;
      // The card's light face around its title (the wallpaper has no grey-white stretch that
      // long), and its amber button to the title's right.
      int light = 0, all = 0;
      for (int y = card_area.top + 6; y < card_area.top + 44; y += 2) {
        for (int x = card_area.left + 50; x < card_area.left + 140; x += 2) {
          const uint8_t* px = &shot->pixels[(size_t(y) * shot->width + size_t(x)) * 4];
          const int hi = std::max({px[0], px[1], px[2]}), lo = std::min({px[0], px[1], px[2]});
          ++all;
          light += lo > 215 && hi - lo < 24;
        }
      }
      resume =
          light * 10 > all * 6
              ? amber_button(
                    *shot, {card_area.left + 150, card_area.top, card_area.right, card_area.bottom},
                    20)
              : std::nullopt;
      return resume.has_value();
    })) << "no paused card"
        << (test::keep_screenshot(shot_name("no-card"), shot), "") << output();
    std::printf("%s: %s: the paused card showed %lld ms after the terminal started\n",
                GetParam().name, step,
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - started)
                                           .count()));
    // The dim has gone with the rest of the guide: the terminal's white face shows, and the
    // desktop around it, undimmed and not black.
    std::optional<double> desktop;
    ASSERT_TRUE(test::wait_until([&] {
      shot = test::read_xwd(fb_dir_.path() / "Xvfb_screen0");
      if (!shot) return false;
      int light = 0, all = 0;
      for (int y = 90; y < 200; y += 4) {
        for (int x = 70; x < 400; x += 4) {
          ++all;
          light += brightness(*shot, x, y) > 700;
        }
      }
      desktop = test::wallpaper_share(*shot, wallpaper_, {60, 450, 600, 700});
      return light * 2 > all && desktop && *desktop > 0.9 && black_share(*shot) < 0.05;
    })) << "the terminal or the desktop did not show"
        << (test::keep_screenshot(shot_name(std::string("covered-") + step), shot), "");
    test::keep_screenshot(shot_name(std::string("paused-") + step), shot);
    // The terminal has the keyboard.
    xdotool("type --delay 50 typed-" + std::to_string(round));
    xdotool("key Return");
    std::string line;
    EXPECT_TRUE(test::wait_until([&] {
      line = test::read_file(file);
      return line == "typed-" + std::to_string(round) + "\n";
    })) << "the terminal got \""
        << line << "\"";
    // A click on the card, as a hand brings the pointer there.
    xdotool("mousemove " + std::to_string(resume->x - 40) + " " + std::to_string(resume->y + 40) +
            " sleep 0.2");
    click(*resume);
    EXPECT_TRUE(test::wait_until([&] {
      shot = test::read_xwd(fb_dir_.path() / "Xvfb_screen0");
      return shot && at_step();
    })) << "the guide did not come back at its step"
        << (test::keep_screenshot(shot_name(std::string("not-back-") + step), shot), "");
  };
  std::optional<BgraPicture> look;
  // Step 1: the pill asks for the click above the sample's close button again.
  step_aside_and_back("step 1", [&] {
    look = test::read_xwd(fb_dir_.path() / "Xvfb_screen0");
    if (!look) return false;
    // Light, with the dim right above and below it.
    const int pill_x = stage_.close_button.x - 78, pill_y = stage_.close_button.y - 56;
    auto light_in = [&](int top, int bottom) {
      int n = 0;
      for (int y = top; y < bottom; ++y) {
        for (int x = pill_x - 50; x < pill_x + 50; ++x) n += brightness(*look, x, y) > 550;
      }
      return n;
    };
    return light_in(pill_y - 8, pill_y + 8) > 400 && light_in(pill_y - 20, pill_y - 16) < 40 &&
           light_in(pill_y + 16, pill_y + 20) < 40;
  });
  if (HasFatalFailure()) return;
  // The consent step, reached by Esc; its amber button in the middle comes back.
  point_at_close_button();
  xdotool("key Escape");
  const ScreenRect middle{SCREEN_W / 2 - 230, 0, SCREEN_W / 2 + 230, SCREEN_H};
  auto consent_shows = [&] {
    look = test::read_xwd(fb_dir_.path() / "Xvfb_screen0");
    return look && amber_button(*look, middle, 120).has_value();
  };
  ASSERT_TRUE(test::wait_until(consent_shows))
      << "Esc did not reach the consent step"
      << (test::keep_screenshot(shot_name("esc-lost"), look), "") << output();
  step_aside_and_back("consent", consent_shows);
  ASSERT_NO_FATAL_FAILURE(quit());
}

class GuideEscapeE2E : public GuideDemoE2E {};

// Esc skips the demo whether or not its play runs: the consent step comes on every first start,
// with Esc pressed as the play's first frame shows or right after the click, before it. Quitting
// there leaves the guide owed, so each start is a first start.
TEST_P(GuideEscapeE2E, EscapeDuringTheDemoReachesConsentOnEveryFirstStart) {
  // Esc during the play, right after the click that starts it, and before any click at all (the
  // guide's window must hold the keyboard from its first frame).
  enum class When { DuringPlay, AfterClick, BeforeAnyClick };
  constexpr int TRIES = 6;
  for (int attempt = 0; attempt < TRIES; ++attempt) {
    const When when = static_cast<When>(attempt % 3);
    SCOPED_TRACE("first start " + std::to_string(attempt + 1) +
                 (when == When::DuringPlay   ? ", Esc during the play"
                  : when == When::AfterClick ? ", Esc right after the click"
                                             : ", Esc before any click"));
    const auto started = std::chrono::steady_clock::now();
    start_to_step_one(attempt == 0);
    ASSERT_FALSE(HasFailure());
    point_at_close_button();
    if (when != When::BeforeAnyClick) xdotool("click 1");
    if (when == When::DuringPlay) {
      auto overlay = overlay_over_sample();
      if (!overlay) test::keep_screenshot(shot_name("no-play"), framebuffer());
      ASSERT_TRUE(overlay.has_value()) << "no play over the sample\n" << output();
    }
    xdotool("key Escape");
    std::optional<BgraPicture> shot;
    const bool consent = test::wait_until([&] {
      shot = test::read_xwd(fb_dir_.path() / "Xvfb_screen0");
      return shot &&
             amber_button(*shot, {SCREEN_W / 2 - 230, 0, SCREEN_W / 2 + 230, SCREEN_H}, 120);
    });
    if (!consent) test::keep_screenshot(shot_name("esc-lost"), shot);
    ASSERT_TRUE(consent) << "Esc did not reach the consent step\n" << output();
    ASSERT_NO_FATAL_FAILURE(quit());
    std::printf("%s: first start %d to consent and quit: %lld ms\n", GetParam().name, attempt + 1,
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - started)
                                           .count()));
  }
}

INSTANTIATE_TEST_SUITE_P(Compositors, GuideEscapeE2E,
                         ::testing::Values(DemoDesktop{"xcompmgr",
                                                       test::ComposedDesktop::OpenboxXcompmgr},
                                           DemoDesktop{"xfwm4", test::ComposedDesktop::Xfwm4}),
                         [](const ::testing::TestParamInfo<DemoDesktop>& desktop) {
                           return std::string(desktop.param.name);
                         });

}  // namespace
}  // namespace bw::guide_e2e_test
