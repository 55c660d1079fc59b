#pragma once
// Where the sealing key of a data folder lives: in the desktop's secret service
// when one runs, else in an owner-only key file beside the data folder (never
// inside it, so that a copy of the folder carries no key).

#include <filesystem>
#include <optional>
#include <string>

#include "common/environment.h"
#include "server/delivery/secret_box.h"

namespace tw {

// "<data folder>-secrets.key".
std::filesystem::path key_file_beside(const std::filesystem::path& data_dir);

// A key to seal with, and why it may not open what was sealed before (empty when
// the stored key was found).
struct SealingKeySource {
  SealingKey key;
  std::string problem;
};

// The key in `file` (blanks around it ignored). A missing file is made (0600)
// with a fresh key unless `secrets_stored`; a file that exists is never
// written. Otherwise the key is a fresh one held in memory and `problem` says
// why.
SealingKeySource key_from_file(const std::filesystem::path& file, bool secrets_stored);

// The data folder's key in the secret service, stored there first when it has
// none; nullopt when no session bus is named in the environment or no secret
// service answers on it.
std::optional<SealingKey> key_from_secret_service(const std::filesystem::path& data_dir,
                                                  const EnvLookup& env);

// A key file already made is kept (secrets may be sealed under it); otherwise
// the secret service, otherwise a new key file.
SealingKeySource sealing_key_for(const std::filesystem::path& data_dir, const EnvLookup& env,
                                 bool secrets_stored);

}  // namespace tw
