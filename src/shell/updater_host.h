#pragma once
// The updater on the running program: its row in the page dispatcher and the panel's way to the
// same operations. Beyond what the generic row does (posts, commit, broadcast), the updater's
// operations start workers on the app's channel, save the settings at once, and open the
// privacy page on top.

#include "base/page_message.h"
#include "shell/app.h"

namespace bw {

// The updater's messages from any page, and the workers' results (which reach here only with an
// empty page label).
bool updater_commands(App& app, const PageMessage& message);

// The updater's edges, measuring its workers' sleeps on the app's one clock.
const UpdaterEdges& updater_edges(App& app);

// The panel's "check_update", "install_update" and "set_update_track".
void app_check_or_install_update(App& app);
void app_set_update_track(App& app, bool fast);

}  // namespace bw
