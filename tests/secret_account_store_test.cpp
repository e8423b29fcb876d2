// The desktop's account store on a session bus of its own: with an unlocked gnome-keyring the
// account and the device id live in the keyring (nothing in the data folder); without a
// keyring on the bus the private file takes their place.

#include "gtk/secret_account_store.h"

#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "persistence_support.h"
#include "support/session_bus.h"
#include "support/subprocess.h"
#include "support/sync_fakes.h"
#include "support/test_keyring.h"
#include "sync/file_account_store.h"

namespace bw {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class SecretStore : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(bus_.start()) << "no private session bus"; }

  void start_keyring() {
    std::string error;
    keyring_ = test::start_test_keyring(dir_.path(), &error);
    ASSERT_TRUE(keyring_) << error;
  }

  static void store_account(const char* id, const char* token) {
    GError* error = nullptr;
    const gboolean ok =
        secret_password_store_sync(test::stored_account_schema(), SECRET_COLLECTION_DEFAULT,
                                   "Brindlewick account", token, nullptr, &error, "application",
                                   "brindlewick", "kind", "account", "account_id", id, nullptr);
    EXPECT_TRUE(ok) << (error ? error->message : "");
    if (error) g_error_free(error);
  }

  static void clear_account() {
    GError* error = nullptr;
    secret_password_clear_sync(test::stored_account_schema(), nullptr, &error, "application",
                               "brindlewick", "kind", "account", nullptr);
    if (error) g_error_free(error);
  }

  testing::PrivateSessionBus bus_;
  test::TempDir dir_;
  std::unique_ptr<test::Child> keyring_;
  test::FakeClock clock_{1767225600000};
};

TEST_F(SecretStore, AnUnlockedKeyringKeepsTheAccountAndTheDeviceId) {
  if (!test::keyring_daemon_installed()) GTEST_SKIP() << "needs gnome-keyring";
  start_keyring();
  store_account("acct-k", "tok-k");

  const fs::path data = dir_.path() / "data";
  fs::create_directories(data);
  auto store = make_desktop_account_store(clock_, data);
  EXPECT_EQ(store->account(), (AccountCredentials{"tok-k", "acct-k"}));
  const std::optional<std::string> id = store->device_id();
  ASSERT_TRUE(id.has_value());
  EXPECT_EQ(id->size(), 36u);
  EXPECT_FALSE(fs::exists(data / ACCOUNT_FILE_NAME)) << "nothing of it in the data folder";

  // Another run finds the same id in the keyring.
  auto again = make_desktop_account_store(clock_, data);
  EXPECT_EQ(again->device_id(), id);

  // Signing out in the keyring is noticed at the next read.
  EXPECT_FALSE(store->account_changed());
  clear_account();
  clock_.advance(2s);
  EXPECT_TRUE(store->account_changed());
  EXPECT_FALSE(store->account().has_value());
  EXPECT_EQ(store->device_id(), id);
}

TEST_F(SecretStore, WithoutAKeyringTheFileInTheDataFolderIsTheStore) {
  ASSERT_FALSE(secret_service_answers());
  const fs::path data = dir_.path() / "data";
  fs::create_directories(data);
  test::write_file(data / ACCOUNT_FILE_NAME, R"({"account_id": "acct-f", "token": "tok-f"})");
  auto store = make_desktop_account_store(clock_, data);
  EXPECT_EQ(store->account(), (AccountCredentials{"tok-f", "acct-f"}));
  ASSERT_TRUE(store->device_id().has_value());
  EXPECT_NE(test::read_file(data / ACCOUNT_FILE_NAME).find("device_id"), std::string::npos);
}

}  // namespace
}  // namespace bw
