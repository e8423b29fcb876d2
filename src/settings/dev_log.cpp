#include "settings/dev_log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <mutex>
#include <set>

#include "base/atomic_file.h"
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

void log_line_in(const fs::path& logs_dir, std::string_view message,
                 std::chrono::system_clock::time_point now) {
  (void)create_dir_all(logs_dir);
  const fs::path log = logs_dir / "brindlewick.log";
  struct stat st;
  if (::stat(log.c_str(), &st) == 0 && static_cast<uintmax_t>(st.st_size) > DEV_LOG_ROTATE_BYTES) {
    const fs::path archive = logs_dir / "brindlewick.log.1";
    ::unlink(archive.c_str());
    ::rename(log.c_str(), archive.c_str());
  }
  // One write of the whole line, so lines of concurrent callers do not interleave.
  std::string line = "[";
  line.append(rfc3339_utc(now)).append("] ").append(message);
  line += '\n';
  (void)append_to_file(log, line);
}

void log_line(std::string_view message) {
  log_line_in(cache_dir() / "logs", message, std::chrono::system_clock::now());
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
