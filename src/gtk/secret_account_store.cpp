#include "gtk/secret_account_store.h"

#include <gio/gio.h>
#include <libsecret/secret.h>

#include <string>

#include "base/system_library.h"
#include "base/uuid.h"
#include "sync/file_account_store.h"

namespace bw {
namespace {

constexpr const char* APPLICATION = "brindlewick";

// libsecret's functions, taken only once a Secret Service answers on the session bus: most
// desktops without a keyring never map the library.
// clang-format off
#define BW_SECRET_FUNCTIONS(X)                                                            \
  X(secret_attributes_build) X(secret_service_search_sync) X(secret_item_get_secret)      \
  X(secret_value_get_text) X(secret_item_get_attributes) X(secret_value_unref)            \
  X(secret_collection_for_alias_sync) X(secret_collection_get_locked) X(secret_value_new) \
  X(secret_service_store_sync) X(secret_service_get_sync) X(secret_service_clear_sync)
// clang-format on

struct SecretApi {
#define BW_DECLARE(fn) decltype(&::fn) fn = nullptr;
  BW_SECRET_FUNCTIONS(BW_DECLARE)
#undef BW_DECLARE
};

Result<SecretApi> load_secret_api() {
  auto library = SystemLibrary::open(BW_SECRET_SONAME);
  if (!library) return Err(library.error());
  SecretApi api;
  SymbolTableLoader load(*library);
#define BW_LOAD(fn) load(#fn, api.fn);
  BW_SECRET_FUNCTIONS(BW_LOAD)
#undef BW_LOAD
  if (auto loaded = load.finish(); !loaded) return Err(loaded.error());
  return api;
}

const Result<SecretApi>& secret_api() {
  static const Result<SecretApi> api = load_secret_api();
  return api;
}

// The table of a loaded libsecret: only called once secret_api() has loaded it.
const SecretApi& secret() { return *secret_api(); }

// Items match by their attributes alone, so an item stored by another tool (secret-tool, a
// sign-in helper) with the same attributes is found too.
const SecretSchema* account_schema() {
  static const SecretSchema schema = {"org.brindlewick.Account",
                                      SECRET_SCHEMA_DONT_MATCH_NAME,
                                      {{"application", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"kind", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"account_id", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}}};
  return &schema;
}

struct GErrorFree {
  GError* error = nullptr;
  ~GErrorFree() {
    if (error) g_error_free(error);
  }
};

// The first unlocked item of the kind: its secret text and its account_id attribute.
struct Found {
  std::string secret;
  std::string account_id;
};

std::optional<Found> find_item(SecretService* service, const char* kind) {
  GErrorFree e;
  GHashTable* attrs = secret().secret_attributes_build(account_schema(), "application", APPLICATION,
                                                       "kind", kind, nullptr);
  // Without SECRET_SEARCH_UNLOCK a locked item stays locked and has no secret.
  GList* items = secret().secret_service_search_sync(service, account_schema(), attrs,
                                                     SECRET_SEARCH_LOAD_SECRETS, nullptr, &e.error);
  g_hash_table_unref(attrs);
  std::optional<Found> found;
  for (GList* l = items; l && !found; l = l->next) {
    auto* item = static_cast<SecretItem*>(l->data);
    SecretValue* value = secret().secret_item_get_secret(item);
    if (!value) continue;
    const char* text = secret().secret_value_get_text(value);
    if (text && *text) {
      found = Found{text, ""};
      GHashTable* item_attrs = secret().secret_item_get_attributes(item);
      if (auto* id = static_cast<const char*>(g_hash_table_lookup(item_attrs, "account_id"))) {
        found->account_id = id;
      }
      g_hash_table_unref(item_attrs);
    }
    secret().secret_value_unref(value);
  }
  g_list_free_full(items, g_object_unref);
  return found;
}

// The default collection takes a new item only while it is unlocked: storing into a locked
// one would ask the user for the keyring's password.
bool default_collection_open(SecretService* service) {
  GErrorFree e;
  SecretCollection* collection = secret().secret_collection_for_alias_sync(
      service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &e.error);
  if (!collection) return false;
  const bool open = !secret().secret_collection_get_locked(collection);
  g_object_unref(collection);
  return open;
}

class SecretAccountStore final : public CachedAccountStore {
 public:
  SecretAccountStore(SecretService* service, const Clock& clock)
      : CachedAccountStore(clock), service_(service) {}
  ~SecretAccountStore() override { g_object_unref(service_); }
  SecretAccountStore(const SecretAccountStore&) = delete;
  SecretAccountStore& operator=(const SecretAccountStore&) = delete;

 protected:
  std::optional<AccountCredentials> read_account() override {
    auto found = find_item(service_, "account");
    if (!found) return std::nullopt;
    return AccountCredentials{std::move(found->secret), std::move(found->account_id)};
  }

  std::optional<std::string> read_or_make_device_id() override {
    if (auto found = find_item(service_, "device")) return found->secret;
    if (!default_collection_open(service_)) return std::nullopt;
    const std::string id = new_uuid();
    GErrorFree e;
    GHashTable* attrs = secret().secret_attributes_build(account_schema(), "application",
                                                         APPLICATION, "kind", "device", nullptr);
    SecretValue* value = secret().secret_value_new(id.c_str(), -1, "text/plain");
    const gboolean stored = secret().secret_service_store_sync(
        service_, account_schema(), attrs, SECRET_COLLECTION_DEFAULT, "Brindlewick device id",
        value, nullptr, &e.error);
    secret().secret_value_unref(value);
    g_hash_table_unref(attrs);
    if (!stored) return std::nullopt;
    return id;
  }

 private:
  SecretService* service_;
};

}  // namespace

bool secret_service_answers() {
  GErrorFree e;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &e.error);
  if (!bus) return false;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(b)"),
      G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  gboolean owned = FALSE;
  if (reply) {
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
  }
  g_object_unref(bus);
  return owned;
}

std::unique_ptr<AccountStore> make_secret_account_store(const Clock& clock) {
  if (!secret_api()) return nullptr;
  GErrorFree e;
  SecretService* service =
      secret().secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &e.error);
  if (!service) return nullptr;
  return std::make_unique<SecretAccountStore>(service, clock);
}

std::unique_ptr<AccountStore> make_desktop_account_store(const Clock& clock,
                                                         const std::filesystem::path& data_dir) {
  if (secret_service_answers()) {
    if (auto store = make_secret_account_store(clock)) return store;
  }
  return std::make_unique<FileAccountStore>(data_dir / ACCOUNT_FILE_NAME, clock);
}

void forget_secret_account() {
  if (!secret_service_answers() || !secret_api()) return;
  GErrorFree e;
  SecretService* service = secret().secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &e.error);
  if (!service) return;
  // By kind, as the store reads them, so items another tool stored for us go as well.
  for (const char* kind : {"account", "device"}) {
    GErrorFree clear_error;
    GHashTable* attrs = secret().secret_attributes_build(account_schema(), "application",
                                                         APPLICATION, "kind", kind, nullptr);
    // Only unlocked items are deleted; "nothing matched" comes back as FALSE without an error.
    (void)secret().secret_service_clear_sync(service, account_schema(), attrs, nullptr,
                                             &clear_error.error);
    g_hash_table_unref(attrs);
  }
  g_object_unref(service);
}

}  // namespace bw
