#pragma once
// The installer's entry. Its own file decides what it is: with a bundle appended it installs,
// without one (the installed "brindlewick-uninstall") it uninstalls. An install runs silently
// with a silent switch, else in the window.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "setup/setup_options.h"

namespace bw {

// The whole run for the arguments after the program name; the exit code. The own path and image
// come from /proc/self/exe; either unreadable gives 1 at once.
int setup_run(const std::vector<std::string>& args);

// The run after the image is read.
int setup_run_with(const SetupOptions& options, const std::filesystem::path& own_path,
                   std::string_view image);

// The silent install into `folder`: the log lines, the start of the installed program with
// "--relaunch" when asked (its failure changes nothing); 0, or 1 after a failure.
int run_silent_install(const SetupOptions& options, std::string_view image,
                       const std::filesystem::path& folder);

}  // namespace bw
