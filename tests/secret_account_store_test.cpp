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
#include "sync/file_account_store.h"

namespace bw {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The attributes an account item carries in the keyring, as a sign-in tool would store it.
const SecretSchema* stored_schema() {
  static const SecretSchema schema = {"org.example.SignIn",
                                      SECRET_SCHEMA_NONE,
                                      {{"application", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"kind", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"account_id", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}}};
  return &schema;
}

bool on_path(const char* program) {
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

class SecretStore : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(bus_.start()) << "no private session bus"; }

  // gnome-keyring-daemon on the private bus, its login keyring made and unlocked with a
  // password read from a file.
  void start_keyring() {
    const fs::path home = dir_.path() / "home";
    const fs::path run = dir_.path() / "run";
    fs::create_directories(home);
    fs::create_directories(run);
    fs::permissions(run, fs::perms::owner_all);
    const fs::path password = dir_.path() / "password";
    test::write_file(password, "test-password");
    keyring_ = std::make_unique<test::Child>(
        std::vector<std::string>{"/bin/sh", "-c",
                                 "exec gnome-keyring-daemon --unlock --components=secrets "
                                 "--foreground < \"$0\"",
                                 password.string()},
        std::map<std::string, std::optional<std::string>>{
            {"HOME", home.string()},
            {"XDG_DATA_HOME", (home / ".local" / "share").string()},
            {"XDG_RUNTIME_DIR", run.string()}});
    ASSERT_TRUE(keyring_->started());
    const auto end = std::chrono::steady_clock::now() + 15s;
    while (!secret_service_answers() && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(secret_service_answers()) << keyring_->poll_err();
  }

  static void store_account(const char* id, const char* token) {
    GError* error = nullptr;
    const gboolean ok = secret_password_store_sync(
        stored_schema(), SECRET_COLLECTION_DEFAULT, "Brindlewick account", token, nullptr, &error,
        "application", "brindlewick", "kind", "account", "account_id", id, nullptr);
    EXPECT_TRUE(ok) << (error ? error->message : "");
    if (error) g_error_free(error);
  }

  static void clear_account() {
    GError* error = nullptr;
    secret_password_clear_sync(stored_schema(), nullptr, &error, "application", "brindlewick",
                               "kind", "account", nullptr);
    if (error) g_error_free(error);
  }

  testing::PrivateSessionBus bus_;
  test::TempDir dir_;
  std::unique_ptr<test::Child> keyring_;
  test::FakeClock clock_{1767225600000};
};

TEST_F(SecretStore, AnUnlockedKeyringKeepsTheAccountAndTheDeviceId) {
  if (!on_path("gnome-keyring-daemon")) GTEST_SKIP() << "needs gnome-keyring";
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
