#pragma once
// What the watcher hands the main loop and the history records: the close of a window, with the
// picture taken while it was open. The play request, its reply and the overlay's commands are the
// overlay thread's (overlay/overlay_commands.h, overlay/overlay_thread.h).

#include <cstdint>
#include <memory>
#include <string>

#include "base/picture.h"
#include "base/screen_rect.h"

namespace bw {

// A top-level client window is named by its X id (never the window manager's frame); rectangles
// and points are the overlay's physical screen pixels.
using WindowRect = ScreenRect;
using CursorPos = ScreenPoint;

// Pictures are never changed once taken, so holders share one instead of copying its pixels.
// Kept in memory only; never logged or written anywhere.
using SharedSnapshot = std::shared_ptr<const BgraPicture>;

inline constexpr const char* TRIGGER_DESTROY = "object_destroy";
inline constexpr const char* TRIGGER_HIDE = "object_hide";

// One closed window of another program, from the watcher to the main loop.
struct CloseEvent {
  std::string exe;  // executable file name, case as the process reports it; may be empty
  std::string title;
  std::string class_name;
  SharedSnapshot snapshot;  // none when the window was not pictured
  const char* trigger = TRIGGER_DESTROY;
  WindowHandle hwnd = 0;
  WindowRect rect;
  double scale = 1.0;  // monitor scale, at least 1
  CursorPos cursor;
  uint32_t latency_ms = 0;  // from the window event to the moment the watcher sent this
  bool topmost = false;
  bool full_screen = false;
};

}  // namespace bw
