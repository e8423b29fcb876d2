#pragma once
// The registry of the program's files: every file the program writes in its own folders, one
// row each (settings/program_file.h), kept by the subsystem that writes it and listed here. The
// start-up clean-up and the wipe read this list; a file no row names is never the program's.

#include <span>

#include "settings/program_file.h"

namespace bw {

std::span<const ProgramFile* const> program_files();

}  // namespace bw
