#pragma once
// The log file named on the installer's command line ("/LOG=" or "--log"): plain UTF-8 lines, no
// time stamp, no prefix.

#include <filesystem>
#include <optional>
#include <string_view>

namespace bw {

// Appends `message` and a line feed, creating the file and its folders when missing. Nothing
// without a log path; a failure is ignored, as the log never stops an install.
void append_log_line(const std::optional<std::filesystem::path>& log_path, std::string_view message);

}  // namespace bw
