#include "gtk/pointer.h"

#include <gdk/gdk.h>

namespace bw {

std::optional<ScreenPoint> pointer_position() {
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return std::nullopt;
  gint x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  return ScreenPoint{x, y};
}

}  // namespace bw
