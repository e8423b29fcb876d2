#pragma once
// The window of one overlay surface, as the overlay engine uses it: a see-through, click-through
// window of the program that never takes focus. The X11 one lives in src/x11/; tests give a fake.

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/result.h"
#include "base/screen_rect.h"

namespace bw {

inline constexpr char OVERLAY_WINDOW_CLASS[] = "BrindlewickDCompOverlayClass";
inline constexpr char OVERLAY_WINDOW_TITLE[] = "Brindlewick Overlay";

// The window side of an overlay surface, as the overlay engine uses it (tests give it a fake).
class OverlayWindow {
 public:
  virtual ~OverlayWindow() = default;
  // Moves and sizes the window (each side at least 1); a hidden window stays hidden.
  virtual void place(ScreenRect rect) = 0;
  virtual ScreenRect placed_rect() const = 0;
  // Maps the window above every other one.
  virtual void show() = 0;
  // Restacks above every other window (override-redirect windows mapped later would cover it).
  virtual void raise() = 0;
  virtual void hide() = 0;
  virtual bool visible() const = 0;
  // Copies width x height premultiplied pixels (stride bytes a row) to the window's top-left
  // corner; the pixels may be reused when this returns.
  virtual Result<void> present(const uint8_t* bgra, uint32_t width, uint32_t height,
                               size_t stride) = 0;
  // The same with the pixels' top-left corner at `at` in the window; the rest of the window keeps
  // what it shows. A window that is only ever presented whole answers an error elsewhere.
  virtual Result<void> present_at(ScreenPoint at, const uint8_t* bgra, uint32_t width,
                                  uint32_t height, size_t stride) {
    if (at == ScreenPoint{0, 0}) return present(bgra, width, height, stride);
    return Err(std::string("此窗口只能整幅呈现"));
  }
};

}  // namespace bw
