// What shows that a file is the program's own (OwnProof), asked of the file itself right before
// its name changes, and the ledger of what this process wrote, which a proof by format takes as
// well.

#include "base/file_change/internal.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>

#include "base/digest.h"
#include "base/file_read.h"

namespace bw {

namespace fs = std::filesystem;
using namespace file_change;  // the module's own helpers (internal.h)

OwnProof OwnProof::by_content(std::function<bool(std::string_view)> ours, uint64_t limit) {
  OwnProof proof(Kind::Content);
  proof.ours_ = std::move(ours);
  proof.limit_ = limit;
  return proof;
}

OwnProof OwnProof::by_digest(std::set<std::string, std::less<>> digests, uint64_t limit) {
  OwnProof proof(Kind::Digest);
  proof.digests_ = std::move(digests);
  proof.limit_ = limit;
  return proof;
}

OwnProof OwnProof::by_identity(const struct stat& made) {
  OwnProof proof(Kind::Identity);
  proof.dev_ = made.st_dev;
  proof.ino_ = made.st_ino;
  proof.size_ = made.st_size;
  return proof;
}

namespace file_change {

namespace {

// What this process wrote to its own files (the very file, by device and inode, and its bytes'
// SHA-256) and the contents it kept whole copies of in set-asides: a rewrite of such a file loses
// nothing of anyone's. Bounded: the program keeps a few dozen files.
struct OwnContentLedger {
  struct Written {
    dev_t dev;
    ino_t ino;
    std::string digest;
  };
  std::mutex lock;
  std::vector<Written> written;
  std::vector<std::string> copied;
  static constexpr size_t KEEP = 256;
};

OwnContentLedger& own_content_ledger() {
  // Never destroyed: the writer thread may still write while the program returns from main.
  static OwnContentLedger* ledger = new OwnContentLedger;
  return *ledger;
}

bool noted_as_ours(const struct stat& st, std::string_view content) {
  const std::string digest = sha256_hex_of(content);
  OwnContentLedger& ledger = own_content_ledger();
  std::lock_guard guard(ledger.lock);
  for (const OwnContentLedger::Written& w : ledger.written) {
    if (w.dev == st.st_dev && w.ino == st.st_ino && w.digest == digest) return true;
  }
  return std::find(ledger.copied.begin(), ledger.copied.end(), digest) != ledger.copied.end();
}

}  // namespace

void note_written(int dir, const std::string& name, std::string_view bytes) {
  struct stat st {};
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return;
  OwnContentLedger& ledger = own_content_ledger();
  std::string digest = sha256_hex_of(bytes);
  std::lock_guard guard(ledger.lock);
  std::erase_if(ledger.written, [&](const OwnContentLedger::Written& w) {
    return w.dev == st.st_dev && w.ino == st.st_ino;
  });
  if (ledger.written.size() >= OwnContentLedger::KEEP) ledger.written.erase(ledger.written.begin());
  ledger.written.push_back({st.st_dev, st.st_ino, std::move(digest)});
}

void note_copied(std::string digest) {
  OwnContentLedger& ledger = own_content_ledger();
  std::lock_guard guard(ledger.lock);
  if (std::find(ledger.copied.begin(), ledger.copied.end(), digest) != ledger.copied.end()) return;
  if (ledger.copied.size() >= OwnContentLedger::KEEP) ledger.copied.erase(ledger.copied.begin());
  ledger.copied.push_back(std::move(digest));
}

// What stands at `name` in the folder open at `dir`, judged by `proof`: none when the name is
// free, else the stat of what was shown to be ours. A folder, or anything not shown to be ours,
// is refused. A regular file is judged open, never through a link, and only while the name is
// still that file.
std::string another_users_file(const fs::path& shown) {
  return "另一个用户的文件，保留：" + shown.string();
}

Result<std::optional<struct stat>> judge_at(int dir, const std::string& name, const fs::path& shown,
                                            const OwnProof& proof) {
  const Err refused("不是本程序的文件，保留：" + shown.string(), ErrCode::FileRefused);
  struct stat st {};
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return std::optional<struct stat>();
    return os_err(errno);
  }
  // A folder is never the program's file; it says so as the system would.
  if (S_ISDIR(st.st_mode)) return os_err(EISDIR, ErrCode::FileRefused);
  // A file of another user is never the program's: replaced, it would become this user's file,
  // and only root could give it back. Chosen in a save dialog, it was the person's to replace.
  if (S_ISREG(st.st_mode) && st.st_uid != ::geteuid() && !proof.is_users_choice()) {
    return Err(another_users_file(shown), ErrCode::FileRefused);
  }
  // A device or FIFO is never even opened.
  if (!S_ISREG(st.st_mode)) {
    if (proof.takes_bare_name(st)) return std::optional<struct stat>(st);
    return refused;
  }
  const int fd = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<struct stat>();
    // A file this process cannot read is judged by what its stat shows, where that is enough.
    if (!proof.reads_content() && proof.holds(-1, st)) return std::optional<struct stat>(st);
    return refused;
  }
  FileHandle file(fd);
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_dev != st.st_dev ||
      opened.st_ino != st.st_ino) {
    return refused;
  }
  if (!proof.holds(fd, opened)) return refused;
  return std::optional<struct stat>(opened);
}

}  // namespace file_change

OwnProof OwnProof::by_format(std::function<bool(std::string_view)> reads_as_ours, uint64_t limit) {
  OwnProof proof(Kind::Format);
  proof.ours_ = std::move(reads_as_ours);
  proof.limit_ = limit;
  return proof;
}

OwnProof OwnProof::chosen_by_user() { return OwnProof(Kind::UserChosen); }

OwnProof OwnProof::nothing() { return OwnProof(Kind::Nothing); }

bool OwnProof::holds(int fd, const struct stat& opened) const {
  if (!S_ISREG(opened.st_mode)) return false;
  switch (kind_) {
    case Kind::Content: {
      if (uint64_t(opened.st_size) > limit_ || fd < 0) return false;
      const Result<std::string> content = read_open_file(fd, limit_);
      return content && ours_(*content);
    }
    case Kind::Format: {
      if (uint64_t(opened.st_size) > limit_ || fd < 0) return false;
      const Result<std::string> content = read_open_file(fd, limit_);
      return content && (noted_as_ours(opened, *content) || ours_(*content));
    }
    case Kind::Digest: {
      if (uint64_t(opened.st_size) > limit_ || fd < 0) return false;
      const Result<std::string> digest = sha256_hex_of_open_file(fd, limit_);
      return digest && digests_.contains(*digest);
    }
    case Kind::Identity:
      return opened.st_dev == dev_ && opened.st_ino == ino_ && opened.st_size == size_;
    case Kind::UserChosen:
      return true;
    case Kind::Nothing:
      return false;
  }
  return false;
}

OwnProof OwnProof::with_bare_names() const {
  OwnProof proof = *this;
  proof.bare_names_ = true;
  return proof;
}

bool OwnProof::takes_bare_name(const struct stat& st) const {
  if (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode)) return false;
  return bare_names_ || kind_ == Kind::UserChosen;
}

}  // namespace bw
