#pragma once
// Finding processes by their program file through /proc: the programs an installer or an updater
// starts are not children of the test, so tests find them (and end them) by their id.

#include <signal.h>
#include <sys/types.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace bw::test {

using Processes = std::vector<std::pair<pid_t, std::vector<std::string>>>;

// The processes whose program file (as /proc names it) passes `wanted`, with their argument
// vectors.
inline Processes processes_where(const std::function<bool(const std::filesystem::path&)>& wanted) {
  namespace fs = std::filesystem;
  Processes found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code link_ec;
    if (!wanted(fs::read_symlink(entry.path() / "exe", link_ec))) continue;
    std::vector<std::string> argv;
    std::ifstream in(entry.path() / "cmdline", std::ios::binary);
    for (std::string arg; std::getline(in, arg, '\0');) argv.push_back(arg);
    found.emplace_back(std::stoi(name), argv);
  }
  return found;
}

// The processes running `exe`.
inline Processes processes_of(const std::filesystem::path& exe) {
  return processes_where([&](const std::filesystem::path& p) { return p == exe; });
}

// The processes whose program is a file of `folder` named with `prefix`, still there or not.
inline Processes processes_in(const std::filesystem::path& folder, const std::string& prefix) {
  return processes_where([&](const std::filesystem::path& p) {
    return p.parent_path() == folder && p.filename().string().starts_with(prefix);
  });
}

inline bool process_gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

}  // namespace bw::test
