#pragma once
// A small window of the test's own in a corner of the screen, above every other, whose colour
// says which of its changes the screen shows: changed at a moment the test chooses (a motion
// done, the program's answer to it in), it tells which looks of Xvfb's framebuffer show the
// screen as it was at that moment or later. A busy compositor draws a change of the windows
// late, by a frame or by a hundred milliseconds; a look judged only once the mark shows its
// change allows for exactly that, and no fixed time.

#include <xcb/xcb.h>

#include <cstdint>
#include <memory>
#include <optional>

#include "support/framebuffer_file.h"
#include "x11/x11_connection.h"

namespace bw::test {

class ScreenMark {
 public:
  static constexpr uint16_t SIZE = 16;

  // At the bottom right corner of the screen, showing its change 0 once the screen has drawn it.
  ScreenMark(std::unique_ptr<X11Connection> conn, const FramebufferFile& fb)
      : conn_(std::move(conn)), fb_(fb) {
    if (!conn_) return;
    xcb_connection_t* x = conn_->xcb();
    window_ = xcb_generate_id(x);
    const uint32_t values[] = {colour(0), 1};
    xcb_create_window(x, XCB_COPY_FROM_PARENT, window_, conn_->root(),
                      int16_t(fb.width() - SIZE), int16_t(fb.height() - SIZE), SIZE, SIZE, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, conn_->screen()->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(x, window_);
    conn_->sync();
  }
  ~ScreenMark() {
    if (conn_ && window_) {
      xcb_destroy_window(conn_->xcb(), window_);
      conn_->sync();
    }
  }
  ScreenMark(const ScreenMark&) = delete;
  ScreenMark& operator=(const ScreenMark&) = delete;

  // Changes the mark's colour and puts it above every window, in one batch of requests the
  // server has carried out when this returns; the number of the change.
  uint32_t change() {
    ++changes_;
    xcb_connection_t* x = conn_->xcb();
    const uint32_t pixel = colour(changes_);
    xcb_change_window_attributes(x, window_, XCB_CW_BACK_PIXEL, &pixel);
    xcb_clear_area(x, 0, window_, 0, 0, 0, 0);
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(x, window_, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    conn_->sync();
    return changes_;
  }

  // Which change the screen shows now; none while the mark is not drawn whole (covered, or
  // being drawn).
  std::optional<uint32_t> shown() const {
    std::optional<uint32_t> seen;
    for (const auto& [dx, dy] : {std::pair{2, 2}, {SIZE - 3, 2}, {2, SIZE - 3}, {SIZE - 3, SIZE - 3}}) {
      const std::array<uint8_t, 3> bgr =
          fb_.at(int(fb_.width()) - SIZE + dx, int(fb_.height()) - SIZE + dy);
      const std::optional<uint32_t> n = change_of(bgr);
      if (!n || (seen && *seen != *n)) return std::nullopt;
      seen = n;
    }
    return seen;
  }

 private:
  // Change n in red and green, a fixed blue that says it is the mark's.
  static constexpr uint8_t MARK_BLUE = 0xc3;
  static uint32_t colour(uint32_t n) {
    return (uint32_t(n & 0xff) << 16) | (uint32_t((n >> 8) & 0xff) << 8) | MARK_BLUE;
  }
  static std::optional<uint32_t> change_of(const std::array<uint8_t, 3>& bgr) {
    if (bgr[0] != MARK_BLUE) return std::nullopt;
    return uint32_t(bgr[2]) | (uint32_t(bgr[1]) << 8);
  }

  std::unique_ptr<X11Connection> conn_;
  const FramebufferFile& fb_;
  xcb_window_t window_ = 0;
  uint32_t changes_ = 0;
};

}  // namespace bw::test
