#pragma once
// The private folder where the program puts files it hands to a process of its own: downloaded
// installers and the uninstaller's temporary copy. The system's shared temporary folder would let
// another user guess a name and put a file or link there first, so the folder is "tmp" in the
// cache folder, closed to everyone else. Being in the cache folder, the uninstall removes it.

#include <filesystem>

#include "base/result.h"
#include "settings/folders.h"

namespace bw {

inline constexpr const char* PRIVATE_BASE_NAME = "tmp";

// The cache folder's "tmp"; nothing is created here.
std::filesystem::path private_base_path_from(const EnvLookup& env);
std::filesystem::path private_base_path();

// Makes the folder when missing (mode 0700, missing parents 0700 too) and checks what is there:
// an absolute path to a folder, not a link, owned by this user, with no access for others. The
// folder, or why it cannot be used.
Result<std::filesystem::path> prepare_private_base(const std::filesystem::path& base);

}  // namespace bw
