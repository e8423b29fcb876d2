#include "setup/install_steps.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <set>
#include <thread>

#include "base/digest.h"
#include "base/file_change.h"
#include "base/file_read.h"
#include "base/text.h"
#include "settings/autostart.h"
#include "settings/install_record.h"
#include "settings/instance_lock.h"
#include "setup/installer_bundle.h"
#include "setup/setup_log.h"
#include "setup/setup_paint.h"
#include "ui/app_command.h"
#include "updater/update_install.h"
#include "updater/update_release.h"
#include "x11/x11_connection.h"
#include "x11/x11_host_window.h"

#ifndef BW_SITE_URL
#define BW_SITE_URL ""
#endif

namespace bw {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr int QUIT_POSTS = 3;
constexpr auto QUIT_POST_GAP = 120ms;
constexpr auto QUIT_WAIT = 4s;
constexpr auto QUIT_POLL = 100ms;
// user-dirs.dirs is a dozen short lines; anything far larger is not one.
constexpr uint64_t USER_DIRS_MAX_BYTES = 64 * 1024;

void ask_running_app_to_quit() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return;
  auto conn = X11Connection::open();
  if (!conn) return;
  for (int post = 0; post < QUIT_POSTS; ++post) {
    const std::vector<xcb_window_t> hosts = find_tray_host_windows((*conn)->xcb(), (*conn)->root());
    if (hosts.empty()) return;
    for (xcb_window_t host : hosts) {
      (void)send_app_command_message((*conn)->xcb(), host, MENU_ID_QUIT);
    }
    std::this_thread::sleep_for(QUIT_POST_GAP);
  }
}

// The user-dirs.dirs value of XDG_DESKTOP_DIR: "$HOME/..." or an absolute path in double quotes.
std::optional<fs::path> user_dirs_desktop(const fs::path& config, const fs::path& home) {
  // The user's own file, which may be a link into their dotfiles; a pipe or device there, or a
  // file of any size, must not hold the uninstall.
  const Result<std::string> read = read_regular_file(config / "user-dirs.dirs", USER_DIRS_MAX_BYTES);
  if (!read) return std::nullopt;
  const std::string_view bytes = *read;
  std::optional<fs::path> found;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    std::string_view line = trim_unicode(bytes.substr(start, end - start));
    start = end + 1;
    constexpr std::string_view KEY = "XDG_DESKTOP_DIR=";
    if (!line.starts_with(KEY)) continue;
    std::string_view value = line.substr(KEY.size());
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
    value = value.substr(1, value.size() - 2);
    if (value.starts_with("$HOME")) {
      const std::string_view rest = value.substr(5);
      if (!rest.empty() && rest.front() != '/') continue;
      found = rest.empty() ? home : home / std::string(rest.substr(1));
    } else if (value.starts_with("/")) {
      found = fs::path(std::string(value));
    }
  }
  return found;
}

// The record, the menu entry and the relaunch name the folder, so it must not depend on the
// folder the installer happened to start in.
fs::path absolute_install_dir(const fs::path& requested) {
  fs::path folder(install_dir_text(requested.string()));
  if (folder.is_relative()) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(folder, ec);
    if (!ec) folder = install_dir_text(absolute.string());
  }
  return folder;
}

// The folders of `dir` and its ancestors that are missing, outermost first, and the folder they
// are made in (the nearest one there).
struct MissingFolder {
  fs::path there;
  std::vector<fs::path> missing;
};
MissingFolder missing_folders(const fs::path& dir) {
  MissingFolder out;
  struct stat st {};
  fs::path p = dir.lexically_normal();
  while (!p.empty() && p.has_relative_path() && p.filename().empty()) p = p.parent_path();
  for (; p.has_relative_path() && ::lstat(p.c_str(), &st) != 0 && errno == ENOENT;
       p = p.parent_path()) {
    out.missing.insert(out.missing.begin(), p);
  }
  out.there = p;
  return out;
}

// Adds to `made` each folder of `missing` that an uninstall may remove again when it leaves it
// empty: those the install makes. The data base folder and the folders above it are everyone's
// and never count.
void note_folders_to_make(const MissingFolder& missing, std::vector<std::string>& made) {
  const std::optional<fs::path> base = xdg_data_home_from(process_env);
  for (const fs::path& folder : missing.missing) {
    const std::string text = folder.lexically_normal().string();
    if (base && (base->lexically_normal() / "").string().starts_with(text + "/")) continue;
    if (std::find(made.begin(), made.end(), text) == made.end()) made.push_back(text);
  }
}

// Makes the missing folders, below the nearest one there, never through a link.
Result<void> make_missing(const MissingFolder& missing) {
  if (missing.missing.empty()) return {};
  const fs::path below = missing.missing.back().lexically_relative(missing.there);
  if (auto made = make_folders({missing.there, below}); !made) return Err(made.error());
  return {};
}

uint8_t to_percent(int p) { return static_cast<uint8_t>(p); }

bool is_hex_digits(std::string_view s, size_t count) {
  return s.size() == count &&
         std::all_of(s.begin(), s.end(), [](char c) { return std::isxdigit(uint8_t(c)) != 0; });
}

// Whether the folder may be written as it stands: missing, empty, or holding nothing but files of
// ours and update staging folders as an update leaves them; the recorded install folder, when
// files of ours are in it, may hold files of other names too. A file of an install's name that is
// not ours never lets the folder be written.
bool folder_is_ours(const fs::path& folder, const InstallOwnership& own) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(folder, ec))) return true;
  bool others = false, ours = false;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (is_staging_entry_name(name, IN_PLACE_FOLDER_PREFIX)) {
      others |= judge_staging_folder(it->path(), own) != EntryVerdict::Ours;
    } else if (is_install_entry_name(name)) {
      if (judge_install_entry(folder, name, own) != EntryVerdict::Ours) return false;
      ours = true;
    } else {
      others = true;
    }
  }
  if (ec) return false;
  const bool recorded =
      !own.recorded_folder.empty() && normalize_path_for_compare(folder) == own.recorded_folder;
  return !others || (recorded && ours);
}

}  // namespace

Result<fs::path> install_folder_for(const fs::path& requested,
                                    const std::optional<std::string>& home,
                                    const InstallOwnership& own,
                                    const std::vector<std::string>& roots) {
  const auto safe = [&](const fs::path& folder) {
    return is_safe_install_dir(folder.string(), roots) &&
           is_safe_install_dir(normalize_path_for_compare(folder), roots);
  };
  // A relative folder is tested as given and as it resolves.
  fs::path folder = absolute_install_dir(requested);
  if (!is_safe_install_dir(requested.string(), roots) || !safe(folder)) {
    return Err(UNSAFE_INSTALL_DIR_TEXT);
  }
  const bool is_home = home && !home->empty() &&
                       normalize_path_for_compare(folder) == normalize_path_for_compare(*home);
  if (is_home || !folder_is_ours(folder, own)) {
    folder /= PRODUCT_FOLDER_NAME;
    if (!safe(folder)) return Err(UNSAFE_INSTALL_DIR_TEXT);
    if (!folder_is_ours(folder, own)) {
      return Err("安装目录中已有其他程序的文件：" + folder.string());
    }
  }
  return folder;
}

bool is_product_folder_name(std::string_view name) {
  return ascii_iequals(name, PRODUCT_FOLDER_NAME);
}

fs::path default_install_dir_from(const EnvLookup& env,
                                  const std::optional<std::string>& recorded) {
  if (recorded) {
    const std::string trimmed(trim_unicode(*recorded));
    if (is_safe_install_dir(trimmed, forbidden_install_roots())) return fs::path(trimmed);
  }
  const auto base = xdg_data_home_from(env);
  return base ? *base / "Programs" / PRODUCT_FOLDER_NAME : fs::path();
}

fs::path default_install_dir() {
  return default_install_dir_from(process_env, read_install_location());
}

std::optional<fs::path> menu_entry_path_from(const EnvLookup& env) {
  const auto base = xdg_data_home_from(env);
  if (!base) return std::nullopt;
  return *base / "applications" / SHORTCUT_FILE_NAME;
}

std::optional<fs::path> menu_icon_path_from(const EnvLookup& env) {
  const auto base = xdg_data_home_from(env);
  if (!base) return std::nullopt;
  const std::string size = std::to_string(MENU_ICON_SIZE);
  return *base / "icons" / "hicolor" / (size + "x" + size) / "apps" /
         (std::string(MENU_ICON_NAME) + ".png");
}

Result<std::string> menu_icon_png() {
  Result<CairoSurface> emblem = load_png_surface(setup_emblem_png());
  if (!emblem) return Err(emblem.error());
  CairoSurface icon(
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, MENU_ICON_SIZE, MENU_ICON_SIZE));
  cairo_t* cr = cairo_create(icon.get());
  const double scale =
      double(MENU_ICON_SIZE) / std::max(1, cairo_image_surface_get_width(emblem->get()));
  cairo_scale(cr, scale, scale);
  cairo_set_source_surface(cr, emblem->get(), 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_paint(cr);
  cairo_destroy(cr);
  std::string png;
  const auto write = [](void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
  };
  if (cairo_surface_write_to_png_stream(icon.get(), write, &png) != CAIRO_STATUS_SUCCESS) {
    return Err("PNG 编码失败");
  }
  return png;
}

std::optional<fs::path> desktop_dir_from(const EnvLookup& env) {
  const std::optional<std::string> home = env("HOME");
  if (!home || home->empty() || home->front() != '/') return std::nullopt;
  fs::path config = fs::path(*home) / ".config";
  if (auto xdg = env("XDG_CONFIG_HOME"); xdg && !xdg->empty() && xdg->front() == '/') {
    config = fs::path(*xdg);
  }
  if (auto desktop = user_dirs_desktop(config, *home)) return desktop;
  return fs::path(*home) / "Desktop";
}

OwnProof install_leftover_proof(const InstallOwnership& own, std::vector<std::string_view> carried) {
  std::set<std::string, std::less<>> digests = own.digests;
  for (std::string_view c : carried) {
    if (!c.empty()) digests.insert(sha256_hex_of(c));
  }
  digests.erase(sha256_hex_of(""));
  return OwnProof::by_digest(std::move(digests), MAX_OWN_FILE_SIZE);
}

Result<void> write_file_atomic(const fs::path& target, std::string_view bytes, mode_t mode,
                               const OwnProof& current, const OwnProof& leftover) {
  const auto failed =
      replace_file_through(in_its_folder(target), install_temp_path(target).filename().string(),
                           bytes, mode, current, leftover);
  if (!failed) return {};
  switch (failed->step) {
    case AtomicWriteStep::Create:
      return Err("无法写入 " + target.string() + "：" + failed->text);
    case AtomicWriteStep::Write:
      return Err("写入文件失败：" + failed->text);
    case AtomicWriteStep::Replace:
      break;
  }
  return Err("无法替换目标文件：" + target.string());
}

std::string shortcut_entry_text(const fs::path& program, const fs::path& folder) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Version=1.0\n"
         "Name=Brindlewick\n"
         "Comment=Brindlewick\n"
         "Exec=" +
         quote_desktop_exec_arg(program.string()) +
         "\n"
         "Path=" +
         escape_desktop_string(folder.string()) +
         "\n"
         "Icon=" +
         std::string(MENU_ICON_NAME) +
         "\n"
         "Terminal=false\n"
         "Categories=Utility;\n";
}

Result<void> create_shortcut(const fs::path& entry, const fs::path& program, const fs::path& folder,
                             mode_t mode, const OwnProof& current, const OwnProof& leftover) {
  // Through its fixed temporary name, whose leftover an uninstall judges by its content.
  if (auto saved =
          write_file_atomic(entry, shortcut_entry_text(program, folder), mode, current, leftover);
      !saved) {
    return Err("保存 .desktop 失败：" + saved.error());
  }
  return {};
}

Result<void> register_app(const fs::path& folder, const fs::path& program,
                          const fs::path& uninstaller, std::string_view version, uint64_t size_kib,
                          const std::vector<RecordedFile>& files,
                          const std::vector<std::string>& elsewhere,
                          const std::optional<std::vector<std::string>>& created) {
  InstallRecord record;
  record.display_name = "Brindlewick";
  record.display_version = std::string(version);
  record.publisher = "Brindlewick";
  record.url_info_about = BW_SITE_URL;
  record.url_update_info = BW_SITE_URL;
  record.display_icon = program.string();
  std::string location = folder.string();
  while (location.size() > 1 && location.back() == '/') location.pop_back();
  record.install_location = location;
  // A record names the uninstaller only while it is there: before an install wrote it (or when
  // it could not), the record names none, and the installer's /UNINSTALL finishes.
  std::error_code ec;
  if (fs::is_regular_file(fs::symlink_status(uninstaller, ec))) {
    record.uninstall_string = {uninstaller.string(), "--uninstall"};
    record.quiet_uninstall_string = {uninstaller.string(), "--uninstall", "/VERYSILENT"};
  }
  record.estimated_size = static_cast<uint32_t>(std::clamp<uint64_t>(size_kib, 1024, UINT32_MAX));
  record.files = files;
  record.created_folders = created;
  const fs::path path = install_record_path();
  RecordedDigests previous;
  // A damaged record's digests are not carried on: an edited one must not make a user's file ours.
  if (const auto values = read_install_record_values(path);
      values && !install_ownership_of_record(values).damaged) {
    previous = recorded_digests(*values);
  }
  previous.earlier.insert(previous.earlier.end(), elsewhere.begin(), elsewhere.end());
  record.earlier_digests = carried_earlier_digests(previous, files);
  if (auto written = write_install_record(path, record); !written) {
    return Err("注册卸载项失败：" + written.error());
  }
  return {};
}

std::vector<std::string> program_lock_names_in(const fs::path& folder) {
  const std::string base = SINGLE_INSTANCE_NAME_BASE;
  const std::string default_file = single_instance_file_name(base);
  // Where an instance's own 16 hex digits stand in its file name.
  const std::string model = single_instance_file_name(base + "-" + std::string(16, '0'));
  const size_t digits = model.find(std::string(16, '0'));
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name == default_file) names.push_back(base);
    if (name.size() != model.size()) continue;
    const std::string own = base + "-" + name.substr(digits, 16);
    if (is_hex_digits(own.substr(base.size() + 1), 16) && single_instance_file_name(own) == name) {
      names.push_back(own);
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

void close_running_app(const std::optional<fs::path>& log_path, const Clock& clock) {
  ask_running_app_to_quit();
  // An instance with a data folder of its own holds a lock of its own name: every one counts.
  const fs::path folder = private_runtime_dir().value_or(cache_dir());
  const auto all_free = [&] {
    for (const std::string& name : program_lock_names_in(folder)) {
      // A lock file that cannot be probed counts as held, as the Windows probe's failure did.
      const Result<bool> in_use = single_instance_in_use(name);
      if (!in_use.ok() || *in_use) return false;
    }
    return true;
  };
  const Instant deadline = clock.steady_now() + QUIT_WAIT;
  while (clock.steady_now() < deadline) {
    if (all_free()) {
      append_log_line(log_path, SetupLogLine::RunningAppQuit);
      return;
    }
    std::this_thread::sleep_for(QUIT_POLL);
  }
}

Result<fs::path> run_install_sequence(std::string_view image, const fs::path& requested,
                                      const InstallForm& form) {
  const auto progress = [&](int percent) {
    if (form.progress) form.progress(to_percent(percent));
  };
  // What counts as ours in a folder depends on the files this installer carries, so the bundle is
  // read first; a damaged one is reported after the folder, as always.
  BundleRead<InstallerBundle> read = find_bundle(image);
  const InstallerBundle* carried = std::get_if<InstallerBundle>(&read);
  const fs::path record = install_record_path();
  const InstallOwnership own =
      install_ownership_at(record, carried ? carried_files(*carried) : std::vector<CarriedFile>{});
  const Result<fs::path> chosen =
      install_folder_for(requested, process_env("HOME"), own, forbidden_install_roots());
  if (!chosen) return Err(chosen.error());
  const fs::path& folder = *chosen;
  for (const fs::path& program_folder : program_folders_from(process_env)) {
    if (lies_in_tree(folder, program_folder)) {
      return Err("安装目录不能位于本程序的数据或缓存目录中：" + folder.string());
    }
  }
  progress(12);
  if (form.silent) append_log_line(form.log_path, SetupLogLine::Unpacking, folder.string());

  if (const BundleError* error = std::get_if<BundleError>(&read)) {
    return Err(bundle_error_message(*error));
  }
  const InstallerBundle& bundle = *carried;
  progress(34);

  // The folders this install makes, and those earlier installs made that are still there, are the
  // only ones an uninstall may remove.
  std::vector<std::string> created = own.created_folders.value_or(std::vector<std::string>{});
  if (!own.created_folders && !own.recorded_folder.empty()) {
    // An earlier version's record lists none: what its uninstall would have removed counts.
    if (folder.filename() == PRODUCT_FOLDER_NAME) created.push_back(folder.string());
    if (const auto share = xdg_data_home_from(process_env)) {
      created.push_back((*share / "Programs").string());
      created.push_back((*share / "applications").string());
      if (const auto icon = menu_icon_path_from(process_env)) {
        for (fs::path up = icon->parent_path(); up != *share && up.has_relative_path();
             up = up.parent_path()) {
          created.push_back(up.string());
        }
      }
    }
  }
  std::erase_if(created, [](const std::string& path) {
    std::error_code ec;
    return !fs::is_directory(fs::symlink_status(path, ec));
  });

  // An entry or icon of the install's names that is the user's own (one for a program of theirs
  // called brindlewick) is never replaced: the install goes on without it and says so.
  const auto may_replace = [&](const fs::path& path, EntryVerdict verdict) {
    if (verdict == EntryVerdict::Absent || verdict == EntryVerdict::Ours) return true;
    const std::string rest = path.string() + "：不是本程序写入的";
    if (form.silent) append_log_line(form.log_path, SetupLogLine::InstallKept, rest);
    const std::string line = setup_log_line(SetupLogLine::InstallKept, rest);
    std::fprintf(stderr, "brindlewick-setup: %s\n", line.c_str());
    return false;
  };
  const std::vector<fs::path> entry_folders{folder, fs::path(own.recorded_folder)};
  // Without its icon the entry still starts the program; the menu shows a generic one.
  const Result<std::string> icon_png = menu_icon_png();
  std::optional<fs::path> icon = menu_icon_path_from(process_env);
  if (icon && (!icon_png || !may_replace(*icon, judge_menu_icon(*icon, own, *icon_png)))) {
    icon.reset();
  }
  std::optional<fs::path> entry = menu_entry_path_from(process_env);
  if (entry && !may_replace(*entry, judge_desktop_entry(*entry, entry_folders, own))) {
    entry.reset();
  }
  std::optional<fs::path> shortcut;
  if (form.desktop_shortcut) {
    if (auto desktop = desktop_dir_from(process_env)) {
      shortcut = *desktop / SHORTCUT_FILE_NAME;
      if (!may_replace(*shortcut, judge_desktop_entry(*shortcut, entry_folders, own))) {
        shortcut.reset();
      }
    }
  }

  // Every folder and file the install makes is in the record before it is made, so that a run
  // cut short at any point leaves nothing a later install or an uninstall does not know as ours:
  // the folders it makes, and the digests of what it writes (the menu icon's, outside the
  // folder, is kept with the earlier ones).
  const MissingFolder install_folders = missing_folders(folder);
  std::optional<MissingFolder> icon_folders, entry_folder, shortcut_folder;
  note_folders_to_make(install_folders, created);
  if (icon)
    note_folders_to_make(icon_folders.emplace(missing_folders(icon->parent_path())), created);
  if (entry) {
    note_folders_to_make(entry_folder.emplace(missing_folders(entry->parent_path())), created);
  }
  if (shortcut) {
    note_folders_to_make(shortcut_folder.emplace(missing_folders(shortcut->parent_path())),
                         created);
  }
  std::sort(created.begin(), created.end());
  created.erase(std::unique(created.begin(), created.end()), created.end());
  std::vector<std::string> elsewhere;
  if (icon_png) elsewhere.push_back(sha256_hex(*icon_png));
  std::vector<std::string> digests = elsewhere;
  for (const RecordedFile& file : own.carried_files) digests.push_back(file.sha256);
  const fs::path program = folder / MAIN_EXE_NAME;
  const fs::path uninstaller = folder / UNINSTALLER_NAME;
  const uint64_t size =
      (bundle.main_exe.size() + bundle.notices.size() + bundle.uninstaller_exe.size()) / 1024;
  {
    // An install over the recorded one keeps its record as it is until the new files are in
    // place; any other starts one that knows nothing written yet.
    const bool same_folder =
        !own.damaged && normalize_path_for_compare(folder) == own.recorded_folder;
    const Result<void> r = same_folder ? add_install_record_digests(record, digests, created)
                                       : register_app(folder, program, uninstaller, bundle.version,
                                                      size, {}, digests, created);
    if (!r) {
      // Nothing is written yet (a folder in the record's place, a full disk): the install stops.
      return Err("安装记录无法写入，未安装任何文件：" + record.string() + "：" + r.error());
    }
  }

  close_running_app(form.silent ? form.log_path : std::nullopt);
  progress(52);

  if (auto made = make_missing(install_folders); !made) {
    return Err("无法创建安装目录：" + made.error());
  }

  // A program still running from its file cannot be opened for writing: move it aside so the new
  // file can take its name.
  const auto judge_entry = [&](const fs::path& path) {
    return judge_install_entry(path.parent_path(), path.filename().string(), own);
  };
  // What stands at a name is replaced only when it is an install's own, as judged now.
  const auto ours_at = [](const fs::path& path,
                          const std::function<EntryVerdict(const fs::path&)>& judge) {
    return judged_own_content(path, judge).value_or(OwnProof::nothing());
  };
  if (is_running_program(in_its_folder(program))) {
    (void)rename_file_over(in_its_folder(program), OLD_PROGRAM_NAME,
                           ours_at(folder / OLD_PROGRAM_NAME, judge_entry));
  }

  // What an interrupted install left under a temporary name goes when its content is one an install
  // wrote or one this installer writes, whole: the name only ever holds a whole file.
  const std::string entry_text = shortcut_entry_text(program, folder);
  std::vector<std::string_view> writes{bundle.main_exe, bundle.notices, bundle.uninstaller_exe,
                                       entry_text};
  if (icon_png) writes.push_back(*icon_png);
  const OwnProof leftover = install_leftover_proof(own, writes);
  if (auto r = write_file_atomic(program, bundle.main_exe, 0755, ours_at(program, judge_entry),
                                 leftover);
      !r) {
    return Err(r.error());
  }
  progress(74);
  if (auto r = write_file_atomic(folder / NOTICES_NAME, bundle.notices, 0644,
                                 ours_at(folder / NOTICES_NAME, judge_entry), leftover);
      !r) {
    return Err(r.error());
  }
  std::vector<RecordedFile> written(own.carried_files.begin(), own.carried_files.begin() + 2);
  if (write_file_atomic(uninstaller, bundle.uninstaller_exe, 0755,
                        ours_at(uninstaller, judge_entry), leftover)) {
    written.push_back(own.carried_files[2]);
  }
  // Earlier leftovers go only when they are ours; the folder was chosen because they are.
  for (const char* name : {LEFTOVER_NAMES[0], LEFTOVER_NAMES[1], OLD_PROGRAM_NAME}) {
    if (const std::optional<OwnProof> ours = judged_own_content(folder / name, judge_entry)) {
      (void)remove_own_file({folder, name}, *ours);
    }
  }
  progress(86);

  // The menu's files are replaced only when they are an install's own: a user's entry or icon of
  // that name stays.
  const std::vector<fs::path> program_folders{folder, fs::path(own.recorded_folder)};
  const auto judge_shortcut = [&](const fs::path& path) {
    return judge_desktop_entry(path, program_folders, own);
  };
  if (icon && make_missing(*icon_folders)) {
    const auto judge_icon = [&](const fs::path& path) {
      return judge_menu_icon(path, own, *icon_png);
    };
    (void)write_file_atomic(*icon, *icon_png, 0644, ours_at(*icon, judge_icon), leftover);
  }
  if (entry && make_missing(*entry_folder)) {
    (void)create_shortcut(*entry, program, folder, 0644, ours_at(*entry, judge_shortcut), leftover);
  }
  if (shortcut && make_missing(*shortcut_folder)) {
    (void)create_shortcut(*shortcut, program, folder, 0755, ours_at(*shortcut, judge_shortcut),
                          leftover);
  }

  if (auto r = register_app(folder, program, uninstaller, bundle.version, size, written, elsewhere,
                            created);
      !r) {
    return Err(r.error());
  }
  progress(100);
  return program;
}

void send_progress(const WorkerSender& sender, uint8_t percent) {
  (void)sender.send(WorkerMessage::progress(percent));
}

void install_worker(WorkerSender sender, std::string image, fs::path folder,
                    bool desktop_shortcut) {
  InstallForm form;
  form.progress = [&](uint8_t percent) { send_progress(sender, percent); };
  form.desktop_shortcut = desktop_shortcut;
  Result<fs::path> installed = run_install_sequence(image, folder, form);
  if (installed) {
    (void)sender.send(WorkerMessage::done(installed->string()));
  } else {
    (void)sender.send(WorkerMessage::failed(installed.error()));
  }
}

}  // namespace bw
