#include "setup/setup_log.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "base/file_change.h"

namespace bw {

namespace {

// By SetupLogLine.
constexpr std::string_view HEADS[] = {
    "安装失败：",
    "静默安装失败：",
    "安装全部完成。",
    "已确认运行中实例平滑退出。",
    "开始校验并解压安装包至 ",
    "安装保留了 ",
    "安装记录 ",
    "卸载保留了 ",
    "安装目录中还有其他文件，已保留：",
};

}  // namespace

std::string setup_log_line(SetupLogLine head, std::string_view rest) {
  std::string line(HEADS[static_cast<size_t>(head)]);
  line += rest;
  std::replace(line.begin(), line.end(), '\n', ' ');
  return line;
}

void append_log_line(const std::optional<std::filesystem::path>& log_path, SetupLogLine head,
                     std::string_view rest) {
  if (!log_path || log_path->empty()) return;
  // The log file the command line named, in a folder taken as given (made when missing).
  (void)append_to_file(in_its_folder(*log_path), setup_log_line(head, rest) + "\n",
                       MissingFolders::Create);
}

bool setup_log_reads_as_ours(std::string_view text) {
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    if (end == std::string_view::npos) return false;  // every line the installer writes is whole
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (std::none_of(std::begin(HEADS), std::end(HEADS),
                     [&](std::string_view head) { return line.starts_with(head); })) {
      return false;
    }
  }
  return true;
}

// A few lines a silent update: years of updates stay far below this.
constexpr ProgramFile INSTALLER_LOG_ROW{.folder = ProgramFolder::Cache,
                                        .place = "logs/installer-update.log",
                                        .reads_as_ours = setup_log_reads_as_ours,
                                        .limit = 16u << 20,
                                        .writer = "the installer of a silent update (appends)",
                                        .cleaned_at_start = false,
                                        .wiped = true,
                                        .at_start = AtStart::NotOpened};

}  // namespace bw
