// The overlay thread on a private X server with the CPU Vulkan device: a real tv play over a
// desktop window, read back from the screen while it runs; and what the screen shows between a
// window's close and the effect's first frame, also the moment the overlay is mapped.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "effects/tv.h"
#include "gpu_test_support.h"
#include "overlay/overlay_thread.h"
#include "persistence_support.h"
#include "support/program_pages.h"
#include "support/x11_test_env.h"
#include "support/xwd_image.h"
#include "x11/x11_capture.h"
#include "x11/x11_connection.h"
#include "x11/x11_overlay_host.h"
#include "x11/x11_overlay_window.h"
#include "x11/x11_window_queries.h"
#include "x11/x11_window_tree.h"

namespace bw::overlay_x11_test {
namespace {

using test::PrivateDisplay;
using test::TestWindow;
using test::wait_until;

constexpr uint32_t BACKGROUND = 0x204080;  // R 0x20, G 0x40, B 0x80
constexpr ScreenRect WINDOW{200, 150, 500, 350};

bool near_background(const uint8_t* p) {
  return std::abs(p[2] - 0x20) <= 12 && std::abs(p[1] - 0x40) <= 12 && std::abs(p[0] - 0x80) <= 12;
}

std::shared_ptr<const WindowSnapshot> green_snapshot() {
  auto s = std::make_shared<WindowSnapshot>();
  s->width = uint32_t(WINDOW.width());
  s->height = uint32_t(WINDOW.height());
  s->pixels.resize(size_t(s->width) * s->height * 4);
  for (size_t i = 0; i < s->pixels.size(); i += 4) {
    s->pixels[i] = 0x40;
    s->pixels[i + 1] = 0xc0;
    s->pixels[i + 2] = 0x20;
    s->pixels[i + 3] = 0xff;
  }
  return s;
}

// The desktop in its colour over the whole 1280 x 800 screen, not yet shown.
std::unique_ptr<TestWindow> desktop_window(const PrivateDisplay& display) {
  return std::make_unique<TestWindow>(display, test::TestWindowOptions{.x = 0,
                                                                       .y = 0,
                                                                       .width = 1280,
                                                                       .height = 800,
                                                                       .override_redirect = true,
                                                                       .color = BACKGROUND});
}

// Our overlay windows on the display and whether any of them is mapped.
std::pair<size_t, bool> overlay_windows(X11Connection& conn) {
  X11WindowQueries q(conn);
  XcbReply<xcb_query_tree_reply_t> tree(
      xcb_query_tree_reply(conn.xcb(), xcb_query_tree(conn.xcb(), conn.root()), nullptr));
  size_t count = 0;
  bool mapped = false;
  if (!tree) return {0, false};
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
    if (q.window_class_name(children[i]) != "BrindlewickDCompOverlayClass") continue;
    ++count;
    XcbReply<xcb_get_window_attributes_reply_t> a(xcb_get_window_attributes_reply(
        conn.xcb(), xcb_get_window_attributes(conn.xcb(), children[i]), nullptr));
    if (a && a->map_state != XCB_MAP_STATE_UNMAPPED) mapped = true;
  }
  return {count, mapped};
}

class OverlayX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    BW_REQUIRE_X11();
    test::use_test_shader_cache();
    display_ = std::make_unique<PrivateDisplay>();
    ASSERT_TRUE(display_->ok()) << "Xvfb did not start";
    conn_ = display_->connect();
    ASSERT_NE(conn_, nullptr);
    desktop_ = desktop_window(*display_);
    ASSERT_TRUE(desktop_->show());
  }

  // Plays tv over WINDOW and watches the screen until the play ends.
  void play_and_watch() {
    Result<OverlayThreadHandle> started = start_overlay_thread(
        GpuQuality::High, {x11_overlay_host_factory(display_->name(), nullptr), true});
    ASSERT_TRUE(started) << started.error();
    OverlayThreadHandle handle = std::move(started).value();
    EXPECT_FALSE(handle.link->gpu.adapter_name.empty());
    // The pool is made ahead, hidden.
    EXPECT_TRUE(wait_until([&] { return overlay_windows(*conn_).first == 2; }));
    EXPECT_FALSE(overlay_windows(*conn_).second);

    PlayRequest request;
    request.kind = EffectKind::Tv;
    request.window_rect = WINDOW;
    request.cursor = {350, 250};
    request.snapshot = green_snapshot();
    PlayResult reply =
        request_overlay_play(*handle.link, request, std::nullopt, std::chrono::seconds(120));
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(reply->effect_id, "tv");
    EXPECT_GT(reply->setup_ms, 0.0f);

    // Mid-play: the effect covers much of the window's place, and the desktop shows through
    // where the shrinking picture left the overlay see-through (never black).
    X11Capture capture(*conn_);
    bool blended = false;
    size_t best_effect = 0, best_background = 0;
    while (handle.link->shared->plays_running.load() && !blended) {
      std::optional<BgraPicture> shot = capture.capture_screen_rect(WINDOW);
      if (!shot) continue;
      size_t effect = 0, background = 0;
      for (size_t i = 0; i < shot->pixels.size(); i += 4) {
        if (near_background(&shot->pixels[i])) {
          ++background;
        } else {
          ++effect;
        }
      }
      const size_t total = shot->pixels.size() / 4;
      best_effect = std::max(best_effect, effect);
      best_background = std::max(best_background, background);
      blended = effect > total * 3 / 10 && background > total / 100;
    }
    EXPECT_TRUE(blended) << "most effect pixels " << best_effect << ", most desktop pixels "
                         << best_background;

    // After the end and the grace the surface is hidden and pooled.
    EXPECT_TRUE(wait_until([&] { return !handle.link->shared->plays_running.load(); }));
    EXPECT_TRUE(wait_until([&] { return !overlay_windows(*conn_).second; }));
    EXPECT_LE(overlay_windows(*conn_).first, 2u);
    std::optional<BgraPicture> after = capture.capture_screen_rect(WINDOW);
    ASSERT_TRUE(after);
    EXPECT_TRUE(wait_until([&] {
      after = capture.capture_screen_rect(WINDOW);
      return after && near_background(&after->pixels[(100 * 300 + 150) * 4]);
    }));

    shutdown_overlay_thread(handle);
    EXPECT_EQ(overlay_windows(*conn_).first, 0u);
    PlayResult gone = request_overlay_play(*handle.link, request, std::nullopt);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error(), "渲染线程已退出");
  }

  std::unique_ptr<PrivateDisplay> display_;
  std::unique_ptr<X11Connection> conn_;
  std::unique_ptr<TestWindow> desktop_;
};

TEST_F(OverlayX11Test, TvBlendsOverTheDesktopUnderACompositor) {
  test::ChildProcess cm = test::start_xcompmgr(*display_, *conn_);
  ASSERT_TRUE(compositor_running(*conn_));
  play_and_watch();
}

TEST_F(OverlayX11Test, TvIsComposedOverTheCapturedDesktopWithoutACompositor) {
  ASSERT_FALSE(compositor_running(*conn_));
  play_and_watch();
}

// A preview closes a window that still draws beneath it (a page's sample window, which its page
// takes away only under the play): without a compositor every frame is composed over the screen
// read at the start, which holds the window, yet the window never shows under the effect.
TEST_F(OverlayX11Test, APreviewHidesTheWindowStillDrawnBeneathForItsWholePlayWithoutACompositor) {
  constexpr uint32_t SAMPLE = 0xe0c020;
  TestWindow sample(*display_, {.x = WINDOW.left,
                                .y = WINDOW.top,
                                .width = WINDOW.width(),
                                .height = WINDOW.height(),
                                .override_redirect = true,
                                .color = SAMPLE});
  ASSERT_TRUE(sample.show());
  X11Capture capture(*conn_);
  const auto sample_pixels = [&](const BgraPicture& shot) {
    size_t n = 0;
    for (size_t i = 0; i + 3 < shot.pixels.size(); i += 4) {
      const uint8_t* p = &shot.pixels[i];
      n +=
          std::abs(p[2] - 0xe0) <= 12 && std::abs(p[1] - 0xc0) <= 12 && std::abs(p[0] - 0x20) <= 12;
    }
    return n;
  };
  ASSERT_TRUE(wait_until([&] {
    std::optional<BgraPicture> shot = capture.capture_screen_rect(WINDOW);
    return shot && sample_pixels(*shot) * 2 > shot->pixels.size() / 4;
  }));

  Result<OverlayThreadHandle> started = start_overlay_thread(
      GpuQuality::High, {x11_overlay_host_factory(display_->name(), nullptr), true});
  ASSERT_TRUE(started) << started.error();
  OverlayThreadHandle handle = std::move(started).value();
  PlayRequest request;
  request.kind = EffectKind::Tv;
  request.window_rect = WINDOW;
  request.cursor = {350, 250};
  request.snapshot = green_snapshot();
  request.preview = true;
  PlayResult reply =
      request_overlay_play(*handle.link, request, std::nullopt, std::chrono::seconds(120));
  ASSERT_TRUE(reply) << reply.error();

  // Only looks taken while the overlay is up count, from its first picture on: a window mapped
  // without a background keeps the screen as it was until its picture comes (the window's own,
  // which here differs from the window), and once it goes the window shows again, as the page
  // has not taken it away here.
  const size_t little = size_t(WINDOW.width() * WINDOW.height() / 100);
  bool pictured = false;
  int looks = 0;
  size_t most = 0;
  while (handle.link->shared->plays_running.load()) {
    if (!overlay_windows(*conn_).second) continue;
    std::optional<BgraPicture> shot = capture.capture_screen_rect(WINDOW);
    if (!shot || !overlay_windows(*conn_).second) continue;
    const size_t seen = sample_pixels(*shot);
    pictured = pictured || seen < little;
    if (!pictured) continue;
    ++looks;
    most = std::max(most, seen);
  }
  EXPECT_GT(looks, 0);
  EXPECT_LT(most, little) << "the window showed under the play (" << most
                          << " of its pixels at most)";
  shutdown_overlay_thread(handle);
}

// A window closes over the desktop; while its play's effect is still being prepared, the X
// server's framebuffer is read: the window's place shows the window's picture, not the desktop,
// with or without a compositor (and, without one, the desktop around it rather than black).
class WindowPictureOnScreen : public ::testing::TestWithParam<bool> {};

TEST_P(WindowPictureOnScreen, TheWindowsPictureStaysAtItsPlaceUntilTheFirstFrame) {
  BW_REQUIRE_X11();
  test::use_test_shader_cache();
  const bool compositor = GetParam();
  test::TempDir fb;
  PrivateDisplay display(1280, 800, fb.path().string());
  ASSERT_TRUE(display.ok()) << "Xvfb did not start";
  std::unique_ptr<X11Connection> conn = display.connect();
  ASSERT_NE(conn, nullptr);
  std::unique_ptr<TestWindow> desktop = desktop_window(display);
  ASSERT_TRUE(desktop->show());
  test::ChildProcess cm;
  if (compositor) {
    cm = test::start_xcompmgr(display, *conn);
    ASSERT_TRUE(compositor_running(*conn));
  }
  // Yellow on its left half, magenta on its right.
  TestWindow closing(display, {.x = WINDOW.left,
                               .y = WINDOW.top,
                               .width = WINDOW.width(),
                               .height = WINDOW.height(),
                               .override_redirect = true});
  closing.set_pixels([](int x, int) { return x < 150 ? 0xffe0c020u : 0xffc020e0u; });
  ASSERT_TRUE(closing.show());
  auto framebuffer = [&] { return test::read_xwd(fb.path() / "Xvfb_screen0"); };
  auto shows = [&](int x, int y, uint32_t rgb) {
    std::optional<BgraPicture> fb_now = framebuffer();
    if (!fb_now) return false;
    const uint8_t* p = &fb_now->pixels[(size_t(y) * fb_now->width + size_t(x)) * 4];
    return std::abs(p[2] - int(rgb >> 16 & 0xff)) <= 12 &&
           std::abs(p[1] - int(rgb >> 8 & 0xff)) <= 12 && std::abs(p[0] - int(rgb & 0xff)) <= 12;
  };
  const int left_x = WINDOW.left + 40, right_x = WINDOW.right - 40, mid_y = WINDOW.top + 100;
  ASSERT_TRUE(wait_until([&] { return shows(left_x, mid_y, 0xe0c020); }));

  // The sweep's picture of it, then the close: the desktop shows at its place.
  X11Capture capture(*conn);
  std::optional<BgraPicture> picture = capture.take_window_snapshot(closing.id(), WINDOW);
  ASSERT_TRUE(picture);
  closing.unmap();
  desktop->draw();  // as a desktop repaints what the window uncovered
  ASSERT_TRUE(wait_until([&] { return shows(left_x, mid_y, BACKGROUND); }));

  Result<std::unique_ptr<X11OverlayHost>> made =
      X11OverlayHost::create(display.connect(), GpuQuality::High, nullptr);
  ASSERT_TRUE(made) << made.error();
  std::unique_ptr<X11OverlayHost> host = std::move(made).value();
  host->start_frame_clock();
  OverlayEngine& engine = host->engine();
  engine.device->set_compile_now(true);
  // tv, whose prepare first looks at the screen.
  bool window_shown = false, desktop_around = false;
  static std::function<void()> look;
  look = [&] {
    window_shown = bool(wait_until(
        [&] { return shows(left_x, mid_y, 0xe0c020) && shows(right_x, mid_y, 0xc020e0); }));
    // tv's overlay reaches 60 pixels beyond the window.
    desktop_around = shows(WINDOW.left - 30, mid_y, BACKGROUND);
  };
  const EffectDescriptor looking_tv{TV_EFFECT.bounds,
                                    TV_EFFECT.lead_in_ms,
                                    TV_EFFECT.sound_lead_ms,
                                    [](GpuDevice& gpu, const EffectParams& params) {
                                      look();
                                      return TV_EFFECT.prepare(gpu, params);
                                    },
                                    TV_EFFECT.random_inputs,
                                    TV_EFFECT.reads_backdrop};
  engine.env.effects.descriptor = [&](EffectKind kind) {
    return kind == EffectKind::Tv ? &looking_tv : effect_descriptor(kind);
  };

  PlayRequest request;
  request.kind = EffectKind::Tv;
  request.window_rect = WINDOW;
  request.cursor = {350, 250};
  request.snapshot = std::make_shared<WindowSnapshot>(std::move(*picture));
  PlayResult reply = start_play(engine, request, std::nullopt);
  look = nullptr;
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_TRUE(window_shown) << "the desktop showed where the window was";
  EXPECT_TRUE(desktop_around) << "the overlay around the window was not the desktop";
  ASSERT_TRUE(reply->picture_ms);
  EXPECT_LT(*reply->picture_ms, reply->setup_ms);
}

INSTANTIATE_TEST_SUITE_P(Compositor, WindowPictureOnScreen, ::testing::Values(true, false),
                         [](const auto& p) { return p.param ? "Xcompmgr" : "None"; });

// An overlay window that reads the framebuffer over its place the moment it is mapped, before any
// picture of its own has gone in.
class MapWatchingWindow final : public OverlayWindow {
 public:
  MapWatchingWindow(std::unique_ptr<OverlayWindow> inner, X11Connection& conn,
                    std::function<void(ScreenRect)> look)
      : inner_(std::move(inner)), conn_(conn), look_(std::move(look)) {}
  void place(ScreenRect rect) override { inner_->place(rect); }
  ScreenRect placed_rect() const override { return inner_->placed_rect(); }
  void show() override {
    const bool mapped = inner_->visible();
    inner_->show();
    if (mapped) return;
    conn_.sync();
    look_(inner_->placed_rect());
  }
  void raise() override { inner_->raise(); }
  void hide() override { inner_->hide(); }
  bool visible() const override { return inner_->visible(); }
  Result<void> present(const uint8_t* bgra, uint32_t width, uint32_t height,
                       size_t stride) override {
    return inner_->present(bgra, width, height, stride);
  }
  Result<void> present_at(ScreenPoint at, const uint8_t* bgra, uint32_t width, uint32_t height,
                          size_t stride) override {
    return inner_->present_at(at, bgra, width, height, stride);
  }

 private:
  std::unique_ptr<OverlayWindow> inner_;
  X11Connection& conn_;
  std::function<void(ScreenRect)> look_;
};

// Without a compositing manager (openbox, xfwm4 with its own compositor off, or no window manager
// at all) a close maps its overlay over the closed window's place: at that moment, before the
// window's picture or the effect's first frame goes in, the screen there still shows what it
// showed (the desktop), never a black box of the overlay's size. A play without the window's
// picture maps the overlay too, only after its first frame was drawn.
TEST(OverlayMapWithoutCompositor, TheScreenUnderTheOverlayShowsUntilItsFirstPicture) {
  BW_REQUIRE_X11();
  test::use_test_shader_cache();
  for (const char* desktop_kind : {"openbox", "xfwm4", "none"}) {
    SCOPED_TRACE(desktop_kind);
    const std::string kind = desktop_kind;
    if (kind != "none" && !test::on_path(desktop_kind)) {
      ADD_FAILURE() << kind << " is not installed";
      continue;
    }
    test::TempDir fb;
    PrivateDisplay display(1280, 800, fb.path().string());
    ASSERT_TRUE(display.ok()) << "Xvfb did not start";
    std::unique_ptr<X11Connection> conn = display.connect();
    ASSERT_NE(conn, nullptr);
    test::ChildProcess wm;
    if (kind == "openbox") wm = test::start_openbox(display, *conn);
    if (kind == "xfwm4") wm = test::start_xfwm4(display, *conn);
    ASSERT_FALSE(compositor_running(*conn));
    std::unique_ptr<TestWindow> desktop = desktop_window(display);
    ASSERT_TRUE(desktop->show());

    std::unique_ptr<X11Connection> overlay_conn = display.connect();
    ASSERT_NE(overlay_conn, nullptr);
    X11WindowQueries queries(*overlay_conn);
    X11Capture capture(*overlay_conn);
    OverlayEnv env = x11_overlay_env(*overlay_conn, queries, capture, nullptr);
    struct Seen {
      ScreenRect rect;
      size_t black = 0, desktop = 0, total = 0;
    };
    std::vector<Seen> seen;
    const auto look = [&](ScreenRect r) {
      std::optional<BgraPicture> now = test::read_xwd(fb.path() / "Xvfb_screen0");
      if (!now) return;
      Seen s{r};
      for (int y = std::max(r.top, 0); y < std::min<int>(r.bottom, int(now->height)); y += 2) {
        for (int x = std::max(r.left, 0); x < std::min<int>(r.right, int(now->width)); x += 2) {
          const uint8_t* p = &now->pixels[(size_t(y) * now->width + size_t(x)) * 4];
          ++s.total;
          s.black += p[0] < 8 && p[1] < 8 && p[2] < 8;
          s.desktop += near_background(p);
        }
      }
      seen.push_back(s);
    };
    env.create_window = [&, make = env.create_window]() -> Result<std::unique_ptr<OverlayWindow>> {
      Result<std::unique_ptr<OverlayWindow>> made = make();
      if (!made) return made;
      return std::unique_ptr<OverlayWindow>(
          std::make_unique<MapWatchingWindow>(std::move(made).value(), *overlay_conn, look));
    };
    Result<std::unique_ptr<OverlayEngine>> created = create_overlay_engine(GpuQuality::High, env);
    ASSERT_TRUE(created) << created.error();
    OverlayEngine& engine = **created;
    engine.device->set_compile_now(true);

    // A close with the window's picture, then a play of the effect alone.
    for (const bool with_picture : {true, false}) {
      SCOPED_TRACE(with_picture ? "with the window's picture" : "effect only");
      seen.clear();
      PlayRequest request;
      request.kind = EffectKind::Tv;
      request.window_rect = WINDOW;
      request.cursor = {350, 250};
      if (with_picture) request.snapshot = green_snapshot();
      PlayResult reply = start_play(engine, request, std::nullopt);
      ASSERT_TRUE(reply) << reply.error();
      ASSERT_EQ(seen.size(), 1u) << "the overlay was mapped " << seen.size() << " times";
      const Seen& s = seen.front();
      EXPECT_TRUE(s.rect.left <= WINDOW.left && s.rect.top <= WINDOW.top &&
                  s.rect.right >= WINDOW.right && s.rect.bottom >= WINDOW.bottom);
      EXPECT_LT(s.black * 100, s.total)
          << s.black << " of " << s.total << " pixels of the overlay showed black as it was mapped";
      EXPECT_GT(s.desktop * 100, s.total * 95) << "only " << s.desktop << " of " << s.total
                                               << " pixels showed the desktop as it was mapped";
      while (tick_overlay(engine)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    drop_overlay_engine(std::move(*created));
  }
}

}  // namespace
}  // namespace bw::overlay_x11_test
