#pragma once
// The updater's half of the two hand-overs: the installer's silent command line, the relaunch
// command line, the last check of a staged file, and the two-step swap of the program file with
// its rollback. The program's half (the saves, the windows, the tray, the start itself) is in
// shell/updater_host.cpp.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_change.h"

namespace bw {

// The installer's six arguments: the five silent switches and "/LOG=" with the log's path (one
// argument each; no quoting, since no shell splits them).
std::vector<std::string> setup_arguments(const std::filesystem::path& log_file);

// The new program's arguments after an in-place swap: "--relaunch", "--from-update" and the
// running version, then "--restore-window" "settings" when the settings page was visible.
std::vector<std::string> relaunch_arguments(bool settings_visible);

// Whether the regular file at `path` (not a link) still has the SHA-256 `expected`.
bool staged_file_intact(const std::filesystem::path& path, std::string_view expected);

// The program file's name while the new one takes its place: the path with ".old".
std::filesystem::path previous_program_path(const std::filesystem::path& exe);

enum class SwapOutcome { Swapped, FirstStepFailed, SecondStepFailed };

// Step one keeps the program under its ".old" name by a second link (replacing an older
// leftover only when `leftover` shows it is ours); step two renames `new_file` over `exe` in one
// atomic step, only while `exe` is still the file just linked, so a kill at any point leaves a
// program at `exe`. When step two fails only the extra link goes. `between` runs between the
// steps (a test's kill point).
SwapOutcome swap_program_file(const std::filesystem::path& exe,
                              const std::filesystem::path& new_file, const OwnProof& leftover,
                              const std::function<void()>& between = {});

// Renames the previous program back over `exe` when `current` shows the program there is ours
// (the update just swapped in); its outcome is not examined.
void restore_previous_program(const std::filesystem::path& exe, const OwnProof& current);

}  // namespace bw
