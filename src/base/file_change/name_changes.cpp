// Renames, links and removals of one name. A name that holds something is changed only while it
// is still what was judged there: exchanged or moved aside under a fresh name, checked, and
// put back when it turned out to be another file.

#include "base/file_change/internal.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <functional>

namespace bw {

namespace fs = std::filesystem;
using namespace file_change;  // the module's own helpers (internal.h)

namespace file_change {

namespace {

// Whether the name is still what was judged: the same file, or still free.
bool still_at(int dir, const std::string& name, const std::optional<struct stat>& judged) {
  struct stat now {};
  if (::fstatat(dir, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) {
    return !judged && errno == ENOENT;
  }
  return judged && now.st_dev == judged->st_dev && now.st_ino == judged->st_ino;
}

std::atomic<bool> WITHOUT_RENAME_FLAGS{false};
std::function<void(const fs::path&)>& before_name_change() {
  static std::function<void(const fs::path&)> hook;
  return hook;
}

// Tells the test's observer a judged name is about to change, right before the call that does it.
void about_to_change(const std::string& name) {
  if (before_name_change()) before_name_change()(name);
}

// renameat2 for a change of the judged name `judged`, or EINVAL as a file system without its
// flags answers.
int rename_with_flags(int src, const char* from, int dst, const char* to, unsigned flags,
                      const std::string& judged) {
  if (WITHOUT_RENAME_FLAGS.load()) return EINVAL;
  about_to_change(judged);
  return ::renameat2(src, from, dst, to, flags) == 0 ? 0 : errno;
}

}  // namespace

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

namespace {

// Whether the judged file at `name` is a program that runs now. Its name must stay its last one:
// the running process reads its own path from it (a link to "<path> (deleted)" after an update),
// so it is changed by a plain rename or unlink, never moved aside first.
bool running_program_at(int dir, const std::string& name, const struct stat& judged) {
  struct stat now {};
  if (!S_ISREG(judged.st_mode) || ::fstatat(dir, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(now.st_mode) || !same_file(now, judged)) {
    return false;
  }
  const int fd = ::openat(dir, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    ::close(fd);
    return false;
  }
  return errno == ETXTBSY;
}

}  // namespace

// Puts `from` (in `src`) at `name` (in `dst`) only while the name still holds what was judged
// there (that very file, or nothing). The name is exchanged with the file, and what came out
// is checked: the judged file goes; anything that took the name after the last look gets it
// back. Where the file system has no exchange, the look and a plain rename, as before. 0, EEXIST
// when the name holds something else, or the errno. The judged file comes out at `from_path`
// (`from` in `src`), where a note kept until it is deleted there lets a start finish what a kill
// left.
int rename_over_judged(int src, const std::string& from, int dst, const std::string& name,
                       const std::optional<struct stat>& judged, const fs::path& from_path) {
  const unsigned flags = judged ? RENAME_EXCHANGE : RENAME_NOREPLACE;
  const bool running = judged && running_program_at(dst, name, *judged);
  const NotedChange noted =
      judged && !running && !WITHOUT_RENAME_FLAGS.load() && !S_ISDIR(judged->st_mode)
          ? note_change(dst, name, *judged, from_path)
          : NotedChange();
  if (int err =
          running ? EINVAL : rename_with_flags(src, from.c_str(), dst, name.c_str(), flags, name);
      err != 0) {
    if (err != EINVAL) return err == ENOENT && judged ? EEXIST : err;
    if (!still_at(dst, name, judged)) return EEXIST;
    about_to_change(name);
    return ::renameat(src, from.c_str(), dst, name.c_str()) == 0 ? 0 : errno;
  }
  if (!judged) return 0;
  struct stat out {};
  if (::fstatat(src, from.c_str(), &out, AT_SYMLINK_NOFOLLOW) == 0 && same_file(out, *judged)) {
    // The replaced file, now under the other name, goes as a rename over it would take it.
    about_to_change(from);
    ::unlinkat(src, from.c_str(), S_ISDIR(out.st_mode) ? AT_REMOVEDIR : 0);
    return 0;
  }
  (void)::renameat2(src, from.c_str(), dst, name.c_str(), RENAME_EXCHANGE);
  return EEXIST;
}

namespace {

// Removes `name` only while it is the judged file: it is first renamed to a fresh name of this
// process, checked there, and removed, or renamed back when it turns out to be another file.
// Where the file system has no RENAME_NOREPLACE, the look and a plain unlink, as before. 0,
// EEXIST when the name holds something else, or the errno. With `folder` (the path of `dir`),
// the move is noted until the file is deleted (note_change).
int unlink_judged(int dir, const std::string& name, const struct stat& judged,
                  const std::optional<fs::path>& folder) {
  const std::string hidden = ".bw-gone-" + std::to_string(::getpid()) + "-" +
                             std::to_string(TEMP_FILE_COUNTER.fetch_add(1));
  const bool running = running_program_at(dir, name, judged);
  const NotedChange noted = folder && !running && !WITHOUT_RENAME_FLAGS.load()
                                ? note_change(dir, name, judged, *folder / hidden)
                                : NotedChange();
  if (int err = running ? EINVAL
                        : rename_with_flags(dir, name.c_str(), dir, hidden.c_str(),
                                            RENAME_NOREPLACE, name);
      err != 0) {
    if (err != EINVAL) return err;
    if (!still_at(dir, name, judged)) return EEXIST;
    about_to_change(name);
    return ::unlinkat(dir, name.c_str(), 0) == 0 ? 0 : errno;
  }
  struct stat out {};
  if (::fstatat(dir, hidden.c_str(), &out, AT_SYMLINK_NOFOLLOW) == 0 && same_file(out, judged)) {
    about_to_change(hidden);
    return ::unlinkat(dir, hidden.c_str(), 0) == 0 ? 0 : errno;
  }
  // Back under its name; should the name be taken again meanwhile, it keeps the fresh one, whole.
  (void)::renameat2(dir, hidden.c_str(), dir, name.c_str(), RENAME_NOREPLACE);
  return EEXIST;
}

}  // namespace

// Removes `name` in the folder open at `dir` when `proof` shows it is ours (and, with
// `identity`, it is that file), only while the name is still the file that was judged. Missing
// is success.
Result<void> remove_proven_at(int dir, const std::string& name, const fs::path& shown,
                              const OwnProof& proof, std::optional<Identity> identity,
                              bool noted) {
  const Err refused("不是本程序的文件，保留：" + shown.string(), ErrCode::FileRefused);
  auto judged = judge_at(dir, name, shown, proof);
  if (!judged) return Err(judged.error(), judged.error_code());
  if (!*judged) return {};
  if (identity && ((*judged)->st_dev != identity->dev || (*judged)->st_ino != identity->ino)) {
    return refused;
  }
  if (const int err = unlink_judged(dir, name, **judged,
                                    noted ? std::optional(shown.parent_path()) : std::nullopt)) {
    if (err == EEXIST) return refused;
    return err == ENOENT ? Result<void>() : Result<void>(os_err(err));
  }
  changed(shown);
  return {};
}

}  // namespace file_change

Result<void> rename_file(const InFolder& from, const fs::path& to_below) {
  auto source = open_parent(from, false);
  if (!source) return Err(source.error());
  auto target = open_parent({from.folder, to_below}, false);
  if (!target) return Err(target.error());
  const int src = source->dir.fd(), dst = target->dir.fd();
  const char* a = source->name.c_str();
  const char* b = target->name.c_str();
  int done = ::renameat2(src, a, dst, b, RENAME_NOREPLACE);
  if (done != 0 && errno == EINVAL) {
    // A file system without RENAME_NOREPLACE: the new name is taken first by a link, which never
    // replaces anything; a folder cannot be linked and is renamed only while the name is free.
    struct stat st {};
    if (::fstatat(src, a, &st, AT_SYMLINK_NOFOLLOW) != 0) return change_err(errno);
    if (S_ISDIR(st.st_mode)) {
      done = ::fstatat(dst, b, &st, AT_SYMLINK_NOFOLLOW) == 0 ? (errno = EEXIST, -1)
                                                              : ::renameat(src, a, dst, b);
    } else if ((done = ::linkat(src, a, dst, b, 0)) == 0) {
      changed(target->path);
      done = ::unlinkat(src, a, 0);
    }
  }
  if (done != 0) return change_err(errno);
  changed(source->path);
  changed(target->path);
  sync_folder(dst);
  if (src != dst) sync_folder(src);
  return {};
}

Result<void> rename_file_over(const InFolder& from, const fs::path& to_below,
                              const OwnProof& current) {
  auto source = open_parent(from, false);
  if (!source) return Err(source.error());
  auto target = open_parent({from.folder, to_below}, false);
  if (!target) return Err(target.error());
  const int src = source->dir.fd(), dst = target->dir.fd();
  auto judged = judge_at(dst, target->name, target->path, current);
  if (!judged) return Err(judged.error(), judged.error_code());
  if (const int err =
          rename_over_judged(src, source->name, dst, target->name, *judged, source->path)) {
    if (err == EEXIST) {
      return Err("不是本程序的文件，保留：" + target->path.string(), ErrCode::FileRefused);
    }
    return change_err(err);
  }
  changed(source->path);
  changed(target->path);
  sync_folder(dst);
  if (src != dst) sync_folder(src);
  return {};
}

Result<void> link_file(const InFolder& from, const fs::path& to_below) {
  auto source = open_parent(from, false);
  if (!source) return Err(source.error());
  auto target = open_parent({from.folder, to_below}, false);
  if (!target) return Err(target.error());
  if (::linkat(source->dir.fd(), source->name.c_str(), target->dir.fd(), target->name.c_str(), 0) !=
      0) {
    return change_err(errno);
  }
  changed(target->path);
  sync_folder(target->dir.fd());
  return {};
}

Result<void> remove_empty_folder(const InFolder& place) {
  return unlink_place(place, AT_REMOVEDIR);
}

Result<void> remove_own_file(const InFolder& file, const OwnProof& proof) {
  auto parent = open_parent(file, false);
  if (!parent) {
    if (parent.error_code() == ErrCode::FileMissing) return {};
    return Err(parent.error());
  }
  return remove_proven_at(parent->dir.fd(), parent->name, parent->path, proof);
}

std::vector<std::string> names_in_folder(const InFolder& place) {
  auto dir = open_place(place, false);
  if (!dir) return {};
  return names_in(dir->fd());
}

Result<void> remove_own_folder(const InFolder& place, const std::string& only,
                               const OwnProof& proof) {
  auto dir = open_place(place, false);
  if (!dir) {
    if (dir.error_code() == ErrCode::FileMissing) return {};
    return Err(dir.error(), ErrCode::FileRefused);
  }
  const std::vector<std::string> names = names_in(dir->fd());
  // An empty folder holds nothing to lose (a write cut short before the file had its name); the
  // removal of a folder only ever takes an empty one.
  if (names.size() > 1 || (names.size() == 1 && names.front() != only)) {
    return Err("文件夹里有别的东西，保留：" + place.path().string(), ErrCode::FileRefused);
  }
  if (names.size() == 1) {
    auto removed = remove_proven_at(dir->fd(), only, place.path() / only, proof);
    if (!removed) return removed;
  }
  return unlink_place(place, AT_REMOVEDIR);
}

void rename_without_flags(bool without) { WITHOUT_RENAME_FLAGS.store(without); }

void observe_before_name_changes(std::function<void(const fs::path& name)> observer) {
  before_name_change() = std::move(observer);
}

}  // namespace bw
