#include "settings/install_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/digest.h"
#include "base/file_change.h"
#include "base/file_read.h"
#include "base/text.h"
#include "settings/autostart.h"

namespace bw {

namespace fs = std::filesystem;

namespace {

// The processor this build runs on, as ELF names it.
#if defined(__x86_64__)
constexpr uint16_t NATIVE_MACHINE = 62;
#elif defined(__aarch64__)
constexpr uint16_t NATIVE_MACHINE = 183;
#else
#error "no ELF machine number for this processor"
#endif

uint16_t le16(std::string_view b, size_t at) {
  return uint16_t(uint8_t(b[at]) | uint16_t(uint8_t(b[at + 1])) << 8);
}
uint64_t le64(std::string_view b, size_t at) {
  uint64_t v = 0;
  for (size_t i = 8; i-- > 0;) v = (v << 8) | uint8_t(b[at + i]);
  return v;
}

bool under_root(const std::string& folder_slash, std::string root) {
  while (!root.empty() && root.back() == '/') root.pop_back();
  if (root.empty()) return false;
  if (root.back() == '*') {
    root.pop_back();
    return folder_slash.starts_with(root);
  }
  return folder_slash.starts_with(root + "/");
}

// By kind, for a record that lists no digests: a program is a program of this machine, the
// notices begin with their first line.
bool is_of_own_kind(std::string_view bytes, OwnFileKind kind) {
  if (kind == OwnFileKind::Notices) return bytes.starts_with(NOTICES_FIRST_LINE);
  if (kind == OwnFileKind::Program) return is_native_executable_start(bytes, bytes.size());
  return false;
}

// The file name an interrupted write of it leaves, for the three written files.
std::optional<std::string> written_name_of_temp(std::string_view name) {
  for (const char* written : {MAIN_EXE_NAME, NOTICES_NAME, UNINSTALLER_NAME}) {
    if (name == install_temp_path(written).string()) return std::string(written);
  }
  return std::nullopt;
}

OwnFileKind kind_of(std::string_view name) {
  if (name == NOTICES_NAME) return OwnFileKind::Notices;
  if (name == MAIN_EXE_NAME || name == OLD_PROGRAM_NAME || name == UNINSTALLER_NAME) {
    return OwnFileKind::Program;
  }
  return OwnFileKind::Other;
}

EntryVerdict verdict_of_lstat(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    return errno == ENOENT || errno == ENOTDIR ? EntryVerdict::Absent : EntryVerdict::NotOurs;
  }
  return S_ISREG(st.st_mode) ? EntryVerdict::NotOurs : EntryVerdict::NotAFile;
}

}  // namespace

bool is_staging_entry_name(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix)) return false;
  const std::string_view digits = name.substr(prefix.size());
  if (digits.empty() || digits.size() > 16 || (digits.size() > 1 && digits[0] == '0')) return false;
  return std::all_of(digits.begin(), digits.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

fs::path install_temp_path(const fs::path& target) {
  fs::path tmp = target;
  tmp.replace_extension("bw-tmp");
  return tmp;
}

bool is_install_entry_name(std::string_view name) {
  for (const char* known : INSTALLED_FILE_NAMES) {
    if (name == known) return true;
  }
  return written_name_of_temp(name) || is_staging_entry_name(name, IN_PLACE_FOLDER_PREFIX);
}

std::vector<std::string> install_file_names() {
  std::vector<std::string> names(std::begin(INSTALLED_FILE_NAMES), std::end(INSTALLED_FILE_NAMES));
  for (const char* written : {MAIN_EXE_NAME, NOTICES_NAME, UNINSTALLER_NAME}) {
    names.push_back(install_temp_path(written).string());
  }
  return names;
}

// ---- Folders ----

std::vector<std::string> forbidden_install_roots_for(const std::optional<std::string>& home) {
  std::vector<std::string> roots{"/usr", "/bin", "/sbin", "/lib*", "/etc",  "/boot", "/proc",
                                 "/sys", "/dev", "/var",  "/opt",  "/root", "/run",  "/srv"};
  if (home && !home->empty()) {
    const std::string own = install_dir_text(*home);
    std::erase(roots, own);
  }
  return roots;
}

std::vector<std::string> forbidden_install_roots() {
  return forbidden_install_roots_for(process_env("HOME"));
}

std::string install_dir_text(std::string_view path) {
  std::string text(trim_unicode(path));
  while (!text.empty() && text.back() == '/') text.pop_back();
  if (text.empty()) return text;
  std::string normal = fs::path(text).lexically_normal().string();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal;
}

bool is_safe_install_dir(std::string_view path, const std::vector<std::string>& roots) {
  std::string text(trim_unicode(path));
  while (!text.empty() && text.back() == '/') text.pop_back();
  if (text.size() < 4) return false;
  const std::string folder = install_dir_text(text) + "/";
  return std::none_of(roots.begin(), roots.end(),
                      [&](const std::string& root) { return under_root(folder, root); });
}

bool lies_in_tree(const fs::path& path, const fs::path& tree) {
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(tree, ec)) || !tree.has_filename()) return false;
  const std::string p = normalize_path_for_compare(path);
  const std::string t =
      (fs::path(normalize_path_for_compare(tree.parent_path())) / tree.filename()).string();
  return p == t || p.starts_with(t + "/");
}

std::vector<fs::path> program_folders_from(const EnvLookup& env) {
  std::vector<fs::path> folders;
  for (const auto& folder : {default_data_dir_from(env), default_cache_dir_from(env)}) {
    if (folder) folders.push_back(*folder);
  }
  return folders;
}

std::optional<std::string> unsound_install_location(std::string_view location,
                                                    const EnvLookup& env) {
  const std::string text(trim_unicode(location));
  if (!text.starts_with('/') || install_dir_text(text) != text) {
    return "不是规范的绝对路径";
  }
  const std::optional<std::string> home = env("HOME");
  if (!home || !home->starts_with('/')) return "没有主目录";
  const std::string home_text = install_dir_text(*home);
  const std::string resolved = normalize_path_for_compare(text);
  const std::string resolved_home = normalize_path_for_compare(home_text);
  const auto below = [](const std::string& path, const std::string& folder) {
    return path.starts_with(folder == "/" ? folder : folder + "/") && path != folder;
  };
  if (!below(text, home_text) || !below(resolved, resolved_home)) return "不在主目录中";
  const std::vector<std::string> roots = forbidden_install_roots_for(home);
  if (!is_safe_install_dir(text, roots) || !is_safe_install_dir(resolved, roots)) {
    return "是系统目录";
  }
  for (const fs::path& folder : program_folders_from(env)) {
    if (lies_in_tree(text, folder)) return "在本程序的数据或缓存目录中";
  }
  return std::nullopt;
}

// ---- Files ----

InstallOwnership install_ownership_of_record(const std::optional<nlohmann::ordered_json>& record,
                                             const std::vector<CarriedFile>& carried,
                                             const EnvLookup& env) {
  InstallOwnership own;
  for (const CarriedFile& file : carried) {
    own.carried_files.push_back({file.name, sha256_hex_of(file.bytes)});
    own.carried[file.name] = file.bytes;
    own.digests.insert(own.carried_files.back().sha256);
  }
  if (!record) return own;
  const std::optional<std::string> location = install_location_in(*record);
  if (location) {
    if (auto unsound = unsound_install_location(*location, env)) {
      own.damaged = "InstallLocation " + *location + " " + *unsound;
      own.rejected_folder = *location;
      return own;
    }
    own.recorded_folder = normalize_path_for_compare(std::string(trim_unicode(*location)));
  }
  const RecordedDigests recorded = recorded_digests(*record);
  own.legacy_record = !recorded.lists_files;
  for (const RecordedFile& f : recorded.files) own.digests.insert(f.sha256);
  own.digests.insert(recorded.earlier.begin(), recorded.earlier.end());
  own.created_folders = recorded_created_folders(*record);
  return own;
}

InstallOwnership install_ownership_at(const fs::path& path, const std::vector<CarriedFile>& carried,
                                      const EnvLookup& env) {
  Result<nlohmann::ordered_json> record = read_install_record(path);
  if (record) return install_ownership_of_record(std::move(*record), carried, env);
  InstallOwnership own = install_ownership_of_record(std::nullopt, carried, env);
  if (record.error_code() != ErrCode::FileMissing) own.damaged = record.error();
  return own;
}

std::optional<std::string> read_install_file(const fs::path& path) {
  Result<std::string> bytes = read_regular_file(path, MAX_OWN_FILE_SIZE, LinkPolicy::Refuse);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

EntryVerdict judge_install_file(const fs::path& folder, std::string_view name, OwnFileKind kind,
                                const InstallOwnership& own) {
  const fs::path path = folder / std::string(name);
  const EntryVerdict kind_verdict = verdict_of_lstat(path);
  if (kind_verdict != EntryVerdict::NotOurs) return kind_verdict;
  const std::optional<std::string> bytes = read_install_file(path);
  if (!bytes) return EntryVerdict::NotOurs;
  if (own.digests.contains(sha256_hex_of(*bytes))) return EntryVerdict::Ours;
  if (own.legacy_record && !own.recorded_folder.empty() &&
      normalize_path_for_compare(folder) == own.recorded_folder && is_of_own_kind(*bytes, kind)) {
    return EntryVerdict::Ours;
  }
  return EntryVerdict::NotOurs;
}

EntryVerdict judge_install_entry(const fs::path& folder, std::string_view name,
                                 const InstallOwnership& own) {
  const std::optional<std::string> written = written_name_of_temp(name);
  const EntryVerdict verdict =
      judge_install_file(folder, name, written ? OwnFileKind::Other : kind_of(name), own);
  if (!written || verdict != EntryVerdict::NotOurs) return verdict;
  // What a killed write left: the name only ever holds a whole file (replace_file_through), so
  // it is ours when it is the whole of what this installer carries (its digest, above) or of the
  // file of ours it was to replace; a start of either proves nothing.
  const std::optional<std::string> bytes = read_install_file(folder / std::string(name));
  if (!bytes || bytes->empty()) return EntryVerdict::NotOurs;
  if (judge_install_entry(folder, *written, own) == EntryVerdict::Ours) {
    const std::optional<std::string> target = read_install_file(folder / *written);
    if (target && *target == *bytes) return EntryVerdict::Ours;
  }
  return EntryVerdict::NotOurs;
}

EntryVerdict judge_staging_folder(const fs::path& path, const InstallOwnership& own) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    return errno == ENOENT ? EntryVerdict::Absent : EntryVerdict::NotOurs;
  }
  if (!S_ISDIR(st.st_mode)) return EntryVerdict::NotAFile;
  std::error_code ec;
  EntryVerdict verdict = EntryVerdict::Ours;
  for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name != STAGED_PROGRAM_NAME) {
      verdict = EntryVerdict::NotOurs;
      continue;
    }
    // Only by its digest: an update records the program's digest before the program is
    // named here, and a write cut short leaves nothing under the name (updater/update_install.h).
    if (judge_install_file(path, name, OwnFileKind::Program, own) != EntryVerdict::Ours) {
      verdict = EntryVerdict::NotOurs;
    }
  }
  return ec ? EntryVerdict::NotOurs : verdict;
}

bool remove_own_staging_folder(const fs::path& path, const InstallOwnership& own) {
  return remove_own_folder(in_its_folder(path), STAGED_PROGRAM_NAME,
                           OwnProof::by_digest({own.digests.begin(), own.digests.end()},
                                               MAX_OWN_FILE_SIZE))
      .ok();
}

EntryVerdict judge_desktop_entry(const fs::path& path, const std::vector<fs::path>& folders,
                                 const InstallOwnership& own) {
  const EntryVerdict verdict =
      judge_install_file(path.parent_path(), path.filename().string(), OwnFileKind::Other, own);
  if (verdict != EntryVerdict::NotOurs) return verdict;
  const std::optional<std::string> text = read_install_file(path);
  if (!text || !text->starts_with("[Desktop Entry]\n")) return EntryVerdict::NotOurs;
  for (const fs::path& folder : folders) {
    if (folder.empty()) continue;
    for (const fs::path& program :
         {folder / MAIN_EXE_NAME, fs::path(normalize_path_for_compare(folder)) / MAIN_EXE_NAME}) {
      if (text->find("\nExec=" + quote_desktop_exec_arg(program.string()) + "\n") !=
          std::string::npos) {
        return EntryVerdict::Ours;
      }
    }
  }
  return EntryVerdict::NotOurs;
}

EntryVerdict judge_menu_icon(const fs::path& path, const InstallOwnership& own,
                             std::string_view made) {
  const EntryVerdict verdict =
      judge_install_file(path.parent_path(), path.filename().string(), OwnFileKind::Other, own);
  if (verdict != EntryVerdict::NotOurs || made.empty()) return verdict;
  const std::optional<std::string> bytes = read_install_file(path);
  return bytes && *bytes == made ? EntryVerdict::Ours : EntryVerdict::NotOurs;
}

std::optional<OwnProof> judged_own_content(
    const fs::path& path, const std::function<EntryVerdict(const fs::path&)>& judge) {
  std::optional<std::string> before = read_install_file(path);
  if (!before || judge(path) != EntryVerdict::Ours || read_install_file(path) != before) {
    return std::nullopt;
  }
  return OwnProof::by_content(
      [bytes = std::move(*before)](std::string_view content) { return content == bytes; },
      MAX_OWN_FILE_SIZE);
}

bool is_native_executable_start(std::string_view b, uint64_t size) {
  constexpr size_t HEADER = 64;
  if (b.size() < HEADER || size < b.size() || b[0] != '\x7f' || b.substr(1, 3) != "ELF") {
    return false;
  }
  if (b[4] != 2 || b[5] != 1) return false;  // 64-bit, little-endian
  const uint16_t type = le16(b, 16);
  if ((type != 2 && type != 3) || le16(b, 18) != NATIVE_MACHINE) return false;
  if (le16(b, 52) != HEADER) return false;
  const uint64_t phoff = le64(b, 32);
  const uint64_t phentsize = le16(b, 54), phnum = le16(b, 56);
  if (phnum == 0 || phentsize < 56 || phoff < HEADER || phoff > size) return false;
  return phentsize * phnum <= size - phoff;
}

}  // namespace bw
