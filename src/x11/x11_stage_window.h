#pragma once
// The preview stage's window on X11: the overlay's kind of window (32-bit ARGB, override-redirect,
// no input), on a connection of its own, named so that tests and window lists can tell it.

#include <memory>

#include "base/result.h"
#include "overlay/overlay_window.h"

namespace bw {

inline constexpr char STAGE_WINDOW_CLASS[] = "BrindlewickPreviewStage";
inline constexpr char STAGE_WINDOW_TITLE[] = "Brindlewick Preview";

// Hidden until the first frame shows; an error when there is no display or no ARGB visual.
Result<std::unique_ptr<OverlayWindow>> open_x11_stage_window();

}  // namespace bw
