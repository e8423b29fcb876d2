#pragma once
// A write killed part way, as when the system ends the program in the middle of an export: the
// write runs in a child process, which is sent SIGKILL once it says it is under way.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <functional>

#include "base/file_change.h"

namespace bw::test {

// Runs `write` in a child; `write` calls the function it is given once part of its file is
// written, and the child is killed then (a write that never calls it ends the child with status
// 3). Returns the child's wait status.
using UnderWay = std::function<void()>;
inline int kill_writer_part_way(const std::function<void(const UnderWay& under_way)>& write) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_fds[0]);
    write([&] {
      const char byte = 'w';
      (void)!::write(pipe_fds[1], &byte, 1);
      for (;;) ::pause();
    });
    ::_exit(3);
  }
  ::close(pipe_fds[1]);
  char byte = 0;
  ssize_t got = 0;
  do {
    got = ::read(pipe_fds[0], &byte, 1);
  } while (got < 0 && errno == EINTR);
  ::close(pipe_fds[0]);
  if (child > 0 && got == 1) ::kill(child, SIGKILL);
  int status = -1;
  if (child > 0) {
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }
  return status;
}

inline bool killed_by(int status, int signal) {
  return WIFSIGNALED(status) && WTERMSIG(status) == signal;
}

// Runs `run` in a child that ends by SIGKILL right after the `k`-th change of a file or folder
// it makes (counted from 1; base/file_change.h tells each one), as a kill -9 at that point would
// end it. The child's wait status; a run that makes fewer changes ends with status 0.
inline int kill_after_change(size_t k, const std::function<void()>& run) {
  const pid_t child = ::fork();
  if (child == 0) {
    size_t seen = 0;
    observe_file_changes([&](const std::filesystem::path&) {
      if (++seen == k) ::raise(SIGKILL);
    });
    run();
    ::_exit(0);
  }
  int status = -1;
  if (child > 0) {
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }
  return status;
}

// Runs `change` in a child, its change notes kept in `records`, and kills it between the
// judged name's change and the deletion of the file moved out (the second name change): where a
// kill -9 leaves the old file under a temporary name. The child's wait status.
inline int kill_between_exchange_and_deletion(const InFolder& records,
                                              const std::function<void()>& change) {
  return kill_writer_part_way([&](const UnderWay& under_way) {
    keep_change_records_in(records);
    int calls = 0;
    observe_before_name_changes([&](const std::filesystem::path&) {
      if (++calls == 2) under_way();
    });
    change();
  });
}

// How many changes of files and folders `run` makes, run in a child.
inline size_t changes_made(const std::function<void()>& run) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return 0;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_fds[0]);
    size_t seen = 0;
    observe_file_changes([&](const std::filesystem::path&) { ++seen; });
    run();
    (void)!::write(pipe_fds[1], &seen, sizeof seen);
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  size_t seen = 0;
  ssize_t got = 0;
  do {
    got = ::read(pipe_fds[0], &seen, sizeof seen);
  } while (got < 0 && errno == EINTR);
  ::close(pipe_fds[0]);
  int status = 0;
  if (child > 0) {
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }
  return got == sizeof seen ? seen : 0;
}

}  // namespace bw::test
