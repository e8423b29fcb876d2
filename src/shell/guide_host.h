#pragma once
// The first-run guide on the running program: what its edges reach of the App, its row in the
// page dispatcher and its share of the main loop's turn.

#include <optional>

#include "base/clock.h"
#include "base/page_message.h"
#include "shell/app.h"
#include "ui/onboarding.h"

namespace bw {

// The guide's context at `now`, its edges filled on first use unless a test set them.
OnboardingContext guide_context(App& app, Instant now);

// The dispatcher's guide stage: the "onboarding" page's commands.
bool guide_commands(App& app, const PageMessage& message);

// The guide's share of a turn; when it next has work, none without a guide.
std::optional<Instant> step_guide(App& app, Instant now);

// After a change of the desktop's settings, scale or panels: the animation setting read again.
void resume_guide(App& app);

}  // namespace bw
