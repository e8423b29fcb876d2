#include "updater/update_handover.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/file_read.h"
#include "base/version.h"
#include "updater/update_download.h"
#include "updater/update_install.h"
#include "updater/update_release.h"

namespace bw {

std::vector<std::string> setup_arguments(const std::filesystem::path& log_file) {
  return {"/VERYSILENT",        "/SUPPRESSMSGBOXES", "/NORESTART",
          "/CLOSEAPPLICATIONS", "/NOCANCEL",         "/LOG=" + log_file.string()};
}

std::vector<std::string> relaunch_arguments(bool settings_visible) {
  std::vector<std::string> args{"--relaunch", "--from-update", APP_VERSION};
  if (settings_visible) args.insert(args.end(), {"--restore-window", "settings"});
  return args;
}

bool staged_file_intact(const std::filesystem::path& path, std::string_view expected) {
  const Result<std::string> bytes =
      read_regular_file(path, INSTALL_DOWNLOAD_LIMIT, LinkPolicy::Refuse);
  return bytes && sha256_hex_matches(*bytes, expected);
}

std::filesystem::path previous_program_path(const std::filesystem::path& exe) {
  return exe.string() + PREVIOUS_PROGRAM_SUFFIX;
}

SwapOutcome swap_program_file(const std::filesystem::path& exe,
                              const std::filesystem::path& new_file,
                              const std::function<void()>& between) {
  const std::filesystem::path old = previous_program_path(exe);
  // A leftover of an earlier swap would make the link fail.
  if (::unlink(old.c_str()) != 0 && errno != ENOENT) return SwapOutcome::FirstStepFailed;
  if (::link(exe.c_str(), old.c_str()) != 0) return SwapOutcome::FirstStepFailed;
  if (between) between();
  if (std::rename(new_file.c_str(), exe.c_str()) != 0) {
    // The program's own name never went away; only the extra link goes.
    ::unlink(old.c_str());
    return SwapOutcome::SecondStepFailed;
  }
  return SwapOutcome::Swapped;
}

void restore_previous_program(const std::filesystem::path& exe) {
  (void)std::rename(previous_program_path(exe).c_str(), exe.c_str());
}

}  // namespace bw
