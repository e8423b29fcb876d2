// Set-asides: what stands at a name the program must take is renamed beside it, noted in the
// folder's record, and the oldest of a name's set-asides pruned, each only while it is still the
// very file noted.

#include "base/file_change/internal.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <ctime>
#include <mutex>

#include "base/digest.h"
#include "base/file_read.h"

namespace bw {

namespace fs = std::filesystem;
using namespace file_change;  // the module's own helpers (internal.h)

namespace file_change {

namespace {

// A set-aside's name for `name`: "<name>.<stamp>[-<n>].bak".
std::string aside_name(const std::string& name, const std::string& stamp, int n) {
  return name + "." + stamp + (n > 1 ? "-" + std::to_string(n) : std::string()) + ".bak";
}

std::string aside_stamp(std::chrono::system_clock::time_point now) {
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d_%H%M%S", &tm);
  return buf;
}

// The stamp and number of a set-aside of `name`, for its order; none for another name.
std::optional<std::pair<std::string, int>> aside_order(const std::string& entry,
                                                       const std::string& name) {
  constexpr size_t STAMP = std::string_view("YYYY-MM-DD_HHMMSS").size();
  const std::string prefix = name + ".";
  if (!entry.starts_with(prefix) || !entry.ends_with(".bak")) return std::nullopt;
  const std::string_view middle(entry.data() + prefix.size(),
                                entry.size() - prefix.size() - std::string_view(".bak").size());
  if (middle.size() < STAMP) return std::nullopt;
  const std::string_view stamp = middle.substr(0, STAMP);
  for (size_t i = 0; i < STAMP; ++i) {
    const char c = stamp[i];
    const bool ok = (i == 4 || i == 7) ? c == '-' : i == 10 ? c == '_' : c >= '0' && c <= '9';
    if (!ok) return std::nullopt;
  }
  int n = 1;
  const std::string_view rest = middle.substr(STAMP);
  if (!rest.empty()) {
    if (rest.size() < 2 || rest[0] != '-') return std::nullopt;
    const auto [end, ec] = std::from_chars(rest.data() + 1, rest.data() + rest.size(), n);
    if (ec != std::errc() || end != rest.data() + rest.size() || n < 2) return std::nullopt;
  }
  return std::make_pair(std::string(stamp), n);
}

constexpr size_t ASIDE_RECORD_LIMIT = 1 << 20;

}  // namespace

std::vector<AsideNote> read_aside_notes(int dir) {
  std::vector<AsideNote> notes;
  const int fd = ::openat(dir, SET_ASIDE_RECORD, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return notes;
  FileHandle file(fd);
  const Result<std::string> text = read_open_file(fd, ASIDE_RECORD_LIMIT);
  if (!text) return notes;
  size_t at = 0;
  while (at < text->size()) {
    size_t end = text->find('\n', at);
    if (end == std::string::npos) break;  // a line cut short is no note
    const std::string_view line(text->data() + at, end - at);
    at = end + 1;
    std::vector<std::string_view> fields;
    size_t from = 0;
    for (size_t tab; (tab = line.find('\t', from)) != std::string_view::npos; from = tab + 1) {
      fields.push_back(line.substr(from, tab - from));
    }
    fields.push_back(line.substr(from));
    if (fields.size() != 5 || fields[0].empty() || fields[0].find('/') != std::string_view::npos ||
        fields[4].size() != 64) {
      continue;
    }
    AsideNote note;
    note.file = std::string(fields[0]);
    bool ok = true;
    for (auto [field, out] : {std::pair{fields[1], &note.dev}, std::pair{fields[2], &note.ino},
                              std::pair{fields[3], &note.size}}) {
      const auto [end_ptr, ec] = std::from_chars(field.data(), field.data() + field.size(), *out);
      ok = ok && ec == std::errc() && end_ptr == field.data() + field.size();
    }
    note.sha256 = std::string(fields[4]);
    if (ok) notes.push_back(std::move(note));
  }
  return notes;
}

// A set-aside record is replaced only when it reads as one: every line a whole note. The record
// may lie among the user's dotfiles, beside the file their link names.
OwnProof aside_record_proof() {
  return OwnProof::by_content(
      [](std::string_view text) {
        if (!text.empty() && !text.ends_with('\n')) return false;
        for (size_t at = 0; at < text.size();) {
          const size_t end = text.find('\n', at);
          const std::string_view line = text.substr(at, end - at);
          at = end + 1;
          if (std::count(line.begin(), line.end(), '\t') != 4) return false;
          if (line.size() < 64 || line.find('/') != std::string_view::npos) return false;
        }
        return true;
      },
      ASIDE_RECORD_LIMIT);
}

namespace {

// Whether the name of note `n` in `dir` is still the very file noted.
bool still_as_noted(int dir, const AsideNote& n, struct stat* st) {
  return ::fstatat(dir, n.file.c_str(), st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st->st_mode) &&
         uint64_t(st->st_dev) == n.dev && uint64_t(st->st_ino) == n.ino &&
         uint64_t(st->st_size) == n.size;
}

std::mutex& aside_lock() {
  static std::mutex lock;
  return lock;
}

// Notes `made`, the set-aside of `name` just made, in the record of `dir`, then removes the
// noted set-asides of `name` beyond the newest SET_ASIDE_KEEP and past SET_ASIDE_MAX_BYTES, each
// only while it is still the file noted with the digest noted. The one just made always stays.
void note_and_prune_set_asides(int dir, const fs::path& folder, const std::string& name,
                               std::optional<AsideNote> made) {
  std::vector<AsideNote> notes = read_aside_notes(dir);
  if (made) notes.push_back(*made);
  std::vector<AsideNote> kept;
  std::vector<std::pair<AsideNote, uint64_t>> own;  // this name's, oldest first, with their bytes
  for (AsideNote& n : notes) {
    struct stat st {};
    if (!still_as_noted(dir, n, &st)) continue;  // gone or changed: no longer vouched for
    if (aside_order(n.file, name)) {
      own.emplace_back(std::move(n), uint64_t(st.st_blocks) * 512);
    } else {
      kept.push_back(std::move(n));
    }
  }
  std::vector<AsideNote> staying;
  uint64_t total = 0;
  bool over = false;
  for (size_t i = own.size(); i-- > 0;) {
    const size_t newer = own.size() - 1 - i;
    total += own[i].second;
    over = over || (newer > 0 && (newer >= SET_ASIDE_KEEP || total > SET_ASIDE_MAX_BYTES));
    const AsideNote& n = own[i].first;
    const bool just_made = made && newer == 0 && n.file == made->file;
    if (over && !just_made) {
      if (remove_proven_at(dir, n.file, folder / n.file, OwnProof::by_digest({n.sha256}),
                           Identity{dev_t(n.dev), ino_t(n.ino)})) {
        continue;
      }
    }
    staying.insert(staying.begin(), n);
  }
  kept.insert(kept.end(), staying.begin(), staying.end());
  std::string text;
  for (const AsideNote& n : kept) {
    text += n.file + "\t" + std::to_string(n.dev) + "\t" + std::to_string(n.ino) + "\t" +
            std::to_string(n.size) + "\t" + n.sha256 + "\n";
  }
  if (text.empty() && notes.empty()) return;
  if (auto tmp = write_temp_in(dir, SET_ASIDE_RECORD, folder / SET_ASIDE_RECORD, text, 0600)) {
    (void)rename_temp_over(dir, *tmp, SET_ASIDE_RECORD, folder / SET_ASIDE_RECORD,
                           aside_record_proof());
  }
}

Result<fs::path> set_aside_at(const InFolder& file, const std::string* copy,
                              std::chrono::system_clock::time_point now) {
  auto parent = open_parent(file, false);
  if (!parent) return Err(parent.error());
  const int dir = parent->dir.fd();
  const std::string& name = parent->name;
  const fs::path folder = parent->path.parent_path();
  // A folder stays where it is, whatever the program makes of the name, and so does a file of
  // another user.
  struct stat at {};
  if (!copy && ::fstatat(dir, name.c_str(), &at, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISDIR(at.st_mode)) {
      return Err(parent->path.string() + "：" + os_error_text(EISDIR), ErrCode::FileRefused);
    }
    if (S_ISREG(at.st_mode) && at.st_uid != ::geteuid()) {
      return Err(another_users_file(parent->path), ErrCode::FileRefused);
    }
  }
  const std::string stamp = aside_stamp(now);
  std::optional<std::string> temp;
  if (copy) {
    auto made = write_temp_in(dir, name, parent->path, *copy, 0600);
    if (!made) return Err(made.error());
    temp = std::move(*made);
  }
  const std::string from = temp ? *temp : name;
  std::lock_guard guard(aside_lock());
  for (int n = 1; n < 1000; ++n) {
    const std::string aside = aside_name(name, stamp, n);
    auto renamed = rename_file({file.folder, file.below.parent_path() / from},
                               file.below.parent_path() / aside);
    if (renamed) {
      // Noted with what it is now, so that only this very file can later be pruned as ours.
      std::optional<AsideNote> note;
      struct stat st {};
      const bool plain = aside.find_first_of("\t\n") == std::string::npos;
      if (plain && ::fstatat(dir, aside.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISREG(st.st_mode)) {
        std::optional<std::string> digest;
        if (copy) {
          digest = sha256_hex_of(*copy);
          // The bytes are kept whole beside the file now: a rewrite of what holds them loses
          // nothing.
          note_copied(*digest);
        } else if (const int fd =
                       ::openat(dir, aside.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
                   fd >= 0) {
          // Read in pieces, and only up to what the set-asides may take together: a larger one
          // is not noted, so the program never removes it (a 100 GB file is renamed, not read).
          FileHandle opened(fd);
          struct stat same {};
          if (::fstat(fd, &same) == 0 && same.st_ino == st.st_ino && same.st_dev == st.st_dev) {
            if (auto hex = sha256_hex_of_open_file(fd, SET_ASIDE_MAX_BYTES)) digest = *hex;
          }
        }
        if (digest) {
          note = AsideNote{aside, uint64_t(st.st_dev), uint64_t(st.st_ino), uint64_t(st.st_size),
                           *digest};
        }
      }
      note_and_prune_set_asides(dir, folder, name, note);
      return folder / aside;
    }
    if (renamed.error_code() != ErrCode::FileExists) {
      if (temp) ::unlinkat(dir, temp->c_str(), 0);
      return Err(renamed.error());
    }
  }
  if (temp) ::unlinkat(dir, temp->c_str(), 0);
  return os_err(EEXIST, ErrCode::FileExists);
}

}  // namespace

}  // namespace file_change

Result<fs::path> set_file_aside(const InFolder& in, const std::string* copy,
                                std::chrono::system_clock::time_point now) {
  // What the user's dotfile link names is set aside beside it, and the link stays for the
  // rewrite to go through.
  const InFolder file = copy ? in : followed_user_link(in);
  return naming(file.path(), set_aside_at(file, copy, now));
}

}  // namespace bw
