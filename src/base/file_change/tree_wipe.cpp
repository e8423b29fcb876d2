// Removal of a folder with what it holds, each file judged as it is met, and the library folders'
// marks, by which the files of a folder the program made for itself are its own.

#include "base/file_change/internal.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/file_read.h"

namespace bw {

namespace fs = std::filesystem;
using namespace file_change;  // the module's own helpers (internal.h)

namespace {

// Keeps the first error and goes on.
struct Failure {
  int err = 0;
  fs::path where;
  void note(int e, const fs::path& path) {
    if (err == 0 && e != ENOENT) {
      err = e;
      where = path;
    }
  }
};

// Whether the folder `st` describes may go once empty: this user's own.
bool own_folder(const struct stat& st) { return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid(); }

// A mark holds a line of a few numbers.
constexpr uint64_t LIBRARY_MARK_LIMIT = 256;

// The mark's text for the folder `st` describes.
std::string library_mark_text(const struct stat& st) {
  return "brindlewick library folder " + std::to_string(uint64_t(st.st_dev)) + " " +
         std::to_string(uint64_t(st.st_ino)) + "\n";
}

// Whether the folder open at `dir` carries the mark make_library_folder left in it for it.
bool library_folder_marked(int dir) {
  struct stat folder {};
  if (::fstat(dir, &folder) != 0) return false;
  const int fd = ::openat(dir, LIBRARY_FOLDER_MARK, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  FileHandle mark(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid()) return false;
  const Result<std::string> text = read_open_file(fd, LIBRARY_MARK_LIMIT);
  return text && *text == library_mark_text(folder);
}

// What a tree removal judges its files by: `each` for every file (remove_own_tree), else the
// wipe's own records and `proof_for` (wipe_own_tree).
struct TreeProof {
  std::optional<OwnProof> each;
  std::function<std::optional<OwnProof>(const fs::path& below)> proof_for;
};

// Empties the folder open at `fd` (taken over and closed here) of what `rule` shows is ours.
// Entries are opened relative to their folder with O_NOFOLLOW, so a link swapped in for a folder
// is never entered. A file not shown to be ours stays, and so do the folders holding it.
void wipe_folder(int fd, const fs::path& path, const fs::path& below, bool library,
                 const TreeProof& rule, Failure& failure) {
  FileHandle dir(fd);
  library = !rule.each && (library || library_folder_marked(fd));
  std::vector<AsideNote> notes = rule.each ? std::vector<AsideNote>() : read_aside_notes(fd);
  std::vector<std::string> names = names_in(fd);
  // The record goes last: it vouches for the set-asides beside it.
  std::stable_partition(names.begin(), names.end(),
                        [](const std::string& n) { return n != SET_ASIDE_RECORD; });
  for (const std::string& name : names) {
    const fs::path child = path / name;
    struct stat st {};
    if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      failure.note(errno, child);
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      const int sub = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      struct stat opened {};
      if (sub < 0) {
        failure.note(errno, child);
        continue;
      }
      if (::fstat(sub, &opened) != 0 || !own_folder(opened)) {
        ::close(sub);
        failure.note(EPERM, child);
        continue;
      }
      wipe_folder(sub, child, below / name, library, rule, failure);
      if (::unlinkat(fd, name.c_str(), AT_REMOVEDIR) == 0) {
        changed(child);
      } else {
        failure.note(errno, child);
      }
      continue;
    }
    std::optional<OwnProof> proof;
    std::optional<Identity> identity;
    const auto noted = std::find_if(notes.begin(), notes.end(),
                                    [&](const AsideNote& n) { return n.file == name; });
    if (rule.each) {
      proof = rule.each;
    } else if (!S_ISREG(st.st_mode)) {
      proof = OwnProof::nothing().with_bare_names();
    } else if (library) {
      if (st.st_uid == ::geteuid()) proof = OwnProof::by_identity(st);
    } else if (name == SET_ASIDE_RECORD) {
      proof = aside_record_proof();
    } else if (noted != notes.end()) {
      proof = OwnProof::by_digest({noted->sha256});
      identity = Identity{dev_t(noted->dev), ino_t(noted->ino)};
    } else if (const std::optional<TempName> temp = temp_file_parts(name)) {
      const std::string digest = temp->digest;
      proof = OwnProof::by_content(
          [digest](std::string_view content) { return name_digest(content) == digest; });
    } else {
      proof = rule.proof_for(below / name);
    }
    if (!proof) {
      failure.note(EPERM, child);
      continue;
    }
    if (auto removed = remove_proven_at(fd, name, child, *proof, identity); !removed) {
      failure.note(removed.error_code() == ErrCode::FileRefused ? EPERM : EIO, child);
    }
  }
}

// Removes the folder at `place` as `rule` judges its files; what stands there in place of a
// folder goes as a file `rule.each` judges, or as a bare name.
Result<void> remove_tree_by(const InFolder& place, const TreeProof& rule) {
  auto parent = open_parent(place, false);
  if (!parent) {
    if (parent.error_code() == ErrCode::FileMissing) return {};
    return Err(place.path().string() + "：" + parent.error());
  }
  const int dir = parent->dir.fd();
  const char* name = parent->name.c_str();
  struct stat st {};
  if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return {};
    return Err(place.path().string() + "：" + os_error_text(errno));
  }
  Failure failure;
  // A link or anything else in place of the folder goes itself; what it names stays. Wiped, the
  // program's folder is taken as given, as the program took it when it put its files there: a
  // link the user made at it to a folder of theirs is followed once, what the program put there
  // goes, and the user's folder stays with whatever is theirs.
  if (!S_ISDIR(st.st_mode)) {
    if (!rule.each && S_ISLNK(st.st_mode)) {
      const int linked = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      struct stat opened {};
      if (linked >= 0 && ::fstat(linked, &opened) == 0 && own_folder(opened)) {
        wipe_folder(linked, parent->path, {}, false, rule, failure);
      } else if (linked >= 0) {
        ::close(linked);
      }
    }
    Result<void> removed = remove_proven_at(
        dir, parent->name, parent->path,
        rule.each ? *rule.each : OwnProof::nothing().with_bare_names());
    if (failure.err != 0) return Err(failure.where.string() + "：" + os_error_text(failure.err));
    return removed;
  }
  const int sub = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat opened {};
  if (sub < 0) {
    failure.note(errno, parent->path);
  } else if (::fstat(sub, &opened) != 0 || !own_folder(opened)) {
    ::close(sub);
    failure.note(EPERM, parent->path);
  } else {
    wipe_folder(sub, parent->path, {}, false, rule, failure);
    if (::unlinkat(dir, name, AT_REMOVEDIR) == 0) {
      changed(parent->path);
    } else {
      failure.note(errno, parent->path);
    }
  }
  if (failure.err != 0) return Err(failure.where.string() + "：" + os_error_text(failure.err));
  return {};
}

}  // namespace

Result<void> remove_own_tree(const InFolder& place, const OwnProof& each) {
  return remove_tree_by(place, TreeProof{each, {}});
}

Result<void> wipe_own_tree(
    const InFolder& place,
    const std::function<std::optional<OwnProof>(const fs::path& below)>& proof_for) {
  return remove_tree_by(place, TreeProof{std::nullopt, proof_for});
}

Result<void> make_library_folder(const InFolder& place) {
  auto dir = open_place(place, true);
  if (!dir) return Err(dir.error());
  if (library_folder_marked(dir->fd())) return {};
  struct stat st {};
  if (::fstat(dir->fd(), &st) != 0) return os_err(errno);
  // A mark left for another folder (this one made anew) is the program's too, and is replaced.
  const OwnProof stale_mark = OwnProof::by_content(
      [](std::string_view text) { return text.starts_with("brindlewick library folder "); },
      LIBRARY_MARK_LIMIT);
  return write_file_atomically({place.folder, place.below / LIBRARY_FOLDER_MARK},
                               library_mark_text(st), stale_mark.with_bare_names(), 0600,
                               MissingFolders::Fail);
}

}  // namespace bw
