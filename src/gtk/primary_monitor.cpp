#include "gtk/primary_monitor.h"

#include <gdk/gdk.h>

namespace bw {

std::optional<ScreenRect> primary_monitor_rect() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::nullopt;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  // Window managers without a primary monitor leave it unset: the first one stands in.
  if (!monitor && gdk_display_get_n_monitors(display) > 0) {
    monitor = gdk_display_get_monitor(display, 0);
  }
  if (!monitor) return std::nullopt;
  GdkRectangle g;
  gdk_monitor_get_geometry(monitor, &g);
  const int s = gdk_monitor_get_scale_factor(monitor);
  return ScreenRect{g.x * s, g.y * s, (g.x + g.width) * s, (g.y + g.height) * s};
}

}  // namespace bw
