#pragma once
// Removing an install: what the install made (the program's files, the menu and desktop entries,
// the install record) and what the program left for the user (the launch-at-login entry, its
// default cache folder and, unless the user keeps it, its default data folder and the account it
// keeps in the keyring).
//
// The installed uninstaller lies in the folder it removes. Linux would let it delete its own
// running file, but the first run still hands the work to a copy of itself in the private base
// and exits at once, so the caller is not held while the copy waits for a running program to
// quit; the copy unlinks its own file at the end.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "settings/folders.h"
#include "settings/install_files.h"
#include "settings/program_file.h"
#include "setup/install_steps.h"
#include "setup/setup_options.h"
#include "setup/worker_message.h"

namespace bw {

// The temporary copy: this prefix, the process id, "-" and the Unix time in milliseconds.
inline constexpr char UNINSTALL_COPY_PREFIX[] = "brindlewick-uninstall-";
// Its row in the registry of the program's files (settings/program_file.h).
extern const ProgramFile UNINSTALL_COPY_ROW;

// The registry of the program's files (the shell's program_files()), handed in by the
// installer's entry before it runs: the wipe of the program's folders takes what a row shows is
// ours, and nothing else.
void hand_program_files(std::span<const ProgramFile* const> files);
std::span<const ProgramFile* const> handed_program_files();

// The folder to remove, the first that applies: the worker's folder; /DIR= or --dir, resolved
// as an install resolves it (install_folder_for with the record's `own`ership, the home and the
// system folders of `env`), or as given when an install would refuse it; the recorded
// InstallLocation; the folder of the uninstaller itself (never a setup's, which lies where it was
// downloaded); the default install folder.
std::filesystem::path resolve_uninstall_dir(const SetupOptions& options,
                                            const std::filesystem::path& own_path,
                                            const std::optional<std::string>& recorded,
                                            const InstallOwnership& own, const EnvLookup& env);

// The copy's arguments after its program path: "--uninstall-worker", the folder as one item
// (whatever it holds), then "/VERYSILENT" when silent, then "--wipe-data" or "--keep-data" when
// the command line chose, then "--log" and the log file when one was named.
std::vector<std::string> uninstall_worker_args(
    const std::filesystem::path& folder, bool silent, DataChoice choice,
    const std::optional<std::filesystem::path>& log_path = std::nullopt);

// "brindlewick-uninstall-<pid>-<ms>".
std::string uninstall_copy_name(pid_t pid, int64_t utc_ms);

// Writes `image` as the new file `name` in `base`: created exclusively, never through a link,
// mode 0700. A file that could not be written whole is removed again.
Result<std::filesystem::path> write_uninstall_copy(const std::filesystem::path& base,
                                                   std::string_view image, std::string_view name);

// Copies the uninstaller (`image`, its own bytes) into the private `base` and starts the copy as
// the uninstall worker for `folder`, working in `base`. True when the copy runs; false when the
// base, the copy or its start failed, and the caller uninstalls in place.
bool hand_over_to_copy(const SetupOptions& options, const std::filesystem::path& folder,
                       std::string_view image, const std::filesystem::path& base,
                       const Clock& clock = system_clock());

// Where the removal looks, and the waits it makes; tests replace them.
struct UninstallPlaces {
  EnvLookup env = process_env;
  std::vector<std::string> forbidden_roots = forbidden_install_roots();
  // Asks a running program to quit and waits for it; close_running_app when empty.
  std::function<void()> close_app;
  // The pause after a failed deletion of a known file; a real sleep when empty.
  std::function<void(std::chrono::milliseconds)> pause;
  // The files the running installer carries, which count as the install's own by their content
  // when the record is sound (an uninstall by the installer); none for the installed uninstaller.
  std::vector<CarriedFile> carried;
  // The registry the wipe reads (handed_program_files when not set).
  std::span<const ProgramFile* const> files = handed_program_files();
};

// An entry of the install folder the uninstall left, and why.
struct LeftEntry {
  std::filesystem::path path;
  std::string reason;

  bool operator==(const LeftEntry&) const = default;
};

// The record when a file is at its place that is not a sound record, and why.
struct DamagedRecord {
  std::filesystem::path path;
  std::string reason;
};

struct UninstallReport {
  // Entries of an install's names (or update staging names) that stayed, in the install folder
  // and outside it (the entries, the icon, a program folder holding a kept install folder).
  std::vector<LeftEntry> left;
  // The install folder, when it stayed because something is still in it (never the home).
  std::optional<std::filesystem::path> kept_folder;
  // The record could not be used: nothing in the install folder was removed, the record stays.
  std::optional<DamagedRecord> damaged_record;
};

// Removes the install in `folder` and the program's default folders, in this order: asks a
// running program to quit; reads the install record for what is ours; the launch-at-login entry,
// the menu entry and the desktop entry when they are ours (judge_desktop_entry, for `folder` and
// the recorded one); then, only when `folder` exists and is safe (as given and as it resolves),
// the files of an install's names whose content is ours (up to 8 tries each, 120 ms apart), the
// update staging folders whose program is ours, and the folder itself when an install made it and
// that left it empty; the menu icon when it is ours; the folders installs made, when left empty;
// the install record, last of the install's own, so that an uninstall cut short anywhere leaves a
// record naming what is left; the default cache folder; unless `keep_data`, the account's items
// in the keyring and the default data folder. A damaged record stays and makes nothing in the
// folder ours. Trees are removed without following links, and a program folder in which the
// install folder stayed, or which a damaged record points into, is kept. Failures do not stop it;
// what stayed is reported.
UninstallReport uninstall_app(const std::filesystem::path& folder, bool keep_data,
                              const UninstallPlaces& places = {});

// One line for each entry left and for a folder kept, in the log (when named) and on stderr.
void report_uninstall(const UninstallReport& report,
                      const std::optional<std::filesystem::path>& log_path);

// The window's uninstall thread: uninstall_app, its report, then Done (a window that is gone is
// ignored).
void uninstall_worker(WorkerSender sender, std::filesystem::path folder, bool keep_data,
                      const std::optional<std::filesystem::path>& log_path = std::nullopt,
                      const std::vector<CarriedFile>& carried = {});

// Where the copy goes: the "tmp" of the program's default cache folder, which the uninstall
// removes, never of a cache folder the user chose (BRINDLEWICK_CACHE_DIR); empty when there is no
// default cache folder, and the uninstall then runs in place.
std::filesystem::path uninstall_base_from(const EnvLookup& env);

// Whether `path` lies below `folder`, compared component by component after "." and ".." are
// resolved lexically.
bool path_lies_inside(const std::filesystem::path& path, const std::filesystem::path& folder);

// Unlinks the uninstaller's own file when it is a copy in the private `base` that `self` shows is
// the copy (the name goes at once; the file goes when the process ends). An uninstaller anywhere
// else is left.
void schedule_self_delete(const std::filesystem::path& path, const std::filesystem::path& base,
                          const OwnProof& self);

// The uninstall branch of the installer's run: resolves the folder, hands over to a copy when the
// uninstaller lies in that folder, else removes silently or through the window; the exit code
// (1 without removing anything when the window is needed and cannot open).
int run_uninstall(const SetupOptions& options, const std::filesystem::path& own_path,
                  std::string_view image);

}  // namespace bw
