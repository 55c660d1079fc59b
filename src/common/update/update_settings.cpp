/*
 * Builds update settings from the compiled-in endpoint and key, letting each environment variable
 * that `env` returns override its field.
 */
#include "common/update/update_settings.h"

namespace tw {

UpdateSettings built_in_update_settings() {
  return UpdateSettings{.endpoint = TW_UPDATE_ENDPOINT, .pubkey = TW_UPDATE_PUBKEY, .ca_file = {}};
}

UpdateSettings update_settings(const EnvLookup& env) {
  UpdateSettings settings = built_in_update_settings();
  // Any value `env` returns replaces the field, an empty one included; an empty endpoint means
  // updates are off.
  if (auto endpoint = env(kUpdateEndpointEnv)) settings.endpoint = *endpoint;
  if (auto pubkey = env(kUpdatePubkeyEnv)) settings.pubkey = *pubkey;
  if (auto ca_file = env(kUpdateCaEnv)) settings.ca_file = *ca_file;
  return settings;
}

}  // namespace tw
