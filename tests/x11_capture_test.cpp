#include "x11/x11_capture.h"

#include <gtest/gtest.h>

#include "support/x11_test_env.h"
#include "x11/x11_connection.h"
#include "x11/x11_window_queries.h"

namespace bw {
namespace {

using test::TestWindow;
using test::wait_until;

uint32_t pattern(int x, int y) {
  return 0xff000000u | uint32_t((x * 7) & 0xff) << 16 | uint32_t((y * 5) & 0xff) << 8 |
         uint32_t((x ^ y) & 0xff);
}

// Pixel of a BGRA picture as 0xAARRGGBB.
uint32_t pixel_at(const BgraPicture& p, uint32_t x, uint32_t y) {
  const uint8_t* q = p.pixels.data() + (size_t(y) * p.width + x) * 4;
  return uint32_t(q[3]) << 24 | uint32_t(q[2]) << 16 | uint32_t(q[1]) << 8 | q[0];
}

// Number of pixels in the w x h area at (ox, oy) of the picture that differ from the pattern.
int pattern_mismatches(const BgraPicture& p, uint32_t ox, uint32_t oy, int w, int h) {
  int bad = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (pixel_at(p, ox + uint32_t(x), oy + uint32_t(y)) != pattern(x, y)) ++bad;
  return bad;
}

TEST(X11CapturePixels, BlankTestCountsEverySixtyFourthPixel) {
  struct Case {
    std::vector<size_t> lit;  // pixel indices made non-black
    bool blank;
  } cases[] = {
      {{}, true},
      {{0, 64, 128}, true},            // three samples
      {{0, 64, 128, 192}, false},      // four
      {{1, 65, 129, 193, 257}, true},  // between the samples
      {{640, 704, 768, 832, 896}, false},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> px(1024 * 4, 0);
    for (size_t i : c.lit) px[i * 4 + 1] = 9;
    // Alpha alone does not count.
    for (size_t i = 0; i < 1024; ++i) px[i * 4 + 3] = 255;
    EXPECT_EQ(picture_looks_blank(px.data(), 1024), c.blank) << c.lit.size();
  }
}

TEST(X11CapturePixels, OffMonitorPixelsAreCleared) {
  // A tall left monitor and a short right one; the rectangle straddles both and goes below the
  // short one.
  const std::vector<ScreenRect> monitors = {{0, 0, 100, 100}, {100, 0, 200, 50}};
  BgraPicture p;
  p.width = 40;
  p.height = 80;
  p.pixels.assign(40 * 80 * 4, 255);
  clear_off_monitor_pixels(p, {80, 10, 120, 90}, monitors);
  EXPECT_EQ(pixel_at(p, 0, 0), 0xffffffffu);    // (80, 10): left monitor
  EXPECT_EQ(pixel_at(p, 39, 0), 0xffffffffu);   // (119, 10): right monitor
  EXPECT_EQ(pixel_at(p, 39, 39), 0xffffffffu);  // (119, 49)
  EXPECT_EQ(pixel_at(p, 39, 40), 0u);           // (119, 50): below the right monitor
  EXPECT_EQ(pixel_at(p, 19, 79), 0xffffffffu);  // (99, 89)
  EXPECT_EQ(pixel_at(p, 20, 79), 0u);           // (100, 89)

  // Held whole by one monitor: untouched, even if another list entry does not hold it.
  BgraPicture q = p;
  std::fill(q.pixels.begin(), q.pixels.end(), 255);
  clear_off_monitor_pixels(q, {10, 10, 50, 90}, monitors);
  EXPECT_TRUE(std::all_of(q.pixels.begin(), q.pixels.end(), [](uint8_t b) { return b == 255; }));
}

class X11CaptureTest : public test::PrivateDisplayTest {
 protected:
  void SetUp() override {
    PrivateDisplayTest::SetUp();
    if (!display_ready()) return;
    capture_ = std::make_unique<X11Capture>(*conn_);
    queries_ = std::make_unique<X11WindowQueries>(*conn_);
  }

  std::unique_ptr<X11Capture> capture_;
  std::unique_ptr<X11WindowQueries> queries_;
};

TEST_F(X11CaptureTest, SnapshotReproducesPatternEvenWhenCovered) {
  TestWindow w(*display_, {.x = 40, .y = 30, .width = 240, .height = 160});
  w.set_pixels(pattern);
  ASSERT_TRUE(w.show());
  // Read once so the window has its own pixmap, then cover it and draw again.
  ASSERT_TRUE(capture_->take_window_snapshot(w.id(), std::nullopt));
  TestWindow cover(*display_, {.x = 60, .y = 50, .width = 100, .height = 80, .color = 0xff0000});
  ASSERT_TRUE(cover.show());
  w.draw();

  auto snap = capture_->take_window_snapshot(w.id(), queries_->window_frame_rect(w.id()));
  ASSERT_TRUE(snap);
  EXPECT_EQ(snap->width, 240u);
  EXPECT_EQ(snap->height, 160u);
  EXPECT_EQ(pattern_mismatches(*snap, 0, 0, 240, 160), 0);
  EXPECT_TRUE(capture_->uses_shm());

  // A crop inside the window: the frame rectangle decides what is kept.
  auto part = capture_->take_window_snapshot(w.id(), ScreenRect{50, 40, 90, 60});
  ASSERT_TRUE(part);
  EXPECT_EQ(part->width, 40u);
  EXPECT_EQ(part->height, 20u);
  EXPECT_EQ(pixel_at(*part, 0, 0), pattern(10, 10));
}

TEST_F(X11CaptureTest, WindowsThatCannotBePicturedGiveNothing) {
  TestWindow tiny(*display_, {.width = 10, .height = 40});
  TestWindow black(*display_, {.x = 300, .color = 0x000000});
  TestWindow unmapped(*display_, {.x = 600});
  ASSERT_TRUE(tiny.show());
  ASSERT_TRUE(black.show());
  EXPECT_FALSE(capture_->take_window_snapshot(tiny.id(), std::nullopt));
  EXPECT_FALSE(capture_->take_window_snapshot(black.id(), std::nullopt));
  EXPECT_FALSE(capture_->take_window_snapshot(unmapped.id(), std::nullopt));
  EXPECT_FALSE(capture_->take_window_snapshot(0x7ffffff, std::nullopt));
}

TEST_F(X11CaptureTest, SnapshotUnderOpenboxCoversFrameWithClientInside) {
  auto wm = test::start_openbox(*display_, *conn_);
  TestWindow w(*display_, {.x = 100, .y = 120, .width = 200, .height = 120});
  w.set_pixels(pattern);
  ASSERT_TRUE(w.show());
  ASSERT_TRUE(wait_until(
      [&] { return conn_->property(w.id(), conn_->atoms()._NET_FRAME_EXTENTS).has_value(); }));
  w.draw();
  std::vector<uint32_t> ext = conn_->u32_list(w.id(), conn_->atoms()._NET_FRAME_EXTENTS);
  ASSERT_EQ(ext.size(), 4u);

  auto frame = queries_->window_frame_rect(w.id());
  ASSERT_TRUE(frame);
  auto snap = capture_->take_window_snapshot(w.id(), frame);
  ASSERT_TRUE(snap);
  EXPECT_EQ(snap->width, uint32_t(frame->width()));
  EXPECT_EQ(snap->height, uint32_t(frame->height()));
  EXPECT_EQ(snap->width, 200u + ext[0] + ext[1]);
  EXPECT_EQ(pattern_mismatches(*snap, ext[0], ext[2], 200, 120), 0);
}

TEST_F(X11CaptureTest, ScreenRectReproducesScreenAndClearsOutside) {
  TestWindow w(*display_, {.x = 100, .y = 100, .width = 200, .height = 150});
  w.set_pixels(pattern);
  ASSERT_TRUE(w.show());

  auto shot = capture_->capture_screen_rect({100, 100, 300, 250});
  ASSERT_TRUE(shot);
  EXPECT_EQ(shot->width, 200u);
  EXPECT_EQ(pattern_mismatches(*shot, 0, 0, 200, 150), 0);

  // Reaching beyond the 1280 x 800 screen: what lies outside is transparent black.
  auto edge = capture_->capture_screen_rect({1200, 700, 1400, 900});
  ASSERT_TRUE(edge);
  EXPECT_EQ(pixel_at(*edge, 79, 99) >> 24, 255u);
  EXPECT_EQ(pixel_at(*edge, 80, 99), 0u);
  EXPECT_EQ(pixel_at(*edge, 79, 100), 0u);

  EXPECT_FALSE(capture_->capture_screen_rect({0, 0, 0, 10}));
  EXPECT_FALSE(capture_->capture_screen_rect({5, 5, 4, 10}));
  EXPECT_EQ(SDR_WHITE_LEVEL, 1.0f);
}

}  // namespace
}  // namespace bw
