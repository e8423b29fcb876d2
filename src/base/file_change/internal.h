#pragma once
// What the files of the file-change module share among themselves; the rest of the program
// includes base/file_change.h.

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/file_change.h"

namespace bw::file_change {

namespace fs = std::filesystem;

// paths.cpp

// Tells the observer (observe_file_changes) that `path` changed.
void changed(const fs::path& path);
Err os_err(int err, ErrCode code = ErrCode::None);
// The error for `err`, with FileExists or FileMissing where it says so.
Err change_err(int err);

// A failed change says which file it was about: `result`, its text led by `path` unless the
// text names it already.
template <class T>
Result<T> naming(const fs::path& path, Result<T> result) {
  if (result || result.error().find(path.native()) != std::string::npos) return result;
  return Err(path.string() + "：" + result.error(), result.error_code());
}

// The folder a name lies in, open, and the name.
struct Parent {
  FileHandle dir;
  std::string name;
  fs::path path;  // the whole path, for messages
};

// The folder `place` lies in, open (O_PATH), and its last name; folders made on the way (with
// `create`) are added to `made`.
Result<Parent> open_parent(const InFolder& place, bool create,
                           std::vector<fs::path>* made = nullptr);
Result<FileHandle> open_place(const InFolder& place, bool create,
                              std::vector<fs::path>* made = nullptr);
Result<void> unlink_place(const InFolder& place, int flags);
void sync_folder(int dir);
InFolder followed_user_link(const InFolder& file);
std::vector<std::string> names_in(int dir);

// temp_files.cpp

int link_unnamed(int fd, int dir, const std::string& name);
std::string name_digest(std::string_view bytes);
Result<std::string> write_temp_in(int dir, const std::string& name, const fs::path& shown,
                                  std::string_view bytes, mode_t mode);
Result<void> rename_temp_over(int dir, const std::string& tmp, const std::string& name,
                              const fs::path& shown, const OwnProof& current);

// The pid and content digest a temporary file's name carries: "<x>.<pid>-<n>.<32 hex>.tmp".
struct TempName {
  pid_t pid;
  std::string digest;
};
std::optional<TempName> temp_file_parts(const std::string& name);

// proofs.cpp

// Notes that this process wrote `bytes` to `name` in `dir`, and that it keeps whole copies of
// the content `digest` names: a rewrite of either loses nothing of anyone's.
void note_written(int dir, const std::string& name, std::string_view bytes);
void note_copied(std::string digest);
std::string another_users_file(const fs::path& shown);
Result<std::optional<struct stat>> judge_at(int dir, const std::string& name, const fs::path& shown,
                                            const OwnProof& proof);

// name_changes.cpp

// The device and inode a removal must still find at the name; none: any.
struct Identity {
  dev_t dev;
  ino_t ino;
};

bool same_file(const struct stat& a, const struct stat& b);
int rename_over_judged(int src, const std::string& from, int dst, const std::string& name,
                       const std::optional<struct stat>& judged, const fs::path& from_path);
Result<void> remove_proven_at(int dir, const std::string& name, const fs::path& shown,
                              const OwnProof& proof,
                              std::optional<Identity> identity = std::nullopt,
                              bool noted = true);

// change_notes.cpp

// The note of one change under way, dropped when it goes out of scope: by then the change is
// done, or nothing of it happened.
class NotedChange {
 public:
  NotedChange() = default;
  NotedChange(FileHandle dir, fs::path folder, std::string name, const struct stat& made)
      : dir_(std::move(dir)), folder_(std::move(folder)), name_(std::move(name)), made_(made) {}
  NotedChange(NotedChange&&) = default;
  NotedChange& operator=(NotedChange&&) = delete;
  NotedChange(const NotedChange&) = delete;
  NotedChange& operator=(const NotedChange&) = delete;
  ~NotedChange();

 private:
  FileHandle dir_;
  fs::path folder_;
  std::string name_;
  struct stat made_ {};
};

NotedChange note_change(int dir, const std::string& name, const struct stat& judged,
                        const fs::path& goes_to);

// set_aside.cpp

// One line of the set-aside record: a set-aside the program made, as it made it.
struct AsideNote {
  std::string file;
  uint64_t dev = 0;
  uint64_t ino = 0;
  uint64_t size = 0;
  std::string sha256;
};

std::vector<AsideNote> read_aside_notes(int dir);
OwnProof aside_record_proof();

}  // namespace bw::file_change
