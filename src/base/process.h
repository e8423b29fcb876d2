#pragma once
// Starting another program without waiting for it: the installer's start of the installed
// program and of its uninstall copy, and the updater's start of an installer or a new version.

#include <filesystem>
#include <string>
#include <vector>

namespace bw {

// Starts `program` with `args` after the program path, in `working_dir` (unchanged when empty),
// with the parent's environment, in a session of its own (it outlives a parent that quits), with
// default signal handling and no descriptor beyond 0, 1 and 2: an inherited lock file would hold
// the lock past its owner's exit, and with the realtime limit the user had (base/thread_priority.h).
// Never a shell. False when the program could not be started; the
// child is never waited for.
bool launch_process(const std::filesystem::path& program, const std::vector<std::string>& args,
                    const std::filesystem::path& working_dir);

}  // namespace bw
