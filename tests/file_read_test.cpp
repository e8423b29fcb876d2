#include "base/file_read.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <functional>
#include <optional>

#include "persistence_support.h"
#include "support/hostile_files.h"

namespace bw {
namespace {

namespace fs = std::filesystem;

constexpr uint64_t CAP = 1000;

TEST(FileRead, ReadsRegularFilesAndRefusesEverythingElseWithoutBlocking) {
  test::TempDir tmp;
  const fs::path dir = tmp.path();
  const fs::path device = test::zero_device(dir);
  test::write_file(dir / "dotfile", "kept as a link");
  const auto at = [&](const char* name) { return dir / name; };
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> arrange;
    LinkPolicy links;
    std::optional<std::string> bytes;  // none: refused with `code`
    ErrCode code;
  };
  const Case cases[] = {
      {"plain file", [](const fs::path& p) { test::write_file(p, "{}"); }, LinkPolicy::Follow, "{}",
       ErrCode::None},
      {"empty file", [](const fs::path& p) { test::write_file(p, ""); }, LinkPolicy::Follow, "",
       ErrCode::None},
      {"exactly the cap", [](const fs::path& p) { test::write_file(p, std::string(CAP, 'a')); },
       LinkPolicy::Follow, std::string(CAP, 'a'), ErrCode::None},
      {"one byte past the cap",
       [](const fs::path& p) { test::write_file(p, std::string(CAP + 1, 'a')); },
       LinkPolicy::Follow, std::nullopt, ErrCode::FileRefused},
      {"50 MB", [](const fs::path& p) { test::make_large_file(p); }, LinkPolicy::Follow,
       std::nullopt, ErrCode::FileRefused},
      {"100 GB", [](const fs::path& p) { test::make_large_file(p, test::HUNDRED_GB); },
       LinkPolicy::Follow, std::nullopt, ErrCode::FileRefused},
      {"missing", [](const fs::path&) {}, LinkPolicy::Follow, std::nullopt, ErrCode::FileMissing},
      {"link to a regular file", [&](const fs::path& p) { fs::create_symlink(at("dotfile"), p); },
       LinkPolicy::Follow, "kept as a link", ErrCode::None},
      {"link to a regular file, links refused",
       [&](const fs::path& p) { fs::create_symlink(at("dotfile"), p); }, LinkPolicy::Refuse,
       std::nullopt, ErrCode::FileRefused},
      {"dangling link", [&](const fs::path& p) { fs::create_symlink(at("nowhere"), p); },
       LinkPolicy::Follow, std::nullopt, ErrCode::FileMissing},
      {"FIFO", [](const fs::path& p) { ASSERT_TRUE(test::make_fifo(p)); }, LinkPolicy::Follow,
       std::nullopt, ErrCode::FileRefused},
      {"link to a FIFO",
       [&](const fs::path& p) {
         ASSERT_TRUE(test::make_fifo(p.string() + ".fifo"));
         fs::create_symlink(p.string() + ".fifo", p);
       },
       LinkPolicy::Follow, std::nullopt, ErrCode::FileRefused},
      {"device", [&](const fs::path& p) { fs::create_symlink(device, p); }, LinkPolicy::Follow,
       std::nullopt, ErrCode::FileRefused},
      {"/dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
       LinkPolicy::Follow, std::nullopt, ErrCode::FileRefused},
      {"folder", [](const fs::path& p) { fs::create_directory(p); }, LinkPolicy::Follow,
       std::nullopt, ErrCode::FileRefused},
      {"socket",
       [](const fs::path& p) {
         const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
         sockaddr_un addr{};
         addr.sun_family = AF_UNIX;
         std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", p.c_str());
         ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << p;
         ::close(fd);
       },
       LinkPolicy::Follow, std::nullopt, ErrCode::FileRefused},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = dir / ("case-" + std::to_string(n++));
    c.arrange(path);
    const fs::path linked_fifo = path.string() + ".fifo";
    std::optional<Result<std::string>> read;
    EXPECT_TRUE(test::finishes_without_blocking({path, linked_fifo}, [&] {
      read = read_regular_file(path, CAP, c.links);
    })) << "the read blocked";
    ASSERT_TRUE(read.has_value());
    if (c.bytes) {
      ASSERT_TRUE(read->ok()) << read->error();
      EXPECT_EQ(read->value(), *c.bytes);
    } else {
      ASSERT_FALSE(read->ok());
      EXPECT_EQ(read->error_code(), c.code) << read->error();
      EXPECT_FALSE(read->error().empty());
    }
  }
  EXPECT_TRUE(test::is_char_device("/dev/zero"));
  EXPECT_TRUE(test::is_char_device(device));
}

// A file whose size says nothing of its content (as the kernel's own files): the read stops one
// byte past the cap rather than trusting the size.
TEST(FileRead, AFileLongerThanItsSizeIsCutAtTheCap) {
  const Result<std::string> status = read_regular_file("/proc/self/status", 16);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error_code(), ErrCode::FileRefused) << status.error();
  const Result<std::string> whole = read_regular_file("/proc/self/status", 1 << 20);
  ASSERT_TRUE(whole.ok()) << whole.error();
  EXPECT_NE(whole->find("Name:"), std::string::npos);
}

TEST(FileRead, RefusalsSayWhy) {
  test::TempDir tmp;
  ASSERT_TRUE(test::make_fifo(tmp.path() / "fifo"));
  test::write_file(tmp.path() / "big", std::string(CAP + 1, 'a'));
  EXPECT_EQ(read_regular_file(tmp.path() / "fifo", CAP).error(), "不是普通文件，而是命名管道");
  EXPECT_EQ(read_regular_file(tmp.path() / "big", CAP).error(),
            "文件有 1001 字节，超过上限 1000 字节");
}

// Opening by name outside the file-change module only ever reads: a flag that would create,
// truncate, append or write is refused before anything is opened, and the file stays as it was.
TEST(FileRead, OpensForReadingOnly) {
  test::TempDir tmp;
  const fs::path file = tmp.path() / "kept";
  const fs::path absent = tmp.path() / "absent";
  test::write_file(file, "bytes");
  for (const int flag : {O_WRONLY, O_RDWR, O_CREAT, O_TRUNC, O_APPEND, O_TMPFILE, O_EXCL, O_PATH}) {
    for (const fs::path& p : {file, absent}) {
      errno = 0;
      EXPECT_EQ(open_for_reading(p.c_str(), flag), -1) << flag;
      EXPECT_EQ(errno, EINVAL) << flag;
    }
    const int dir = ::open(tmp.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EXPECT_EQ(open_for_reading_at(dir, "absent", flag), -1) << flag;
    ::close(dir);
  }
  EXPECT_EQ(test::read_file(file), "bytes");
  EXPECT_FALSE(fs::exists(absent));

  // The reading options work: a link refused, a FIFO opened without waiting for a writer.
  fs::create_symlink(file, tmp.path() / "link");
  ASSERT_TRUE(test::make_fifo(tmp.path() / "fifo"));
  EXPECT_EQ(open_for_reading((tmp.path() / "link").c_str(), O_NOFOLLOW), -1);
  EXPECT_EQ(errno, ELOOP);
  const int fifo = open_for_reading((tmp.path() / "fifo").c_str(), O_NONBLOCK);
  EXPECT_GE(fifo, 0);
  ::close(fifo);
  const int fd = open_for_reading(file.c_str(), O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  ASSERT_GE(fd, 0);
  char buffer[8] = {};
  EXPECT_EQ(::read(fd, buffer, sizeof buffer), 5);
  EXPECT_EQ(::write(fd, "x", 1), -1);
  EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  ::close(fd);
}

}  // namespace
}  // namespace bw
