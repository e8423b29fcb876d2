// Temporary files: the names a write's temporary file takes (its process and its content's digest),
// the whole write under such a name, its rename over the file it replaces, and the removal of
// what writes of processes that are gone left behind.

#include "base/file_change/internal.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>

#include "base/digest.h"
#include "base/text.h"

namespace bw {

namespace fs = std::filesystem;
using namespace file_change;  // the module's own helpers (internal.h)

std::atomic<uint64_t> TEMP_FILE_COUNTER{0};

namespace file_change {

// Gives the unnamed file open at `fd` the name `name` in the folder open at `dir`; 0 or errno.
int link_unnamed(int fd, int dir, const std::string& name) {
  char proc_path[64];
  std::snprintf(proc_path, sizeof proc_path, "/proc/self/fd/%d", fd);
  if (::linkat(AT_FDCWD, proc_path, dir, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  const int err = errno;
  // Without /proc the descriptor itself is linked, where the system allows it.
  if (err == ENOENT && ::access("/proc/self/fd", F_OK) != 0 &&
      ::linkat(fd, "", dir, name.c_str(), AT_EMPTY_PATH) == 0) {
    return 0;
  }
  return err;
}

// The first 32 hexadecimal digits of a content's SHA-256, as a temporary file's name carries them.
std::string name_digest(std::string_view bytes) { return sha256_hex_of(bytes).substr(0, 32); }

namespace {

std::string temp_name_with(const std::string& name, uint64_t n, const std::string& digest) {
  return lossy_utf8(name) + "." + std::to_string(::getpid()) + "-" + std::to_string(n) + "." +
         digest + ".tmp";
}

// Creates a temporary file for `name` in `dir` exclusively, never through a link, with exactly
// `mode`; its descriptor and name.
Result<std::pair<FileHandle, std::string>> create_temp_in(int dir, const std::string& name,
                                                          const std::string& digest,
                                                          const fs::path& shown, mode_t mode) {
  // A file or link planted under a predictable name is never opened; the next number is tried.
  int err = EEXIST;
  for (int attempt = 0; attempt < 100 && err == EEXIST; ++attempt) {
    const std::string tmp = temp_name_with(name, TEMP_FILE_COUNTER.fetch_add(1), digest);
    const int fd =
        ::openat(dir, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      err = errno;
      continue;
    }
    FileHandle file(fd);
    changed(shown.parent_path() / tmp);
    if (::fchmod(fd, mode) != 0) {
      err = errno;
      file.close();
      ::unlinkat(dir, tmp.c_str(), 0);
      return os_err(err);
    }
    return std::make_pair(std::move(file), tmp);
  }
  return os_err(err);
}

}  // namespace

// The temporary file for `name` in `dir` holding all of `bytes`, flushed, with exactly `mode`.
// Written unnamed first where the file system allows it, so that the name only ever holds the
// whole content its digest names; else created under its name and written there. Its name.
Result<std::string> write_temp_in(int dir, const std::string& name, const fs::path& shown,
                                  std::string_view bytes, mode_t mode) {
  const std::string digest = name_digest(bytes);
  if (const int unnamed = ::openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
      unnamed >= 0) {
    FileHandle file(unnamed);
    int err = ::fchmod(unnamed, mode) != 0 ? errno : write_all(unnamed, bytes);
    if (err == 0 && ::fsync(unnamed) != 0) err = errno;
    if (err != 0) return os_err(err);
    err = EEXIST;
    for (int attempt = 0; attempt < 100 && err == EEXIST; ++attempt) {
      const std::string tmp = temp_name_with(name, TEMP_FILE_COUNTER.fetch_add(1), digest);
      err = link_unnamed(unnamed, dir, tmp);
      if (err == 0) {
        changed(shown.parent_path() / tmp);
        return tmp;
      }
    }
    return os_err(err);
  }
  auto temp = create_temp_in(dir, name, digest, shown, mode);
  if (!temp) return Err(temp.error());
  int err = write_all(temp->first.fd(), bytes);
  if (err == 0 && ::fsync(temp->first.fd()) != 0) err = errno;
  if (err == 0) err = temp->first.close();
  if (err != 0) {
    temp->first.close();
    ::unlinkat(dir, temp->second.c_str(), 0);
    return os_err(err);
  }
  return temp->second;
}

// Renames the temporary file `tmp` this process made over `name` when what stands there is
// missing or `current` shows it is ours, then flushes the folder; on failure or refusal the
// temporary file is removed.
Result<void> rename_temp_over(int dir, const std::string& tmp, const std::string& name,
                              const fs::path& shown, const OwnProof& current) {
  // Judged right before the rename, and renamed only while the name is still what was judged.
  auto judged = judge_at(dir, name, shown, current);
  if (!judged) {
    ::unlinkat(dir, tmp.c_str(), 0);
    return Err(judged.error(), judged.error_code());
  }
  if (const int err =
          rename_over_judged(dir, tmp, dir, name, *judged, shown.parent_path() / tmp)) {
    ::unlinkat(dir, tmp.c_str(), 0);
    if (err == EEXIST)
      return Err("不是本程序的文件，保留：" + shown.string(), ErrCode::FileRefused);
    return os_err(err);
  }
  changed(shown);
  sync_folder(dir);
  return {};
}

namespace {

std::optional<pid_t> temp_file_pid(const std::string& name) {
  constexpr std::string_view SUFFIX = ".tmp";
  if (name.size() <= SUFFIX.size() || !name.ends_with(SUFFIX)) return std::nullopt;
  const std::string_view stem(name.data(), name.size() - SUFFIX.size());
  const size_t dot = stem.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  const std::string_view tail = stem.substr(dot + 1);
  const size_t dash = tail.find('-');
  if (dash == std::string_view::npos || dash == 0 || dash + 1 == tail.size()) return std::nullopt;
  const auto digits = [](std::string_view t) {
    return std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (!digits(tail.substr(0, dash)) || !digits(tail.substr(dash + 1))) return std::nullopt;
  pid_t pid = 0;
  const auto [end, ec] = std::from_chars(tail.data(), tail.data() + dash, pid);
  if (ec != std::errc() || pid <= 0) return std::nullopt;
  return pid;
}

}  // namespace

std::optional<TempName> temp_file_parts(const std::string& name) {
  constexpr std::string_view SUFFIX = ".tmp";
  if (name.size() <= SUFFIX.size() || !name.ends_with(SUFFIX)) return std::nullopt;
  const std::string stem = name.substr(0, name.size() - SUFFIX.size());
  const size_t dot = stem.rfind('.');
  if (dot == std::string::npos || stem.size() - dot - 1 != 32) return std::nullopt;
  const std::string digest = stem.substr(dot + 1);
  if (!std::all_of(digest.begin(), digest.end(),
                   [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); })) {
    return std::nullopt;
  }
  const std::optional<pid_t> pid = temp_file_pid(stem.substr(0, dot) + ".tmp");
  if (!pid) return std::nullopt;
  return TempName{*pid, digest};
}

}  // namespace file_change

std::string temp_file_name(const fs::path& name, uint64_t n, std::string_view bytes) {
  return temp_name_with(name.filename().native(), n, name_digest(bytes));
}

bool process_alive(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

std::vector<fs::path> remove_stale_temp_files(const InFolder& place,
                                              const std::function<bool(pid_t)>& alive) {
  std::vector<fs::path> removed;
  auto dir = open_folder(place);
  if (!dir) return removed;
  const int fd = dir->fd();
  for (const std::string& name : names_in(fd)) {
    // The name only finds a candidate; the content's digest, which its name recorded when the
    // write made it, decides.
    const std::optional<TempName> temp = temp_file_parts(name);
    if (!temp || alive(temp->pid)) continue;
    const std::string digest = temp->digest;
    const OwnProof proof = OwnProof::by_content(
        [&](std::string_view content) { return name_digest(content) == digest; });
    struct stat st {};
    if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (remove_proven_at(fd, name, place.path() / name, proof) &&
        ::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      removed.push_back(place.path() / name);
    }
  }
  return removed;
}

}  // namespace bw
