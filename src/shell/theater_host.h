#pragma once
// The theater on the running program: what its windows and commands reach of the App, its row in
// the page dispatcher and its step in the main loop's turn.

#include <optional>

#include "base/clock.h"
#include "base/page_message.h"
#include "shell/app.h"
#include "ui/theater.h"

namespace bw {

// The theater's context for this moment, its edges filled once unless a test set them.
TheaterContext theater_context(App& app);

// The dispatcher's theater stage.
bool theater_commands(App& app, const PageMessage& message);

// The ticket step of the main loop's turn: the enter and exit choreography, click-through and
// the status line's expiry, while the theater exists.
void run_theater_step(App& app);

// When the theater next needs a turn: the next frame while its windows move or follow the
// pointer, else its next deadline, if any.
std::optional<Instant> theater_due(const App& app, Instant now);

}  // namespace bw
