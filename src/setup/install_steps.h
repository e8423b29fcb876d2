#pragma once
// The install itself: the steps that put the bundle's three files into the install folder, make
// the menu entry (and on request the desktop entry), write the install record, and the folder
// rules and small services they are built from. The sequence runs in two forms: the window's
// worker, reporting progress over its channel, and the silent install, writing the log file.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/file_change.h"
#include "base/result.h"
#include "settings/folders.h"
#include "settings/install_files.h"
#include "settings/install_record.h"
#include "setup/worker_message.h"

namespace bw {

inline constexpr const char* SHORTCUT_FILE_NAME = "brindlewick.desktop";
inline constexpr const char* UNSAFE_INSTALL_DIR_TEXT = "Unsafe install path (system folder)";

// The folder an install writes into, and an uninstall removes, when `requested` is asked for: that
// folder, or a "Brindlewick" folder inside it when it is the home folder or holds anything that is
// not the install's own (`own` judges each file of an install's name by its content). The
// recorded install folder may also hold files of other names, as long as files of ours are in
// it. The folder must pass the system-folder rule as given, made absolute and resolved through
// links; Err(UNSAFE_INSTALL_DIR_TEXT) when it does not, another failure when even the subfolder
// holds what is not ours.
Result<std::filesystem::path> install_folder_for(const std::filesystem::path& requested,
                                                 const std::optional<std::string>& home,
                                                 const InstallOwnership& own,
                                                 const std::vector<std::string>& roots);

// Whether a chosen folder's last component is "Brindlewick" in any ASCII case.
bool is_product_folder_name(std::string_view name);

// The recorded InstallLocation (trimmed) when it is safe, so that a reinstall goes where the last
// install went; else $XDG_DATA_HOME/Programs/Brindlewick (else under ~/.local/share); empty when
// there is no home at all.
std::filesystem::path default_install_dir_from(const EnvLookup& env,
                                               const std::optional<std::string>& recorded);
std::filesystem::path default_install_dir();

// $XDG_DATA_HOME/applications/brindlewick.desktop (else under ~/.local/share).
std::optional<std::filesystem::path> menu_entry_path_from(const EnvLookup& env);
// The icon the menu entry names: $XDG_DATA_HOME/icons/hicolor/256x256/apps/brindlewick.png (else
// under ~/.local/share).
inline constexpr const char* MENU_ICON_NAME = "brindlewick";
inline constexpr int MENU_ICON_SIZE = 256;
std::optional<std::filesystem::path> menu_icon_path_from(const EnvLookup& env);
// The setup's emblem drawn at MENU_ICON_SIZE pixels, as PNG bytes.
Result<std::string> menu_icon_png();
// The desktop folder: XDG_DESKTOP_DIR of user-dirs.dirs in the config folder, else ~/Desktop.
std::optional<std::filesystem::path> desktop_dir_from(const EnvLookup& env);

// Writes the file through its temporary name, atomically, with `mode`, over what `current` shows
// is the install's (a free name is taken); what an interrupted write left under that name goes
// only when `leftover` shows it is the install's. The failure texts say which step failed.
Result<void> write_file_atomic(const std::filesystem::path& target, std::string_view bytes,
                               mode_t mode, const OwnProof& current, const OwnProof& leftover);

// What shows a file under an install's temporary name is the install's: its content is one an
// install wrote (its digest is in `own`), or the whole of one of `carried`, what this installer
// writes. The name only ever holds a whole file (replace_file_through), so no start of one shows
// anything; nor does an empty file.
OwnProof install_leftover_proof(const InstallOwnership& own,
                                std::vector<std::string_view> carried);

// The desktop entry that starts `program` in `folder`, written through its fixed temporary name in
// a folder that is there.
std::string shortcut_entry_text(const std::filesystem::path& program,
                                const std::filesystem::path& folder);
Result<void> create_shortcut(const std::filesystem::path& entry,
                             const std::filesystem::path& program,
                             const std::filesystem::path& folder, mode_t mode,
                             const OwnProof& current, const OwnProof& leftover);

// Writes the install record (the uninstall entry) for an install in `folder` that wrote `files`
// there and files of the digests `elsewhere` outside it (the menu icon), and made the folders
// `created`; the digests a sound record held before are kept as earlier ones, with those of
// `elsewhere`. The uninstall commands name `uninstaller` only when it is there.
Result<void> register_app(const std::filesystem::path& folder, const std::filesystem::path& program,
                          const std::filesystem::path& uninstaller, std::string_view version,
                          uint64_t size_kib, const std::vector<RecordedFile>& files,
                          const std::vector<std::string>& elsewhere = {},
                          const std::optional<std::vector<std::string>>& created = std::nullopt);

// The single-instance names whose lock files are in `folder`: the default instance's and those of
// instances with a data folder of their own (the base name, "-" and 16 hex digits).
std::vector<std::string> program_lock_names_in(const std::filesystem::path& folder);

// Asks a running main program to quit (its tray host window gets Quit, up to three times 120 ms
// apart) and waits up to 4 s for every instance's single-instance lock to be free, logging the
// line when they are. Without a display only the wait runs. The install goes on either way.
void close_running_app(const std::optional<std::filesystem::path>& log_path,
                       const Clock& clock = system_clock());

// How a run of the sequence reports: the window's form sends progress and may make the desktop
// entry; the silent form writes the log.
struct InstallForm {
  std::function<void(uint8_t percent)> progress;
  bool desktop_shortcut = false;
  bool silent = false;
  std::optional<std::filesystem::path> log_path;
};

// The install sequence; the installed program's path, or the failure text. Nothing done before a
// failure is undone; an existing install record learns the digests of the files before they are
// written, so that what an interrupted install leaves still counts as ours.
Result<std::filesystem::path> run_install_sequence(std::string_view image,
                                                   const std::filesystem::path& folder,
                                                   const InstallForm& form);

// Progress to the window; a window that is gone is ignored.
void send_progress(const WorkerSender& sender, uint8_t percent);

// The window's install thread: the sequence, then Done with the program's path or Failed.
void install_worker(WorkerSender sender, std::string image, std::filesystem::path folder,
                    bool desktop_shortcut);

}  // namespace bw
