#pragma once
// Start-up, main loop and shutdown in their fixed order over the App, whose edges decide whether
// the desktop or a test's fakes answer.

#include <filesystem>
#include <vector>

#include "base/file_change.h"
#include "shell/launch_options.h"

namespace bw {

struct App;

inline constexpr const char* ALREADY_RUNNING_LINE = "Brindlewick 已在后台运行，跳过重复启动。\n";

// The whole run; returns the exit code.
int run_app(App& app, LaunchOptions options);

// The folders the start-up clean-up takes the leftovers of killed writes from: where each file
// of the registry it cleans lies below `data` or `cache`, and beside what a user's dotfile link
// at one names.
std::vector<InFolder> start_cleanup_folders(const std::filesystem::path& data,
                                            const std::filesystem::path& cache);

// Start-up's bookkeeping of `last_seen_app_version`.
void note_app_version(App& app);

}  // namespace bw
