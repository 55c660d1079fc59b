#pragma once
// Which n8n release a server runs, read from what it shows without a login:
// the editor page's Sentry tag ("n8n@2.40.7") or, on releases that still
// publish it, the public settings' "versionCli".

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "common/update/semantic_version.h"

namespace tw {

// The oldest release whose public API this application is built against.
inline const SemanticVersion kOldestSupportedN8n{1, 100, 0, {}};
// The first release whose workflow update takes publishIfActive=false.
inline const SemanticVersion kDraftSavingN8n{2, 35, 0, {}};

bool n8n_supported(const SemanticVersion& version);
bool n8n_saves_into_draft(const SemanticVersion& version);

// From the editor page's HTML; nullopt when it carries no release tag.
std::optional<SemanticVersion> n8n_version_of_editor_page(std::string_view html);
// From a /rest/settings reply ({"data": {"versionCli": ...}}); nullopt without one.
std::optional<SemanticVersion> n8n_version_of_settings(const nlohmann::ordered_json& settings);

// The version as the page shows it: {"version", "supported", "savesIntoDraft"},
// or {"version": null} when the server did not tell.
nlohmann::ordered_json n8n_version_json(const std::optional<SemanticVersion>& version);

}  // namespace tw
