#include "setup/install_ownership.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/text.h"
#include "setup/install_steps.h"
#include "updater/update_install.h"
#include "updater/update_release.h"

namespace bw {

namespace fs = std::filesystem;

namespace {

// The file at `path` when it is a regular file (not through a link) of at most `limit` bytes, read
// up to `most` bytes; none otherwise. Opened without blocking, so a pipe put in its place cannot
// hold the install.
struct FileStart {
  std::string bytes;
  uint64_t size = 0;
};
std::optional<FileStart> read_regular_file(const fs::path& path, uint64_t limit, size_t most) {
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

std::optional<std::string> read_whole(const fs::path& path) {
  auto file = read_regular_file(path, MAX_OWN_FILE_SIZE, MAX_OWN_FILE_SIZE);
  if (!file || file->bytes.size() != file->size) return std::nullopt;
  return std::move(file->bytes);
}

// The file name an interrupted write of it leaves, for the three written files.
std::optional<std::string> written_name_of_temp(std::string_view name) {
  for (const char* written : {MAIN_EXE_NAME, NOTICES_NAME, UNINSTALLER_NAME}) {
    if (name == install_temp_path(written).string()) return std::string(written);
  }
  return std::nullopt;
}

// By kind, for a record that lists no digests: the program files are programs of this machine,
// the notices begin with their first line.
bool is_of_own_kind(const fs::path& path, std::string_view name) {
  if (name == NOTICES_NAME) {
    const auto file = read_regular_file(path, UINT64_MAX, NOTICES_FIRST_LINE.size());
    return file && file->bytes == NOTICES_FIRST_LINE;
  }
  if (name == MAIN_EXE_NAME || name == OLD_PROGRAM_NAME || name == UNINSTALLER_NAME) {
    const auto file = read_regular_file(path, UINT64_MAX, 64);
    return file && is_native_executable_start(file->bytes, file->size);
  }
  return false;
}

}  // namespace

InstallOwnership install_ownership(const std::optional<nlohmann::ordered_json>& record,
                                   const InstallerBundle* bundle) {
  InstallOwnership own;
  if (record) {
    const RecordedDigests recorded = recorded_digests(*record);
    own.legacy_record = !recorded.lists_files;
    for (const RecordedFile& f : recorded.files) own.digests.insert(f.sha256);
    own.digests.insert(recorded.earlier.begin(), recorded.earlier.end());
    if (const auto location = install_location_in(*record)) {
      own.recorded_folder = normalize_path_for_compare(std::string(trim_unicode(*location)));
    }
  }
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
  const fs::path path = folder / std::string(name);
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    return errno == ENOENT || errno == ENOTDIR ? EntryVerdict::Absent : EntryVerdict::NotOurs;
  }
  if (!S_ISREG(st.st_mode)) return EntryVerdict::NotAFile;
  const std::optional<std::string> bytes =
      uint64_t(st.st_size) <= MAX_OWN_FILE_SIZE ? read_whole(path) : std::nullopt;
  if (bytes && own.digests.contains(sha256_hex(*bytes))) return EntryVerdict::Ours;

  if (const auto written = written_name_of_temp(name); written && bytes) {
    // A write cut short: the start of what this installer carries, or of the file of ours it
    // was to replace.
    if (const auto carried = own.carried.find(*written);
        carried != own.carried.end() && carried->second.starts_with(*bytes)) {
      return EntryVerdict::Ours;
    }
    if (judge_install_entry(folder, *written, own) == EntryVerdict::Ours) {
      const std::optional<std::string> target = read_whole(folder / *written);
      if (target && target->starts_with(*bytes)) return EntryVerdict::Ours;
    }
    return EntryVerdict::NotOurs;
  }
  if (own.legacy_record && !own.recorded_folder.empty() &&
      normalize_path_for_compare(folder) == own.recorded_folder && is_of_own_kind(path, name)) {
    return EntryVerdict::Ours;
  }
  return EntryVerdict::NotOurs;
}

std::vector<std::string> install_file_names() {
  std::vector<std::string> names(std::begin(INSTALLED_FILE_NAMES), std::end(INSTALLED_FILE_NAMES));
  for (const char* written : {MAIN_EXE_NAME, NOTICES_NAME, UNINSTALLER_NAME}) {
    names.push_back(install_temp_path(written).string());
  }
  return names;
}

bool is_own_staging_folder(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return false;
  bool own = true;
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat entry {};
    own = own && name == STAGED_PROGRAM_NAME && ::lstat((path / name).c_str(), &entry) == 0 &&
          S_ISREG(entry.st_mode);
  }
  ::closedir(dir);
  return own;
}

}  // namespace bw
