#include "updater/update_handover.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/file_change.h"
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
                              const std::filesystem::path& new_file, const OwnProof& leftover,
                              const std::function<void()>& between) {
  // Every name lies in the program's folder: the staged file is reached below it, never
  // through a link.
  const InFolder program = in_its_folder(exe);
  const std::filesystem::path old = previous_program_path(exe).filename();
  const std::filesystem::path staged = new_file.lexically_relative(exe.parent_path());
  // A leftover of an earlier swap would make the link fail.
  if (!remove_own_file({program.folder, old}, leftover)) return SwapOutcome::FirstStepFailed;
  if (!link_file(program, old)) return SwapOutcome::FirstStepFailed;
  // The program as just linked: the only file the rename may replace and the failure may unlink,
  // since it lives on under the other name.
  struct stat linked {};
  if (::lstat((exe.parent_path() / old).c_str(), &linked) != 0) {
    return SwapOutcome::SecondStepFailed;
  }
  const OwnProof same = OwnProof::by_identity(linked);
  if (between) between();
  if (!rename_file_over({program.folder, staged}, program.below, same)) {
    // The program's own name never went away; only the extra link goes.
    (void)remove_own_file({program.folder, old}, same);
    return SwapOutcome::SecondStepFailed;
  }
  return SwapOutcome::Swapped;
}

void restore_previous_program(const std::filesystem::path& exe, const OwnProof& current) {
  (void)rename_file_over(in_its_folder(previous_program_path(exe)), exe.filename(), current);
}

}  // namespace bw
