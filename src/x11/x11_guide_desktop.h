#pragma once
// The first-run guide's desktop on X11, on a connection of its own: the monitors (RandR), one
// dim window per monitor (32-bit ARGB, override-redirect, no input, premultiplied black at the
// fade's alpha, stacked right below the guide page's window or above everything while that window
// waits, holding the demo's picture of the sample where asked), the active window's process
// (_NET_ACTIVE_WINDOW and its pid), pictures of the screen for the demo and the page window's own
// pixels. Without a compositing manager a dim window cannot be see-through: it shows the monitor
// as it was just before the dim first showed, darkened.

#include <memory>

#include "base/result.h"
#include "ui/onboarding.h"

namespace bw {

// An error when there is no display.
Result<std::unique_ptr<GuideDesktop>> open_x11_guide_desktop();

}  // namespace bw
