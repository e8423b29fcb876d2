#include "setup/uninstall.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <thread>

#include "base/atomic_file.h"
#include "base/process.h"
#include "base/remove_tree.h"
#include "gtk/secret_account_store.h"
#include "settings/autostart.h"
#include "settings/install_record.h"
#include "setup/installer_bundle.h"
#include "setup/setup_log.h"
#include "setup/setup_window.h"
#include "updater/private_base.h"
#include "updater/update_install.h"
#include "x11/x11_connection.h"

namespace bw {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr int KNOWN_FILE_TRIES = 8;
constexpr auto KNOWN_FILE_PAUSE = 120ms;

void unlink_entry(const fs::path& path) {
  if (!path.empty()) ::unlink(path.c_str());
}

void note_left(UninstallReport& report, const fs::path& path, std::string reason) {
  report.left.push_back({path, std::move(reason)});
}

// 0 once the file is gone, else the error of the last of its tries.
int remove_known_file(const fs::path& path, const UninstallPlaces& places) {
  int err = 0;
  for (int attempt = 0; attempt < KNOWN_FILE_TRIES; ++attempt) {
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) return 0;
    err = errno;
    if (places.pause) {
      places.pause(KNOWN_FILE_PAUSE);
    } else {
      std::this_thread::sleep_for(KNOWN_FILE_PAUSE);
    }
  }
  return err;
}

// Whether the install folder itself may go once empty: a folder an install made (the record
// lists them), or for a record that lists none, one named as an install names its own folder.
bool install_made_folder(const fs::path& folder, const InstallOwnership& own) {
  const std::string text = normalize_path_for_compare(folder);
  if (own.created_folders) {
    return std::any_of(own.created_folders->begin(), own.created_folders->end(),
                       [&](const std::string& made) {
                         return normalize_path_for_compare(made) == text;
                       });
  }
  return folder.filename() == PRODUCT_FOLDER_NAME;
}

// The files of an install's names whose content is ours and what an interrupted write of them
// left, the update staging folders whose program is ours, then the folder itself when an install
// made it and nothing else is in it. Everything is judged before anything goes: an interrupted write is judged against the file
// it was to replace. A folder whose path (as given or as it resolves through links) is a system
// folder is not touched; entries of other names always stay.
void remove_install_folder(const fs::path& folder, const InstallOwnership& own,
                           const UninstallPlaces& places, UninstallReport& report) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return;
  if (!is_safe_install_dir(folder.string(), places.forbidden_roots) ||
      !is_safe_install_dir(normalize_path_for_compare(folder), places.forbidden_roots)) {
    return;
  }
  const auto leave = [&](const fs::path& path, std::string reason) {
    note_left(report, path, std::move(reason));
  };
  std::vector<std::pair<std::string, EntryVerdict>> judged;
  for (const std::string& name : install_file_names()) {
    judged.emplace_back(name, judge_install_entry(folder, name, own));
  }
  for (const auto& [name, verdict] : judged) {
    if (verdict == EntryVerdict::NotOurs) leave(folder / name, "内容不是本程序安装或更新写入的");
    if (verdict == EntryVerdict::NotAFile) leave(folder / name, "不是普通文件");
    if (verdict != EntryVerdict::Ours) continue;
    if (const int err = remove_known_file(folder / name, places); err != 0) {
      leave(folder / name, "删除失败：" + os_error_text(err));
    }
  }
  std::vector<fs::path> leftovers;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (is_staging_entry_name(it->path().filename().string(), IN_PLACE_FOLDER_PREFIX)) {
      leftovers.push_back(it->path());
    }
  }
  std::sort(leftovers.begin(), leftovers.end());
  for (const fs::path& leftover : leftovers) {
    // Judged by the staged program's content, like every file: a folder of the user's that only
    // has the name keeps everything in it.
    if (judge_staging_folder(leftover, own) != EntryVerdict::Ours) {
      leave(leftover, "其中有不是本程序更新写入的内容");
    } else if (!remove_own_staging_folder(leftover)) {
      leave(leftover, "删除失败：" + os_error_text(errno));
    }
  }
  const std::optional<std::string> home = places.env("HOME");
  if (home && normalize_path_for_compare(*home) == normalize_path_for_compare(folder)) return;
  if (install_made_folder(folder, own) && ::rmdir(folder.c_str()) == 0) return;
  if (!fs::is_empty(folder, ec) || ec) report.kept_folder = folder;
}

// A folder the install made for its entries ("Programs", "applications") goes when it is left
// empty; one with anything in it stays.
void remove_if_empty(const fs::path& folder) { ::rmdir(folder.c_str()); }

}  // namespace

fs::path resolve_uninstall_dir(const SetupOptions& options, const fs::path& own_path,
                               const std::optional<std::string>& recorded,
                               const InstallOwnership& own, const EnvLookup& env) {
  if (options.worker_dir) return *options.worker_dir;
  if (options.install_dir) {
    const std::optional<std::string> home = env("HOME");
    const Result<fs::path> installed =
        install_folder_for(*options.install_dir, home, own, forbidden_install_roots_for(home));
    return installed ? *installed : *options.install_dir;
  }
  if (recorded) return fs::path(*recorded);
  if (!own_path.parent_path().empty()) return own_path.parent_path();
  return default_install_dir_from(env, recorded);
}

std::vector<std::string> uninstall_worker_args(const fs::path& folder, bool silent,
                                               DataChoice choice,
                                               const std::optional<fs::path>& log_path) {
  std::vector<std::string> args{"--uninstall-worker", folder.string()};
  if (silent) args.emplace_back("/VERYSILENT");
  if (choice == DataChoice::Wipe) args.emplace_back("--wipe-data");
  if (choice == DataChoice::Keep) args.emplace_back("--keep-data");
  if (log_path) args.insert(args.end(), {"--log", log_path->string()});
  return args;
}

std::string uninstall_copy_name(pid_t pid, int64_t utc_ms) {
  return std::string(UNINSTALL_COPY_PREFIX) + std::to_string(pid) + "-" + std::to_string(utc_ms);
}

Result<fs::path> write_uninstall_copy(const fs::path& base, std::string_view image,
                                      std::string_view name) {
  const fs::path copy = base / std::string(name);
  const int fd = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
  if (fd < 0) return Err(copy.string() + "：" + os_error_text(errno));
  int err = ::fchmod(fd, 0700) == 0 ? 0 : errno;
  for (size_t done = 0; err == 0 && done < image.size();) {
    const ssize_t n = ::write(fd, image.data() + done, image.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      err = n < 0 ? errno : EIO;
      break;
    }
    done += static_cast<size_t>(n);
  }
  // A file still open for writing cannot be started.
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) {
    ::unlink(copy.c_str());
    return Err(copy.string() + "：" + os_error_text(err));
  }
  return copy;
}

bool hand_over_to_copy(const SetupOptions& options, const fs::path& folder, std::string_view image,
                       const fs::path& base, const Clock& clock) {
  // The folders above the cache folder that the copy's base makes (a home without ~/.cache): the
  // copy removes them again, outermost first in the list.
  std::vector<fs::path> made;
  struct stat st {};
  for (fs::path p = base.parent_path().parent_path();
       p.has_relative_path() && ::lstat(p.c_str(), &st) != 0 && errno == ENOENT;
       p = p.parent_path()) {
    made.insert(made.begin(), p);
  }
  const Result<fs::path> ready = prepare_private_base(base);
  if (!ready) return false;
  const int64_t now_ms = std::max<int64_t>(0, clock.utc_now_ms());
  const Result<fs::path> copy =
      write_uninstall_copy(*ready, image, uninstall_copy_name(::getpid(), now_ms));
  if (!copy) return false;
  // The copy works in the base: a log named relative to this run's folder must still be found.
  std::optional<fs::path> log = options.log_path;
  if (log) {
    std::error_code ec;
    if (const fs::path absolute = fs::absolute(*log, ec); !ec) log = absolute;
  }
  std::vector<std::string> args = uninstall_worker_args(folder, options.silent, options.data_choice, log);
  for (const fs::path& p : made) args.insert(args.end(), {"--made-folder", p.string()});
  return launch_process(*copy, args, *ready);
}

UninstallReport uninstall_app(const fs::path& folder, bool keep_data,
                              const UninstallPlaces& places) {
  UninstallReport report;
  const auto done = [&](std::string_view step) {
    if (places.after_step) places.after_step(step);
  };
  if (places.close_app) {
    places.close_app();
  } else {
    close_running_app(std::nullopt);
  }
  // What is ours is known from the record, which goes last: an uninstall cut short at any point
  // leaves a record that still names what is left.
  const fs::path record = install_record_path_from(places.env);
  const InstallOwnership own = install_ownership_at(record, {}, places.env);
  if (own.damaged) report.damaged_record = DamagedRecord{record, *own.damaged};
  // The entries outside the folder go only when they are the install's or the program's own: one
  // of the user's for a program of theirs called brindlewick stays.
  const std::vector<fs::path> entry_folders{folder, fs::path(own.recorded_folder)};
  const auto remove_own = [&](const fs::path& path, EntryVerdict verdict) {
    if (verdict == EntryVerdict::Ours) unlink_entry(path);
    if (verdict == EntryVerdict::NotOurs) note_left(report, path, "内容不是本程序写入的");
    if (verdict == EntryVerdict::NotAFile) note_left(report, path, "不是普通文件");
  };
  const std::optional<fs::path> entry = menu_entry_path_from(places.env);
  std::vector<fs::path> entries{autostart_entry_path_from(places.env)};
  if (entry) entries.push_back(*entry);
  if (auto desktop = desktop_dir_from(places.env)) entries.push_back(*desktop / SHORTCUT_FILE_NAME);
  for (const fs::path& path : entries) {
    if (!path.empty()) remove_own(path, judge_desktop_entry(path, entry_folders, own));
  }
  done("entries");
  remove_install_folder(folder, own, places, report);
  done("files");
  const std::optional<fs::path> share = xdg_data_home_from(places.env);
  const std::optional<fs::path> icon = menu_icon_path_from(places.env);
  if (icon) {
    const Result<std::string> made = menu_icon_png();
    remove_own(*icon, judge_menu_icon(*icon, own, made ? *made : std::string()));
  }
  done("icon");
  // Folders go only when they are left empty, and only those an install made; a record of an
  // earlier version lists none, and its install folder, "Programs", "applications" and the icon's
  // theme folders are tried as they always were.
  const auto home = places.env("HOME");
  if (own.created_folders) {
    std::vector<std::string> made = *own.created_folders;
    // The deepest first, so a folder is empty when its turn comes.
    std::sort(made.begin(), made.end(), std::greater<>());
    for (const std::string& path : made) {
      if (home && path.starts_with(install_dir_text(*home) + "/")) ::rmdir(path.c_str());
    }
  } else if (share) {
    remove_if_empty(*share / "Programs");
    for (fs::path up = icon ? icon->parent_path() : fs::path(); icon && up != *share &&
                                                                 up.has_relative_path();
         up = up.parent_path()) {
      if (::rmdir(up.c_str()) != 0) break;
    }
    if (entry) remove_if_empty(entry->parent_path());
  }
  done("folders");
  // A damaged record stays for the user to mend or remove: it may be theirs.
  if (!own.damaged) unlink_entry(record);
  done("record");
  // A folder the program's own is removed whole, unless the install folder in it stayed with files
  // of the user's (a record of an earlier version may name such a folder).
  const auto remove_program_folder = [&](const std::optional<fs::path>& tree) {
    if (!tree) return;
    if (report.kept_folder && lies_in_tree(*report.kept_folder, *tree)) {
      note_left(report, *tree, "其中的安装目录里有其他文件");
      return;
    }
    if (!own.rejected_folder.empty() && lies_in_tree(own.rejected_folder, *tree)) {
      note_left(report, *tree, "安装记录指向其中的目录");
      return;
    }
    (void)remove_tree(*tree);
  };
  remove_program_folder(default_cache_dir_from(places.env));
  done("cache");
  if (keep_data) return report;
  // With a keyring the sign-in and the device id live there, not in the data folder; wiping
  // the data promises the credentials go too.
  forget_secret_account();
  remove_program_folder(default_data_dir_from(places.env));
  return report;
}

void report_uninstall(const UninstallReport& report, const std::optional<fs::path>& log_path) {
  std::vector<std::string> lines;
  if (report.damaged_record) {
    // Without a sound record nothing in the install folder counts as ours, so the program files
    // stayed: the user has to finish by hand.
    lines.push_back("安装记录 " + report.damaged_record->path.string() + " 无法使用（" +
                    report.damaged_record->reason +
                    "），程序文件未删除。请自行删除安装目录中的 brindlewick、"
                    "brindlewick-uninstall 和 ThirdPartyNotices.txt，确认记录不是您自己的文件后"
                    "也将其删除；或重新安装后再卸载。");
  }
  for (const LeftEntry& left : report.left) {
    lines.push_back("卸载保留了 " + left.path.string() + "：" + left.reason);
  }
  if (report.kept_folder) {
    lines.push_back("安装目录中还有其他文件，已保留：" + report.kept_folder->string());
  }
  for (const std::string& line : lines) {
    append_log_line(log_path, line);
    std::fprintf(stderr, "brindlewick-uninstall: %s\n", line.c_str());
  }
}

void uninstall_worker(WorkerSender sender, fs::path folder, bool keep_data,
                      const std::optional<fs::path>& log_path) {
  report_uninstall(uninstall_app(folder, keep_data), log_path);
  (void)sender.send(WorkerMessage::close());
}

fs::path uninstall_base_from(const EnvLookup& env) {
  const std::optional<fs::path> cache = default_cache_dir_from(env);
  return cache ? *cache / PRIVATE_BASE_NAME : fs::path();
}

bool path_lies_inside(const fs::path& path, const fs::path& folder) {
  const fs::path p = path.lexically_normal();
  fs::path f = folder.lexically_normal();
  // "/a/b/" ends in an empty component that "/a/b/c" does not have.
  if (!f.has_filename() && f.has_relative_path()) f = f.parent_path();
  const auto [fi, pi] = std::mismatch(f.begin(), f.end(), p.begin(), p.end());
  return fi == f.end() && pi != p.end();
}

void schedule_self_delete(const fs::path& path, const fs::path& base) {
  if (base.is_absolute() && path_lies_inside(path, base)) ::unlink(path.c_str());
}

int run_uninstall(const SetupOptions& options, const fs::path& own_path, std::string_view image) {
  const fs::path record = install_record_path();
  const InstallOwnership own = install_ownership_at(record);
  // A damaged record's folder is not believed.
  const std::optional<nlohmann::ordered_json> values =
      own.damaged ? std::nullopt : read_install_record_values(record);
  const fs::path folder = resolve_uninstall_dir(
      options, own_path, values ? install_location_in(*values) : std::nullopt, own, process_env);
  const fs::path base = uninstall_base_from(process_env);
  if (!options.worker_dir &&
      normalize_path_for_compare(own_path.parent_path()) == normalize_path_for_compare(folder)) {
    // The copy's window asks what to keep. Where no window can open, the copy would fail unseen
    // after this run's 0: say so here instead, with nothing removed. A bare connection is enough
    // to know, and far quicker than starting GTK in a run that is meant to return at once.
    if (!options.silent && !X11Connection::open()) {
      std::fprintf(
          stderr,
          "brindlewick-uninstall: 无法打开窗口：没有可用的显示（没有显示时请加 /VERYSILENT）\n");
      return 1;
    }
    if (hand_over_to_copy(options, folder, image, base)) return 0;
  }
  int code = 0;
  if (options.silent) {
    report_uninstall(uninstall_app(folder, options.data_choice != DataChoice::Wipe),
                     options.log_path);
  } else {
    // The window asks whether to keep the data; the command line's choice is not passed on.
    SetupWorkers workers = default_setup_workers();
    workers.uninstall = [log = options.log_path](WorkerSender sender, fs::path chosen, bool keep) {
      uninstall_worker(std::move(sender), std::move(chosen), keep, log);
    };
    code = run_setup_window({}, folder, true, 0, workers);
  }
  // The folders the hand-over made for the copy (an absent ~/.cache) go too, when left empty.
  for (auto it = options.made_folders.rbegin(); it != options.made_folders.rend(); ++it) {
    ::rmdir(it->c_str());
  }
  schedule_self_delete(own_path, base);
  return code;
}

}  // namespace bw
