// Descriptors a started program would inherit: what libraries open without close-on-exec is
// marked before the web engine starts its processes.
#include "base/descriptors.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace bw {
namespace {

bool close_on_exec(int fd) { return (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0; }

// Whether a program started now has `fd` open.
bool child_has(int fd) {
  const std::string command = "test -e /proc/self/fd/" + std::to_string(fd);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(Descriptors, EveryDescriptorALibraryLeftInheritableIsClosedOnExec) {
  // As a library opens them: a file of /proc, a device, a pipe, a socket pair.
  std::vector<int> opened{::open("/proc/meminfo", O_RDONLY), ::open("/dev/urandom", O_RDONLY)};
  int pipe_ends[2] = {-1, -1};
  ASSERT_EQ(::pipe(pipe_ends), 0);
  int pair[2] = {-1, -1};
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  opened.insert(opened.end(), {pipe_ends[0], pipe_ends[1], pair[0], pair[1]});
  for (int fd : opened) {
    ASSERT_GE(fd, 3);
    ASSERT_FALSE(close_on_exec(fd)) << fd;
  }
  ASSERT_TRUE(child_has(opened[0]));

  close_all_on_exec();
  for (int fd : opened) {
    EXPECT_TRUE(close_on_exec(fd)) << fd;
    EXPECT_FALSE(child_has(fd)) << fd;
  }
  // Standard input, output and error stay as they were.
  for (int fd : {0, 1, 2}) EXPECT_TRUE(child_has(fd) || ::fcntl(fd, F_GETFD) < 0) << fd;
  for (int fd : opened) ::close(fd);
}

}  // namespace
}  // namespace bw
