#include "base/memory_release.h"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "base/file_read.h"

namespace bw {
namespace {

struct Mapping {
  uintptr_t start = 0;
  uintptr_t end = 0;
  bool candidate = false;
  size_t rss_kib = 0;
  size_t own_kib = 0;  // pages copied on write: the process's own, which no file holds
};

bool names_one_of(std::string_view path, std::span<const std::string_view> names) {
  const size_t slash = path.rfind('/');
  const std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
  for (std::string_view name : names) {
    if (!name.empty() && file.starts_with(name)) return true;
  }
  return false;
}

// "start-end perms offset dev inode path"
Mapping mapping_of(std::string_view header, std::span<const std::string_view> names) {
  Mapping m;
  std::istringstream fields{std::string(header)};
  std::string range, perms, skip, path;
  fields >> range >> perms >> skip >> skip >> skip;
  std::getline(fields >> std::ws, path);
  const size_t dash = range.find('-');
  if (dash == std::string::npos) return m;
  m.start = std::strtoull(range.c_str(), nullptr, 16);
  m.end = std::strtoull(range.c_str() + dash + 1, nullptr, 16);
  m.candidate = perms == "r-xp" && !path.empty() && path[0] == '/' && names_one_of(path, names);
  return m;
}

// "Rss:    1234 kB": the number ends before the unit, inside the text read.
size_t kib_of(std::string_view line) {
  return std::strtoull(line.data() + line.find(':') + 1, nullptr, 10);
}

bool is_header(std::string_view line) {
  // Headers begin with the address range; field lines with a capitalised name and a colon.
  const size_t dash = line.find('-');
  const size_t space = line.find(' ');
  return dash != std::string_view::npos && dash < space && line.find(':') > dash;
}

}  // namespace

size_t release_code_pages(std::span<const std::string_view> names) {
  // A few hundred mappings of some twenty lines each.
  Result<std::string> smaps = read_regular_file("/proc/self/smaps", 16u << 20);
  if (!smaps) return 0;
  std::vector<Mapping> found;
  Mapping current;
  std::string_view rest = *smaps;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (is_header(line)) {
      if (current.candidate) found.push_back(current);
      current = mapping_of(line, names);
    } else if (current.candidate && line.starts_with("Rss:")) {
      current.rss_kib = kib_of(line);
    } else if (current.candidate && line.starts_with("Anonymous:")) {
      current.own_kib = kib_of(line);
    }
  }
  if (current.candidate) found.push_back(current);
  size_t released = 0;
  for (const Mapping& m : found) {
    if (m.own_kib != 0 || m.rss_kib == 0 || m.end <= m.start) continue;
    if (madvise(reinterpret_cast<void*>(m.start), m.end - m.start, MADV_DONTNEED) == 0) {
      released += m.rss_kib * 1024;
    }
  }
  return released;
}

void release_free_memory() {
  malloc_trim(0);
  (void)release_code_pages(BUILD_ONLY_LIBRARIES);
}

}  // namespace bw
