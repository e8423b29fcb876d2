#include "base/descriptors.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstring>

namespace bw {

std::vector<int> inheritable_sockets() {
  std::vector<int> found;
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return found;
  const int own = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    int fd = -1;
    const char* name = entry->d_name;
    const auto [end, ec] = std::from_chars(name, name + std::strlen(name), fd);
    if (ec != std::errc() || *end != '\0' || fd <= 2 || fd == own) continue;
    const int flags = ::fcntl(fd, F_GETFD);
    struct stat st;
    if (flags < 0 || (flags & FD_CLOEXEC) || ::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) {
      continue;
    }
    found.push_back(fd);
  }
  ::closedir(dir);
  std::sort(found.begin(), found.end());
  return found;
}

void close_new_sockets_on_exec(const std::vector<int>& before) {
  for (int fd : inheritable_sockets()) {
    if (std::binary_search(before.begin(), before.end(), fd)) continue;
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  }
}

}  // namespace bw
