#include "setup/setup_log.h"

#include <string>

#include "base/atomic_file.h"

namespace bw {

void append_log_line(const std::optional<std::filesystem::path>& log_path,
                     std::string_view message) {
  if (!log_path || log_path->empty()) return;
  (void)create_dir_all(log_path->parent_path());
  (void)append_to_file(*log_path, std::string(message) + "\n");
}

}  // namespace bw
