#pragma once
// Writing a file into a folder the user chose (an export, a settings backup) so that nothing of
// it shows there before it is whole, even when the process is killed part way: the bytes go to
// an unnamed file in that folder (O_TMPFILE), which gets its name only once written and flushed.
// Where the file system has no unnamed files, a hidden temporary file beside the target stands in:
// until it is renamed, its first bytes say what it is, and a record in the program's own folder
// says where it is, so that the next start can remove what a killed write left there without
// ever taking a file of the user's for one of them. A record only says where to look: a file is
// removed only when its own first bytes carry the mark of the record's write.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_change.h"
#include "base/result.h"

namespace bw {

// Whether a write tries an unnamed file first; Avoid writes as on a file system without them.
enum class UnnamedFiles : uint8_t { Use, Avoid };

class UnseenFile {
 public:
  // Starts the file that will stand at `path` with exactly `mode`: the folder is the one the user
  // chose, taken as given; a link at the name is replaced, never written through. The folder
  // must exist; nothing is created in it that a reader would take for the file.
  static Result<UnseenFile> create(const std::filesystem::path& path, mode_t mode,
                                   UnnamedFiles unnamed = UnnamedFiles::Use);

  UnseenFile(UnseenFile&& other) noexcept;
  UnseenFile& operator=(UnseenFile&& other) noexcept;
  UnseenFile(const UnseenFile&) = delete;
  UnseenFile& operator=(const UnseenFile&) = delete;
  // A file never published is discarded.
  ~UnseenFile();

  // Writes `bytes` at `offset` (past the end leaves a hole); 0, or the errno of the failed write.
  int write_at(uint64_t offset, std::string_view bytes);
  // The file's length so far.
  uint64_t size() const { return size_; }

  // Flushes the file to disk and gives it its name, replacing what stands there (the save dialog
  // asked the user), then flushes the folder. On failure nothing new is left in the folder and
  // the target stays as it was. The file is finished either way.
  Result<void> publish();
  // Drops the file; the target stays as it was.
  void discard();

  const std::filesystem::path& target() const { return target_; }
  // The hidden stand-in's path while there is one; empty for an unnamed file.
  const std::filesystem::path& stand_in() const { return stand_in_; }

 private:
  UnseenFile() = default;
  void close_fd();
  Result<void> publish_unnamed();
  Result<void> publish_stand_in();
  // The stand-in's place in the target's folder.
  InFolder stand_in_place() const;

  int fd_ = -1;
  std::filesystem::path target_;
  std::filesystem::path stand_in_;
  std::optional<InFolder> record_;
  std::string token_;
  // A stand-in's first bytes as they will be: the file holds its mark there until published.
  std::string head_;
  uint64_t size_ = 0;
  // The stand-in as this write made it: only that file is ever removed under its name.
  dev_t made_dev_ = 0;
  ino_t made_ino_ = 0;
};

// The whole file at once, as UnseenFile writes it.
Result<void> write_file_unseen(const std::filesystem::path& path, std::string_view bytes,
                               mode_t mode, UnnamedFiles unnamed = UnnamedFiles::Use);

// The name of the program's folder of those records, in its data folder.
inline constexpr const char* UNFINISHED_WRITES_DIR = "unfinished-writes";

// The records of hidden files in other folders are kept in the folder keep_change_records_in
// sets (the program's own, made below the data folder when missing); until it is set, none is
// kept, and only a failure, not a kill, removes such a file.

// What killed writes left, by the records in the folder at `records` (never reached through a
// link): a record's file is removed when it still starts with the write's mark (`removed`);
// one that no longer does, or whose mark was already given way to the file's real first bytes,
// stays (`kept`), since nothing proves it is not the user's. Each record goes; a file named like
// one that does not read as one stays.
struct InterruptedWrites {
  std::vector<std::filesystem::path> removed;
  std::vector<std::filesystem::path> kept;
};
InterruptedWrites remove_interrupted_writes(const InFolder& records);

}  // namespace bw
