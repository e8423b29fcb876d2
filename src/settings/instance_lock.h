#pragma once
// The single-instance lock as a file: its name and place, holding it, and probing it from another
// program (the installer waits on it for a running program to quit). The Windows program used a
// named kernel mutex; here the name becomes a lock file in the user's runtime folder held with
// flock, which the kernel drops with the process just as an abandoned mutex disappears.

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace bw {

inline constexpr const char* SINGLE_INSTANCE_NAME_BASE = "Global\\BrindlewickWindowsSingleInstance";

// The registry's row of the lock file where it lies in the cache folder (without a runtime
// folder), whatever BRINDLEWICK_DATA_DIR makes of its name (settings/program_file.h).
struct ProgramFile;
extern const ProgramFile INSTANCE_LOCK_ROW;

// The name for a value of BRINDLEWICK_DATA_DIR (null when unset): the base alone, or the base,
// "-" and 16 hex digits of the SHA-256 of the normalised folder text.
std::string single_instance_name_for(const char* data_dir_env);
std::string single_instance_name();

// The lock file's name for a mutex name: "\" (not allowed as a separator) becomes "_".
std::string single_instance_file_name(std::string_view mutex_name);

// $XDG_RUNTIME_DIR when set to an absolute path, else the cache folder (created when missing).
Result<std::filesystem::path> single_instance_dir();
Result<std::filesystem::path> single_instance_path(std::string_view mutex_name);

// Owns a held lock; closing the descriptor releases it.
class InstanceLock {
 public:
  InstanceLock() = default;
  explicit InstanceLock(int fd) : fd_(fd) {}
  InstanceLock(InstanceLock&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  InstanceLock& operator=(InstanceLock&& o) noexcept;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  ~InstanceLock() { reset(); }
  bool held() const { return fd_ >= 0; }
  void reset();

 private:
  int fd_ = -1;
};

// One attempt: a held lock, an empty one when another process holds it, or an error when the
// file cannot be opened or locked for any other reason.
Result<InstanceLock> try_lock_instance(const std::filesystem::path& path);

// Whether some process holds the lock of `mutex_name`. The probe creates nothing: a missing lock
// file (or folder) means nobody holds it; otherwise the file is opened close-on-exec, locked
// without waiting and let go at once. An error when it cannot be opened or locked for another
// reason.
Result<bool> single_instance_in_use(std::string_view mutex_name);

}  // namespace bw
