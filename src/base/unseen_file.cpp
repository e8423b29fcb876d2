#include "base/unseen_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <optional>
#include <utility>

#include "base/file_change.h"
#include "base/file_read.h"

namespace bw {

namespace fs = std::filesystem;

namespace {

// The mark a stand-in holds at its start until it is published: no file of anyone else's
// begins with it, least of all with this write's token in it.
constexpr size_t HEAD_SIZE = 64;
constexpr std::string_view MARK =
    "\x7f"
    "BRINDLEWICK UNFINISHED WRITE ";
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

// The records go where the notes of changes under way go (keep_change_records_in).
std::optional<InFolder> current_records_dir() { return change_records_folder(); }

struct Record {
  std::string token;
  dev_t dev = 0;
  ino_t ino = 0;
  fs::path path;
  // Once the file is whole and has lost its mark (or never had one), its length: the file is
  // then known by its device and inode, noted while this process held it.
  std::optional<uint64_t> size;
};

std::string record_text(const Record& r) {
  return std::string(RECORD_FIRST_LINE) + r.token + "\n" + std::to_string(r.dev) + " " +
         std::to_string(r.ino) + (r.size ? " " + std::to_string(*r.size) : std::string()) + "\n" +
         r.path.native();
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
  std::vector<uint64_t> numbers;
  for (size_t at = 0; at <= ids.size();) {
    size_t space = ids.find(' ', at);
    if (space == std::string_view::npos) space = ids.size();
    uint64_t n = 0;
    const auto [end, ec] = std::from_chars(ids.data() + at, ids.data() + space, n);
    if (ec != std::errc() || end != ids.data() + space) return std::nullopt;
    numbers.push_back(n);
    at = space + 1;
  }
  if (numbers.size() != 2 && numbers.size() != 3) return std::nullopt;
  r.dev = dev_t(numbers[0]);
  r.ino = ino_t(numbers[1]);
  if (numbers.size() == 3) r.size = numbers[2];
  r.path = fs::path(std::string(text.substr(ids_end + 1)));
  if (r.token.size() != 32 || !r.path.is_absolute()) return std::nullopt;
  // The file's name is a stand-in's name of this write: a record never names a file of another
  // kind.
  const std::string name = r.path.filename().native();
  if (!name.starts_with(".") || !name.ends_with("." + r.token + ".tmp")) return std::nullopt;
  return r;
}

bool is_token(std::string_view name) {
  return name.size() == 32 && std::all_of(name.begin(), name.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// A record of the write `token` is known by its own text, which only the program writes.
OwnProof record_proof(std::string token) {
  return OwnProof::by_content(
      [token = std::move(token)](std::string_view text) {
        const std::optional<Record> record = parse_record(text);
        return record && record->token == token;
      },
      RECORD_LIMIT);
}

// Writes the record of `r`; its place, or none when no records are kept or the record could not
// be written (the write goes on: only a kill would then leave the file).
std::optional<InFolder> write_record(const Record& r) {
  const std::optional<InFolder> dir = current_records_dir();
  if (!dir) return std::nullopt;
  const InFolder record{dir->folder, dir->below / r.token};
  if (!write_file_atomically(record, record_text(r), record_proof(r.token), 0600)) {
    return std::nullopt;
  }
  return record;
}

void drop_record(std::optional<InFolder>& record) {
  if (record) (void)remove_own_file(*record, record_proof(record->below.filename().string()));
  record.reset();
}

// The record `name` of the folder open at `dir`, read without following a link or waiting on a
// FIFO; none for anything that is no record.
std::optional<Record> read_record(int dir, const std::string& name) {
  const int fd = open_for_reading_at(dir, name.c_str(), O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  const Result<std::string> text = read_open_file(fd, RECORD_LIMIT);
  ::close(fd);
  if (!text) return std::nullopt;
  std::optional<Record> record = parse_record(*text);
  if (record && record->token != name) return std::nullopt;
  return record;
}

// Whether the open file `fd` is a stand-in of the write with `token` not yet published: it
// starts with the write's mark, or it is all a beginning of the mark (killed while marking it).
bool holds_mark(int fd, const std::string& token, off_t size) {
  const std::string mark = mark_for(token);
  const Result<std::string> head = read_file_start(fd, HEAD_SIZE);
  if (!head) return false;
  if (head->size() < HEAD_SIZE && off_t(head->size()) != size) return false;
  return mark.starts_with(*head);
}

}  // namespace

InterruptedWrites remove_interrupted_writes(const InFolder& records) {
  InterruptedWrites out;
  // Records themselves are written through temporary files; a killed one is stale like any.
  (void)remove_stale_temp_files(records);
  // A link in place of the folder leads nowhere: its records are not read, nothing goes.
  auto dir = open_folder(records);
  if (!dir) return out;
  std::vector<std::string> names;
  const int listed = ::fcntl(dir->fd(), F_DUPFD_CLOEXEC, 0);
  if (DIR* d = listed >= 0 ? ::fdopendir(listed) : nullptr) {
    while (const dirent* e = ::readdir(d)) {
      if (is_token(e->d_name)) names.emplace_back(e->d_name);
    }
    ::closedir(d);
  } else if (listed >= 0) {
    ::close(listed);
  }
  for (const std::string& name : names) {
    if (const std::optional<Record> record = read_record(dir->fd(), name)) {
      const int fd = open_for_reading(record->path.c_str(), O_NOFOLLOW | O_NONBLOCK);
      struct stat st {};
      if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        // The file's own first bytes prove it is the write's; past them, only its device and
        // inode as the write noted them, with the whole file's length, while it held the file
        // under a name no one else uses (a name alone proves nothing).
        const bool as_noted = record->size && st.st_dev == record->dev &&
                              st.st_ino == record->ino && uint64_t(st.st_size) == *record->size;
        if ((holds_mark(fd, record->token, st.st_size) || as_noted) &&
            remove_own_file(in_its_folder(record->path), OwnProof::by_identity(st))) {
          out.removed.push_back(record->path);
        } else {
          out.kept.push_back(record->path);
        }
      }
      if (fd >= 0) ::close(fd);
      // The record goes by its own first line, which only the program writes; anything else
      // with a record's name stays.
      (void)remove_own_file({records.folder, records.below / name}, record_proof(name));
    }
  }
  return out;
}

// --- the file ---

Result<UnseenFile> UnseenFile::create(const fs::path& path, mode_t mode, UnnamedFiles unnamed) {
  UnseenFile file;
  file.target_ = path;
  const InFolder folder{path.parent_path(), {}};
  if (unnamed == UnnamedFiles::Use) {
    auto created = create_unnamed_file(folder, mode);
    if (created) {
      file.fd_ = created->release();
      return file;
    }
    // Any error but the file system's lack of unnamed files is the folder's (missing, not
    // writable, a link) and a named file would meet it as well.
    if (created.error_code() != ErrCode::NotSupported) return Err(created.error());
  }

  file.token_ = new_token();
  file.stand_in_ = hidden_name(file.target_, file.token_);
  // Recorded before it exists: a kill at any later point leaves nothing the next start misses.
  file.record_ = write_record(Record{file.token_, 0, 0, file.stand_in_});
  auto created = create_new_file(file.stand_in_place(), mode);
  if (!created) {
    drop_record(file.record_);
    file.stand_in_.clear();
    return Err(created.error());
  }
  file.fd_ = created->release();
  struct stat made {};
  if (::fstat(file.fd_, &made) == 0) {
    file.made_dev_ = made.st_dev;
    file.made_ino_ = made.st_ino;
  }
  const std::string mark = mark_for(file.token_);
  if (const int err = pwrite_all(file.fd_, mark.data(), mark.size(), 0)) {
    return Err(os_error_text(err));  // the destructor removes it
  }
  return file;
}

UnseenFile::UnseenFile(UnseenFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      target_(std::move(other.target_)),
      stand_in_(std::exchange(other.stand_in_, {})),
      record_(std::exchange(other.record_, std::nullopt)),
      token_(std::move(other.token_)),
      head_(std::move(other.head_)),
      size_(other.size_),
      made_dev_(other.made_dev_),
      made_ino_(other.made_ino_) {}

UnseenFile& UnseenFile::operator=(UnseenFile&& other) noexcept {
  if (this != &other) {
    discard();
    fd_ = std::exchange(other.fd_, -1);
    target_ = std::move(other.target_);
    stand_in_ = std::exchange(other.stand_in_, {});
    record_ = std::exchange(other.record_, std::nullopt);
    token_ = std::move(other.token_);
    head_ = std::move(other.head_);
    size_ = other.size_;
    made_dev_ = other.made_dev_;
    made_ino_ = other.made_ino_;
  }
  return *this;
}

UnseenFile::~UnseenFile() { discard(); }

void UnseenFile::close_fd() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

InFolder UnseenFile::stand_in_place() const { return in_its_folder(stand_in_); }

void UnseenFile::discard() {
  if (!stand_in_.empty()) {
    // Only the very file this write made goes: the one open here, else as it was left, whole.
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
      st.st_mode = S_IFREG;
      st.st_dev = made_dev_;
      st.st_ino = made_ino_;
      st.st_size = off_t(size_);
    }
    close_fd();
    (void)remove_own_file(stand_in_place(), OwnProof::by_identity(st));
  }
  close_fd();
  stand_in_.clear();
  drop_record(record_);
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
  Result<void> named = give_name(fd_, in_its_folder(target_));
  if (named.error_code() == ErrCode::FileExists) {
    // A link never replaces a file: the whole file gets a hidden name first, then is renamed over
    // the old one, which stays whole until that moment.
    token_ = new_token();
    const fs::path hidden = hidden_name(target_, token_);
    // Noted before the file has that name: what a kill leaves under it is known as this file.
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return Err(os_error_text(errno));
    record_ = write_record(Record{token_, st.st_dev, st.st_ino, hidden, uint64_t(st.st_size)});
    named = give_name(fd_, in_its_folder(hidden));
    if (named) {
      named =
          rename_file_over(in_its_folder(hidden), target_.filename(), OwnProof::chosen_by_user());
      if (!named) (void)remove_own_file(in_its_folder(hidden), OwnProof::by_identity(st));
    }
  }
  return named;
}

Result<void> UnseenFile::publish_stand_in() {
  // The body reaches the disk before the mark gives way to the real first bytes.
  if (::fsync(fd_) != 0) return Err(os_error_text(errno));
  // Before the mark gives way, the record learns the file's identity and final length, by which
  // a kill from here on leaves it known as the write's.
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return Err(os_error_text(errno));
  if (record_) (void)write_record(Record{token_, st.st_dev, st.st_ino, stand_in_, size_});
  // All of the mark goes, also where the file has a hole or ends.
  head_.resize(size_t(std::min<uint64_t>(size_, HEAD_SIZE)), '\0');
  int err = pwrite_all(fd_, head_.data(), head_.size(), 0);
  if (err == 0 && size_ < HEAD_SIZE && ::ftruncate(fd_, off_t(size_)) != 0) err = errno;
  if (err == 0 && ::fsync(fd_) != 0) err = errno;
  if (err == 0 && ::close(std::exchange(fd_, -1)) != 0) err = errno;
  if (err != 0) return Err(os_error_text(err));
  if (auto renamed =
          rename_file_over(stand_in_place(), target_.filename(), OwnProof::chosen_by_user());
      !renamed) {
    return renamed;
  }
  stand_in_.clear();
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
