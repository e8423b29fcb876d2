#pragma once
// Finding processes by their program file through /proc: the programs an installer or an updater
// starts are not children of the test, so tests find them (and end them) by their id.

#include <signal.h>
#include <sys/types.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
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

// The processes started by `pid` and by those, down to the last generation.
inline std::vector<pid_t> descendants_of(pid_t pid) {
  namespace fs = std::filesystem;
  std::vector<std::pair<pid_t, pid_t>> parents;  // (process, parent)
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // "pid (comm) state ppid ...": the name in parentheses may hold spaces and parentheses.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    pid_t parent = 0;
    if (rest >> state >> parent) parents.emplace_back(std::stoi(name), parent);
  }
  std::vector<pid_t> found{pid};
  for (size_t i = 0; i < found.size(); ++i) {
    for (const auto& [child, parent] : parents) {
      if (parent == found[i]) found.push_back(child);
    }
  }
  found.erase(found.begin());
  return found;
}

// The program file's name of a process as the kernel keeps it (at most 15 bytes).
inline std::string process_name(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

// What the descriptors of `pid` from `first_fd` on lead to, as /proc names them: "socket:[N]",
// "pipe:[N]", a file's path.
inline std::vector<std::string> descriptor_targets(pid_t pid, int first_fd = 0) {
  namespace fs = std::filesystem;
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    if (std::stoi(entry.path().filename().string()) < first_fd) continue;
    std::error_code link_ec;
    const fs::path target = fs::read_symlink(entry.path(), link_ec);
    if (!link_ec) out.push_back(target.string());
  }
  return out;
}

// The sockets and pipes among `targets`: ends that only a descriptor of the same open socket or
// pipe leads to (another process has them only by inheriting or being handed them).
inline std::set<std::string> socket_and_pipe_ends(const std::vector<std::string>& targets) {
  std::set<std::string> ends;
  for (const std::string& t : targets) {
    if (t.starts_with("socket:[") || t.starts_with("pipe:[")) ends.insert(t);
  }
  return ends;
}

// The TCP connections to `port` in the network namespace of `pid`, as socket ends
// ("socket:[N]").
inline std::set<std::string> tcp_connections_to(pid_t pid, int port) {
  std::set<std::string> found;
  std::ifstream in("/proc/" + std::to_string(pid) + "/net/tcp");
  std::string line;
  std::getline(in, line);  // the column names
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
          timeout >> inode)) {
      continue;
    }
    const size_t colon = remote.find(':');
    if (colon != std::string::npos && std::stoi(remote.substr(colon + 1), nullptr, 16) == port) {
      found.insert("socket:[" + inode + "]");
    }
  }
  return found;
}

// The web engine's processes below `pid` once both its network process and a web process run;
// empty before.
inline std::vector<pid_t> web_processes_of(pid_t pid) {
  std::vector<pid_t> web;
  bool network = false, pages = false;
  for (pid_t child : descendants_of(pid)) {
    const std::string name = process_name(child);
    network = network || name.starts_with("WebKitNetwork");
    pages = pages || name.starts_with("WebKitWebProc");
    if (name.starts_with("WebKit")) web.push_back(child);
  }
  if (!network || !pages) web.clear();
  return web;
}

}  // namespace bw::test
