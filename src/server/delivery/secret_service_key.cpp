// The sealing key in the desktop's secret service (GNOME Keyring, KWallet…)
// through libsecret, one item per data folder.

#include <libsecret/secret.h>

#include <memory>

#include "server/delivery/sealing_key.h"

namespace tw {
namespace {

const SecretSchema* key_schema() {
  // Matches items on one string attribute, data-folder; the entry with a null name ends the
  // attribute list.
  static const SecretSchema schema = {
      "app.tokenwarden.desktop.SealingKey",
      SECRET_SCHEMA_NONE,
      {{"data-folder", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr};
  return &schema;
}

// These deleters free the error and the looked-up password on every return path.
struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
struct PasswordFree {
  void operator()(gchar* text) const { secret_password_free(text); }
};
using Password = std::unique_ptr<gchar, PasswordFree>;

}  // namespace

std::optional<SealingKey> key_from_secret_service(const std::filesystem::path& data_dir,
                                                  const EnvLookup& env) {
  // Without a session bus libsecret would try to launch one.
  const auto bus = env("DBUS_SESSION_BUS_ADDRESS");
  if (!bus || bus->empty()) return std::nullopt;
  // The path is absolute and normalized, so the same folder reached by different relative paths
  // finds the same item.
  const std::string folder = std::filesystem::absolute(data_dir).lexically_normal().string();

  GError* raw_error = nullptr;
  Password stored(secret_password_lookup_sync(key_schema(), nullptr, &raw_error, "data-folder",
                                              folder.c_str(), nullptr));
  std::unique_ptr<GError, ErrorFree> error(raw_error);
  // A lookup error gives nullopt rather than a new key.
  if (error) return std::nullopt;
  if (stored) {
    // An item whose text is not a key falls through, and a fresh key is stored under the same
    // attribute.
    if (auto key = SealingKey::from_text(stored.get())) return key;
  }

  SealingKey key = SealingKey::random();
  std::string text = key.text();
  const std::string label = "Tokenwarden report secrets (" + folder + ")";
  raw_error = nullptr;
  const bool saved = secret_password_store_sync(key_schema(), SECRET_COLLECTION_DEFAULT,
                                                label.c_str(), text.c_str(), nullptr, &raw_error,
                                                "data-folder", folder.c_str(), nullptr);
  // The key's text copy is wiped once libsecret has been handed it.
  sodium_memzero(text.data(), text.size());
  error.reset(raw_error);
  // When storing fails the fresh key is not returned, so the caller never seals with a key kept
  // nowhere.
  if (!saved || error) return std::nullopt;
  return key;
}

}  // namespace tw
