// Starting another program: an argument vector passed through untouched (no shell), the working
// folder, a session of its own, and no descriptor of the parent beyond 0, 1 and 2, since an
// inherited lock file would keep the parent's lock alive.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "base/process.h"
#include "persistence_support.h"
#include "support/x11_test_env.h"

namespace bw {
namespace {

namespace fs = std::filesystem;

const fs::path STUB = fs::path(BW_BINARY_DIR) / "bw_test_stub";

TEST(LaunchProcess, PassesArgumentsFolderAndSessionAndNoOtherDescriptor) {
  test::TempDir dir;
  const fs::path record = dir.path() / "record.txt";
  const fs::path work = dir.path() / "work folder";
  fs::create_directories(work);
  test::ScopedEnv env;
  env.set("BW_STUB_RECORD", record.string());
  // Descriptors the parent holds open without close-on-exec, a lock file among them.
  const int lock = ::open((dir.path() / "held.lock").c_str(), O_RDWR | O_CREAT, 0600);
  const int spare = ::dup(lock);
  ASSERT_GE(spare, 0);

  const std::vector<std::string> args{"--relaunch", "two words", "\"quoted\" $HOME `x` \\", "",
                                      "ü"};
  ASSERT_TRUE(launch_process(STUB, launched<"bw_test_stub">(), args, work));
  ASSERT_TRUE(test::wait_until([&] { return fs::exists(record); }));
  ::close(spare);
  ::close(lock);

  std::string expected;
  for (const std::string& a : args) expected += "arg=" + a + "\n";
  expected += "cwd=" + work.string() + "\nsession_leader=1\nfds=0,1,2\n";
  EXPECT_EQ(test::read_file(record), expected);
}

TEST(LaunchProcess, AProgramThatCannotStartIsReported) {
  test::TempDir dir;
  EXPECT_FALSE(launch_process(dir.path() / "missing", launched<"missing">(), {}, dir.path()));
  EXPECT_FALSE(
      launch_process(STUB, launched<"bw_test_stub">(), {}, dir.path() / "no such folder"));
  test::write_file(dir.path() / "not-executable", "#!/bin/sh\n");
  EXPECT_FALSE(
      launch_process(dir.path() / "not-executable", launched<"not-executable">(), {}, dir.path()));
}

// A program is started only under the name written where it is started: a program of another
// name at the path is not started (each file here could be: it is the stub).
TEST(LaunchProcess, AProgramOfAnotherNameIsNotStarted) {
  test::TempDir dir;
  const fs::path record = dir.path() / "record.txt";
  test::ScopedEnv env;
  env.set("BW_STUB_RECORD", record.string());
  for (const char* name : {"rm", "brindlewick-uninstall-", "brindlewick-uninstall-12-34"}) {
    fs::copy_file(STUB, dir.path() / name);
  }
  EXPECT_FALSE(launch_process(STUB, launched<"brindlewick">(), {}, {}));
  EXPECT_FALSE(launch_process(dir.path() / "rm", launched<"brindlewick-uninstall-">(), {}, {}));
  // A name ending in '-' goes on with something.
  EXPECT_FALSE(launch_process(dir.path() / "brindlewick-uninstall-",
                              launched<"brindlewick-uninstall-">(), {}, {}));
  ASSERT_TRUE(launch_process(dir.path() / "brindlewick-uninstall-12-34",
                             launched<"brindlewick-uninstall-">(), {}, {}));
  EXPECT_TRUE(test::wait_until([&] { return fs::exists(record); }));
}

}  // namespace
}  // namespace bw
