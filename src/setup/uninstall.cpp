#include "setup/uninstall.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <thread>

#include "base/file_change.h"
#include "base/process.h"
#include "base/unseen_file.h"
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

constexpr ProgramFile UNINSTALL_COPY_ROW{.folder = ProgramFolder::Cache,
                                         .place = "tmp/brindlewick-uninstall-*",
                                         .reads_as_ours = nullptr,
                                         .limit = MAX_OWN_FILE_SIZE,
                                         .writer = "the uninstaller's hand-over to its copy",
                                         .cleaned_at_start = false,
                                         .wiped = true,
                                         .at_start = AtStart::NotOpened};

namespace {

std::span<const ProgramFile* const> handed_files;

constexpr int KNOWN_FILE_TRIES = 8;
constexpr auto KNOWN_FILE_PAUSE = 120ms;

using Judge = std::function<EntryVerdict(const fs::path&)>;

// The proof that the file at `path` is ours, as `judge` finds it now: its very bytes.
OwnProof judged_ours(const fs::path& path, const Judge& judge) {
  return judged_own_content(path, judge).value_or(OwnProof::nothing());
}

void note_left(UninstallReport& report, const fs::path& path, std::string reason) {
  report.left.push_back({path, std::move(reason)});
}

// Nothing once the file is gone, else the error of the last of its tries.
std::optional<std::string> remove_known_file(const fs::path& path, const OwnProof& ours,
                                             const UninstallPlaces& places) {
  std::string err;
  for (int attempt = 0; attempt < KNOWN_FILE_TRIES; ++attempt) {
    // Only while the file still holds what was judged ours.
    const Result<void> removed = remove_own_file(in_its_folder(path), ours);
    if (removed) return {};
    err = removed.error();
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
// left, and the update staging folders whose program is ours, all but the uninstaller, which goes
// last (remove_uninstaller). Everything is judged before anything goes: an interrupted write is
// judged against the file it was to replace. A folder whose path (as given or as it resolves
// through links) is a system folder is not touched; entries of other names always stay.
void remove_install_files(const fs::path& folder, const InstallOwnership& own,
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
  const Judge judge = [&](const fs::path& path) {
    return judge_install_entry(path.parent_path(), path.filename().string(), own);
  };
  struct Judged {
    std::string name;
    EntryVerdict verdict;
    OwnProof ours;
  };
  std::vector<Judged> judged;
  for (const std::string& name : install_file_names()) {
    if (name == UNINSTALLER_NAME) continue;
    judged.push_back({name, judge(folder / name), judged_ours(folder / name, judge)});
  }
  for (const auto& [name, verdict, ours] : judged) {
    if (verdict == EntryVerdict::NotOurs) leave(folder / name, "内容不是本程序安装或更新写入的");
    if (verdict == EntryVerdict::NotAFile) leave(folder / name, "不是普通文件");
    if (verdict != EntryVerdict::Ours) continue;
    if (const auto err = remove_known_file(folder / name, ours, places)) {
      leave(folder / name, "删除失败：" + *err);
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
    } else if (!remove_own_staging_folder(leftover, own)) {
      leave(leftover, "删除失败");
    }
  }
}

// Removes a folder an install recorded as made, when it is empty: only one written as a plain
// absolute path inside the home (no ".", "..", empty part or trailing "/"), reached below the
// home without following a link. A path that meets none of this names nothing an install made.
// A folder the record lists goes only when it holds, or is, a place the install put something
// (its folder, an entry, the icon, the record): a record edited to list a folder of the user's
// (an empty ~/Music) removes nothing.
void remove_made_folder(const std::string& path, const std::optional<std::string>& home,
                        const std::vector<fs::path>& placed) {
  if (!home || !home->starts_with('/')) return;
  const std::string home_text = install_dir_text(*home);
  if (install_dir_text(path) != path || !path.starts_with(home_text + "/")) return;
  if (std::none_of(placed.begin(), placed.end(),
                   [&](const fs::path& p) { return !p.empty() && lies_in_tree(p, path); })) {
    return;
  }
  (void)remove_empty_folder({home_text, fs::path(path).lexically_relative(home_text)});
}

// The folders installs made, deepest first, each when it is empty.
void remove_made_folders(const InstallOwnership& own, const std::optional<fs::path>& share,
                         const std::optional<fs::path>& icon, const std::optional<fs::path>& entry,
                         const std::optional<std::string>& home,
                         const std::vector<fs::path>& placed) {
  if (own.created_folders) {
    std::vector<std::string> made = *own.created_folders;
    std::sort(made.begin(), made.end(), std::greater<>());
    for (const std::string& path : made) remove_made_folder(path, home, placed);
    return;
  }
  // A record of an earlier version lists none: "Programs", "applications" and the icon's theme
  // folders are tried as they always were.
  if (!share) return;
  (void)remove_empty_folder({*share, "Programs"});
  if (icon) {
    for (fs::path up = icon->parent_path().lexically_relative(*share);
         !up.empty() && up != "." && !up.native().starts_with(".."); up = up.parent_path()) {
      if (!remove_empty_folder({*share, up})) break;
    }
  }
  if (entry) (void)remove_empty_folder(in_its_folder(entry->parent_path()));
}

// What a write of an entry or the icon cut short left beside it under its fixed temporary name,
// when its content shows it is the install's.
void remove_entry_leftover(const fs::path& path, const Judge& judge) {
  const fs::path tmp = install_temp_path(path);
  (void)remove_own_file(in_its_folder(tmp), judged_ours(tmp, judge));
}

// The record's own leftover under its temporary name: a whole record as the install writes them.
void remove_record_leftover(const fs::path& record) {
  if (record.empty()) return;
  const fs::path tmp = record.parent_path() / install_record_temp_name(record);
  (void)remove_own_file(in_its_folder(tmp), install_record_leftover_proof());
}

}  // namespace

void hand_program_files(std::span<const ProgramFile* const> files) { handed_files = files; }

std::span<const ProgramFile* const> handed_program_files() { return handed_files; }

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
  // Only the uninstaller lies in an install folder; a setup lies where it was downloaded, with
  // the notices that came with it. (With a damaged record no program file is removed anyway, and
  // the folder only decides which entries count as starting the install's program.)
  if (!own_path.parent_path().empty() &&
      (own_path.filename() == UNINSTALLER_NAME || own.damaged)) {
    return own_path.parent_path();
  }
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
  auto file = create_new_file({base, std::string(name)}, 0700);
  if (!file) return Err(copy.string() + "：" + file.error());
  int err = write_all(file->fd(), image);
  // The very file made here, as the failed write left it, is all a failure removes.
  struct stat made {};
  if (::fstat(file->fd(), &made) != 0 && err == 0) err = errno;
  // A file still open for writing cannot be started.
  if (const int closed = file->close(); err == 0) err = closed;
  if (err != 0) {
    (void)remove_own_file({base, std::string(name)}, OwnProof::by_identity(made));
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
  return launch_process(*copy, launched<UNINSTALL_COPY_PREFIX>(), args, *ready);
}

UninstallReport uninstall_app(const fs::path& folder, bool keep_data,
                              const UninstallPlaces& places) {
  UninstallReport report;
  if (places.close_app) {
    places.close_app();
  } else {
    close_running_app(std::nullopt);
  }
  // What is ours is known from the record, which goes last: an uninstall cut short at any point
  // leaves a record that still names what is left, and names an uninstaller only while it is
  // there.
  const fs::path record = install_record_path_from(places.env);
  InstallOwnership own = install_ownership_at(record, {}, places.env);
  if (!own.damaged && !places.carried.empty()) {
    own = install_ownership_at(record, places.carried, places.env);
  }
  if (own.damaged) report.damaged_record = DamagedRecord{record, *own.damaged};
  // The entries outside the folder go only when they are the install's or the program's own: one
  // of the user's for a program of theirs called brindlewick stays.
  const std::vector<fs::path> entry_folders{folder, fs::path(own.recorded_folder)};
  const auto remove_own = [&](const fs::path& path, const Judge& judge) {
    const EntryVerdict verdict = judge(path);
    if (verdict == EntryVerdict::Ours) {
      (void)remove_own_file(in_its_folder(path), judged_ours(path, judge));
    }
    if (verdict == EntryVerdict::NotOurs) note_left(report, path, "内容不是本程序写入的");
    if (verdict == EntryVerdict::NotAFile) note_left(report, path, "不是普通文件");
  };
  const std::optional<fs::path> entry = menu_entry_path_from(places.env);
  std::vector<fs::path> entries{autostart_entry_path_from(places.env)};
  if (entry) entries.push_back(*entry);
  if (auto desktop = desktop_dir_from(places.env)) entries.push_back(*desktop / SHORTCUT_FILE_NAME);
  const auto judge_entry = [&](const fs::path& path) {
    return judge_desktop_entry(path, entry_folders, own);
  };
  for (const fs::path& path : entries) {
    if (path.empty()) continue;
    remove_own(path, judge_entry);
    remove_entry_leftover(path, judge_entry);
  }
  remove_install_files(folder, own, places, report);
  const std::optional<fs::path> share = xdg_data_home_from(places.env);
  const std::optional<fs::path> icon = menu_icon_path_from(places.env);
  if (icon) {
    const Result<std::string> made = menu_icon_png();
    const auto judge_icon = [&](const fs::path& path) {
      return judge_menu_icon(path, own, made ? *made : std::string());
    };
    remove_own(*icon, judge_icon);
    remove_entry_leftover(*icon, judge_icon);
  }
  // Folders go only when they are left empty, and only those an install made; the one holding
  // the uninstaller stays until it goes.
  const auto home = places.env("HOME");
  std::vector<fs::path> placed = entries;
  placed.insert(placed.end(), {folder, record});
  if (icon) placed.push_back(*icon);
  remove_made_folders(own, share, icon, entry, home, placed);
  // A folder the program's own is removed whole, unless the install folder in it stayed with files
  // of the user's (a record of an earlier version may name such a folder).
  std::error_code ec;
  bool folder_kept = false;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    folder_kept = folder_kept || it->path().filename() != UNINSTALLER_NAME ||
                  judge_install_entry(folder, UNINSTALLER_NAME, own) != EntryVerdict::Ours;
  }
  const auto remove_program_folder = [&](const std::optional<fs::path>& tree,
                                         ProgramFolder kind) {
    if (!tree) return;
    if (folder_kept && lies_in_tree(folder, *tree)) {
      note_left(report, *tree, "其中的安装目录里有其他文件");
      return;
    }
    if (!own.rejected_folder.empty() && lies_in_tree(own.rejected_folder, *tree)) {
      note_left(report, *tree, "安装记录指向其中的目录");
      return;
    }
    // The program's own folder, wiped at the user's word: each file goes by what shows it is
    // ours; a file the user dropped in stays, with the folders holding it.
    (void)wipe_own_tree(in_its_folder(*tree), [&](const fs::path& below) {
      return registry_proof(places.files, kind, below, own.digests);
    });
    // Without the registry nothing could be shown to be ours: say what stayed rather than
    // report the wipe done.
    std::error_code gone;
    if (places.files.empty() && fs::exists(*tree, gone)) {
      note_left(report, *tree, "卸载程序未得到程序文件的登记表");
    }
  };
  // A change the program was killed in the middle of left a file under a temporary name; its
  // note, in the data folder, says which, as it tells the program's next start.
  if (const auto data = default_data_dir_from(places.env)) {
    (void)finish_interrupted_changes({*data, UNFINISHED_WRITES_DIR});
  }
  remove_program_folder(default_cache_dir_from(places.env), ProgramFolder::Cache);
  if (!keep_data) {
    // With a keyring the sign-in and the device id live there, not in the data folder; wiping
    // the data promises the credentials go too.
    forget_secret_account();
    remove_program_folder(default_data_dir_from(places.env), ProgramFolder::Data);
  }
  // A damaged record stays for the user to mend or remove: it may be theirs. A sound one first
  // stops naming the uninstaller, which goes next with the folders that held it.
  if (!own.damaged) (void)drop_install_record_uninstaller(record);
  if (fs::is_directory(folder, ec) &&
      is_safe_install_dir(folder.string(), places.forbidden_roots) &&
      is_safe_install_dir(normalize_path_for_compare(folder), places.forbidden_roots)) {
    const EntryVerdict verdict = judge_install_entry(folder, UNINSTALLER_NAME, own);
    if (verdict == EntryVerdict::NotOurs) {
      note_left(report, folder / UNINSTALLER_NAME, "内容不是本程序安装或更新写入的");
    } else if (verdict == EntryVerdict::NotAFile) {
      note_left(report, folder / UNINSTALLER_NAME, "不是普通文件");
    } else if (verdict == EntryVerdict::Ours) {
      const Judge judge = [&](const fs::path& path) {
        return judge_install_entry(path.parent_path(), path.filename().string(), own);
      };
      if (const auto err = remove_known_file(
              folder / UNINSTALLER_NAME, judged_ours(folder / UNINSTALLER_NAME, judge), places)) {
        note_left(report, folder / UNINSTALLER_NAME, "删除失败：" + *err);
      }
    }
    const bool is_home =
        home && normalize_path_for_compare(*home) == normalize_path_for_compare(folder);
    if (!is_home) {
      if (own.created_folders) {
        if (install_made_folder(folder, own)) remove_made_folder(folder.string(), home, {folder});
      } else if (install_made_folder(folder, own)) {
        (void)remove_empty_folder(in_its_folder(folder));
      }
      remove_made_folders(own, share, icon, entry, home, placed);
      if (fs::is_directory(folder, ec) && (!fs::is_empty(folder, ec) || ec)) {
        report.kept_folder = folder;
      }
    }
  }
  if (!own.damaged && !record.empty())
    (void)remove_own_file(in_its_folder(record), install_record_proof());
  remove_record_leftover(record);
  return report;
}

void report_uninstall(const UninstallReport& report, const std::optional<fs::path>& log_path) {
  std::vector<std::pair<SetupLogLine, std::string>> lines;
  if (report.damaged_record) {
    // Without a sound record nothing in the install folder counts as ours, so the program files
    // stayed: the user has to finish by hand.
    lines.emplace_back(SetupLogLine::RecordUnusable,
                       report.damaged_record->path.string() + " 无法使用（" +
                           report.damaged_record->reason +
                           "），程序文件未删除。请自行删除安装目录中的 brindlewick、"
                           "brindlewick-uninstall 和 ThirdPartyNotices.txt，确认记录不是您自己的"
                           "文件后也将其删除；或重新安装后再卸载。");
  }
  for (const LeftEntry& left : report.left) {
    lines.emplace_back(SetupLogLine::UninstallKept, left.path.string() + "：" + left.reason);
  }
  if (report.kept_folder) {
    lines.emplace_back(SetupLogLine::FolderKept, report.kept_folder->string());
  }
  for (const auto& [head, rest] : lines) {
    append_log_line(log_path, head, rest);
    std::fprintf(stderr, "brindlewick-uninstall: %s\n", setup_log_line(head, rest).c_str());
  }
}

void uninstall_worker(WorkerSender sender, fs::path folder, bool keep_data,
                      const std::optional<fs::path>& log_path,
                      const std::vector<CarriedFile>& carried) {
  UninstallPlaces places;
  places.carried = carried;
  (void)sender.send(WorkerMessage::progress(12));
  report_uninstall(uninstall_app(folder, keep_data, places), log_path);
  (void)sender.send(WorkerMessage::done({}));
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

void schedule_self_delete(const fs::path& path, const fs::path& base, const OwnProof& self) {
  if (base.is_absolute() && path_lies_inside(path, base)) {
    (void)remove_own_file(in_its_folder(path), self);
  }
}

int run_uninstall(const SetupOptions& options, const fs::path& own_path, std::string_view image) {
  // The copy's own file goes first: the name at once, the file when the process ends, so an
  // uninstall killed at any later point leaves no copy in the private folder.
  // Known by its bytes: the copy was written from this very image.
  const OwnProof self =
      OwnProof::by_content([image](std::string_view bytes) { return bytes == image; });
  if (options.worker_dir) schedule_self_delete(own_path, uninstall_base_from(process_env), self);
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
  // An installer that uninstalls knows what an install cut short may have left of its files.
  const BundleRead<InstallerBundle> bundle = find_bundle(image);
  std::vector<CarriedFile> carried;
  if (const InstallerBundle* files = std::get_if<InstallerBundle>(&bundle)) {
    carried = carried_files(*files);
  }
  int code = 0;
  if (options.silent) {
    UninstallPlaces places;
    places.carried = carried;
    report_uninstall(uninstall_app(folder, options.data_choice != DataChoice::Wipe, places),
                     options.log_path);
  } else {
    // The window asks whether to keep the data; the command line's choice is not passed on.
    SetupWorkers workers = default_setup_workers();
    workers.uninstall = [log = options.log_path, &carried](WorkerSender sender, fs::path chosen,
                                                           bool keep) {
      uninstall_worker(std::move(sender), std::move(chosen), keep, log, carried);
    };
    code = run_setup_window({}, folder, true, 0, workers);
  }
  // The folders the hand-over made for the copy (an absent ~/.cache) go too, when left empty.
  for (auto it = options.made_folders.rbegin(); it != options.made_folders.rend(); ++it) {
    (void)remove_empty_folder(in_its_folder(*it));
  }
  schedule_self_delete(own_path, base, self);
  return code;
}

}  // namespace bw
