#pragma once
// Starting another program without waiting for it: the installer's start of the installed
// program and of its uninstall copy, and the updater's start of an installer or a new version.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace bw {

// Starts `program` with `args` after the program path, in `working_dir` (unchanged when empty),
// with the parent's environment, in a session of its own (it outlives a parent that quits), with
// default signal handling and no descriptor beyond 0, 1 and 2: an inherited lock file would hold
// the lock past its owner's exit, and with the realtime limit the user had
// (base/thread_priority.h). Never a shell. False when the program could not be started; the child
// is never waited for. With Discarded its standard output and error go to /dev/null instead of this
// process's: a program that outlives its starter would otherwise hold the starter's pipes open, and
// whoever reads them (`setup | tee log`, `$(setup)`) would wait for it to quit.
enum class StartedOutput : uint8_t { Shared, Discarded };
bool launch_process(const std::filesystem::path& program, const std::vector<std::string>& args,
                    const std::filesystem::path& working_dir,
                    StartedOutput output = StartedOutput::Shared);

}  // namespace bw
