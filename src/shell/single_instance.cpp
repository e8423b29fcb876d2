#include "shell/single_instance.h"

#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

namespace bw {
namespace {

std::mutex SINGLE_INSTANCE_MUTEX;
InstanceLock SINGLE_INSTANCE;

}  // namespace

Result<bool> acquire_instance_lock(const std::filesystem::path& path,
                                   std::chrono::milliseconds wait, InstanceLock& out) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (true) {
    auto attempt = try_lock_instance(path);
    if (!attempt) return Err(attempt.error());
    if (attempt->held()) {
      out = std::move(*attempt);
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(RELAUNCH_RETRY);
  }
}

Result<bool> acquire_single_instance(bool relaunch) {
  auto path = single_instance_path(single_instance_name());
  if (!path) return Err(path.error());
  InstanceLock lock;
  auto got =
      acquire_instance_lock(*path, relaunch ? RELAUNCH_WAIT : std::chrono::milliseconds(0), lock);
  if (!got) return got;
  if (*got) {
    std::lock_guard<std::mutex> guard(SINGLE_INSTANCE_MUTEX);
    SINGLE_INSTANCE = std::move(lock);
  }
  return got;
}

void release_single_instance() {
  InstanceLock taken;
  {
    std::lock_guard<std::mutex> guard(SINGLE_INSTANCE_MUTEX);
    taken = std::move(SINGLE_INSTANCE);
  }
  taken.reset();
}

std::optional<std::string> probe_other_edition() {
  static constexpr std::pair<const char*, const char*> EDITIONS[] = {
      {"Global\\BrindlewickStoreSingleInstance", "ms-store"},
      {"Global\\BrindlewickSteamSingleInstance", "steam"},
      {"Global\\BrindlewickDemoSingleInstance", "steam-demo"},
  };
  for (const auto& [name, edition] : EDITIONS) {
    auto path = single_instance_path(name);
    std::error_code ec;
    // No lock file: that edition never ran here; do not leave one behind by probing.
    if (!path.ok() || !std::filesystem::exists(*path, ec)) continue;
    auto lock = try_lock_instance(*path);
    if (lock.ok() && !lock->held()) return std::string(edition);
  }
  return std::nullopt;
}

}  // namespace bw
