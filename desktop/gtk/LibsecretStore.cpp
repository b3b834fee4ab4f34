#include "desktop/gtk/LibsecretStore.hpp"

#include <libsecret/secret.h>

#include "desktop/core/settings/SettingsDefaults.hpp"

namespace vx::desktop::gtk {

namespace {

// Items are found by the name of the setting they hold.
const SecretSchema* schema() {
  static const SecretSchema kSchema = [] {
    SecretSchema schema{};
    schema.name = kSecretSchema;
    schema.flags = SECRET_SCHEMA_NONE;
    schema.attributes[0] = {"setting", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return schema;
  }();
  return &kSchema;
}

// Errors say only that no keyring answered; the secret itself never reaches a log.
bool failed(GError* error) {
  if (!error) return false;
  g_error_free(error);
  return true;
}

}  // namespace

bool LibsecretStore::store(const std::string& name, const std::string& secret) {
  GError* error = nullptr;
  std::string label = "vocarix communicator " + name;
  gboolean stored = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(),
                                               nullptr, &error, "setting", name.c_str(), nullptr);
  return !failed(error) && stored;
}

std::optional<std::string> LibsecretStore::lookup(const std::string& name) {
  GError* error = nullptr;
  gchar* secret = secret_password_lookup_sync(schema(), nullptr, &error, "setting", name.c_str(), nullptr);
  if (failed(error) || !secret) return std::nullopt;
  std::string value(secret);
  secret_password_free(secret);
  return value;
}

bool LibsecretStore::remove(const std::string& name) {
  GError* error = nullptr;
  gboolean removed = secret_password_clear_sync(schema(), nullptr, &error, "setting", name.c_str(), nullptr);
  return !failed(error) && removed;
}

}  // namespace vx::desktop::gtk
