// Preloaded into the real program (LD_PRELOAD) to hold it at a chosen point of its start, as a
// slow disk or a hung network folder would: the first open() of a file named BW_STALL_OPEN says
// "stalled opening <path>" on standard error and never returns. BW_NOTE_OPEN only says
// "opened <path>" at the first open of a file of that name. Every other open is passed through.

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

bool names(const char* variable, const char* path) {
  const char* name = std::getenv(variable);
  if (!name || !*name || !path) return false;
  const char* slash = std::strrchr(path, '/');
  return std::strcmp(slash ? slash + 1 : path, name) == 0;
}

void say(const char* what, const char* path) {
  const std::string line = std::string(what) + " " + path + "\n";
  (void)!::write(2, line.data(), line.size());
}

void look_at(const char* path) {
  static std::atomic<bool> noted{false};
  if (names("BW_NOTE_OPEN", path) && !noted.exchange(true)) say("opened", path);
  if (!names("BW_STALL_OPEN", path)) return;
  static std::atomic<bool> stalled{false};
  if (stalled.exchange(true)) return;
  say("stalled opening", path);
  // A signal handler that returns leaves the stall as it was.
  for (;;) {
    timespec second{1, 0};
    ::nanosleep(&second, nullptr);
  }
}

template <class F>
F next(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

mode_t mode_of(int flags, va_list args) {
  return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? mode_t(va_arg(args, int)) : 0;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_of(flags, args);
  va_end(args);
  look_at(path);
  static const auto real = next<int (*)(const char*, int, ...)>("open");
  return real(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_of(flags, args);
  va_end(args);
  look_at(path);
  static const auto real = next<int (*)(const char*, int, ...)>("open64");
  return real(path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_of(flags, args);
  va_end(args);
  look_at(path);
  static const auto real = next<int (*)(int, const char*, int, ...)>("openat");
  return real(dir, path, flags, mode);
}

int openat64(int dir, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_of(flags, args);
  va_end(args);
  look_at(path);
  static const auto real = next<int (*)(int, const char*, int, ...)>("openat64");
  return real(dir, path, flags, mode);
}

// What the fortified headers call for an open() whose flags are not known when compiled.
int __open_2(const char* path, int flags) {
  look_at(path);
  static const auto real = next<int (*)(const char*, int)>("__open_2");
  return real(path, flags);
}

int __open64_2(const char* path, int flags) {
  look_at(path);
  static const auto real = next<int (*)(const char*, int)>("__open64_2");
  return real(path, flags);
}

}  // extern "C"
