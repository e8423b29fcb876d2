#pragma once
// One running instance per data folder. The Windows program used a named kernel mutex; here
// the name becomes a lock file in the user's runtime folder held with flock, which the kernel
// drops with the process just as an abandoned mutex disappears.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace bw {

inline constexpr const char* SINGLE_INSTANCE_NAME_BASE = "Global\\BrindlewickWindowsSingleInstance";
inline constexpr std::chrono::milliseconds RELAUNCH_WAIT{15000};
inline constexpr std::chrono::milliseconds RELAUNCH_RETRY{100};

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

// Attempts until one succeeds or `wait` has passed since the first (retrying every
// RELAUNCH_RETRY); true when this process now holds the lock.
Result<bool> acquire_instance_lock(const std::filesystem::path& path,
                                   std::chrono::milliseconds wait, InstanceLock& out);

// Takes the process-wide guard for single_instance_name(); with `relaunch` waits up to 15 s.
Result<bool> acquire_single_instance(bool relaunch);
// Lets go of the guard; harmless when nothing is held.
void release_single_instance();

// The other editions' single-instance locks, tried in the order Store, Steam, Demo: the edition
// ("ms-store", "steam", "steam-demo") whose lock another process holds, else nothing.
std::optional<std::string> probe_other_edition();

// Whether some process holds the lock of `mutex_name` (the installer's wait for a quit).
Result<bool> single_instance_in_use(std::string_view mutex_name);

}  // namespace bw
