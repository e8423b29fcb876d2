#pragma once
// Reading pixels of the desktop: pictures of single windows for the watcher's snapshots, and
// rectangles of the screen for the overlay's backdrop. The X11 reader lives in src/x11/; tests
// give a fake. Pictures stay in memory only; nothing logs or writes them anywhere.

#include <cstdint>
#include <optional>

#include "base/picture.h"
#include "base/screen_rect.h"

namespace bw {

inline constexpr int32_t SNAPSHOT_MIN_SIZE = 16;
inline constexpr int32_t SNAPSHOT_MAX_WIDTH = 7680;
inline constexpr int32_t SNAPSHOT_MAX_HEIGHT = 4320;

// X11 desktops are SDR: the white level is the nominal one.
inline constexpr float SDR_WHITE_LEVEL = 1.0f;

// What the watcher's sweep and the overlay read from the screen (tests give them a fake).
class DesktopCapture {
 public:
  virtual ~DesktopCapture() = default;
  virtual std::optional<BgraPicture> take_window_snapshot(WindowHandle client,
                                                          std::optional<ScreenRect> frame) = 0;
  virtual std::optional<BgraPicture> capture_screen_rect(ScreenRect rect) = 0;
};

}  // namespace bw
