// Libraries opened by their soname when first needed: what a missing library or function says,
// and that the program itself does not load the lazily opened libraries at start.
#include "base/system_library.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace bw {
namespace {

TEST(SystemLibrary, ResolvesFunctionsAndNamesWhatIsMissing) {
  auto zlib = SystemLibrary::open("libz.so.1");
  ASSERT_TRUE(zlib.ok()) << zlib.error();
  decltype(&::zlibVersion) version = nullptr;
  decltype(&::crc32) crc = nullptr;
  void (*absent)() = nullptr;
  void (*also_absent)() = nullptr;
  SymbolTableLoader load(*zlib);
  load("zlibVersion", version);
  load("crc32", crc);
  ASSERT_TRUE(load.finish().ok());
  ASSERT_NE(version, nullptr);
  EXPECT_STREQ(version(), ::zlibVersion());
  EXPECT_EQ(crc(0, reinterpret_cast<const Bytef*>("abc"), 3), 0x352441c2u);

  load("bw_no_such_function", absent);
  load("bw_nor_this_one", also_absent);
  const Result<void> missing = load.finish();
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(absent, nullptr);
  EXPECT_EQ(missing.error(), "无法加载 libz.so.1：缺少 bw_no_such_function, bw_nor_this_one");
}

TEST(SystemLibrary, AMissingLibraryIsAnErrorNamingIt) {
  auto none = SystemLibrary::open("libbw-no-such-library.so.3");
  ASSERT_FALSE(none.ok());
  EXPECT_NE(none.error().find("libbw-no-such-library.so.3"), std::string::npos) << none.error();
}

// The encoders' and the keyring's libraries (and what they bring, x264 and librsvg among it) are
// opened at the first export or keyring; the program must not need them to start.
TEST(SystemLibrary, TheProgramNeedsNoLazilyOpenedLibraryAtStart) {
  const std::filesystem::path program = std::filesystem::path(BW_BINARY_DIR) / "brindlewick";
  if (!std::filesystem::exists(program)) GTEST_SKIP() << "the program is not built: " << program;
  const std::string command = "objdump -p '" + program.string() + "'";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  ASSERT_TRUE(pipe);
  std::string needed;
  std::array<char, 512> line{};
  while (std::fgets(line.data(), line.size(), pipe.get())) {
    const std::string text = line.data();
    if (text.find("NEEDED") != std::string::npos) needed += text;
  }
  ASSERT_NE(needed.find("libc.so"), std::string::npos) << "no dynamic section read";
  for (const char* lazy : {"libavformat", "libavcodec", "libswscale", "libavutil", "libgif",
                           "libsecret", "libx264", "librsvg", "libwebkit2gtk", "libcurl"}) {
    EXPECT_EQ(needed.find(lazy), std::string::npos) << lazy << " is needed at start:\n" << needed;
  }
}

}  // namespace
}  // namespace bw
