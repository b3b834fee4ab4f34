/*
 * Stores and reads named secrets in the desktop keyring through libsecret's synchronous calls,
 * blocking the caller while the Secret Service answers. Every item carries one string attribute,
 * the setting name, under a single schema. Each call opens the service afresh and owns every
 * returned object through a unique_ptr with the matching release function. Any error is freed and
 * becomes an empty result, so callers see only success or nothing.
 */
#include "desktop/gtk/LibsecretStore.hpp"

#include <libsecret/secret.h>

#include <memory>

#include "desktop/core/settings/SettingsDefaults.hpp"

namespace vx::desktop::gtk {

namespace {

struct Unref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using Ref = std::unique_ptr<T, Unref>;
struct TableDeleter {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct ValueDeleter {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};
struct ItemsDeleter {
  void operator()(GList* items) const { g_list_free_full(items, g_object_unref); }
};

// Items are found by the name of the setting they hold.
const SecretSchema* schema() {
  // Built once on first use; the zero-initialised attribute array ends after its single entry.
  static const SecretSchema kSchema = [] {
    SecretSchema value{};
    value.name = kSecretSchema;
    value.flags = SECRET_SCHEMA_NONE;
    value.attributes[0] = {"setting", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return value;
  }();
  return &kSchema;
}

std::unique_ptr<GHashTable, TableDeleter> attributes(const std::string& name) {
  std::unique_ptr<GHashTable, TableDeleter> table(g_hash_table_new(g_str_hash, g_str_equal));
  // The table borrows name's buffer and frees no keys or values, so it must not outlive name; each
  // caller uses it within the same call.
  g_hash_table_insert(table.get(), const_cast<char*>("setting"), const_cast<char*>(name.c_str()));
  return table;
}

// Errors say only that no keyring answered; a secret never reaches a log.
template <typename T>
T* orNothing(T* result, GError* error) {
  if (error) g_error_free(error);
  return result;
}

Ref<SecretService> service() {
  GError* error = nullptr;
  // Opening a session is needed to transfer secret values; without a reachable service the result
  // is null.
  return Ref<SecretService>(orNothing(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error), error));
}

// Unlocked items only: a locked keyring is never asked to prompt, the file serves instead.
std::unique_ptr<GList, ItemsDeleter> unlockedItems(SecretService* keyring, const std::string& name) {
  GError* error = nullptr;
  return std::unique_ptr<GList, ItemsDeleter>(orNothing(
      secret_service_search_sync(keyring, schema(), attributes(name).get(), SECRET_SEARCH_LOAD_SECRETS, nullptr, &error),
      error));
}

}  // namespace

bool LibsecretStore::store(const std::string& name, const std::string& secret) {
  Ref<SecretService> keyring = service();
  if (!keyring) return false;
  GError* error = nullptr;
  Ref<SecretCollection> collection(orNothing(
      secret_collection_for_alias_sync(keyring.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error),
      error));
  // A locked default collection is refused rather than unlocked, so no unlock prompt appears.
  if (!collection || secret_collection_get_locked(collection.get())) return false;
  std::unique_ptr<SecretValue, ValueDeleter> value(secret_value_new(secret.c_str(), -1, "text/plain"));
  std::string label = "vocarix communicator " + name;
  error = nullptr;
  // REPLACE overwrites an existing item with the same setting attribute instead of adding a second
  // one.
  Ref<SecretItem> item(orNothing(secret_item_create_sync(collection.get(), schema(), attributes(name).get(),
                                                         label.c_str(), value.get(), SECRET_ITEM_CREATE_REPLACE,
                                                         nullptr, &error),
                                 error));
  return item != nullptr;
}

std::optional<std::string> LibsecretStore::lookup(const std::string& name) {
  Ref<SecretService> keyring = service();
  if (!keyring) return std::nullopt;
  auto items = unlockedItems(keyring.get(), name);
  for (GList* entry = items.get(); entry; entry = entry->next) {
    std::unique_ptr<SecretValue, ValueDeleter> value(secret_item_get_secret(SECRET_ITEM(entry->data)));
    // Items whose secret was not loaded, as with locked ones, give no value and are skipped; the
    // first text found wins.
    if (const gchar* text = value ? secret_value_get_text(value.get()) : nullptr) return std::string(text);
  }
  return std::nullopt;
}

}  // namespace vx::desktop::gtk
