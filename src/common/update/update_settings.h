#pragma once
// Where updates come from and who signs them: built-in values that the
// environment may replace (read once at start), so tests can point the shell and
// the service at their own endpoint, key and certificate authority.

#include <string>

#include "common/environment.h"

namespace tw {

struct UpdateSettings {
  std::string endpoint;  // HTTPS URL of the release manifest; empty: updates are off
  std::string pubkey;    // Base64 of the minisign public key file
  std::string ca_file;   // when set, the only certificate authority trusted for updates
};

inline constexpr const char* kUpdateEndpointEnv = "TOKENWARDEN_UPDATE_ENDPOINT";
inline constexpr const char* kUpdatePubkeyEnv = "TOKENWARDEN_UPDATE_PUBKEY";
inline constexpr const char* kUpdateCaEnv = "TOKENWARDEN_UPDATE_CA";

// The built-in endpoint and key, as the build configured them.
UpdateSettings built_in_update_settings();
// The built-in settings with each variable that is set in `env` in its place.
UpdateSettings update_settings(const EnvLookup& env);

}  // namespace tw
