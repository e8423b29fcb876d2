#pragma once
// Standby preparation: a close starts faster when an overlay surface already waits over the
// window that closes, and its sound is already rendered. Each turn mirrors the watcher's tracked
// foreground window into the overlay thread's standby surface.

#include <optional>

#include "history/close_event.h"
#include "overlay/overlay_commands.h"

namespace bw {

struct AppSettings;
struct ClosePipeline;

// The standby target for a foreground window under the current settings: the configured effect
// with its style, never an application rule's or a random pick.
PrepareTarget standby_target_for(const AppSettings& settings, WindowHandle hwnd, WindowRect rect);

// One turn: Prepare when the target changed, CancelPrepare once when the window went away,
// nothing otherwise; the next close's sound is rendered ahead when it or its speed changed.
void prepare_standby(ClosePipeline& pipeline);

}  // namespace bw
