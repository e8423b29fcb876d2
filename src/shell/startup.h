#pragma once
// Start-up, main loop and shutdown in their fixed order over the App, whose edges decide whether
// the desktop or a test's fakes answer.

#include "shell/launch_options.h"

namespace bw {

struct App;

inline constexpr const char* ALREADY_RUNNING_LINE = "Brindlewick 已在后台运行，跳过重复启动。\n";

// The whole run; returns the exit code.
int run_app(App& app, LaunchOptions options);

// Start-up's bookkeeping of `last_seen_app_version`.
void note_app_version(App& app);

}  // namespace bw
