#include "base/unseen_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <mutex>
#include <optional>
#include <utility>

#include "base/atomic_file.h"
#include "base/temp_file.h"

namespace bw {

namespace fs = std::filesystem;

namespace {

// The mark a stand-in holds at its start until it is published: no file of anyone else's
// begins with it, least of all with this write's token in it.
constexpr size_t HEAD_SIZE = 64;
constexpr std::string_view MARK = "\x7f" "BRINDLEWICK UNFINISHED WRITE ";
constexpr std::string_view RECORD_FIRST_LINE = "brindlewick unfinished write\n";
// A record holds a path and a few numbers.
constexpr size_t RECORD_LIMIT = 8192;

std::string mark_for(const std::string& token) {
  std::string mark = std::string(MARK) + token;
  mark.resize(HEAD_SIZE, '\n');
  return mark;
}

std::string new_token() {
  unsigned char raw[16] = {};
  size_t got = 0;
  while (got < sizeof raw) {
    const ssize_t n = ::getrandom(raw + got, sizeof raw - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += size_t(n);
  }
  static constexpr char HEX[] = "0123456789abcdef";
  std::string token;
  for (unsigned char c : raw) {
    token += HEX[c >> 4];
    token += HEX[c & 15];
  }
  return token;
}

// A hidden name beside `target` for this write: the target's name (cut to leave room, at a
// character's start) between a dot and the token.
fs::path hidden_name(const fs::path& target, const std::string& token) {
  constexpr size_t NAME_MAX_BYTES = 255;
  std::string name = target.filename().native();
  const size_t room = NAME_MAX_BYTES - token.size() - std::string_view("..tmp.").size();
  if (name.size() > room) {
    size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
  }
  return target.parent_path() / ("." + name + "." + token + ".tmp");
}

fs::path folder_of(const fs::path& target) {
  const fs::path parent = target.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

int pwrite_all(int fd, const char* bytes, size_t length, uint64_t offset) {
  while (length > 0) {
    const ssize_t w = ::pwrite(fd, bytes, length, off_t(offset));
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return errno;
    if (w == 0) return EIO;
    bytes += w;
    length -= size_t(w);
    offset += uint64_t(w);
  }
  return 0;
}

// --- the records ---

std::mutex& records_lock() {
  static std::mutex lock;
  return lock;
}

fs::path& records_dir() {
  static fs::path dir;
  return dir;
}

fs::path current_records_dir() {
  std::lock_guard guard(records_lock());
  return records_dir();
}

struct Record {
  std::string token;
  dev_t dev = 0;
  ino_t ino = 0;
  fs::path path;
};

std::string record_text(const Record& r) {
  return std::string(RECORD_FIRST_LINE) + r.token + "\n" + std::to_string(r.dev) + " " +
         std::to_string(r.ino) + "\n" + r.path.native();
}

std::optional<Record> parse_record(std::string_view text) {
  if (!text.starts_with(RECORD_FIRST_LINE)) return std::nullopt;
  text.remove_prefix(RECORD_FIRST_LINE.size());
  const size_t token_end = text.find('\n');
  if (token_end == std::string_view::npos) return std::nullopt;
  Record r;
  r.token = std::string(text.substr(0, token_end));
  text.remove_prefix(token_end + 1);
  const size_t ids_end = text.find('\n');
  if (ids_end == std::string_view::npos) return std::nullopt;
  const std::string_view ids = text.substr(0, ids_end);
  const size_t space = ids.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  uint64_t dev = 0, ino = 0;
  if (std::from_chars(ids.data(), ids.data() + space, dev).ec != std::errc() ||
      std::from_chars(ids.data() + space + 1, ids.data() + ids.size(), ino).ec != std::errc()) {
    return std::nullopt;
  }
  r.dev = dev_t(dev);
  r.ino = ino_t(ino);
  r.path = fs::path(std::string(text.substr(ids_end + 1)));
  if (r.token.size() != 32 || r.path.empty()) return std::nullopt;
  // The file's name carries the token: a record never names a file of another kind.
  if (r.path.filename().native().find(r.token) == std::string::npos) return std::nullopt;
  return r;
}

// Writes (or rewrites) the record of `r`; its path, or empty when no records are kept or the
// record could not be written (the write goes on: only a kill would then leave the file).
fs::path write_record(const Record& r) {
  const fs::path dir = current_records_dir();
  if (dir.empty()) return {};
  const fs::path record = dir / r.token;
  if (!write_file_atomically(record, record_text(r), 0600)) return {};
  return record;
}

void drop_record(const fs::path& record) {
  if (!record.empty()) ::unlink(record.c_str());
}

// Whether the open file `fd` is a stand-in of the write with `token` not yet published: it
// starts with the write's mark, or it is all a beginning of the mark (killed while marking it).
bool holds_mark(int fd, const std::string& token, off_t size) {
  const std::string mark = mark_for(token);
  std::string head(HEAD_SIZE, '\0');
  size_t got = 0;
  while (got < HEAD_SIZE) {
    const ssize_t n = ::pread(fd, head.data() + got, HEAD_SIZE - got, off_t(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += size_t(n);
  }
  head.resize(got);
  if (got < HEAD_SIZE && off_t(got) != size) return false;
  return mark.starts_with(head);
}

}  // namespace

void keep_unseen_file_records_in(const fs::path& dir) {
  std::lock_guard guard(records_lock());
  records_dir() = dir;
}

std::vector<fs::path> remove_interrupted_writes(const fs::path& dir) {
  std::vector<fs::path> removed;
  // Records themselves are written through temporary files; a killed one is stale like any.
  (void)remove_stale_temp_files(dir);
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path record_path = it->path();
    const int rfd = ::open(record_path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (rfd < 0) continue;
    struct stat rst {};
    std::string text;
    if (::fstat(rfd, &rst) == 0 && S_ISREG(rst.st_mode)) {
      text.resize(RECORD_LIMIT);
      const ssize_t n = ::read(rfd, text.data(), text.size());
      text.resize(n > 0 ? size_t(n) : 0);
    }
    ::close(rfd);
    if (!S_ISREG(rst.st_mode)) continue;
    const std::optional<Record> record = parse_record(text);
    if (record && record->token == record_path.filename().native()) {
      const int fd = ::open(record->path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      struct stat st;
      if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        const bool same_file = record->ino != 0 && st.st_dev == record->dev &&
                               st.st_ino == record->ino;
        if ((same_file || holds_mark(fd, record->token, st.st_size)) &&
            ::unlink(record->path.c_str()) == 0) {
          removed.push_back(record->path);
          sync_folder(record->path.parent_path());
        }
      }
      if (fd >= 0) ::close(fd);
    }
    ::unlink(record_path.c_str());
  }
  return removed;
}

// --- the file ---

Result<UnseenFile> UnseenFile::create(const fs::path& path, mode_t mode, UnnamedFiles unnamed) {
  UnseenFile file;
  file.target_ = write_target(path);
  const fs::path folder = folder_of(file.target_);
  if (unnamed == UnnamedFiles::Use) {
    file.fd_ = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (file.fd_ >= 0) {
      if (::fchmod(file.fd_, mode) != 0) return Err(os_error_text(errno));
      return file;
    }
    // The file systems without unnamed files say so in one of these ways; any other error is the
    // folder's (missing, not writable) and a named file would meet it as well.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      return Err(os_error_text(errno));
    }
  }

  file.token_ = new_token();
  file.stand_in_ = hidden_name(file.target_, file.token_);
  Record record{file.token_, 0, 0, file.stand_in_};
  // Recorded before it exists: a kill at any later point leaves nothing the next start misses.
  file.record_ = write_record(record);
  file.fd_ = ::open(file.stand_in_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    0600);
  if (file.fd_ < 0) {
    const int err = errno;
    drop_record(file.record_);
    file.record_.clear();
    file.stand_in_.clear();
    return Err(os_error_text(err));
  }
  const std::string mark = mark_for(file.token_);
  int err = ::fchmod(file.fd_, mode) != 0 ? errno : 0;
  if (err == 0) err = pwrite_all(file.fd_, mark.data(), mark.size(), 0);
  if (err != 0) return Err(os_error_text(err));  // the destructor removes it
  struct stat st;
  if (!file.record_.empty() && ::fstat(file.fd_, &st) == 0) {
    record.dev = st.st_dev;
    record.ino = st.st_ino;
    write_record(record);
  }
  return file;
}

UnseenFile::UnseenFile(UnseenFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      target_(std::move(other.target_)),
      stand_in_(std::exchange(other.stand_in_, {})),
      record_(std::exchange(other.record_, {})),
      token_(std::move(other.token_)),
      head_(std::move(other.head_)),
      size_(other.size_) {}

UnseenFile& UnseenFile::operator=(UnseenFile&& other) noexcept {
  if (this != &other) {
    discard();
    fd_ = std::exchange(other.fd_, -1);
    target_ = std::move(other.target_);
    stand_in_ = std::exchange(other.stand_in_, {});
    record_ = std::exchange(other.record_, {});
    token_ = std::move(other.token_);
    head_ = std::move(other.head_);
    size_ = other.size_;
  }
  return *this;
}

UnseenFile::~UnseenFile() { discard(); }

void UnseenFile::close_fd() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void UnseenFile::discard() {
  close_fd();
  if (!stand_in_.empty()) ::unlink(stand_in_.c_str());
  stand_in_.clear();
  drop_record(record_);
  record_.clear();
}

int UnseenFile::write_at(uint64_t offset, std::string_view bytes) {
  if (fd_ < 0) return EBADF;
  const uint64_t end = offset + bytes.size();
  if (!stand_in_.empty() && offset < HEAD_SIZE) {
    // The first bytes wait beside the mark until the file is published.
    const size_t in_head = size_t(std::min<uint64_t>(end, HEAD_SIZE) - offset);
    if (head_.size() < offset + in_head) head_.resize(offset + in_head, '\0');
    head_.replace(offset, in_head, bytes.substr(0, in_head));
    bytes.remove_prefix(in_head);
    offset += in_head;
  }
  if (!bytes.empty()) {
    if (const int err = pwrite_all(fd_, bytes.data(), bytes.size(), offset)) return err;
  }
  size_ = std::max(size_, end);
  return 0;
}

Result<void> UnseenFile::publish() {
  if (fd_ < 0) return Err(os_error_text(EBADF));
  Result<void> published = stand_in_.empty() ? publish_unnamed() : publish_stand_in();
  discard();
  return published;
}

Result<void> UnseenFile::publish_unnamed() {
  if (::fsync(fd_) != 0) return Err(os_error_text(errno));
  char proc_path[64];
  std::snprintf(proc_path, sizeof proc_path, "/proc/self/fd/%d", fd_);
  const auto link_to = [&](const fs::path& name) {
    if (::linkat(AT_FDCWD, proc_path, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    // Without /proc the descriptor itself is linked, where the system allows it.
    if (errno == ENOENT && ::access("/proc/self/fd", F_OK) != 0 &&
        ::linkat(fd_, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) {
      return 0;
    }
    return errno;
  };
  int err = link_to(target_);
  if (err == EEXIST) {
    // A link never replaces a file: the whole file gets a hidden name first, then is renamed over
    // the old one, which stays whole until that moment.
    token_ = new_token();
    const fs::path hidden = hidden_name(target_, token_);
    Record record{token_, 0, 0, hidden};
    struct stat st;
    if (::fstat(fd_, &st) == 0) {
      record.dev = st.st_dev;
      record.ino = st.st_ino;
    }
    record_ = write_record(record);
    err = link_to(hidden);
    if (err == 0 && ::rename(hidden.c_str(), target_.c_str()) != 0) {
      err = errno;
      ::unlink(hidden.c_str());
    }
  }
  if (err != 0) return Err(os_error_text(err));
  sync_folder(folder_of(target_));
  return {};
}

Result<void> UnseenFile::publish_stand_in() {
  // The body reaches the disk before the mark gives way to the real first bytes.
  if (::fsync(fd_) != 0) return Err(os_error_text(errno));
  // All of the mark goes, also where the file has a hole or ends.
  head_.resize(size_t(std::min<uint64_t>(size_, HEAD_SIZE)), '\0');
  int err = pwrite_all(fd_, head_.data(), head_.size(), 0);
  if (err == 0 && size_ < HEAD_SIZE && ::ftruncate(fd_, off_t(size_)) != 0) err = errno;
  if (err == 0 && ::fsync(fd_) != 0) err = errno;
  if (err == 0 && ::close(std::exchange(fd_, -1)) != 0) err = errno;
  if (err == 0 && ::rename(stand_in_.c_str(), target_.c_str()) != 0) err = errno;
  if (err != 0) return Err(os_error_text(err));
  stand_in_.clear();
  sync_folder(folder_of(target_));
  return {};
}

Result<void> write_file_unseen(const fs::path& path, std::string_view bytes, mode_t mode,
                               UnnamedFiles unnamed) {
  auto file = UnseenFile::create(path, mode, unnamed);
  if (!file) return Err(file.error());
  if (const int err = file->write_at(0, bytes)) return Err(os_error_text(err));
  return file->publish();
}

}  // namespace bw
