#include "settings/instance_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "base/digest.h"
#include "base/file_change.h"
#include "base/file_read.h"
#include "base/text.h"
#include "settings/folders.h"
#include "settings/program_file.h"

namespace bw {
namespace {

std::string errno_text(int err) { return std::strerror(err); }

// The folder the lock file lives in, as single_instance_dir() names it, without creating it.
std::filesystem::path lock_folder() {
  if (auto run = private_runtime_dir()) return *run;
  return cache_dir();
}

}  // namespace

namespace {

// The lock file holds nothing: it is only ever flocked.
bool lock_text_reads_as_ours(std::string_view text) { return text.empty(); }

}  // namespace

constexpr ProgramFile INSTANCE_LOCK_ROW{.folder = ProgramFolder::Cache,
                                        .place = "Global_BrindlewickWindowsSingleInstance*.lock",
                                        .reads_as_ours = lock_text_reads_as_ours,
                                        .limit = 0,
                                        .writer = "the single-instance lock",
                                        .cleaned_at_start = false,
                                        .wiped = true,
                                        .at_start = AtStart::NotOpened};

std::string single_instance_name_for(const char* data_dir_env) {
  std::string base = SINGLE_INSTANCE_NAME_BASE;
  if (!data_dir_env || !is_valid_utf8(data_dir_env)) return base;
  std::string text(trim_unicode(data_dir_env));
  if (text.empty()) return base;
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
  while (!text.empty() && text.back() == '\\') text.pop_back();
  const std::string folded = unicode_lower(text);

  const Sha256 digest = sha256_of(folded);
  static const char HEX[] = "0123456789abcdef";
  std::string suffix;
  for (int i = 0; i < 8; ++i) {
    suffix += HEX[digest[i] >> 4];
    suffix += HEX[digest[i] & 15];
  }
  return base + "-" + suffix;
}

std::string single_instance_name() {
  return single_instance_name_for(std::getenv("BRINDLEWICK_DATA_DIR"));
}

std::string single_instance_file_name(std::string_view mutex_name) {
  std::string name(mutex_name);
  for (char& c : name) {
    if (c == '\\' || c == '/') c = '_';
  }
  return name + ".lock";
}

Result<std::filesystem::path> single_instance_dir() {
  const std::filesystem::path dir = lock_folder();
  if (auto made = create_dir_all(dir); !made) {
    return Err("无法创建缓存目录 " + dir.string() + ": " + made.error());
  }
  return dir;
}

Result<std::filesystem::path> single_instance_path(std::string_view mutex_name) {
  auto dir = single_instance_dir();
  if (!dir) return Err(dir.error());
  return *dir / single_instance_file_name(mutex_name);
}

InstanceLock& InstanceLock::operator=(InstanceLock&& o) noexcept {
  if (this != &o) {
    reset();
    fd_ = o.fd_;
    o.fd_ = -1;
  }
  return *this;
}

void InstanceLock::reset() {
  if (fd_ >= 0) {
    flock(fd_, LOCK_UN);
    close(fd_);
    fd_ = -1;
  }
}

static Result<InstanceLock> lock_opened(int fd, const std::filesystem::path& path) {
  InstanceLock lock(fd);
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
    return Err("单实例锁文件不是本用户的普通文件: " + path.string());
  }
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return lock;
  int err = errno;
  if (err == EWOULDBLOCK) return InstanceLock();
  return Err("无法锁定单实例锁文件 " + path.string() + ": " + errno_text(err));
}

Result<InstanceLock> try_lock_instance(const std::filesystem::path& path) {
  // A planted link must not make us create or lock some other file.
  auto opened = open_lock_file(in_its_folder(path));
  if (!opened) return Err("无法打开单实例锁文件 " + path.string() + ": " + opened.error());
  return lock_opened(opened->release(), path);
}

Result<bool> single_instance_in_use(std::string_view mutex_name) {
  const std::filesystem::path path = lock_folder() / single_instance_file_name(mutex_name);
  // Read only: a lock is taken on any open of the file, and the probe changes nothing.
  int fd = open_for_reading(path.c_str(), O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return false;
    return Err("无法打开单实例锁文件 " + path.string() + ": " + errno_text(errno));
  }
  auto attempt = lock_opened(fd, path);
  if (!attempt) return Err(attempt.error());
  return !attempt->held();
}

}  // namespace bw
