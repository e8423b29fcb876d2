#include "settings/install_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/atomic_file.h"
#include "base/digest.h"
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

Result<void> write_values(const fs::path& path, const nlohmann::ordered_json& values) {
  if (path.empty()) return Err(os_error_text(ENOENT));
  return write_file_atomically(path, to_pretty_json(values) + "\n");
}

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

std::string sha256_text(std::string_view bytes) {
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out;
  for (const uint8_t byte : sha256_of(bytes)) {
    out += HEX[byte >> 4];
    out += HEX[byte & 0xF];
  }
  return out;
}

// The file at `path` when it is a regular file (not through a link) of at most `limit` bytes,
// read up to `most` bytes, with its size; none otherwise.
struct FileStart {
  std::string bytes;
  uint64_t size = 0;
};
std::optional<FileStart> read_file_start(const fs::path& path, uint64_t limit, size_t most) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<FileStart> out;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) <= limit) {
    FileStart file;
    file.size = uint64_t(st.st_size);
    file.bytes.resize(std::min<uint64_t>(file.size, most));
    size_t done = 0;
    while (done < file.bytes.size()) {
      const ssize_t n = ::read(fd, file.bytes.data() + done, file.bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += size_t(n);
    }
    // A file that shrank while it was read is judged by what it held.
    file.bytes.resize(done);
    out = std::move(file);
  }
  ::close(fd);
  return out;
}

// By kind, for a record that lists no digests: a program is a program of this machine, the
// notices begin with their first line.
bool is_of_own_kind(const fs::path& path, OwnFileKind kind) {
  if (kind == OwnFileKind::Notices) {
    const auto file = read_file_start(path, UINT64_MAX, NOTICES_FIRST_LINE.size());
    return file && file->bytes == NOTICES_FIRST_LINE;
  }
  if (kind == OwnFileKind::Program) {
    const auto file = read_file_start(path, UINT64_MAX, 64);
    return file && is_native_executable_start(file->bytes, file->size);
  }
  return false;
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
  const Result<std::string> read = read_regular_file(path, INSTALL_RECORD_MAX_BYTES);
  if (!read) return std::nullopt;
  // The strict node reader refuses repeated names, which the generic value would hide.
  auto node = parse_json_strict(*read);
  if (!node || !node->is_object()) return std::nullopt;
  for (size_t i = 0; i < node->names.size(); ++i) {
    for (size_t j = i + 1; j < node->names.size(); ++j) {
      if (node->names[i] == node->names[j]) return std::nullopt;
    }
  }
  auto values = parse_ordered_json_value(*read);
  if (!values) return std::nullopt;
  return std::move(*values);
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
                                        const std::vector<std::string>& digests) {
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

InstallOwnership install_ownership_of_record(const std::optional<nlohmann::ordered_json>& record) {
  InstallOwnership own;
  if (!record) return own;
  const RecordedDigests recorded = recorded_digests(*record);
  own.legacy_record = !recorded.lists_files;
  for (const RecordedFile& f : recorded.files) own.digests.insert(f.sha256);
  own.digests.insert(recorded.earlier.begin(), recorded.earlier.end());
  if (const auto location = install_location_in(*record)) {
    own.recorded_folder = normalize_path_for_compare(std::string(trim_unicode(*location)));
  }
  return own;
}

std::optional<std::string> read_install_file(const fs::path& path) {
  auto file = read_file_start(path, MAX_OWN_FILE_SIZE, MAX_OWN_FILE_SIZE);
  if (!file || file->bytes.size() != file->size) return std::nullopt;
  return std::move(file->bytes);
}

EntryVerdict judge_install_file(const fs::path& folder, std::string_view name, OwnFileKind kind,
                                const InstallOwnership& own) {
  const fs::path path = folder / std::string(name);
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    return errno == ENOENT || errno == ENOTDIR ? EntryVerdict::Absent : EntryVerdict::NotOurs;
  }
  if (!S_ISREG(st.st_mode)) return EntryVerdict::NotAFile;
  if (uint64_t(st.st_size) <= MAX_OWN_FILE_SIZE) {
    const std::optional<std::string> bytes = read_install_file(path);
    if (bytes && own.digests.contains(sha256_text(*bytes))) return EntryVerdict::Ours;
  }
  if (own.legacy_record && !own.recorded_folder.empty() &&
      normalize_path_for_compare(folder) == own.recorded_folder && is_of_own_kind(path, kind)) {
    return EntryVerdict::Ours;
  }
  return EntryVerdict::NotOurs;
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
