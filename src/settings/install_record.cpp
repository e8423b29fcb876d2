#include "settings/install_record.h"

#include "base/atomic_file.h"
#include "base/json.h"
#include "base/text.h"
#include "settings/autostart.h"
#include "settings/settings_load.h"

namespace bw {

namespace fs = std::filesystem;

namespace {

// A record is a few hundred bytes; anything far larger is not one.
constexpr size_t INSTALL_RECORD_MAX_BYTES = 64 * 1024;

nlohmann::ordered_json record_values(const InstallRecord& r) {
  nlohmann::ordered_json v = nlohmann::ordered_json::object();
  v["DisplayName"] = r.display_name;
  v["DisplayVersion"] = r.display_version;
  v["Publisher"] = r.publisher;
  v["URLInfoAbout"] = r.url_info_about;
  v["URLUpdateInfo"] = r.url_update_info;
  v["DisplayIcon"] = r.display_icon;
  v["InstallLocation"] = r.install_location;
  v["UninstallString"] = r.uninstall_string;
  v["QuietUninstallString"] = r.quiet_uninstall_string;
  v["NoModify"] = r.no_modify;
  v["NoRepair"] = r.no_repair;
  v["EstimatedSize"] = r.estimated_size;
  return v;
}

Result<void> write_values(const fs::path& path, const nlohmann::ordered_json& values) {
  if (path.empty()) return Err(os_error_text(ENOENT));
  return write_file_atomically(path, to_pretty_json(values) + "\n");
}

}  // namespace

fs::path install_record_path_from(const EnvLookup& env) {
  const auto base = xdg_data_home_from(env);
  return base ? *base / INSTALL_RECORD_FILE : fs::path();
}

fs::path install_record_path() { return install_record_path_from(process_env); }

std::string install_record_text(const InstallRecord& record) {
  return to_pretty_json(record_values(record)) + "\n";
}

Result<void> write_install_record(const fs::path& path, const InstallRecord& record) {
  return write_values(path, record_values(record));
}

std::optional<nlohmann::ordered_json> read_install_record_values(const fs::path& path) {
  if (path.empty()) return std::nullopt;
  const FileRead read = read_file_bytes(path);
  if (read.error != 0 || read.bytes.size() > INSTALL_RECORD_MAX_BYTES) return std::nullopt;
  // The strict node reader refuses repeated names, which the generic value would hide.
  auto node = parse_json_strict(read.bytes);
  if (!node || !node->is_object()) return std::nullopt;
  for (size_t i = 0; i < node->names.size(); ++i) {
    for (size_t j = i + 1; j < node->names.size(); ++j) {
      if (node->names[i] == node->names[j]) return std::nullopt;
    }
  }
  auto values = parse_ordered_json_value(read.bytes);
  if (!values) return std::nullopt;
  return std::move(*values);
}

std::optional<std::string> read_install_location(const fs::path& path) {
  const auto values = read_install_record_values(path);
  if (!values) return std::nullopt;
  const auto it = values->find("InstallLocation");
  if (it == values->end() || !it->is_string()) return std::nullopt;
  std::string location = it->get<std::string>();
  if (!is_valid_utf8(location) || is_blank(location)) return std::nullopt;
  return location;
}

std::optional<std::string> read_install_location() {
  return read_install_location(install_record_path());
}

Result<void> rewrite_install_record_version(const fs::path& path, std::string_view version) {
  auto values = read_install_record_values(path);
  if (!values) return Err("安装记录不存在或无法读取：" + path.string());
  (*values)["DisplayVersion"] = std::string(version);
  return write_values(path, *values);
}

bool is_installed_copy_at(const fs::path& exe_path,
                          const std::optional<std::string>& install_location) {
  if (!install_location || exe_path.empty()) return false;
  const fs::path folder = exe_path.parent_path();
  if (folder.empty()) return false;
  std::error_code ec;
  const fs::path own = fs::canonical(folder, ec);
  if (ec) return false;
  const fs::path recorded = fs::canonical(fs::path(std::string(trim_unicode(*install_location))), ec);
  if (ec) return false;
  return own.native() == recorded.native();
}

bool is_installed_copy() {
  auto exe = current_exe_path();
  if (!exe) return false;
  return is_installed_copy_at(*exe, read_install_location());
}

}  // namespace bw
