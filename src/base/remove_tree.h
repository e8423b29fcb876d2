#pragma once
// Removing a folder with everything beneath it without ever following a symbolic link: a link
// met anywhere, the top included, is unlinked and its target kept.

#include <filesystem>

#include "base/result.h"

namespace bw {

// Removes `path`: a file or link is unlinked, a folder emptied and removed. What is missing
// already is success. An entry that cannot be removed is left and the removal goes on with the
// rest; the first failure is returned.
Result<void> remove_tree(const std::filesystem::path& path);

}  // namespace bw
