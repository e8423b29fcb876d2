// Writes: a whole file put in place atomically over what is shown to be ours, an append, a file
// made new or unnamed and named once whole, a lock file, and a file's mode.

#include "base/file_change/internal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace bw {

namespace fs = std::filesystem;
using namespace file_change;  // the module's own helpers (internal.h)

namespace {

// The atomic write of `bytes` at `file` (its folder made when `create_folders`), over what
// `current` shows is ours; `keep_mode`: the file a user's dotfile link names keeps its mode.
Result<void> write_over(const InFolder& place, bool create_folders, bool keep_mode,
                        std::string_view bytes, mode_t mode, const OwnProof& current) {
  auto parent = open_parent(place, create_folders);
  if (!parent) return Err(parent.error());
  const int dir = parent->dir.fd();
  // Judged before anything is written, so that a refusal leaves no trace; judged again right
  // before the rename.
  auto judged = judge_at(dir, parent->name, parent->path, current);
  if (!judged) return Err(judged.error(), judged.error_code());
  if (keep_mode && *judged && S_ISREG((*judged)->st_mode)) mode = (*judged)->st_mode & 07777;
  auto tmp = write_temp_in(dir, parent->name, parent->path, bytes, mode);
  if (!tmp) return Err(tmp.error());
  Result<void> renamed = rename_temp_over(dir, *tmp, parent->name, parent->path, current);
  if (renamed) note_written(dir, parent->name, bytes);
  return renamed;
}

}  // namespace

Result<void> write_file_atomically(const InFolder& file, std::string_view bytes,
                                   const OwnProof& current, mode_t mode, MissingFolders folders) {
  const InFolder place = followed_user_link(file);
  // The folders of a file the user's link names are theirs: a link to a folder that is not there
  // makes none.
  const bool followed = place.path() != file.path();
  return naming(place.path(), write_over(place, folders == MissingFolders::Create && !followed,
                                          followed, bytes, mode, current));
}

Result<std::optional<fs::path>> write_file_setting_aside(const InFolder& file,
                                                         std::string_view bytes,
                                                         const OwnProof& current,
                                                         std::chrono::system_clock::time_point now,
                                                         mode_t mode, MissingFolders folders) {
  Result<void> written = write_file_atomically(file, bytes, current, mode, folders);
  // Another copy of the program sharing the folder may have put its own file at the name right
  // before this write's rename: looked at again, that file is ours and is replaced like any other.
  // A stranger's file is refused again.
  if (!written && written.error_code() == ErrCode::FileRefused) {
    written = write_file_atomically(file, bytes, current, mode, folders);
  }
  if (written) return std::optional<fs::path>();
  if (written.error_code() != ErrCode::FileRefused) return Err(written.error());
  // A folder at the name stays where it is, and the write fails as it would anywhere; so does
  // a file of another user.
  const InFolder target = written_at(file);
  struct stat st {};
  const bool found = ::lstat(target.path().c_str(), &st) == 0;
  if (found && (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && st.st_uid != ::geteuid()))) {
    return Err(written.error(), written.error_code());
  }
  // The file the user's dotfile link names keeps its mode in the file that takes its place.
  if (found && S_ISREG(st.st_mode) && target.path() != file.path()) mode = st.st_mode & 07777;
  auto aside = set_file_aside(file, nullptr, now);
  if (!aside) return Err(written.error() + "；" + aside.error());
  if (written = write_file_atomically(file, bytes, current, mode, folders); !written) {
    return Err(written.error(), written.error_code());
  }
  return std::optional<fs::path>(*aside);
}

Result<void> replace_own_file(const InFolder& file, std::string_view bytes, mode_t mode,
                              const OwnProof& current) {
  return naming(file.path(), write_over(file, false, false, bytes, mode, current));
}

std::optional<AtomicWriteError> replace_file_through(const InFolder& target,
                                                     const std::string& tmp_name,
                                                     std::string_view bytes, mode_t mode,
                                                     const OwnProof& current,
                                                     const OwnProof& leftover) {
  auto parent = open_parent(target, false);
  if (!parent) return AtomicWriteError{AtomicWriteStep::Create, parent.error()};
  const int dir = parent->dir.fd();
  // The target is judged before anything is written beside it, and again right before the
  // rename.
  auto judged = judge_at(dir, parent->name, parent->path, current);
  if (!judged) return AtomicWriteError{AtomicWriteStep::Replace, judged.error()};
  // What an interrupted run left under the fixed name goes first when it is shown to be ours;
  // anything else there (a file of the user's, a link) stays. The content is written unnamed and
  // only then given the fixed name, which so only ever holds a whole file: what a kill leaves
  // there is judged by its whole content, never by its start. Where the fixed name stays taken,
  // or the file system has no unnamed files, the write takes a temporary name of its own, whose
  // name carries the content's digest.
  const fs::path tmp_path = parent->path.parent_path() / tmp_name;
  const int unnamed = remove_proven_at(dir, tmp_name, tmp_path, leftover)
                          ? ::openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600)
                          : -1;
  if (unnamed < 0) {
    auto tmp = write_temp_in(dir, parent->name, parent->path, bytes, mode);
    if (!tmp) return AtomicWriteError{AtomicWriteStep::Create, tmp.error()};
    if (auto renamed = rename_temp_over(dir, *tmp, parent->name, parent->path, current); !renamed) {
      return AtomicWriteError{AtomicWriteStep::Replace, renamed.error()};
    }
    return std::nullopt;
  }
  FileHandle file(unnamed);
  int err = ::fchmod(unnamed, mode) != 0 ? errno : write_all(unnamed, bytes);
  if (err == 0 && ::fsync(unnamed) != 0) err = errno;
  if (err != 0) return AtomicWriteError{AtomicWriteStep::Write, os_error_text(err)};
  if (const int failed = link_unnamed(unnamed, dir, tmp_name)) {
    return AtomicWriteError{AtomicWriteStep::Create, os_error_text(failed)};
  }
  changed(tmp_path);
  file.close();
  if (const int failed = rename_over_judged(dir, tmp_name, dir, parent->name, *judged, tmp_path)) {
    ::unlinkat(dir, tmp_name.c_str(), 0);
    return AtomicWriteError{AtomicWriteStep::Replace,
                            failed == EEXIST ? "不是本程序的文件，保留：" + parent->path.string()
                                             : os_error_text(failed)};
  }
  changed(parent->path);
  sync_folder(dir);
  return std::nullopt;
}

InFolder written_at(const InFolder& file) { return followed_user_link(file); }

namespace {

Result<void> append_at(const InFolder& file, const InFolder& place, std::string_view bytes,
                       MissingFolders folders) {
  auto parent =
      open_parent(place, folders == MissingFolders::Create && place.path() == file.path());
  if (!parent) return Err(parent.error());
  const int dir = parent->dir.fd();
  const char* name = parent->name.c_str();
  // Only a regular file is appended to: a device is not even opened, and O_NONBLOCK keeps a FIFO
  // that appears meanwhile from holding the open until someone reads it.
  struct stat before {};
  const bool existed = ::fstatat(dir, name, &before, AT_SYMLINK_NOFOLLOW) == 0;
  if (existed && !S_ISREG(before.st_mode)) return Err("不是普通文件", ErrCode::FileRefused);
  const int fd = ::openat(
      dir, name, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd < 0) {
    return errno == ELOOP ? Err("不是普通文件", ErrCode::FileRefused) : os_err(errno);
  }
  FileHandle handle(fd);
  // The lock keeps another appender of this file (the log is written from several threads) from
  // landing between the length read here and a truncation back to it.
  while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) return os_err(errno);
  if (!S_ISREG(st.st_mode)) return Err("不是普通文件", ErrCode::FileRefused);
  Result<void> written;
  if (const int err = write_all(fd, bytes)) {
    written = os_err(err);
    // Half an append (a full disk) would leave a torn line that the next append is glued to.
    if (::ftruncate(fd, st.st_size) != 0) {
      written = Err(written.error() + "; the partial append stays: " + os_error_text(errno));
    }
  }
  if (const int err = handle.close(); err != 0 && written) written = os_err(err);
  if (written || !existed) changed(parent->path);
  return written;
}

}  // namespace

Result<void> append_to_file(const InFolder& file, std::string_view bytes, MissingFolders folders) {
  const InFolder place = followed_user_link(file);
  return naming(place.path(), append_at(file, place, bytes, folders));
}

Result<FileHandle> create_new_file(const InFolder& file, mode_t mode) {
  auto parent = open_parent(file, false);
  if (!parent) return Err(parent.error());
  const int dir = parent->dir.fd();
  const char* name = parent->name.c_str();
  const int fd = ::openat(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return change_err(errno);
  FileHandle handle(fd);
  changed(parent->path);
  if (::fchmod(fd, mode) != 0) {
    const int err = errno;
    handle.close();
    if (::unlinkat(dir, name, 0) == 0) changed(parent->path);
    return os_err(err);
  }
  return handle;
}

Result<FileHandle> create_unnamed_file(const InFolder& place, mode_t mode) {
  auto dir = open_place(place, false);
  if (!dir) return Err(dir.error());
  const int fd = ::openat(dir->fd(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) {
    // The file systems without unnamed files say so in one of these ways; any other error is
    // the folder's (not writable) and a named file would meet it as well.
    const int err = errno;
    if (err == EOPNOTSUPP || err == EISDIR || err == EINVAL) {
      return os_err(err, ErrCode::NotSupported);
    }
    return os_err(err);
  }
  FileHandle handle(fd);
  if (::fchmod(fd, mode) != 0) return os_err(errno);
  return handle;
}

Result<void> give_name(int fd, const InFolder& name) {
  auto parent = open_parent(name, false);
  if (!parent) return Err(parent.error());
  const int dir = parent->dir.fd();
  if (const int err = link_unnamed(fd, dir, parent->name)) return change_err(err);
  changed(parent->path);
  sync_folder(dir);
  return {};
}

Result<FileHandle> open_lock_file(const InFolder& file) {
  auto parent = open_parent(file, false);
  if (!parent) return Err(parent.error());
  const int dir = parent->dir.fd();
  struct stat st {};
  const bool existed = ::fstatat(dir, parent->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  // O_NOFOLLOW: a planted link must not make the lock create or lock some other file.
  const int fd = ::openat(dir, parent->name.c_str(),
                          O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd < 0) return os_err(errno);
  if (!existed) changed(parent->path);
  return FileHandle(fd);
}

bool is_running_program(const InFolder& file) {
  auto parent = open_parent(file, false);
  if (!parent) return false;
  const int dir = parent->dir.fd();
  struct stat st {};
  if (::fstatat(dir, parent->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
    return false;
  }
  const int fd =
      ::openat(dir, parent->name.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd >= 0) {
    ::close(fd);
    return false;
  }
  return errno == ETXTBSY;
}

Result<void> set_own_file_mode(const InFolder& file, mode_t mode, const OwnProof& proof) {
  auto parent = open_parent(file, false);
  if (!parent) return Err(parent.error(), parent.error_code());
  const int fd = ::openat(parent->dir.fd(), parent->name.c_str(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return change_err(errno);
  FileHandle handle(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return os_err(errno);
  if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || !proof.holds(fd, st)) {
    return Err("不是本程序的文件，保留：" + parent->path.string(), ErrCode::FileRefused);
  }
  if (::fchmod(fd, mode) != 0) return os_err(errno);
  changed(parent->path);
  return {};
}

}  // namespace bw
