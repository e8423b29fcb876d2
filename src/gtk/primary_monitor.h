#pragma once
// The desktop's primary monitor as GDK reports it.

#include <optional>

#include "base/screen_rect.h"

namespace bw {

// Physical pixels; none before GTK is up or without a monitor.
std::optional<ScreenRect> primary_monitor_rect();

}  // namespace bw
