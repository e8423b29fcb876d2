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

// The installer route: starts the staged installer silently (its log in the cache folder's
// "logs"), then saves, removes the tray icon, closes the pages and ends the main loop; the lock
// goes with the ordinary shutdown. An installer that was changed since it was verified, or cannot
// be started, is logged and removed with its folder; everything runs on and shows failed
// (unwritable).
void hand_over_to_setup(App& app, const InstallHandOver& setup);

// The in-place route: saves everything and waits for the writer, moves the program to its ".old"
// name and the staged file into its place, removes the staging folder, closes the pages and the
// tray icon and starts the new file with the relaunch arguments; DisplayVersion of an existing
// install record becomes the new version and the main loop ends. A failed step puts the previous
// program back and shows failed (unwritable); a failed start also brings back the tray icon.
void replace_in_place(App& app, const InstallHandOver& update);

// The panel's "check_update", "install_update" and "set_update_track".
void app_check_or_install_update(App& app);
void app_set_update_track(App& app, bool fast);

}  // namespace bw
