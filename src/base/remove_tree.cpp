#include "base/remove_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "base/atomic_file.h"

namespace bw {

namespace {

// Keeps the first error and goes on.
struct Failure {
  int err = 0;
  std::string where;
  void note(int e, const std::string& path) {
    if (err == 0 && e != ENOENT) {
      err = e;
      where = path;
    }
  }
};

// Empties the folder open at `fd` (taken over and closed here). Entries are opened relative to
// their folder with O_NOFOLLOW, so a link swapped in for a folder is never entered.
void empty_folder(int fd, const std::string& path, Failure& failure) {
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    failure.note(errno, path);
    ::close(fd);
    return;
  }
  std::vector<std::string> names;
  while (dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  for (const std::string& name : names) {
    const std::string child = path + "/" + name;
    if (::unlinkat(fd, name.c_str(), 0) == 0) continue;
    if (errno != EISDIR && errno != EPERM) {
      failure.note(errno, child);
      continue;
    }
    const int sub = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0) {
      failure.note(errno, child);
      continue;
    }
    empty_folder(sub, child, failure);
    if (::unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0) failure.note(errno, child);
  }
  ::closedir(dir);
}

}  // namespace

Result<void> remove_tree(const std::filesystem::path& path) {
  Failure failure;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    return Err(path.string() + "：" + os_error_text(errno));
  }
  if (!S_ISDIR(st.st_mode)) {
    if (::unlink(path.c_str()) != 0) failure.note(errno, path.string());
  } else {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      failure.note(errno, path.string());
    } else {
      empty_folder(fd, path.string(), failure);
      if (::rmdir(path.c_str()) != 0) failure.note(errno, path.string());
    }
  }
  if (failure.err != 0) return Err(failure.where + "：" + os_error_text(failure.err));
  return {};
}

}  // namespace bw
