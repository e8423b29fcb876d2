#pragma once
// The overlay window on X11: a 32-bit ARGB override-redirect window that never takes focus or
// input (clicks fall through to what lies below) and shows premultiplied B, G, R, A pixels copied
// in with MIT-SHM. It is see-through only where a compositing manager runs; without one,
// transparent pixels show black, so callers then present opaque pictures.

#include <xcb/xcb.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/result.h"
#include "overlay/overlay_window.h"
#include "x11/x11_shm.h"

namespace bw {

class X11Connection;

class X11OverlayWindow final : public OverlayWindow {
 public:
  // Hidden, at (0, 0), 64 x 64. `composited` tells whether a compositing manager runs (null: the
  // X server is asked at each show).
  static Result<std::unique_ptr<X11OverlayWindow>> create(
      X11Connection& conn, std::function<bool()> composited = nullptr);
  ~X11OverlayWindow() override;
  X11OverlayWindow(const X11OverlayWindow&) = delete;
  X11OverlayWindow& operator=(const X11OverlayWindow&) = delete;

  xcb_window_t id() const { return window_; }
  void place(ScreenRect rect) override;
  ScreenRect placed_rect() const override { return placed_; }
  void show() override;
  void raise() override;
  void hide() override;
  bool visible() const override { return visible_; }
  Result<void> present(const uint8_t* bgra, uint32_t width, uint32_t height,
                       size_t stride) override;
  Result<void> present_at(ScreenPoint at, const uint8_t* bgra, uint32_t width, uint32_t height,
                          size_t stride) override;

 private:
  explicit X11OverlayWindow(X11Connection& conn) : conn_(conn) {}
  // What a map shows before the first picture: see-through under a compositing manager, else
  // nothing (the screen keeps what it showed there).
  void set_background_for_map();
  Result<void> present_plain(ScreenPoint at, const uint8_t* bgra, uint32_t width, uint32_t height,
                             size_t stride);

  X11Connection& conn_;
  std::function<bool()> composited_;
  // The background set last: a transparent pixel (true) or none.
  std::optional<bool> see_through_background_;
  xcb_window_t window_ = 0;
  xcb_colormap_t colormap_ = 0;
  xcb_gcontext_t gc_ = 0;
  ScreenRect placed_{0, 0, 64, 64};
  bool visible_ = false;
  bool shm_ok_ = false;
  std::unique_ptr<X11ShmSegment> shm_;
};

// A compositing manager runs on the connection's screen (it owns _NET_WM_CM_S<screen>).
bool compositor_running(X11Connection& conn);

// "BadMatch (0x00000008)": an X error as the program's error texts show it.
std::string x11_error_text(const xcb_generic_error_t* err);

}  // namespace bw
