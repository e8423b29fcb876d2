#pragma once
// The installer's own drawn window, for an install or uninstall without a silent switch.

#include <filesystem>
#include <string_view>

namespace bw {

// Runs the window until it is closed; the exit code: 0, or 1 when the window cannot be made.
// The window is not built yet: it says so on standard error and returns 1.
int run_setup_window(std::string_view image, const std::filesystem::path& folder, bool uninstall);

}  // namespace bw
