#pragma once
// Places on the screen in physical pixels: the one shape that the overlay's window queries and
// the page windows' placement both speak, and the name of a top-level window.

#include <cstdint>

namespace bw {

struct ScreenRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  int32_t width() const { return right - left; }
  int32_t height() const { return bottom - top; }
  bool empty() const { return right - left < 1 || bottom - top < 1; }
  bool operator==(const ScreenRect&) const = default;
};

struct ScreenPoint {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const ScreenPoint&) const = default;
};

// A top-level window of another program, by the X id of its client window (never the window
// manager's frame).
using WindowHandle = uint64_t;

}  // namespace bw
