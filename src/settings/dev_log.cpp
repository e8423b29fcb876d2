#include "settings/dev_log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <mutex>
#include <set>

#include "base/file_change.h"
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

constexpr ProgramFile LOG_ROW{.folder = ProgramFolder::Cache,
                              .place = "logs/brindlewick.log",
                              .reads_as_ours = log_text_reads_as_ours,
                              .limit = OwnProof::DEFAULT_LIMIT,
                              .writer = "log_line (appends)",
                              .cleaned_at_start = false,
                              .wiped = true};

constexpr ProgramFile PREVIOUS_LOG_ROW{.folder = ProgramFolder::Cache,
                                       .place = "logs/brindlewick.log.1",
                                       .reads_as_ours = log_text_reads_as_ours,
                                       .limit = OwnProof::DEFAULT_LIMIT,
                                       .writer = "log_line's rotation",
                                       .cleaned_at_start = false,
                                       .wiped = true};

void log_line_in(const fs::path& cache, std::string_view message,
                 std::chrono::system_clock::time_point now) {
  const InFolder log{cache, LOG_ROW.path()};
  struct stat st;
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
