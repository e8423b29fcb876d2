#include "settings/install_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/digest.h"
#include "base/file_change.h"
#include "base/file_read.h"
#include "base/json.h"
#include "base/text.h"
#include "settings/autostart.h"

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
  nlohmann::ordered_json files = nlohmann::ordered_json::object();
  for (const RecordedFile& f : r.files) files[f.name] = f.sha256;
  v["Files"] = std::move(files);
  v["EarlierDigests"] = r.earlier_digests;
  if (r.created_folders) v["CreatedFolders"] = *r.created_folders;
  return v;
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// `digests` once each, the last occurrence kept, then only the newest MAX_EARLIER_DIGESTS.
std::vector<std::string> newest_once(const std::vector<std::string>& digests) {
  std::vector<std::string> out;
  for (size_t i = digests.size(); i-- > 0 && out.size() < MAX_EARLIER_DIGESTS;) {
    if (std::find(out.begin(), out.end(), digests[i]) == out.end()) out.push_back(digests[i]);
  }
  std::reverse(out.begin(), out.end());
  return out;
}

bool lists_digest(const RecordedDigests& d, const std::string& digest) {
  return std::find(d.earlier.begin(), d.earlier.end(), digest) != d.earlier.end() ||
         std::any_of(d.files.begin(), d.files.end(),
                     [&](const RecordedFile& f) { return f.sha256 == digest; });
}

// The record a file's text holds: a strict JSON object.
Result<nlohmann::ordered_json> record_in_text(std::string_view text) {
  // The strict node reader refuses repeated names, which the generic value would hide.
  auto node = parse_json_strict(text);
  if (!node || !node->is_object()) return Err("不是 JSON 对象");
  for (size_t i = 0; i < node->names.size(); ++i) {
    for (size_t j = i + 1; j < node->names.size(); ++j) {
      if (node->names[i] == node->names[j]) return Err("名称重复：" + node->names[i]);
    }
  }
  auto values = parse_ordered_json_value(text);
  if (!values) return Err("不是 JSON 对象");
  return std::move(*values);
}

Result<void> write_values(const fs::path& path, const nlohmann::ordered_json& values) {
  if (path.empty()) return Err(os_error_text(ENOENT));
  // The data base folder is everyone's: made as given, never counted as the install's.
  if (auto made = create_dir_all(path.parent_path()); !made) return Err(made.error());
  // The record is the install's own file: a link in its place is replaced, never followed. Its
  // temporary name is fixed, so what a kill leaves there is found again; it only ever holds a
  // whole record, and only a whole record there is taken for one (install_record_leftover).
  const std::string tmp = install_record_temp_name(path);
  const OwnProof leftover = install_record_leftover_proof();
  // Only a record is replaced: what stands there reads as one, as every read of the record takes
  // it; a link there goes itself. A damaged record, which may be the user's, stays.
  const OwnProof current = install_record_proof().with_bare_names();
  if (const auto failed = replace_file_through(
          in_its_folder(path), tmp, to_pretty_json(values) + "\n", 0600, current, leftover)) {
    return Err(failed->text);
  }
  return {};
}

}  // namespace

fs::path install_record_path_from(const EnvLookup& env) {
  const auto base = xdg_data_home_from(env);
  return base ? *base / INSTALL_RECORD_FILE : fs::path();
}

fs::path install_record_path() { return install_record_path_from(process_env); }

std::string install_record_temp_name(const fs::path& path) {
  fs::path tmp = path.filename();
  tmp.replace_extension("bw-tmp");
  return tmp.string();
}

bool install_record_leftover(std::string_view bytes) {
  // Every record any version wrote begins so (its members in the order of InstallRecord), and is
  // whole: the fixed name only ever holds a whole file, so no start of one is a leftover.
  constexpr std::string_view OPENING = "{\n  \"DisplayName\": \"Brindlewick\",\n";
  return bytes.starts_with(OPENING) && record_in_text(bytes).ok();
}

OwnProof install_record_leftover_proof() {
  return OwnProof::by_content(install_record_leftover, INSTALL_RECORD_MAX_BYTES);
}

OwnProof install_record_proof() {
  return OwnProof::by_content(
      [](std::string_view bytes) {
        return install_record_leftover(bytes) || record_in_text(bytes).ok();
      },
      INSTALL_RECORD_MAX_BYTES);
}

std::string install_record_text(const InstallRecord& record) {
  return to_pretty_json(record_values(record)) + "\n";
}

Result<void> write_install_record(const fs::path& path, const InstallRecord& record) {
  return write_values(path, record_values(record));
}

Result<nlohmann::ordered_json> read_install_record(const fs::path& path) {
  if (path.empty()) return Err(os_error_text(ENOENT), ErrCode::FileMissing);
  // Never read through a link: a record is a file the install wrote itself.
  Result<std::string> read = read_regular_file(path, INSTALL_RECORD_MAX_BYTES, LinkPolicy::Refuse);
  if (!read) return Err(read.error(), read.error_code());
  return record_in_text(*read);
}

std::optional<nlohmann::ordered_json> read_install_record_values(const fs::path& path) {
  auto values = read_install_record(path);
  if (!values) return std::nullopt;
  return std::move(*values);
}

std::optional<std::vector<std::string>> recorded_created_folders(
    const nlohmann::ordered_json& values) {
  if (!values.is_object()) return std::nullopt;
  const auto it = values.find("CreatedFolders");
  if (it == values.end() || !it->is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& folder : *it) {
    if (!folder.is_string()) continue;
    const std::string text = folder.get<std::string>();
    if (is_valid_utf8(text) && text.starts_with('/')) out.push_back(text);
  }
  return out;
}

std::optional<std::string> install_location_in(const nlohmann::ordered_json& values) {
  if (!values.is_object()) return std::nullopt;
  const auto it = values.find("InstallLocation");
  if (it == values.end() || !it->is_string()) return std::nullopt;
  std::string location = it->get<std::string>();
  if (!is_valid_utf8(location) || is_blank(location)) return std::nullopt;
  return location;
}

std::optional<std::string> read_install_location(const fs::path& path) {
  const auto values = read_install_record_values(path);
  if (!values) return std::nullopt;
  return install_location_in(*values);
}

std::optional<std::string> read_install_location() {
  return read_install_location(install_record_path());
}

bool is_sha256_hex(std::string_view text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

RecordedDigests recorded_digests(const nlohmann::ordered_json& values) {
  RecordedDigests out;
  if (!values.is_object()) return out;
  if (const auto files = values.find("Files"); files != values.end()) {
    out.lists_files = true;
    if (files->is_object()) {
      for (const auto& [name, digest] : files->items()) {
        if (name.empty() || name.find('/') != std::string::npos || !is_valid_utf8(name)) continue;
        if (!digest.is_string() || !is_sha256_hex(digest.get<std::string>())) continue;
        out.files.push_back({name, lower_ascii(digest.get<std::string>())});
      }
    }
  }
  if (const auto earlier = values.find("EarlierDigests");
      earlier != values.end() && earlier->is_array()) {
    for (const auto& digest : *earlier) {
      if (digest.is_string() && is_sha256_hex(digest.get<std::string>())) {
        out.earlier.push_back(lower_ascii(digest.get<std::string>()));
      }
    }
  }
  return out;
}

std::vector<std::string> carried_earlier_digests(const RecordedDigests& previous,
                                                 const std::vector<RecordedFile>& now) {
  std::vector<std::string> all = previous.earlier;
  for (const RecordedFile& f : previous.files) all.push_back(f.sha256);
  std::erase_if(all, [&](const std::string& digest) {
    return std::any_of(now.begin(), now.end(),
                       [&](const RecordedFile& f) { return f.sha256 == digest; });
  });
  return newest_once(all);
}

Result<void> add_install_record_digests(const fs::path& path,
                                        const std::vector<std::string>& digests,
                                        const std::optional<std::vector<std::string>>& created) {
  auto values = read_install_record_values(path);
  if (!values) return Err("安装记录不存在或无法读取：" + path.string());
  const RecordedDigests recorded = recorded_digests(*values);
  std::vector<std::string> earlier = recorded.earlier;
  for (const std::string& digest : digests) {
    if (is_sha256_hex(digest) && !lists_digest(recorded, lower_ascii(digest))) {
      earlier.push_back(lower_ascii(digest));
    }
  }
  (*values)["EarlierDigests"] = newest_once(earlier);
  if (created) (*values)["CreatedFolders"] = *created;
  return write_values(path, *values);
}

Result<void> drop_install_record_uninstaller(const fs::path& path) {
  auto values = read_install_record_values(path);
  if (!values) return Err("安装记录不存在或无法读取：" + path.string());
  if (!values->contains("UninstallString") && !values->contains("QuietUninstallString")) return {};
  values->erase("UninstallString");
  values->erase("QuietUninstallString");
  return write_values(path, *values);
}

Result<void> rewrite_install_record_program(const fs::path& path, std::string_view version,
                                            std::string_view name, std::string_view sha256) {
  auto values = read_install_record_values(path);
  if (!values) return Err("安装记录不存在或无法读取：" + path.string());
  if (!version.empty()) (*values)["DisplayVersion"] = std::string(version);
  if (!is_sha256_hex(sha256)) return write_values(path, *values);
  const std::string digest = lower_ascii(sha256);
  RecordedDigests recorded = recorded_digests(*values);
  std::vector<std::string> earlier = recorded.earlier;
  if (recorded.lists_files) {
    auto& files = (*values)["Files"];
    if (!files.is_object()) files = nlohmann::ordered_json::object();
    for (const RecordedFile& f : recorded.files) {
      if (f.name == name && f.sha256 != digest) earlier.push_back(f.sha256);
    }
    files[std::string(name)] = digest;
    std::erase(earlier, digest);
  } else {
    earlier.push_back(digest);
  }
  (*values)["EarlierDigests"] = newest_once(earlier);
  return write_values(path, *values);
}

std::string normalize_path_for_compare(const fs::path& path) {
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  if (ec) absolute = path;
  fs::path canonical = fs::weakly_canonical(absolute, ec);
  if (ec) canonical = absolute.lexically_normal();
  std::string text = canonical.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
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
