#pragma once
// The installer's own drawn window, for an install or uninstall without a silent switch.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "base/result.h"
#include "setup/setup_state.h"

namespace bw {

// The workers the window starts: the install sequence, and the uninstall when one is built in.
SetupWorkers default_setup_workers();

// Makes `language` the program's interface language in the settings file at `settings_file` (a
// new install's settings when there is none yet). A setting that already resolves to it stays as
// it is ("system" keeps following the desktop); a file the program could not read whole is left
// untouched for the program's own backup.
Result<void> keep_program_language(const std::filesystem::path& settings_file,
                                   std::string_view language);

// Runs the window until it is closed; the exit code: 0, or 1 when the window cannot be made
// (no display, or its pictures cannot be read), with the reason on stderr. An install's window
// names `required_bytes`, what the bundle puts down.
int run_setup_window(std::string_view image, const std::filesystem::path& folder, bool uninstall,
                     uint64_t required_bytes = 0,
                     const SetupWorkers& workers = default_setup_workers());

}  // namespace bw
