#include "x11/x11_stage_window.h"

#include <optional>
#include <string>
#include <vector>

#include "x11/x11_capture.h"
#include "x11/x11_connection.h"
#include "x11/x11_overlay_window.h"

namespace bw {
namespace {

// Without a compositing manager the sample's see-through shadow margin would show black: its
// frames are then composed over the screen as it was where the stage is shown, read just before.
class X11StageWindow final : public OverlayWindow {
 public:
  X11StageWindow(std::unique_ptr<X11Connection> conn, std::unique_ptr<X11OverlayWindow> window)
      : conn_(std::move(conn)), window_(std::move(window)), capture_(*conn_) {}
  // The window goes before its connection.
  ~X11StageWindow() override { window_.reset(); }

  void place(ScreenRect rect) override { window_->place(rect); }
  ScreenRect placed_rect() const override { return window_->placed_rect(); }
  void show() override {
    if (!window_->visible()) {
      under_.reset();
      if (!compositor_running(*conn_)) under_ = capture_.capture_screen_rect(placed_rect());
    }
    window_->show();
  }
  void raise() override { window_->raise(); }
  void hide() override {
    window_->hide();
    under_.reset();
  }
  bool visible() const override { return window_->visible(); }
  Result<void> present(const uint8_t* bgra, uint32_t width, uint32_t height,
                       size_t stride) override {
    if (!under_ || under_->width != width || under_->height != height) {
      return window_->present(bgra, width, height, stride);
    }
    composed_.resize(size_t(width) * height * 4);
    for (uint32_t y = 0; y < height; ++y) {
      const uint8_t* s = bgra + size_t(y) * stride;
      const uint8_t* u = under_->pixels.data() + size_t(y) * width * 4;
      uint8_t* d = composed_.data() + size_t(y) * width * 4;
      for (uint32_t i = 0; i < width * 4; i += 4) {
        const uint32_t inv = 255u - s[i + 3];
        for (uint32_t c = 0; c < 3; ++c)
          d[i + c] = uint8_t(s[i + c] + (u[i + c] * inv + 127) / 255);
        d[i + 3] = 255;
      }
    }
    return window_->present(composed_.data(), width, height, size_t(width) * 4);
  }

 private:
  std::unique_ptr<X11Connection> conn_;
  std::unique_ptr<X11OverlayWindow> window_;
  X11Capture capture_;
  std::optional<BgraPicture> under_;  // the screen beneath, without a compositor
  std::vector<uint8_t> composed_;
};

void set_text(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property, xcb_atom_t type,
              const std::string& text) {
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, property, type, 8, uint32_t(text.size()),
                      text.data());
}

}  // namespace

Result<std::unique_ptr<OverlayWindow>> open_x11_stage_window() {
  auto conn = X11Connection::connect_desktop();
  if (!conn.ok()) return Err(conn.error());
  auto window = X11OverlayWindow::create(**conn);
  if (!window.ok()) return Err(window.error());
  xcb_connection_t* c = (*conn)->xcb();
  const xcb_window_t id = (*window)->id();
  const X11Atoms& a = (*conn)->atoms();
  set_text(c, id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING,
           std::string("brindlewick") + '\0' + STAGE_WINDOW_CLASS + '\0');
  set_text(c, id, a._NET_WM_NAME, a.UTF8_STRING, STAGE_WINDOW_TITLE);
  set_text(c, id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, STAGE_WINDOW_TITLE);
  xcb_flush(c);
  return std::unique_ptr<OverlayWindow>(
      std::make_unique<X11StageWindow>(std::move(*conn), std::move(*window)));
}

}  // namespace bw
