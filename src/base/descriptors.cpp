#include "base/descriptors.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>

namespace bw {
namespace {

// Calls `each` with every open descriptor above standard error that a started program would
// inherit (no close-on-exec), and its flags.
template <class Each>
void for_each_inheritable(Each each) {
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return;
  const int own = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    int fd = -1;
    const char* name = entry->d_name;
    const auto [end, ec] = std::from_chars(name, name + std::strlen(name), fd);
    if (ec != std::errc() || *end != '\0' || fd <= 2 || fd == own) continue;
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0 && !(flags & FD_CLOEXEC)) each(fd, flags);
  }
  ::closedir(dir);
}

}  // namespace

std::vector<int> inheritable_sockets() {
  std::vector<int> found;
  for_each_inheritable([&](int fd, int) {
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode)) found.push_back(fd);
  });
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

void close_all_on_exec() {
  // One call on kernels from 5.11 on; a walk of the open descriptors otherwise.
  if (::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) == 0) return;
  for_each_inheritable([](int fd, int flags) { ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC); });
}

}  // namespace bw
