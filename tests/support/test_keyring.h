#pragma once
// A gnome-keyring-daemon serving the Secret Service on the test's private session bus, with its
// login keyring made and unlocked from a password file, and the items a sign-in tool would store
// for the program.

#include <libsecret/secret.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gtk/secret_account_store.h"
#include "persistence_support.h"
#include "support/subprocess.h"

namespace bw::test {

inline bool keyring_daemon_installed() {
  return std::system("command -v gnome-keyring-daemon >/dev/null 2>&1") == 0;
}

// The attributes an account item carries in the keyring, under a schema of its own.
inline const SecretSchema* stored_account_schema() {
  static const SecretSchema schema = {"org.example.SignIn",
                                      SECRET_SCHEMA_NONE,
                                      {{"application", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"kind", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"account_id", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}}};
  return &schema;
}

// Starts the daemon with its home and runtime folders below `dir`; nothing when it did not come
// up within 15 s (`error` then holds what it said). The session bus must already be set.
inline std::unique_ptr<Child> start_test_keyring(const std::filesystem::path& dir,
                                                 std::string* error = nullptr) {
  namespace fs = std::filesystem;
  const fs::path home = dir / "keyring-home";
  const fs::path run = dir / "keyring-run";
  fs::create_directories(home);
  fs::create_directories(run);
  fs::permissions(run, fs::perms::owner_all);
  const fs::path password = dir / "keyring-password";
  write_file(password, "test-password");
  auto keyring = std::make_unique<Child>(
      std::vector<std::string>{"/bin/sh", "-c",
                               "exec gnome-keyring-daemon --unlock --components=secrets "
                               "--foreground < \"$0\"",
                               password.string()},
      std::map<std::string, std::optional<std::string>>{
          {"HOME", home.string()},
          {"XDG_DATA_HOME", (home / ".local" / "share").string()},
          {"XDG_RUNTIME_DIR", run.string()}});
  if (!keyring->started()) return nullptr;
  if (!wait_until(secret_service_answers, WAIT_LIMIT, {std::chrono::milliseconds(50)})) {
    if (error) *error = keyring->poll_err();
    return nullptr;
  }
  return keyring;
}

// Stores `secret` in the default collection under these attributes; false with the reason in
// `error` when the keyring refused.
inline bool store_test_secret(const std::map<std::string, std::string>& attributes,
                              const std::string& secret, std::string* error = nullptr) {
  GHashTable* attrs = g_hash_table_new(g_str_hash, g_str_equal);
  for (const auto& [name, value] : attributes) {
    g_hash_table_insert(attrs, const_cast<char*>(name.c_str()), const_cast<char*>(value.c_str()));
  }
  GError* e = nullptr;
  const gboolean ok =
      secret_password_storev_sync(stored_account_schema(), attrs, SECRET_COLLECTION_DEFAULT,
                                  "test item", secret.c_str(), nullptr, &e);
  g_hash_table_unref(attrs);
  if (e) {
    if (error) *error = e->message;
    g_error_free(e);
  }
  return ok;
}

// The secret of an unlocked item carrying these attributes (among others), whoever stored it;
// nothing when there is none.
inline std::optional<std::string> lookup_test_secret(
    const std::map<std::string, std::string>& attributes) {
  static const SecretSchema any_schema = {"org.example.Any",
                                          SECRET_SCHEMA_DONT_MATCH_NAME,
                                          {{"application", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                           {"kind", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                           {"account_id", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                           {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}}};
  GHashTable* attrs = g_hash_table_new(g_str_hash, g_str_equal);
  for (const auto& [name, value] : attributes) {
    g_hash_table_insert(attrs, const_cast<char*>(name.c_str()), const_cast<char*>(value.c_str()));
  }
  GError* e = nullptr;
  gchar* found = secret_password_lookupv_sync(&any_schema, attrs, nullptr, &e);
  g_hash_table_unref(attrs);
  if (e) g_error_free(e);
  if (!found) return std::nullopt;
  std::string text = found;
  secret_password_free(found);
  return text;
}

}  // namespace bw::test
