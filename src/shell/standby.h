#pragma once
// Standby preparation: a close starts faster when an overlay surface already waits over the
// window that closes, made ready for the variant it will play, and its sound is already
// rendered. Each turn mirrors the watcher's tracked foreground window into the overlay thread's
// standby surface.

#include <optional>

#include "history/close_event.h"
#include "overlay/overlay_commands.h"
#include "settings/play_choice.h"

namespace bw {

struct AppSettings;
struct ClosePipeline;

// The variant the next close plays when no application rule claims it: the configured effect
// with its style and sound, or, with random mode on, the pick that close will draw (looked at
// ahead; the close draws it itself).
PlayChoice next_play_choice(ClosePipeline& pipeline);

// The standby target for a foreground window that would close with `next`.
PrepareTarget standby_target_for(const AppSettings& settings, const PlayChoice& next,
                                 WindowHandle hwnd, WindowRect rect);

// One turn: Prepare when the target changed, CancelPrepare once when the window went away,
// nothing otherwise; the next close's sound is rendered ahead when it or its speed changed.
void prepare_standby(ClosePipeline& pipeline);

}  // namespace bw
