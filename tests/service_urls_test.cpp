// The hosts' addresses and the test overrides: a build with tests takes them from the
// environment, and the packager's build carries no trace of them.

#include "base/service_urls.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "persistence_support.h"
#include "updater/update_config.h"

namespace bw::service_urls_test {
namespace {

namespace fs = std::filesystem;

const char* const OVERRIDE_NAMES[] = {"BW_TEST_DOWNLOAD_URL", "BW_TEST_SERVICE_URL",
                                      "BW_TEST_CA_FILE", "BW_TEST_WARMUP_ORDINARY"};

bool holds(const std::string& bytes, const char* name) {
  return bytes.find(name) != std::string::npos;
}

TEST(ServiceUrls, ABuildWithTestsTakesTheOverrides) {
  ASSERT_TRUE(test_overrides_compiled_in());
  test::ScopedEnv env;
  env.set("BW_TEST_DOWNLOAD_URL", "https://127.0.0.1:4443//");
  env.set("BW_TEST_SERVICE_URL", "https://127.0.0.1:4444");
  EXPECT_EQ(download_base_url(), "https://127.0.0.1:4443");
  EXPECT_EQ(update_download_url(), "https://127.0.0.1:4443");
  EXPECT_EQ(update_download_host(), "127.0.0.1");
  EXPECT_EQ(service_base_url(), "https://127.0.0.1:4444");
  // This test program carries the overrides' code, and so their names.
  const std::string self = test::read_file("/proc/self/exe");
  for (const char* name : OVERRIDE_NAMES) EXPECT_TRUE(holds(self, name)) << name;
}

TEST(ServiceUrls, ThePackagersCodeHoldsNoOverrideName) {
  const std::string object = test::read_file(BW_PACKAGED_SERVICE_URLS);
  ASSERT_FALSE(object.empty());
  for (const char* name : OVERRIDE_NAMES) EXPECT_FALSE(holds(object, name)) << name;
}

// The program as the packager's build makes it (build/packaged/, the same objects with the
// packager's host addresses' code).
TEST(ServiceUrls, ThePackagersProgramHoldsNoOverrideName) {
  const fs::path program = fs::path(BW_BINARY_DIR) / "packaged" / "brindlewick";
  ASSERT_TRUE(fs::exists(program)) << program;
  const std::string bytes = test::read_file(program);
  ASSERT_FALSE(bytes.empty());
  for (const char* name : OVERRIDE_NAMES) EXPECT_FALSE(holds(bytes, name)) << name;
}

}  // namespace
}  // namespace bw::service_urls_test
