#pragma once
// Starts a program for a test with its own environment, collects its output and exit code.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "support/wait.h"

extern char** environ;

namespace bw::test {

struct ChildResult {
  int exit_code = -1;  // -1 when killed by a signal or not waited for
  std::string out;
  std::string err;
};

// A running child with stdout and stderr on pipes; killed on destruction if still running.
class Child {
 public:
  // env: variables to set (empty value with unset=true removes it). `own_session`: the child
  // leads a session and process group of its own, as a shell's job in a terminal does.
  Child(const std::vector<std::string>& argv,
        const std::map<std::string, std::optional<std::string>>& env, bool own_session = false) {
    std::map<std::string, std::string> vars;
    for (char** e = environ; *e; ++e) {
      std::string s(*e);
      auto eq = s.find('=');
      if (eq != std::string::npos) vars[s.substr(0, eq)] = s.substr(eq + 1);
    }
    for (const auto& [k, v] : env) {
      if (v) {
        vars[k] = *v;
      } else {
        vars.erase(k);
      }
    }
    std::vector<std::string> env_strings;
    for (const auto& [k, v] : vars) env_strings.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (auto& s : args) argp.push_back(s.data());
    argp.push_back(nullptr);

    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    if (own_session) posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    if (posix_spawn(&pid_, argp[0], &fa, &attr, argp.data(), envp.data()) != 0) pid_ = -1;
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    close(err[1]);
    out_fd_ = out[0];
    err_fd_ = err[0];
    fcntl(out_fd_, F_SETFL, O_NONBLOCK);
    fcntl(err_fd_, F_SETFL, O_NONBLOCK);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (running()) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_fd_ >= 0) close(out_fd_);
    if (err_fd_ >= 0) close(err_fd_);
  }

  bool started() const { return pid_ > 0; }
  bool running() const { return pid_ > 0 && !waited_; }
  pid_t pid() const { return pid_; }

  // Reads what is available; returns everything read so far on stdout.
  const std::string& poll_out() {
    drain();
    return result_.out;
  }

  // Reads what is available; returns everything read so far on stderr.
  const std::string& poll_err() {
    drain();
    return result_.err;
  }

  // Waits until stdout contains `text` or the time is up.
  bool wait_for_output(const std::string& text, std::chrono::milliseconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      if (poll_out().find(text) != std::string::npos) return true;
      if (try_wait()) return poll_out().find(text) != std::string::npos;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  // Waits until the child's output is closed: it and every process it started that kept its
  // output (an uninstaller's copy) have ended. False on time-out.
  bool wait_for_output_end(std::chrono::milliseconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (true) {
      drain();
      if (out_closed_ && err_closed_) return true;
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  // Waits for the exit; returns nullopt on time-out (the child keeps running).
  std::optional<ChildResult> wait(std::chrono::milliseconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (true) {
      if (try_wait()) {
        drain();
        return result_;
      }
      if (std::chrono::steady_clock::now() >= end) return std::nullopt;
      drain();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

 private:
  bool try_wait() {
    if (pid_ <= 0) return true;
    if (waited_) return true;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      waited_ = true;
      result_.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      return true;
    }
    return false;
  }
  void drain() {
    char buf[4096];
    for (auto [fd, dest, closed] : {std::tuple{out_fd_, &result_.out, &out_closed_},
                                    std::tuple{err_fd_, &result_.err, &err_closed_}}) {
      if (fd < 0) continue;
      ssize_t n;
      while ((n = read(fd, buf, sizeof buf)) > 0) dest->append(buf, static_cast<size_t>(n));
      if (n == 0) *closed = true;
    }
  }

  pid_t pid_ = -1;
  bool waited_ = false;
  int out_fd_ = -1;
  int err_fd_ = -1;
  bool out_closed_ = false;
  bool err_closed_ = false;
  ChildResult result_;
};

// Runs a program to its end (at most `timeout`).
inline ChildResult run_program(const std::vector<std::string>& argv,
                               const std::map<std::string, std::optional<std::string>>& env = {},
                               std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
  Child c(argv, env);
  auto r = c.wait(timeout);
  return r ? *r : ChildResult{};
}

// Joined by the compiler: GCC 12 wrongly warns of an overrun in the same join made at run time.
inline std::string program_path() { return BW_BINARY_DIR "/brindlewick"; }

}  // namespace bw::test
