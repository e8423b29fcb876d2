// The overlay thread on a private X server with the CPU Vulkan device: a real tv play over a
// desktop window, read back from the screen while it runs.

#include <gtest/gtest.h>

#include <cstdlib>

#include "gpu_test_support.h"
#include "overlay/overlay_thread.h"
#include "support/x11_test_env.h"
#include "x11/x11_capture.h"
#include "x11/x11_connection.h"
#include "x11/x11_overlay_host.h"
#include "x11/x11_overlay_window.h"
#include "x11/x11_window_queries.h"
#include "x11/x11_window_tree.h"

namespace bw {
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
    desktop_ =
        std::make_unique<TestWindow>(*display_, test::TestWindowOptions{.x = 0,
                                                                        .y = 0,
                                                                        .width = 1280,
                                                                        .height = 800,
                                                                        .override_redirect = true,
                                                                        .color = BACKGROUND});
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
    EXPECT_TRUE(wait_until([&] { return !handle.link->shared->plays_running.load(); }, 20000));
    EXPECT_TRUE(wait_until([&] { return !overlay_windows(*conn_).second; }, 2000));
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

}  // namespace
}  // namespace bw
