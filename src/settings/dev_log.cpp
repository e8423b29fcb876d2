#include "settings/dev_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <mutex>
#include <optional>
#include <set>

#include "base/file_change.h"
#include "base/file_read.h"
#include "base/text.h"
#include "settings/folders.h"
#include "settings/program_file.h"

namespace bw {

namespace fs = std::filesystem;

std::string rfc3339_utc(std::chrono::system_clock::time_point t) {
  std::time_t secs =
      std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(t));
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

bool log_text_reads_as_ours(std::string_view text) {
  constexpr std::string_view STAMP = "[YYYY-MM-DDTHH:MM:SSZ] ";
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) return false;  // every line the log writes is whole
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (line.size() < STAMP.size()) return false;
    for (size_t i = 0; i < STAMP.size(); ++i) {
      const char want = STAMP[i], c = line[i];
      const bool digit = want >= 'A' && want <= 'Z' && want != 'T' && want != 'Z';
      if (digit ? (c < '0' || c > '9') : c != want) return false;
    }
  }
  return true;
}

namespace {

// One write of the whole line, so lines of concurrent callers do not interleave.
void append_line(const InFolder& log, std::string_view message,
                 std::chrono::system_clock::time_point now) {
  std::string line = "[";
  line.append(rfc3339_utc(now)).append("] ").append(message);
  line += '\n';
  (void)append_to_file(log, line, MissingFolders::Create);
}

}  // namespace

// The log rotates past DEV_LOG_ROTATE_BYTES: with the line that took it past, it stays far below
// twice that.
constexpr ProgramFile LOG_ROW{.folder = ProgramFolder::Cache,
                              .place = "logs/brindlewick.log",
                              .reads_as_ours = log_text_reads_as_ours,
                              .limit = 2 * DEV_LOG_ROTATE_BYTES,
                              .writer = "log_line (appends)",
                              .cleaned_at_start = false,
                              .wiped = true,
                              .at_start = AtStart::Remade};

constexpr ProgramFile PREVIOUS_LOG_ROW{.folder = ProgramFolder::Cache,
                                       .place = "logs/brindlewick.log.1",
                                       .reads_as_ours = log_text_reads_as_ours,
                                       .limit = OwnProof::DEFAULT_LIMIT,
                                       .writer = "log_line's rotation",
                                       .cleaned_at_start = false,
                                       .wiped = true,
                                       .at_start = AtStart::NotOpened};

namespace {

// A file as a stat of it saw it: another file put in its place, or the file grown by another
// writer since, is judged anew.
struct FileId {
  dev_t dev;
  ino_t ino;
  off_t size;
  bool operator==(const FileId&) const = default;
};

// What the lines of this process meet at the log's name, judged once each: the log they go into
// (made here, or shown to be a log), and a file that is no log and could not be set aside.
std::mutex LOG_LOCK;
std::optional<FileId> log_in_use;
std::optional<FileId> log_refused;

// Whether the regular file at the log's name reads as the log (a file past the row's limit is
// not read).
bool reads_as_log(const InFolder& log) {
  const int fd = open_for_reading(log.path().c_str(), O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  const bool ours = ::fstat(fd, &st) == 0 && LOG_ROW.proof().holds(fd, st);
  ::close(fd);
  return ours;
}

}  // namespace

void log_line_in(const fs::path& cache, std::string_view message,
                 std::chrono::system_clock::time_point now) {
  const InFolder log{cache, LOG_ROW.path()};
  const std::lock_guard guard(LOG_LOCK);
  struct stat st;
  if (::lstat(log.path().c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    const FileId at{st.st_dev, st.st_ino, st.st_size};
    if (at == log_refused) return;
    // A file of the user's at the log's name takes no line: it is set aside and named, and the
    // log begins anew.
    if (at != log_in_use && !reads_as_log(log)) {
      const Result<fs::path> aside = set_file_aside(log, nullptr, now);
      const std::string line =
          aside ? "不是日志的文件已另存为 " + lossy_utf8(aside->native())
                : "无法另存 " + lossy_utf8(log.path().native()) + "：" + aside.error();
      std::fprintf(stderr, "%s\n", line.c_str());
      if (!aside) {
        log_refused = at;
        return;
      }
      append_line(log, escape_controls(line), now);
    }
  }
  if (::lstat(log.path().c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
      static_cast<uintmax_t>(st.st_size) > DEV_LOG_ROTATE_BYTES) {
    const fs::path previous = PREVIOUS_LOG_ROW.path();
    const OwnProof rotated = PREVIOUS_LOG_ROW.proof();
    // Whatever else holds the previous log's name is set aside, not lost, and the log still
    // rotates.
    std::string aside_line;
    if (auto moved = rename_file_over(log, previous, rotated);
        !moved && moved.error_code() == ErrCode::FileRefused) {
      const Result<fs::path> aside = set_file_aside({cache, previous}, nullptr, now);
      aside_line = aside ? "不是日志的文件已另存为 " + lossy_utf8(aside->native())
                         : "无法另存 " + lossy_utf8((cache / previous).native()) + "：" + aside.error();
      std::fprintf(stderr, "%s\n", aside_line.c_str());
      if (aside) (void)rename_file_over(log, previous, rotated);
    }
    if (!aside_line.empty()) append_line(log, escape_controls(aside_line), now);
  }
  append_line(log, message, now);
  if (::lstat(log.path().c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    log_in_use = FileId{st.st_dev, st.st_ino, st.st_size};
  }
}

void log_line(std::string_view message) {
  log_line_in(cache_dir(), message, std::chrono::system_clock::now());
}

void say_set_aside(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  log_line(escape_controls(line));
}

void note_save_outcome(const fs::path& file, const std::optional<std::string>& failure) {
  static std::mutex lock;
  static std::set<std::string> failing;  // files whose last save failed
  {
    std::lock_guard guard(lock);
    if (!failure) {
      failing.erase(file.lexically_normal().native());
      return;
    }
    if (!failing.insert(file.lexically_normal().native()).second) return;
  }
  // The file is named once: the change's own text names it where it failed.
  const std::string shown = lossy_utf8(file.native());
  log_line(escape_controls(*failure) +
           (failure->find(shown) == std::string::npos ? "（" + escape_controls(shown) + "）" : ""));
}

}  // namespace bw
