#include "setup/setup_log.h"

#include <string>

#include "base/file_change.h"

namespace bw {

void append_log_line(const std::optional<std::filesystem::path>& log_path,
                     std::string_view message) {
  if (!log_path || log_path->empty()) return;
  // The log file the command line named, in a folder taken as given (made when missing).
  (void)append_to_file(in_its_folder(*log_path), std::string(message) + "\n",
                       MissingFolders::Create);
}

}  // namespace bw
