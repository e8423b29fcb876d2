#pragma once
// Reading pixels from the X server: pictures of single windows for the watcher's snapshots, and
// rectangles of the screen for the overlay's backdrop. Pictures stay in memory only; nothing
// here logs or writes them anywhere.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "overlay/desktop_capture.h"
#include "x11/x11_window_queries.h"

namespace bw {

class X11Connection;

class X11Capture final : public DesktopCapture {
 public:
  explicit X11Capture(X11Connection& conn);
  ~X11Capture() override;
  X11Capture(const X11Capture&) = delete;
  X11Capture& operator=(const X11Capture&) = delete;

  // The picture of a window while it is open, as the watcher keeps it: the top-level window
  // (the window manager's frame, or the client itself) is read from its own off-screen contents
  // (so covered parts are right), cropped to `frame` (the window's frame rectangle; the whole
  // top-level window when absent) and made opaque. None when the window is smaller than 16 or
  // larger than 7680 x 4320 pixels, cannot be read, or reads as (nearly) black.
  std::optional<BgraPicture> take_window_snapshot(WindowHandle client,
                                                  std::optional<ScreenRect> frame) override;

  // The pixels of a screen rectangle as the screen shows them, opaque; pixels that lie on no
  // monitor are transparent black (unless one monitor holds the whole rectangle). None for an
  // empty rectangle or a failed read.
  std::optional<BgraPicture> capture_screen_rect(ScreenRect rect) override;

  bool uses_shm() const { return shm_ok_; }

 private:
  class ShmBuffer;
  // Reads w x h pixels at (x, y) of a drawable of depth 24 or 32 into dst (stride bytes a row).
  bool read_pixels(uint32_t drawable, int x, int y, int w, int h, uint8_t* dst, size_t stride);
  void ensure_redirected();

  X11Connection& conn_;
  std::unique_ptr<ShmBuffer> shm_;
  bool shm_ok_ = false;
  bool redirected_ = false;
};

// The watcher's test for pictures of windows that drew nothing: looks at every 64th pixel and
// stops after 8 that are not black; blank unless at least 4 are not black (alpha ignored).
bool picture_looks_blank(const uint8_t* bgra, size_t pixel_count);

// Clears to 0 every pixel of a picture of `rect` that lies on none of the monitors, unless one
// monitor holds the whole rectangle.
void clear_off_monitor_pixels(BgraPicture& picture, ScreenRect rect,
                              const std::vector<ScreenRect>& monitors);

}  // namespace bw
