#pragma once
// The closed window's picture at its place in a play's overlay: what the play shows from the
// moment it is taken until the effect's first frame is drawn, so the window's place never shows
// the bare desktop in between.

#include <cstdint>
#include <optional>
#include <vector>

#include "base/picture.h"
#include "base/screen_rect.h"

namespace bw {

struct PlacedPicture {
  std::vector<uint8_t> pixels;  // premultiplied B, G, R, A rows without gaps
  uint32_t width = 0, height = 0;
  ScreenPoint at;  // its top-left corner in the overlay
};

// The window's picture stretched (nearest texel) to the window's rectangle and cropped to the
// overlay's. With `screen` (the overlay's rectangle of the screen, taken before the overlay
// showed) the result is the whole overlay: that screen with the picture over it, opaque, for a
// desktop without a compositor. None when the window lies outside the overlay, the picture is
// empty or the screen is not the overlay's size.
std::optional<PlacedPicture> window_picture_in_overlay(const BgraPicture& window_picture,
                                                       ScreenRect window, ScreenRect overlay,
                                                       const BgraPicture* screen = nullptr);

}  // namespace bw
