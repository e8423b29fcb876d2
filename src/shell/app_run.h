#pragma once
// The whole life of the program after the command line: start-up, main loop and shutdown.

#include "shell/launch_options.h"

namespace bw {

// Returns the process's exit code.
int run(LaunchOptions options);

}  // namespace bw
