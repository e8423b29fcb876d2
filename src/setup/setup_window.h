#pragma once
// The installer's own drawn window, for an install or uninstall without a silent switch.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "setup/setup_state.h"

namespace bw {

// The workers the window starts: the install sequence, and the uninstall when one is built in.
SetupWorkers default_setup_workers();

// Runs the window until it is closed; the exit code: 0, or 1 when the window cannot be made
// (no display, or its pictures cannot be read), with the reason on stderr. An install's window
// names `required_bytes`, what the bundle puts down.
int run_setup_window(std::string_view image, const std::filesystem::path& folder, bool uninstall,
                     uint64_t required_bytes = 0,
                     const SetupWorkers& workers = default_setup_workers());

}  // namespace bw
