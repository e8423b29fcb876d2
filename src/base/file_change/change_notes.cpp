// Notes of changes under way: a file on its way out of its name is noted, with what it is, until
// it is deleted, so that a start finishes what a kill left.

#include "base/file_change/internal.h"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <mutex>

#include "base/digest.h"
#include "base/file_read.h"

namespace bw {

namespace fs = std::filesystem;
using namespace file_change;  // the module's own helpers (internal.h)

namespace file_change {

namespace {

std::mutex& change_records_lock() {
  static std::mutex lock;
  return lock;
}
std::optional<InFolder>& change_records() {
  static std::optional<InFolder> records;
  return records;
}

constexpr std::string_view CHANGE_NOTE_FIRST_LINE = "brindlewick change under way\n";
constexpr std::string_view CHANGE_NOTE_PREFIX = "change-";
// A note holds a path and a few numbers.
constexpr uint64_t CHANGE_NOTE_LIMIT = 8192;

// A file on its way out of its name, as noted before it left: where it goes and what it is.
struct ChangeNote {
  bool regular = true;
  uint64_t dev = 0;
  uint64_t ino = 0;
  uint64_t size = 0;
  std::string sha256;  // none for a file past OwnProof::DEFAULT_LIMIT or not readable
  fs::path path;
};

std::string change_note_text(const ChangeNote& n) {
  return std::string(CHANGE_NOTE_FIRST_LINE) + (n.regular ? "file " : "name ") +
         std::to_string(n.dev) + " " + std::to_string(n.ino) + " " + std::to_string(n.size) + " " +
         (n.sha256.empty() ? "-" : n.sha256) + "\n" + n.path.native();
}

std::optional<ChangeNote> parse_change_note(std::string_view text) {
  if (!text.starts_with(CHANGE_NOTE_FIRST_LINE)) return std::nullopt;
  text.remove_prefix(CHANGE_NOTE_FIRST_LINE.size());
  const size_t end = text.find('\n');
  if (end == std::string_view::npos) return std::nullopt;
  std::vector<std::string_view> fields;
  const std::string_view line = text.substr(0, end);
  size_t from = 0;
  for (size_t space; (space = line.find(' ', from)) != std::string_view::npos; from = space + 1) {
    fields.push_back(line.substr(from, space - from));
  }
  fields.push_back(line.substr(from));
  if (fields.size() != 5 || (fields[0] != "file" && fields[0] != "name")) return std::nullopt;
  ChangeNote n;
  n.regular = fields[0] == "file";
  for (auto [field, out] : {std::pair{fields[1], &n.dev}, std::pair{fields[2], &n.ino},
                            std::pair{fields[3], &n.size}}) {
    const auto [ptr, ec] = std::from_chars(field.data(), field.data() + field.size(), *out);
    if (ec != std::errc() || ptr != field.data() + field.size()) return std::nullopt;
  }
  if (fields[4] != "-") {
    if (fields[4].size() != 64) return std::nullopt;
    n.sha256 = std::string(fields[4]);
  }
  n.path = fs::path(std::string(text.substr(end + 1)));
  if (!n.path.is_absolute() || !n.path.has_filename()) return std::nullopt;
  return n;
}

// A note is known by its own text, which only the program writes.
OwnProof change_note_proof() {
  return OwnProof::by_content(
      [](std::string_view text) { return parse_change_note(text).has_value(); },
      CHANGE_NOTE_LIMIT);
}

}  // namespace

NotedChange::~NotedChange() {
  if (!dir_) return;
  // The note is this process's, under a name no other uses, in the program's private folder:
  // it goes while it is still the file made.
  struct stat now {};
  if (::fstatat(dir_.fd(), name_.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
      now.st_dev == made_.st_dev && now.st_ino == made_.st_ino &&
      ::unlinkat(dir_.fd(), name_.c_str(), 0) == 0) {
    changed(folder_ / name_);
  }
}

// Notes that `judged`, now at `name` in the folder open at `dir`, is about to go to `goes_to`
// and be deleted there. Nothing when no folder for notes is kept or the note cannot be made (the
// change goes on: only a kill would then leave the file).
NotedChange note_change(int dir, const std::string& name, const struct stat& judged,
                        const fs::path& goes_to) {
  std::optional<InFolder> records;
  {
    std::lock_guard guard(change_records_lock());
    records = change_records();
  }
  if (!records) return {};
  ChangeNote note;
  note.regular = S_ISREG(judged.st_mode);
  note.dev = uint64_t(judged.st_dev);
  note.ino = uint64_t(judged.st_ino);
  note.size = uint64_t(judged.st_size);
  std::error_code ec;
  note.path = fs::absolute(goes_to, ec);
  if (ec) return {};
  if (note.regular) {
    const int fd = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      FileHandle file(fd);
      struct stat opened {};
      if (::fstat(fd, &opened) == 0 && same_file(opened, judged) &&
          opened.st_size == judged.st_size) {
        if (auto hex = sha256_hex_of_open_file(fd, OwnProof::DEFAULT_LIMIT)) note.sha256 = *hex;
      }
    }
  }
  auto folder = open_place(*records, true);
  if (!folder) return {};
  const std::string text = change_note_text(note);
  const std::string note_name = std::string(CHANGE_NOTE_PREFIX) + std::to_string(::getpid()) +
                                "-" + std::to_string(TEMP_FILE_COUNTER.fetch_add(1));
  // Written unnamed and named whole where the file system allows it; else a kill while it is
  // written leaves a note that reads as none, which changes nothing.
  int fd = ::openat(folder->fd(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  const bool unnamed = fd >= 0;
  if (!unnamed) {
    fd = ::openat(folder->fd(), note_name.c_str(),
                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  }
  if (fd < 0) return {};
  FileHandle file(fd);
  struct stat made {};
  bool ok = write_all(fd, text) == 0 && ::fstat(fd, &made) == 0;
  if (ok && unnamed) ok = link_unnamed(fd, folder->fd(), note_name) == 0;
  if (!ok) {
    if (!unnamed) ::unlinkat(folder->fd(), note_name.c_str(), 0);
    return {};
  }
  changed(records->path() / note_name);
  return NotedChange(std::move(*folder), records->path(), note_name, made);
}

}  // namespace file_change

void keep_change_records_in(const InFolder& records) {
  std::lock_guard guard(change_records_lock());
  if (records.folder.empty()) {
    change_records().reset();
  } else {
    change_records() = records;
  }
}

std::optional<InFolder> change_records_folder() {
  std::lock_guard guard(change_records_lock());
  return change_records();
}

InterruptedChanges finish_interrupted_changes(const InFolder& records) {
  InterruptedChanges out;
  // A link in place of the folder leads nowhere: its notes are not read, nothing goes.
  auto dir = open_folder(records);
  if (!dir) return out;
  for (const std::string& name : names_in(dir->fd())) {
    if (!name.starts_with(CHANGE_NOTE_PREFIX)) continue;
    const int fd = open_for_reading_at(dir->fd(), name.c_str(), O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) continue;
    const Result<std::string> text = read_open_file(fd, CHANGE_NOTE_LIMIT);
    ::close(fd);
    const std::optional<ChangeNote> note = text ? parse_change_note(*text) : std::nullopt;
    if (!note) continue;
    if (auto parent = open_parent(in_its_folder(note->path), false)) {
      struct stat st {};
      if (::fstatat(parent->dir.fd(), parent->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        // Only the very file noted: its device and inode, its size and, where noted, its digest.
        struct stat noted {};
        noted.st_mode = S_IFREG;
        noted.st_dev = dev_t(note->dev);
        noted.st_ino = ino_t(note->ino);
        noted.st_size = off_t(note->size);
        const OwnProof proof = !note->regular         ? OwnProof::nothing().with_bare_names()
                               : note->sha256.empty() ? OwnProof::by_identity(noted)
                                                      : OwnProof::by_digest({note->sha256});
        const bool gone = remove_proven_at(parent->dir.fd(), parent->name, parent->path, proof,
                                           Identity{noted.st_dev, noted.st_ino}, false) &&
                          ::fstatat(parent->dir.fd(), parent->name.c_str(), &st,
                                    AT_SYMLINK_NOFOLLOW) != 0;
        (gone ? out.removed : out.kept).push_back(note->path);
      }
    }
    (void)remove_proven_at(dir->fd(), name, records.path() / name, change_note_proof(),
                           std::nullopt, false);
  }
  return out;
}

}  // namespace bw
