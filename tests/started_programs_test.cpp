// What a program started from this process holds: standard input, output and error and the
// descriptors passed to it by number, never a file this process has open without close-on-exec,
// as the web engine's threads open theirs while it starts its processes.

#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gtk/gtk_main.h"
#include "gtk/open_uri.h"
#include "persistence_support.h"
#include "support/wait.h"

namespace bw {
namespace {

namespace fs = std::filesystem;

const fs::path STUB = fs::path(BW_BINARY_DIR) / "bw_test_stub";

// Files held open without close-on-exec, as the engine's threads and other libraries open them.
class UnmarkedFiles {
 public:
  UnmarkedFiles() {
    for (const char* path :
         {"/dev/urandom", "/proc/meminfo", "/proc/zoneinfo", "/proc/self/cgroup"}) {
      const int fd = ::open(path, O_RDONLY);
      if (fd >= 0) fds_.push_back(fd);
    }
  }
  ~UnmarkedFiles() {
    for (int fd : fds_) ::close(fd);
  }
  size_t count() const { return fds_.size(); }

 private:
  std::vector<int> fds_;
};

// The "fds=" line the stub wrote once it started.
std::string started_with(const fs::path& record) {
  if (!test::wait_until([&] { return fs::exists(record); })) return "no record";
  const std::string text = test::read_file(record);
  const size_t at = text.find("fds=");
  return at == std::string::npos ? text : text.substr(at, text.find('\n', at) - at);
}

// Launchers as the web engine makes them (descriptors left open, so the spawn closes nothing in
// the child) and as most callers do: the child has the descriptor passed by number and nothing
// else.
TEST(StartedPrograms, ALauncherHandsOnOnlyWhatItIsGiven) {
  started_programs_inherit_nothing();
  started_programs_inherit_nothing();  // a second call changes nothing
  for (const GSubprocessFlags flags : {G_SUBPROCESS_FLAGS_INHERIT_FDS, G_SUBPROCESS_FLAGS_NONE}) {
    SCOPED_TRACE(flags);
    test::TempDir dir;
    const fs::path record = dir.path() / "record.txt";
    UnmarkedFiles unmarked;
    ASSERT_GT(unmarked.count(), 0u);
    int ends[2] = {-1, -1};
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    GSubprocessLauncher* launcher = g_subprocess_launcher_new(flags);
    g_subprocess_launcher_setenv(launcher, "BW_STUB_RECORD", record.c_str(), TRUE);
    // Passed by number, as the engine passes its processes their sockets.
    g_subprocess_launcher_take_fd(launcher, ends[1], ends[1]);
    GError* error = nullptr;
    const char* argv[] = {STUB.c_str(), nullptr};
    GSubprocess* child = g_subprocess_launcher_spawnv(launcher, argv, &error);
    ASSERT_NE(child, nullptr) << (error ? error->message : "");
    EXPECT_EQ(started_with(record), "fds=0,1,2," + std::to_string(ends[1]));
    g_subprocess_wait(child, nullptr, nullptr);
    g_object_unref(child);
    g_object_unref(launcher);
    ::close(ends[0]);
  }
}

// A link opened from a page starts the desktop's browser, which holds none of the program's files.
TEST(StartedPrograms, TheBrowserALinkOpensHoldsNoFileOfTheProgram) {
  test::TempDir dir;
  const fs::path record = dir.path() / "record.txt";
  test::ScopedEnv env;
  env.set("XDG_DATA_HOME", (dir.path() / "share").string());
  env.set("XDG_CONFIG_HOME", (dir.path() / "config").string());
  env.set("BW_STUB_RECORD", record.string());
  fs::create_directories(dir.path() / "share/applications");
  fs::create_directories(dir.path() / "config");
  test::write_file(dir.path() / "share/applications/stub-browser.desktop",
                   "[Desktop Entry]\nType=Application\nName=Stub Browser\nExec=" + STUB.string() +
                       " %u\nMimeType=x-scheme-handler/https;\n");
  test::write_file(dir.path() / "config/mimeapps.list",
                   "[Default Applications]\nx-scheme-handler/https=stub-browser.desktop\n");
  started_programs_inherit_nothing();
  UnmarkedFiles unmarked;
  ASSERT_GT(unmarked.count(), 0u);
  open_uri_with_desktop("https://a.invalid/page");
  EXPECT_EQ(started_with(record), "fds=0,1,2");
  EXPECT_NE(test::read_file(record).find("arg=https://a.invalid/page\n"), std::string::npos);
}

}  // namespace
}  // namespace bw
