#pragma once
// A rectangle of the screen in physical pixels, right and bottom exclusive: the one shape that
// the overlay's window queries and the page windows' placement both speak.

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

}  // namespace bw
