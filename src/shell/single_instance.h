#pragma once
// One running instance per data folder, held through the lock file of settings/instance_lock.h.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "settings/instance_lock.h"

namespace bw {

inline constexpr std::chrono::milliseconds RELAUNCH_WAIT{15000};
inline constexpr std::chrono::milliseconds RELAUNCH_RETRY{100};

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

}  // namespace bw
