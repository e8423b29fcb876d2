#include "x11/x11_overlay_window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "support/x11_test_env.h"
#include "x11/x11_capture.h"
#include "x11/x11_connection.h"
#include "x11/x11_window_queries.h"

namespace bw::x11_overlay_window_test {
namespace {

using test::TestWindow;
using test::wait_until;

constexpr uint32_t BACKGROUND = 0x204080;  // R 0x20, G 0x40, B 0x80

// The overlay picture: left half fully transparent, right half red at half coverage
// (premultiplied: R 128, A 128).
std::vector<uint8_t> half_red(uint32_t w, uint32_t h) {
  std::vector<uint8_t> px(size_t(w) * h * 4, 0);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = w / 2; x < w; ++x) {
      uint8_t* p = px.data() + (size_t(y) * w + x) * 4;
      p[2] = 128;
      p[3] = 128;
    }
  return px;
}

bool near(const uint8_t* bgra, int r, int g, int b) {
  return std::abs(bgra[2] - r) <= 2 && std::abs(bgra[1] - g) <= 2 && std::abs(bgra[0] - b) <= 2;
}

// "rgb 32,64,128" at (x, y) of a picture, for a failure's message.
std::string pixel_text(const std::optional<BgraPicture>& shot, uint32_t x, uint32_t y) {
  if (!shot || x >= shot->width || y >= shot->height) return "nothing";
  const uint8_t* p = &shot->pixels[(size_t(y) * shot->width + x) * 4];
  return "rgb " + std::to_string(p[2]) + "," + std::to_string(p[1]) + "," + std::to_string(p[0]);
}

class X11OverlayTest : public test::PrivateDisplayTest {};

TEST_F(X11OverlayTest, WindowIsAnUnmanagedNamedPopupThatPlacesAndHides) {
  auto w = X11OverlayWindow::create(*conn_);
  ASSERT_TRUE(w.ok()) << w.error();
  X11OverlayWindow& win = **w;
  X11WindowQueries q(*conn_);
  EXPECT_EQ(q.window_class_name(win.id()), "BrindlewickDCompOverlayClass");
  EXPECT_EQ(q.window_title(win.id()), "Brindlewick Overlay");
  EXPECT_FALSE(win.visible());

  win.place({100, 80, 130, 100});
  EXPECT_EQ(win.placed_rect(), (ScreenRect{100, 80, 130, 100}));
  conn_->sync();
  XcbReply<xcb_get_window_attributes_reply_t> a(xcb_get_window_attributes_reply(
      conn_->xcb(), xcb_get_window_attributes(conn_->xcb(), win.id()), nullptr));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->map_state, XCB_MAP_STATE_UNMAPPED);  // placing keeps it hidden
  EXPECT_TRUE(a->override_redirect);

  win.show();
  conn_->sync();
  EXPECT_EQ(q.window_frame_rect(win.id()), (ScreenRect{100, 80, 130, 100}));
  EXPECT_FALSE(q.is_candidate_window(win.id()));  // never tracked as a window of another program
  win.place({0, 0, 0, 0});                        // degenerate: kept at 1 x 1
  conn_->sync();
  EXPECT_EQ(q.window_frame_rect(win.id()), (ScreenRect{0, 0, 1, 1}));
  win.hide();
  EXPECT_FALSE(win.visible());
}

TEST_F(X11OverlayTest, PresentBlendsOverDesktopUnderCompositorAndPassesClicks) {
  EXPECT_FALSE(compositor_running(*conn_));
  TestWindow below(*display_, {.x = 50, .y = 50, .width = 400, .height = 300, .color = BACKGROUND});
  ASSERT_TRUE(below.show());
  auto cm = test::start_xcompmgr(*display_, *conn_);
  ASSERT_TRUE(compositor_running(*conn_));

  auto w = X11OverlayWindow::create(*conn_);
  ASSERT_TRUE(w.ok()) << w.error();
  X11OverlayWindow& win = **w;
  const uint32_t W = 200, H = 100;
  win.place({100, 100, 100 + int32_t(W), 100 + int32_t(H)});
  std::vector<uint8_t> px = half_red(W, H);
  // Rows with a gap at their end, as GPU read-backs often have.
  const size_t stride = W * 4 + 64;
  std::vector<uint8_t> padded(stride * H, 0xEE);
  for (uint32_t y = 0; y < H; ++y) std::memcpy(&padded[y * stride], &px[y * W * 4], W * 4);
  ASSERT_TRUE(win.present(padded.data(), W, H, stride).ok());
  win.show();
  ASSERT_TRUE(win.present(padded.data(), W, H, stride).ok());

  // The compositor repaints shortly after: the screen shows the red at half strength over the
  // background, and the background alone where the overlay is transparent. The frame is presented
  // again at each look, as the overlay's next frame would be.
  X11Capture capture(*conn_);
  std::optional<BgraPicture> shot;
  const int r = 128 + 0x20 / 2, g = 0x40 / 2, b = 0x80 / 2;
  EXPECT_TRUE(wait_until(
      [&] {
        shot = capture.capture_screen_rect({100, 100, 100 + int32_t(W), 100 + int32_t(H)});
        if (shot && near(&shot->pixels[(50 * W + 150) * 4], r, g, b)) return true;
        EXPECT_TRUE(win.present(padded.data(), W, H, stride).ok());
        return false;
      },
      test::WAIT_LIMIT, {std::chrono::milliseconds(100)}))
      << "the screen showed " << pixel_text(shot, 150, 50) << " over the red and "
      << pixel_text(shot, 20, 50) << " over the see-through half; compositor "
      << (compositor_running(*conn_) ? "running" : "gone");
  ASSERT_TRUE(shot);
  EXPECT_TRUE(near(&shot->pixels[(50 * W + 20) * 4], 0x20, 0x40, 0x80));
  EXPECT_TRUE(near(&shot->pixels[(99 * W + 199) * 4], r, g, b));

  // A click on the overlay lands on the window below it.
  auto clicker = X11Connection::open(display_->name().c_str());
  ASSERT_TRUE(clicker.ok());
  const uint32_t mask = XCB_EVENT_MASK_BUTTON_PRESS;
  xcb_change_window_attributes((*clicker)->xcb(), below.id(), XCB_CW_EVENT_MASK, &mask);
  (*clicker)->sync();
  auto click = display_->spawn({"xdotool", "mousemove", "250", "150", "click", "1"});
  EXPECT_TRUE(wait_until([&] {
    while (XcbEvent ev = (*clicker)->next_event()) {
      if ((ev->response_type & 0x7f) == XCB_BUTTON_PRESS &&
          reinterpret_cast<xcb_button_press_event_t*>(ev.get())->event == below.id())
        return true;
    }
    return false;
  })) << "the click did not reach the window below";
}

TEST_F(X11OverlayTest, PresentWithoutCompositorShowsOpaquePixels) {
  EXPECT_FALSE(compositor_running(*conn_));
  auto w = X11OverlayWindow::create(*conn_);
  ASSERT_TRUE(w.ok()) << w.error();
  X11OverlayWindow& win = **w;
  win.place({10, 10, 74, 42});
  win.show();
  std::vector<uint8_t> px(64 * 32 * 4);
  for (size_t i = 0; i < px.size(); i += 4) {
    px[i] = 0x30;
    px[i + 1] = 0x60;
    px[i + 2] = 0x90;
    px[i + 3] = 0xff;
  }
  ASSERT_TRUE(win.present(px.data(), 64, 32, 64 * 4).ok());
  X11Capture capture(*conn_);
  auto shot = capture.capture_screen_rect({10, 10, 74, 42});
  ASSERT_TRUE(shot);
  EXPECT_TRUE(near(&shot->pixels[(16 * 64 + 32) * 4], 0x90, 0x60, 0x30));
  EXPECT_TRUE(win.present(px.data(), 0, 0, 0).ok());  // nothing to copy
}

}  // namespace
}  // namespace bw::x11_overlay_window_test
