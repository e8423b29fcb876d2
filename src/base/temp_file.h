#pragma once
// The temporary file of an atomic write (base/atomic_file.h) for writers that produce their bytes
// over time, an encoder for one: created exclusively beside the target, written through its
// descriptor, then renamed over the target. Defined in atomic_file.cpp with the one-shot write.

#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "base/atomic_file.h"
#include "base/result.h"

namespace bw {

struct TempFile {
  int fd = -1;
  std::filesystem::path tmp;
  std::filesystem::path target;  // `path`, or the final target of a link there
};

// Creates the temporary file as write_file_atomically does (a link at `path` is followed, a file
// or link planted under the temporary name is never opened, the folder made or not as `folders`
// says), with exactly `mode`. The caller writes through `fd`, then hands the file to
// replace_with_temp_file, or closes `fd` and removes `tmp`.
Result<TempFile> create_temp_file_for(const std::filesystem::path& path, mode_t mode,
                                      MissingFolders folders = MissingFolders::Create);

// Flushes the written temporary file to disk, closes its descriptor and renames it over the
// target, then flushes the folder; on failure the temporary file is removed and the target is
// left as it was.
Result<void> replace_with_temp_file(const TempFile& file);

// The pieces the program's other careful writers (base/unseen_file.h) share with these.
// Where a write of `path` lands: a link is followed to its final target when that is a regular
// file or missing; otherwise `path` itself.
std::filesystem::path write_target(const std::filesystem::path& path);
// Writes all of `bytes`, continuing partial writes.
Result<void> write_all(int fd, std::string_view bytes);
// Flushes a folder so a rename or link in it is durable; a folder that cannot be flushed is no
// failure.
void sync_folder(const std::filesystem::path& folder);

}  // namespace bw
