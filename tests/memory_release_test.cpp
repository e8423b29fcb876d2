// What the idle program lets go of: the resident code pages of the libraries named, and nothing
// that only this process holds. Real file mappings of this process, read back through
// /proc/self/smaps as the kernel counts them.

#include "base/memory_release.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "persistence_support.h"

namespace bw {
namespace {

constexpr size_t PAGES = 64;

// The resident KiB of the mapping that starts at `at`, -1 when there is none.
long resident_kib(const void* at) {
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  bool inside = false;
  while (std::getline(smaps, line)) {
    const size_t dash = line.find('-');
    if (dash != std::string::npos && dash < line.find(' ')) {
      inside = std::strtoull(line.c_str(), nullptr, 16) == reinterpret_cast<uintptr_t>(at);
    } else if (inside && line.starts_with("Rss:")) {
      return std::atol(line.c_str() + 4);
    }
  }
  return -1;
}

// A file of PAGES pages, each byte its offset modulo 251.
std::filesystem::path write_library(const std::filesystem::path& dir, const std::string& name) {
  std::string bytes(PAGES * size_t(getpagesize()), '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i % 251);
  const std::filesystem::path path = dir / name;
  test::write_file(path, bytes);
  return path;
}

struct Mapped {
  uint8_t* at = nullptr;
  size_t size = 0;
  ~Mapped() {
    if (at) munmap(at, size);
  }
};

// Maps the file privately with `prot`; `written` pages are copied on write first (with the
// mapping writable for the moment), as a debugger's breakpoint would be.
void map_file(Mapped& m, const std::filesystem::path& path, int prot, size_t written) {
  m.size = PAGES * size_t(getpagesize());
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  void* at = mmap(nullptr, m.size, prot | (written ? PROT_WRITE : 0), MAP_PRIVATE, fd, 0);
  ::close(fd);
  ASSERT_NE(at, MAP_FAILED);
  m.at = static_cast<uint8_t*>(at);
  for (size_t p = 0; p < written; ++p) m.at[p * size_t(getpagesize())] = 0xEE;
  if (written) {
    ASSERT_EQ(mprotect(m.at, m.size, prot), 0);
  }
  // Every page read, so every page is resident.
  volatile uint8_t sum = 0;
  for (size_t i = 0; i < m.size; i += size_t(getpagesize())) sum = uint8_t(sum + m.at[i]);
  (void)sum;
}

bool holds_file_bytes(const Mapped& m, size_t written) {
  for (size_t i = 0; i < m.size; ++i) {
    const bool own = i % size_t(getpagesize()) == 0 && i / size_t(getpagesize()) < written;
    if (m.at[i] != (own ? 0xEE : uint8_t(i % 251))) return false;
  }
  return true;
}

TEST(MemoryRelease, LetsGoOfTheNamedLibrariesCodeOnly) {
  struct Case {
    const char* what;
    const char* file;
    int prot;
    size_t written;
    bool released;
  };
  const Case cases[] = {
      {"a named library's code", "libbwcompiler-test.so.1", PROT_READ | PROT_EXEC, 0, true},
      {"a named library's code with pages of the process's own", "libbwcompiler-test.so.2",
       PROT_READ | PROT_EXEC, 2, false},
      {"a named library's read-only data", "libbwcompiler-test.so.3", PROT_READ, 0, false},
      {"another library's code", "libbwother-test.so.1", PROT_READ | PROT_EXEC, 0, false},
  };
  test::TempDir dir;
  std::vector<Mapped> maps(std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    map_file(maps[i], write_library(dir.path(), cases[i].file), cases[i].prot, cases[i].written);
    ASSERT_EQ(resident_kib(maps[i].at), long(maps[i].size / 1024)) << cases[i].what;
  }

  const std::string_view names[] = {"libbwcompiler"};
  EXPECT_EQ(release_code_pages(names), maps[0].size);

  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(resident_kib(maps[i].at), c.released ? 0 : long(maps[i].size / 1024)) << c.what;
    // The code runs on as before: its pages come back from the file, the process's own stay.
    EXPECT_TRUE(holds_file_bytes(maps[i], c.written)) << c.what;
  }
}

}  // namespace
}  // namespace bw
