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

void log_line_in(const fs::path& cache, std::string_view message,
                 std::chrono::system_clock::time_point now) {
  const InFolder log{cache, "logs/brindlewick.log"};
  struct stat st;
  if (::lstat(log.path().c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
      static_cast<uintmax_t>(st.st_size) > DEV_LOG_ROTATE_BYTES) {
    (void)rename_file_over(log, "logs/brindlewick.log.1", OwnProof::program_data_file());
  }
  // One write of the whole line, so lines of concurrent callers do not interleave.
  std::string line = "[";
  line.append(rfc3339_utc(now)).append("] ").append(message);
  line += '\n';
  (void)append_to_file(log, line, MissingFolders::Create);
}

void log_line(std::string_view message) {
  log_line_in(cache_dir(), message, std::chrono::system_clock::now());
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
  log_line(escape_controls(*failure) + "（" + escape_controls(lossy_utf8(file.native())) + "）");
}

}  // namespace bw
