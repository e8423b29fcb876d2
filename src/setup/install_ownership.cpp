#include "setup/install_ownership.h"

#include "settings/autostart.h"
#include "setup/install_steps.h"
#include "updater/update_release.h"

namespace bw {

namespace fs = std::filesystem;

namespace {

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

}  // namespace

InstallOwnership install_ownership(const std::optional<nlohmann::ordered_json>& record,
                                   const InstallerBundle* bundle) {
  InstallOwnership own = install_ownership_of_record(record);
  if (bundle) {
    for (const auto& [name, bytes] :
         {std::pair<const char*, std::string_view>{MAIN_EXE_NAME, bundle->main_exe},
          {NOTICES_NAME, bundle->notices},
          {UNINSTALLER_NAME, bundle->uninstaller_exe}}) {
      own.carried_files.push_back({name, sha256_hex(bytes)});
      own.carried[name] = bytes;
      own.digests.insert(own.carried_files.back().sha256);
    }
  }
  return own;
}

EntryVerdict judge_install_entry(const fs::path& folder, std::string_view name,
                                 const InstallOwnership& own) {
  const std::optional<std::string> written = written_name_of_temp(name);
  const EntryVerdict verdict =
      judge_install_file(folder, name, written ? OwnFileKind::Other : kind_of(name), own);
  if (!written || verdict != EntryVerdict::NotOurs) return verdict;
  // A write cut short: the start of what this installer carries, or of the file of ours it was to
  // replace.
  const std::optional<std::string> bytes = read_install_file(folder / std::string(name));
  if (!bytes) return EntryVerdict::NotOurs;
  if (const auto carried = own.carried.find(*written);
      carried != own.carried.end() && carried->second.starts_with(*bytes)) {
    return EntryVerdict::Ours;
  }
  if (judge_install_entry(folder, *written, own) == EntryVerdict::Ours) {
    const std::optional<std::string> target = read_install_file(folder / *written);
    if (target && target->starts_with(*bytes)) return EntryVerdict::Ours;
  }
  return EntryVerdict::NotOurs;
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

std::vector<std::string> install_file_names() {
  std::vector<std::string> names(std::begin(INSTALLED_FILE_NAMES), std::end(INSTALLED_FILE_NAMES));
  for (const char* written : {MAIN_EXE_NAME, NOTICES_NAME, UNINSTALLER_NAME}) {
    names.push_back(install_temp_path(written).string());
  }
  return names;
}

}  // namespace bw
