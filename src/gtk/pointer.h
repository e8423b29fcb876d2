#pragma once
// Where the pointer is, in the coordinates GDK gives the page windows.

#include <optional>

#include "base/screen_rect.h"

namespace bw {

// None before GTK is up or without a pointer device.
std::optional<ScreenPoint> pointer_position();

}  // namespace bw
